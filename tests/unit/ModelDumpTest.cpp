// The canonical dump that the replication tests and the mirror example compare
// a copy with its source by: equal for equal state built in any order, and
// changed by every kind of attribute.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "../../examples/ModelDump.h"
#include "Fixtures.h"

namespace {

using namespace Hardware;

// One topology node with every kind of row, built in the order given.
Zel::Ptr<SmbusTopology> buildTopology(bool reversed) {
  auto topology = SmbusTopology::SmbusTopologyIs("board");
  auto node = topology->nodeIs("host", Cell::CellId(1));
  std::vector<std::function<void()>> steps = {
      [&] { node->smbusIs("b0")->deviceIs("d0", 0x48)->readDelayIs(delay1ms); },
      [&] { node->smbusIs("b1")->deviceIs("d1", 0x50); },
      [&] {
        auto block = node->accelBlockIs(OlvaneGlobalAccelId(3, 1), 0x1000);
        node->smbusIs("b2")->smbusIdIs(block, 0x10);
      },
      [&] { node->muxIs("m0"); },
  };
  if (reversed) std::ranges::reverse(steps);
  for (auto& step : steps) step();
  node->mux("m0")->upstreamBusIs(0, node->smbusIs("b0"));
  return topology;
}

TEST(ModelDump, EqualStateDumpsEqualWhateverTheOrderOfBuilding) {
  ferrow_test::LeakCheck leaks;
  EXPECT_EQ(canonicalDump(*buildTopology(false)), canonicalDump(*buildTopology(true)));
}

TEST(ModelDump, EveryKindOfAttributeShows) {
  ferrow_test::LeakCheck leaks;
  auto topology = buildTopology(false);
  std::string const before = canonicalDump(*topology);
  auto node = topology->node("host");
  std::vector<std::pair<char const*, std::function<void()>>> changes = {
      {"settable", [&] { node->smbus("b1")->device("d1")->busTimeoutIs(busTimeout35ms); }},
      {"value collection", [&] { node->smbus("b2")->smbusIdIs(node->mux("m0"), 0x11); }},
      {"child collection", [&] { node->smbus("b1")->deviceDel("d1"); }},
      {"framework flag", [&] { node->isNondestructingIs(true); }},
  };
  std::string last = before;
  for (auto& [kind, change] : changes) {
    change();
    std::string const now = canonicalDump(*topology);
    EXPECT_NE(now, last) << kind;
    last = now;
  }
  node->isNondestructingIs(false);  // lets the node go with its topology

  auto engine = SmbusEngine::SmbusEngineIs("engine0");
  auto ints = Partix::IntCtrl::IntCtrlIs("ints0");
  auto accel = engine->accelIs(3, SmbusAccel::version2, 0x1000, ints);
  std::string const plain = canonicalDump(*engine);
  accel->busTimeoutToBitsIs(busTimeout35ms, 1);
  EXPECT_NE(canonicalDump(*engine), plain);
  EXPECT_NE(canonicalDump(*engine).find("busTimeoutToBits"), std::string::npos);
}

}  // namespace
