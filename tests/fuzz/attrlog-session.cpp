// Fuzz target: a whole session, the bytes a source writes (its preamble,
// root records and everything after), read by a fresh copy in pieces.
//
// Input: one byte that seeds the piece sizes (1 to 256 bytes; 0: the whole
// input at once), then the session. The seed corpus holds sessions captured
// from the replication equivalence test's sources; mutated, they reach the
// copy's records in every order and cut. After every pump the copy's model
// must hold together (every child names its owner as parent, the value
// collections hold entities and keys and values in range) and no adapter is
// left active; at the end every attribute of every root can be read. A peer
// may make entities nondestructing (kept for good, by design): the target
// notes them after every frame and makes them destructible again before the
// copy closes, so that a leak shows a fault.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "../../examples/ModelDump.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "ModelChecks.h"
#include "Zel/Demuxer.h"

namespace {

using fuzz::check;
using namespace Hardware;

// The copy's roots hold together, and none of its adapters is active.
void verify(Zel::Connection const& copy) {
  for (Zel::Ptr<Zel::StreamAdapter> const& sa : copy.demuxer()->reactors()) check(!sa->isActive());
  auto const values = [](auto const& entity) { fuzz::valuesHold(entity); };
  for (Zel::Ptr<Zel::Entity> const& root : copy.demuxer()->roots()) {
    if (auto const topology = Zel::dynamicPtrCast<SmbusTopology>(root)) fuzz::walk(*topology, values);
    if (auto const engine = Zel::dynamicPtrCast<SmbusEngine>(root)) fuzz::walk(*engine, values);
  }
}

// Hands each frame to the copy's demuxer and notes the entity it named
// when that is nondestructing afterwards.
struct NondestructingNoted : Zel::Connection::FrameHandler {
  Zel::Connection* copy = nullptr;
  std::vector<Zel::Ptr<Zel::Entity>> entities;
  void onFrame(Zel::NboAttrLog::In& in) override {
    Zel::Ptr<Zel::StreamAdapter> const sa = copy->demuxer()->reactor(in.header().entityId);
    Zel::Ptr<Zel::Entity> const entity(sa ? sa->zelNotifierEntity() : nullptr);
    copy->demuxer()->onFrame(in);
    if (entity && entity->isNondestructing()) entities.push_back(entity);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return 0;
  Zel::Ptr<Zel::Connection> const copy = Zel::Connection::fdConnection(fds[0], fds[0], 1);
  copy->demuxer()->replicaReadOnlyIs(data[0] % 2 == 1);
  std::minstd_rand pieces(data[0]);
  NondestructingNoted nondestructing;
  nondestructing.copy = copy.ptr();
  copy->frameHandlerIs(&nondestructing);
  std::uint8_t dropped[4096];
  auto const pump = [&] {
    copy->pump();
    while (::read(fds[1], dropped, sizeof dropped) > 0) {
    }
    verify(*copy);
  };
  std::uint8_t const* const session = data + 1;
  std::size_t const length = size - 1;
  for (std::size_t at = 0; at < length && copy->isOpen();) {
    std::size_t const end = data[0] == 0 ? length : std::min(length, at + 1 + pieces() % 256);
    while (at < end && copy->isOpen()) {
      long const n = ::write(fds[1], session + at, end - at);
      if (n > 0) at += static_cast<std::size_t>(n);
      if (at < end) pump();
    }
    pump();
  }
  for (int round = 0; round < 4; ++round) pump();
  for (Zel::Ptr<Zel::Entity> const& root : copy->demuxer()->roots()) {
    if (auto const topology = Zel::dynamicPtrCast<SmbusTopology>(root)) check(!canonicalDump(*topology).empty());
    if (auto const engine = Zel::dynamicPtrCast<SmbusEngine>(root)) check(!canonicalDump(*engine).empty());
  }
  for (Zel::Ptr<Zel::Entity> const& entity : nondestructing.entities) entity->isNondestructingIs(false);
  nondestructing.entities.clear();
  copy->close();
  ::close(fds[1]);
  return 0;
}
