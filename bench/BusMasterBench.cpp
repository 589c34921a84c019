// Hardware::findBusMaster through chains of multiplexers and through a
// fan-out tree of them, per bus the walk visits.
#include <benchmark/benchmark.h>

#include <string>

#include "Cell/CellId.h"
#include "Ferrow/FindBusMaster.h"
#include "Ferrow/SmbusTopology.h"

namespace {

using namespace Hardware;

constexpr OlvaneGlobalAccelId kBlockId(3, 1);
constexpr unsigned char kBlockSmbusId = 0x11;

// A topology whose lookup starts at `start` and ends at the one accelerator
// block, after visiting `visited` buses.
struct Walk {
  Zel::Ptr<SmbusTopology> topology;
  Smbus::PtrConst start;
  int visited = 0;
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

void findBusMasterCase(benchmark::State& state, Walk const& walk) {
  OlvaneAccelId accelId;
  SmbusId smbusId;
  OlvaneAgentId agentId;
  if (!findBusMaster(&accelId, &smbusId, &agentId, walk.start) || accelId.value() != kBlockId.accelId() ||
      smbusId.value() != kBlockSmbusId || agentId.value() != kBlockId.agentId())
    return state.SkipWithError("the lookup does not find the block");
  for (auto _ : state) {
    bool found = findBusMaster(&accelId, &smbusId, &agentId, walk.start);
    benchmark::DoNotOptimize(found);
  }
  state.counters["buses"] = walk.visited;
  state.counters["per_bus"] = benchmark::Counter(walk.visited, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

void findBusMasterChain(benchmark::State& state) {
  findBusMasterCase(state, chain(static_cast<int>(state.range(0))));
}

void findBusMasterTree(benchmark::State& state) {
  findBusMasterCase(state, tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}

}  // namespace

BENCHMARK(findBusMasterChain)->Name("findBusMaster/chain")->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(findBusMasterTree)->Name("findBusMaster/tree")->ArgNames({"fanOut", "depth"})->Args({4, 3});
