// Two ends of a connection in one test: pumping both, and the peer's roots.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace ferrow_test
