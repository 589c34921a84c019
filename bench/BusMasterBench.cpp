// Hardware::findBusMaster through chains of multiplexers, through a fan-out
// tree of them and through a ladder of them where paths meet again, per bus
// the walk visits.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "Cell/CellId.h"
#include "Ferrow/FindBusMaster.h"
#include "Ferrow/SmbusTopology.h"

namespace {

using namespace Hardware;

constexpr OlvaneGlobalAccelId kBlockId(3, 1);
constexpr unsigned char kBlockSmbusId = 0x11;

// A topology whose lookup starts at `start` and ends at the one accelerator
// block, or answers false when there is none, after visiting `visited` buses.
struct Walk {
  Zel::Ptr<SmbusTopology> topology;
  Smbus::PtrConst start;
  int visited = 0;
  bool found = true;
};

// bus0 driven by mux0, whose upstream bus is bus1, and so on; the last bus is
// driven by the block: `depth` multiplexers, depth + 1 buses.
Walk chain(int depth) {
  Walk walk;
  walk.topology = SmbusTopology::SmbusTopologyIs("board");
  auto const node = walk.topology->nodeIs("node0", Cell::cellId());
  Zel::Ptr<Smbus> bus = node->smbusIs("bus0");
  walk.start = bus;
  for (int i = 0; i < depth; ++i) {
    auto const mux = node->muxIs("mux" + std::to_string(i));
    bus->smbusIdIs(mux, 0x70);
    bus = node->smbusIs("bus" + std::to_string(i + 1));
    mux->upstreamBusIs(0, bus);
  }
  bus->smbusIdIs(node->accelBlockIs(kBlockId, 0x1000), kBlockSmbusId);
  walk.visited = depth + 1;
  return walk;
}

// Every bus above the leaves is driven by a multiplexer that leads to
// `fanOut` buses; the block drives the leaf that the depth-first walk reaches
// last, so the walk visits every bus of the tree.
Walk tree(int fanOut, int depth) {
  Walk walk;
  walk.topology = SmbusTopology::SmbusTopologyIs("board");
  auto const node = walk.topology->nodeIs("node0", Cell::cellId());
  int buses = 0;
  auto newBus = [&] { return Zel::Ptr<Smbus>(node->smbusIs("bus" + std::to_string(buses++))); };
  auto grow = [&](auto const& self, Zel::Ptr<Smbus> const& bus, int level) -> void {
    if (level == depth) return;
    auto const mux = node->muxIs("mux-" + std::string(bus->name().text()));
    bus->smbusIdIs(mux, 0x70);
    for (int i = 0; i < fanOut; ++i) {
      auto const upstream = newBus();
      mux->upstreamBusIs(static_cast<unsigned char>(i), upstream);
      self(self, upstream, level + 1);
    }
  };
  Zel::Ptr<Smbus> root = newBus();
  grow(grow, root, 0);
  walk.start = root;
  // Down the last upstream bus of every multiplexer, in the order the walk
  // takes them.
  Zel::Ptr<Smbus> last = root;
  for (int level = 0; level < depth; ++level) {
    auto const mux = Zel::dynamicPtrCast<SmbusMux>(last->smbusIdIteratorConst()->fwkKey());
    Zel::Ptr<Smbus> next;
    for (auto up = mux->upstreamBusIteratorConst(); up; ++up) next = up->fwkValue();
    last = next;
  }
  last->smbusIdIs(node->accelBlockIs(kBlockId, 0x1000), kBlockSmbusId);
  walk.visited = buses;
  return walk;
}

// Two buses a level, `depth` levels below the first: each bus above the
// bottom level is driven by a multiplexer whose two upstream buses are the
// two buses of the level below, and no block drives any bus. Every route
// meets the others again at each level; the lookup from one bus of the first
// level answers false after 2 * depth + 1 buses.
Walk ladder(int depth) {
  Walk walk;
  walk.topology = SmbusTopology::SmbusTopologyIs("board");
  auto const node = walk.topology->nodeIs("node0", Cell::cellId());
  auto level = [&](int i) {
    std::string const suffix = std::to_string(i);
    return std::array<Zel::Ptr<Smbus>, 2>{node->smbusIs("a" + suffix), node->smbusIs("b" + suffix)};
  };
  auto above = level(0);
  walk.start = above[0];
  for (int i = 1; i <= depth; ++i) {
    auto const below = level(i);
    for (auto const& bus : above) {
      auto const mux = node->muxIs("mux-" + std::string(bus->name().text()));
      bus->smbusIdIs(mux, 0x70);
      mux->upstreamBusIs(0, below[0]);
      mux->upstreamBusIs(1, below[1]);
    }
    above = below;
  }
  walk.visited = 2 * depth + 1;
  walk.found = false;
  return walk;
}

void findBusMasterCase(benchmark::State& state, Walk const& walk) {
  OlvaneAccelId accelId;
  SmbusId smbusId;
  OlvaneAgentId agentId;
  bool const found = findBusMaster(&accelId, &smbusId, &agentId, walk.start);
  if (found != walk.found || (found && (accelId.value() != kBlockId.accelId() || smbusId.value() != kBlockSmbusId ||
                                        agentId.value() != kBlockId.agentId())))
    return state.SkipWithError(walk.found ? "the lookup does not find the block" : "the lookup finds a block");
  for (auto _ : state) {
    bool found = findBusMaster(&accelId, &smbusId, &agentId, walk.start);
    benchmark::DoNotOptimize(found);
  }
  state.counters["buses"] = walk.visited;
  state.counters["per_bus"] =
      benchmark::Counter(walk.visited, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void findBusMasterChain(benchmark::State& state) { findBusMasterCase(state, chain(static_cast<int>(state.range(0)))); }

void findBusMasterTree(benchmark::State& state) {
  findBusMasterCase(state, tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}

void findBusMasterLadder(benchmark::State& state) {
  findBusMasterCase(state, ladder(static_cast<int>(state.range(0))));
}

}  // namespace

BENCHMARK(findBusMasterChain)->Name("findBusMaster/chain")->Arg(1)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(findBusMasterTree)->Name("findBusMaster/tree")->ArgNames({"fanOut", "depth"})->Args({4, 3});
BENCHMARK(findBusMasterLadder)->Name("findBusMaster/ladder")->Arg(1)->Arg(8)->Arg(64)->Arg(1024);
