// Two ends of a connection in one test: pumping both, the peer's roots, and
// a session played again into a fresh copy.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../../examples/ModelDump.h"
#include "Zel/Demuxer.h"

namespace ferrow_test {

// Pumps both ends `rounds` times, the first end's flushes taking at most
// `budget` records a round (-1: no limit); the budget is unlimited after.
inline void pumpBoth(Zel::Connection::Pair const& ends, int rounds, std::int64_t budget = -1) {
  for (int round = 0; round < rounds; ++round) {
    ends.first->out()->budgetIs(budget);
    ends.first->pump();
    ends.second->pump();
  }
  ends.first->out()->budgetIs(-1);
}

// The first root of class Root on `end`, or null.
template <class Root>
Zel::Ptr<Root> rootOf(Zel::Connection const& end) {
  for (auto const& root : end.demuxer()->roots())
    if (auto found = Zel::dynamicPtrCast<Root>(root)) return found;
  return nullptr;
}

// The canonical dump of that root; empty when there is none.
template <class Root>
std::string dumpOfRoot(Zel::Connection const& end) {
  Zel::Ptr<Root> const root = rootOf<Root>(end);
  return root ? Hardware::canonicalDump(*root) : std::string();
}

// A fresh copy (side 1, its replicas read-only) that reads `session`, the
// bytes a source wrote, in pieces of the sizes `pieceSize()` gives, pumped
// after each piece; answers the dumps of its topology and engine once it has
// read all of it. What the copy writes is read and dropped.
template <class PieceSize>
std::string replay(std::vector<std::uint8_t> const& session, PieceSize const& pieceSize) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return "no socket pair";
  Zel::Ptr<Zel::Connection> const copy = Zel::Connection::fdConnection(fds[0], fds[0], 1);
  copy->demuxer()->replicaReadOnlyIs(true);
  std::uint8_t dropped[4096];
  auto const pumpCopy = [&] {
    copy->pump();
    while (::read(fds[1], dropped, sizeof dropped) > 0) {
    }
  };
  for (std::size_t at = 0; at < session.size();) {
    std::size_t const end = std::min(session.size(), at + pieceSize());
    while (at < end) {
      long const n = ::write(fds[1], session.data() + at, end - at);
      if (n > 0) at += static_cast<std::size_t>(n);
      if (at < end) pumpCopy();  // the socket is full: the copy reads first
    }
    pumpCopy();
  }
  for (int round = 0; round < 4; ++round) pumpCopy();
  ::close(fds[1]);
  return dumpOfRoot<Hardware::SmbusTopology>(*copy) + dumpOfRoot<Hardware::SmbusEngine>(*copy);
}

}  // namespace ferrow_test
