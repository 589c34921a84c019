// The topology tree: a topology's nodes and a node's buses, multiplexers,
// isolators and accelerator blocks; what their children carry, and what the
// tree announces and frees when it is taken down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Fixtures.h"
#include "HwOlvane/OlvaneId.h"
#include "Zel/Exception.h"
#include "Zel/Ptr.h"
#include "Zel/Text.h"

namespace {

using namespace ferrow_test;
using Hardware::OlvaneGlobalAccelId;
using Hardware::Smbus;
using Hardware::SmbusAccelBlock;
using Hardware::SmbusDevice;
using Hardware::SmbusIsolator;
using Hardware::SmbusMux;
using Hardware::SmbusTopology;
using Hardware::SmbusTopologyNode;
using testing::IsEmpty;

// A topology "t" with one node "n", each watched by a weak recorder.
class TopologyTree : public testing::Test {
 protected:
  void SetUp() override {
    topology = SmbusTopology::SmbusTopologyIs("t");
    node = topology->nodeIs("n", 1);
    topologyRecorder = weakRecorderOf<SmbusTopologyRecorder>(log, topology, "t");
    nodeRecorder = weakRecorderOf<SmbusTopologyNodeRecorder>(log, node, "n");
  }

  Log log;
  Zel::Ptr<SmbusTopology> topology;
  Zel::Ptr<SmbusTopologyNode> node;
  Zel::Ptr<SmbusTopologyRecorder> topologyRecorder;
  Zel::Ptr<SmbusTopologyNodeRecorder> nodeRecorder;
};

OlvaneGlobalAccelId const kBlockId(1, 2);

TEST_F(TopologyTree, NewNodeAndNewBlock) {
  Zel::Ptr<SmbusTopologyNode> n1 = topology->nodeIs("n1", 3);
  EXPECT_EQ(n1->name(), Zel::Name("n1"));
  EXPECT_EQ(n1->fwkKey(), Zel::Name("n1"));
  EXPECT_EQ(n1->cellId(), Cell::CellId(3));
  EXPECT_FALSE(n1->initialized());

  Zel::Ptr<SmbusAccelBlock> block = node->accelBlockIs(kBlockId, 16);
  EXPECT_TRUE(block->name().empty());
  EXPECT_EQ(block->id(), kBlockId);
  EXPECT_EQ(block->offset(), 16u);
  EXPECT_EQ(block->node(), node.ptr());

  // Ids that differ in the agent alone name different blocks.
  OlvaneGlobalAccelId const otherAgent(kBlockId.accelId(), kBlockId.agentId() + 1);
  Zel::Ptr<SmbusAccelBlock> other = node->accelBlockIs(otherAgent, 32);
  EXPECT_NE(other, block);
  EXPECT_EQ(node->accelBlock(kBlockId), block);
  EXPECT_EQ(node->accelBlock(otherAgent), other);
  EXPECT_EQ(other->offset(), 32u);
  std::vector<OlvaneGlobalAccelId> ids;
  for (auto it = node->accelBlockIteratorConst(OlvaneGlobalAccelId()); it; ++it) ids.push_back(it.key());
  EXPECT_EQ(ids, inMapOrder({kBlockId, otherAgent}));
}

// A node taken out of its topology keeps its children while someone holds it;
// when it dies it announces its buses, then its multiplexers, isolators and
// blocks, each collection in its map's order. Its flag is not announced.
TEST_F(TopologyTree, DyingNodeAnnouncesItsChildrenByCollection) {
  std::vector<std::string> const buses = {"b1", "b2", "b3"};
  std::vector<std::string> const muxes = {"m1", "m2"};
  std::vector<OlvaneGlobalAccelId> const blocks = {{1, 0}, {1, 1}, {2, 0}};
  for (auto const& b : buses) node->smbusIs(Zel::Name(b));
  for (auto const& m : muxes) node->muxIs(Zel::Name(m));
  node->isolatorIs("i1");
  for (auto id : blocks) node->accelBlockIs(id, 0);
  node->initializedIs(true);

  Zel::Ptr<SmbusTopologyNode> held = topology->nodeDel("n");
  node = nullptr;
  EXPECT_TRUE(held->smbus("b1"));
  EXPECT_TRUE(held->accelBlock(blocks[0]));

  log.clear();
  held = nullptr;
  Log expected{"n:onZeroReferences"};
  for (auto const& b : inMapOrder(buses)) expected.push_back("n:onSmbus(" + b + ")");
  for (auto const& m : inMapOrder(muxes)) expected.push_back("n:onMux(" + m + ")");
  expected.push_back("n:onIsolator(i1)");
  for (auto id : inMapOrder(blocks)) expected.push_back("n:onAccelBlock(" + keyText(id) + ")");
  EXPECT_EQ(log, expected);
}

// A failure while a dying node announces one collection leaves the rest of
// that collection, and the collections after it, still announced.
TEST_F(TopologyTree, DyingNodeGoesOnAfterAFailingAnnouncement) {
  std::vector<std::string> const buses = inMapOrder({"b1", "b2", "b3"});
  for (auto const& b : buses) node->smbusIs(Zel::Name(b));
  node->muxIs("m");
  nodeRecorder->throwOn("onSmbus(" + buses[0] + ")");
  nodeRecorder->throwOn("exception(259)");
  topology->nodeDel("n");
  log.clear();
  node = nullptr;
  EXPECT_EQ(log, (Log{"n:onZeroReferences", "n:onSmbus(" + buses[0] + ")", "n:exception(259)",
                      "n:onSmbus(" + buses[1] + ")", "n:onSmbus(" + buses[2] + ")", "n:onMux(m)"}));
}

// A whole topology, taken down with a weak recorder on every entity. The
// deaths nest: a node dies right after the topology has announced it, a bus
// right after its node has announced it, and so on down.
TEST(TopologyTeardown, WholeTopologyAsOneSequence) {
  struct BusPlan {
    std::string name;
    std::vector<unsigned> endpoints;
    std::vector<std::string> devices;
  };
  struct NodePlan {
    std::string name;
    Cell::CellId cell;
    std::vector<BusPlan> buses;
    std::vector<std::string> muxes;
    std::vector<std::string> isolators;
    std::vector<OlvaneGlobalAccelId> blocks;
  };
  std::vector<NodePlan> const nodes = {
      {"n1", 1, {{"b1", {1, 2}, {"d1", "d2"}}, {"b2", {}, {"d3"}}}, {"m1"}, {"i1"}, {{1, 0}, {1, 1}}},
      {"n2", 2, {{"c1", {3}, {"e1"}}}, {"m2", "m3"}, {}, {{2, 0}}},
  };

  Log log;
  std::vector<Zel::Ptr<Zel::PtrInterface>> recorders;
  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("topo");
  recorders.push_back(weakRecorderOf<SmbusTopologyRecorder>(log, topology, "topo"));
  {
    unsigned char deviceId = 0;
    for (NodePlan const& ns : nodes) {
      Zel::Ptr<SmbusTopologyNode> n = topology->nodeIs(Zel::Name(ns.name), ns.cell);
      recorders.push_back(weakRecorderOf<SmbusTopologyNodeRecorder>(log, n, ns.name));
      n->initializedIs(true);
      for (BusPlan const& bs : ns.buses) {
        Zel::Ptr<Smbus> b = n->smbusIs(Zel::Name(bs.name));
        recorders.push_back(weakRecorderOf<SmbusRecorder>(log, b, bs.name));
        for (unsigned ep : bs.endpoints) b->connectionEndpointIs(ep);
        for (auto const& d : bs.devices)
          recorders.push_back(weakRecorderOf<SmbusDeviceRecorder>(log, b->deviceIs(Zel::Name(d), ++deviceId), d));
      }
      for (auto const& m : ns.muxes)
        recorders.push_back(weakRecorderOf<SmbusMuxRecorder>(log, n->muxIs(Zel::Name(m)), m));
      for (auto const& i : ns.isolators)
        recorders.push_back(weakRecorderOf<SmbusIsolatorRecorder>(log, n->isolatorIs(Zel::Name(i)), i));
      for (auto id : ns.blocks)
        recorders.push_back(weakRecorderOf<SmbusAccelBlockRecorder>(log, n->accelBlockIs(id, id.value()), keyText(id)));
    }
    // Masters and buses that name each other.
    Zel::Ptr<SmbusTopologyNode> n1 = topology->node("n1");
    Zel::Ptr<Smbus> b1 = n1->smbus("b1");
    Zel::Ptr<Smbus> b2 = n1->smbus("b2");
    Zel::Ptr<SmbusMux> m1 = n1->mux("m1");
    Zel::Ptr<SmbusIsolator> i1 = n1->isolator("i1");
    m1->upstreamBusIs(1, b1);
    b1->smbusIdIs(m1, 3);
    i1->deviceIs(b2->device("d3"));
    i1->smbusIs(5, b2);
    b2->smbusIdIs(i1, 5);
    b2->smbusIdIs(n1->accelBlock({1, 0}), 2);
  }

  Log expected{"topo:onZeroReferences"};
  auto add = [&](std::string const& tag, std::string const& entry) { expected.push_back(tag + ":" + entry); };
  std::vector<std::string> nodeNames;
  for (NodePlan const& ns : nodes) nodeNames.push_back(ns.name);
  for (auto const& name : inMapOrder(nodeNames)) {
    NodePlan const& ns = *std::find_if(nodes.begin(), nodes.end(), [&](NodePlan const& s) { return s.name == name; });
    add("topo", "onNode(" + ns.name + ")");
    add(ns.name, "onZeroReferences");
    std::vector<std::string> busNames;
    for (BusPlan const& bs : ns.buses) busNames.push_back(bs.name);
    for (auto const& busName : inMapOrder(busNames)) {
      BusPlan const& bs =
          *std::find_if(ns.buses.begin(), ns.buses.end(), [&](BusPlan const& s) { return s.name == busName; });
      add(ns.name, "onSmbus(" + bs.name + ")");
      add(bs.name, "onZeroReferences");
      for (unsigned ep : inMapOrder(bs.endpoints)) add(bs.name, "onConnectionEndpoint(" + std::to_string(ep) + ")");
      for (auto const& d : inMapOrder(bs.devices)) {
        add(bs.name, "onDevice(" + d + ")");
        add(d, "onZeroReferences");
      }
    }
    for (auto const& m : inMapOrder(ns.muxes)) {
      add(ns.name, "onMux(" + m + ")");
      add(m, "onZeroReferences");
    }
    for (auto const& i : inMapOrder(ns.isolators)) {
      add(ns.name, "onIsolator(" + i + ")");
      add(i, "onZeroReferences");
    }
    for (auto id : inMapOrder(ns.blocks)) {
      add(ns.name, "onAccelBlock(" + keyText(id) + ")");
      add(keyText(id), "onZeroReferences");
    }
  }

  log.clear();
  topology = nullptr;
  EXPECT_EQ(log, expected);
}

// Buses and masters that name each other in both directions hold each other;
// a dropped topology still frees all of them. Each case builds its rings
// around the bus "b" of the node "n" (in cell 1) of the topology it is given.
TEST(TopologyRings, DroppedTopologyFreesEverything) {
  struct Case {
    char const* what;
    std::function<void(SmbusTopology&, SmbusTopologyNode&, Zel::Ptr<Smbus> const&)> build;
  };
  std::vector<Case> const cases = {
      {"bus and isolator",
       [](SmbusTopology&, SmbusTopologyNode& n, Zel::Ptr<Smbus> const& b) {
         auto i = n.isolatorIs("i");
         b->smbusIdIs(i, 1);
         i->smbusIs(1, b);
       }},
      {"bus and multiplexer",
       [](SmbusTopology&, SmbusTopologyNode& n, Zel::Ptr<Smbus> const& b) {
         auto m = n.muxIs("m");
         b->smbusIdIs(m, 2);
         m->upstreamBusIs(1, b);
       }},
      {"isolator with a device of the bus it drives",
       [](SmbusTopology&, SmbusTopologyNode& n, Zel::Ptr<Smbus> const& b) {
         auto i = n.isolatorIs("i");
         i->deviceIs(b->deviceIs("d", 7));
         b->smbusIdIs(i, 3);
         i->smbusIs(3, b);
       }},
      {"isolator's device on another bus of the node",
       [](SmbusTopology&, SmbusTopologyNode& n, Zel::Ptr<Smbus> const& up) {
         auto down = n.smbusIs("down");
         auto i = n.isolatorIs("i");
         i->deviceIs(up->deviceIs("d", 7));
         up->smbusIdIs(i, 1);
         down->smbusIdIs(i, 1);
         i->smbusIs(1, down);
         auto m = n.muxIs("m");
         m->upstreamBusIs(1, up);
         m->upstreamBusIs(2, down);
         down->smbusIdIs(m, 2);
         up->smbusIdIs(n.accelBlockIs({1, 0}, 0), 3);
       }},
      {"rings across two nodes",
       [](SmbusTopology& t, SmbusTopologyNode& n, Zel::Ptr<Smbus> const& b) {
         auto other = t.nodeIs("n2", 2);
         auto c = other->smbusIs("c");
         auto m = n.muxIs("m");
         auto i = other->isolatorIs("i");
         m->upstreamBusIs(1, c);
         c->smbusIdIs(m, 1);
         i->smbusIs(2, b);
         i->deviceIs(b->deviceIs("d", 1));
         b->smbusIdIs(i, 2);
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    LeakCheck leakCheck;
    Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("t");
    Zel::Ptr<SmbusTopologyNode> node = topology->nodeIs("n", 1);
    c.build(*topology, *node, node->smbusIs("b"));
    EXPECT_GT(leakCheck.objects(), 0);
  }
}

// A child that someone else holds outlives its node, out of every
// collection: a block's node then reads null, and what the node's children
// held of each other has been let go, without any notification.
TEST(TopologyRings, ChildHeldElsewhereSurvivesItsNode) {
  LeakCheck leakCheck;
  Log log;
  Zel::Ptr<SmbusAccelBlock> block;
  Zel::Ptr<Smbus> bus;
  Zel::Ptr<SmbusMux> mux;
  Zel::Ptr<SmbusDevice> device;
  std::vector<Zel::Ptr<Zel::PtrInterface>> recorders;
  {
    Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("t");
    Zel::Ptr<SmbusTopologyNode> node = topology->nodeIs("n", 1);
    bus = node->smbusIs("b");
    device = bus->deviceIs("d", 1);
    mux = node->muxIs("m");
    mux->upstreamBusIs(1, bus);
    bus->smbusIdIs(mux, 2);
    block = node->accelBlockIs({1, 0}, 0);
    bus->smbusIdIs(block, 1);
    ASSERT_EQ(block->node(), node.ptr());
    recorders.push_back(weakRecorderOf<SmbusAccelBlockRecorder>(log, block, "blk"));
    recorders.push_back(weakRecorderOf<SmbusMuxRecorder>(log, mux, "m"));
    recorders.push_back(weakRecorderOf<SmbusRecorder>(log, bus, "b"));
    recorders.push_back(weakRecorderOf<SmbusDeviceRecorder>(log, device, "d"));
  }
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(block->node(), nullptr);
  EXPECT_EQ(block->parent(), nullptr);
  EXPECT_EQ(mux->parent(), nullptr);
  EXPECT_EQ(bus->parent(), nullptr);
  EXPECT_FALSE(mux->upstreamBus(1));
  EXPECT_FALSE(bus->smbusIdIteratorConst());
  // The bus itself lives on whole.
  EXPECT_EQ(bus->device("d"), device);
  EXPECT_EQ(device->upstreamBus(), bus.ptr());

  log.clear();
  bus = nullptr;
  EXPECT_EQ(log, (Log{"b:onZeroReferences", "b:onDevice(d)"}));
}

}  // namespace
