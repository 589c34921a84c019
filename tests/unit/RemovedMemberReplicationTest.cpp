// A reference to a member that the source removed keeps naming that member
// on the peer: a member removed after it was announced is announced again
// as a root when a record refers to it, and a member replaced under the
// same key before the removal went out replaces the peer's member too, so
// that what referred to the old one keeps the old one.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "../../examples/ModelDump.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "TwoEnds.h"
#include "Zel/Demuxer.h"

namespace {

using namespace Hardware;
using Zel::Ptr;

class RemovedMember : public ::testing::Test {
 public:
  Zel::Connection::Pair const ends = Zel::Connection::memoryPair();
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("board");
  Ptr<SmbusTopologyNode> const n0 = topology->nodeIs("n0", Cell::CellId(0));
  Ptr<SmbusTopologyNode> const n1 = topology->nodeIs("n1", Cell::CellId(1));

  RemovedMember() {
    ends.second->demuxer()->replicaReadOnlyIs(true);
    ends.first->demuxer()->rootPublish(topology);
  }
  // Pumps both ends, the source's flushes taking `budget` records a round.
  void pump(std::int64_t budget = -1) { ferrow_test::pumpBoth(ends, 64, budget); }
  Ptr<SmbusTopology> copy() const { return ferrow_test::rootOf<SmbusTopology>(*ends.second); }
  void expectInStep() {
    pump();
    ASSERT_TRUE(copy());
    EXPECT_EQ(canonicalDump(*copy()), canonicalDump(*topology));
    EXPECT_EQ(ends.second->framesRefused(), 0u) << ends.second->lastRefusal();
  }
};

// Each case makes bus n0/b1 and an isolator that refers to it, and removes
// the bus, with the peer brought up to date after the steps its bits name
// (with bit 1 alone, the isolator's state reaches the peer after the bus's
// removal).
TEST_F(RemovedMember, AnEntryNamingARemovedBusNamesItOnThePeer) {
  for (int pumped = 0; pumped < 4; ++pumped) {
    SCOPED_TRACE(pumped);
    Ptr<Smbus> bus = n0->smbusIs("b1");
    if (pumped & 1) pump();
    Ptr<SmbusIsolator> const isolator = n1->isolatorIs(std::array{"i0", "i1", "i2", "i3"}[pumped]);
    isolator->smbusIs(SmbusId(2), bus);
    if (pumped & 2) pump();
    n0->smbusDel("b1");
    bus = nullptr;
    expectInStep();
    ASSERT_TRUE(copy()->node("n1")->isolator(isolator->name()));
    Ptr<Smbus const> const held = copy()->node("n1")->isolator(isolator->name())->smbus(SmbusId(2));
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->parent());
  }
}

// Announced again, the removed bus is a root on the log under its id, and
// the peer's removed bus is that root: later records announce it no more.
TEST_F(RemovedMember, ARemovedBusIsAnnouncedAgainOnce) {
  Ptr<Smbus> const bus = n0->smbusIs("b1");
  Ptr<SmbusIsolator> const isolator = n1->isolatorIs("i0");
  pump();
  Zel::EntityId const before = bus->zelNboAttrLogSa(ends.first->out())->entityId();
  n0->smbusDel("b1");
  isolator->smbusIs(SmbusId(2), bus);
  expectInStep();
  Ptr<Zel::StreamAdapter> const sa = bus->zelNboAttrLogSa(ends.first->out());
  ASSERT_TRUE(sa);
  EXPECT_TRUE(sa->isRootOnLog());
  EXPECT_EQ(sa->entityId(), before);
  Ptr<Smbus const> const held = copy()->node("n1")->isolator("i0")->smbus(SmbusId(2));
  ASSERT_TRUE(held);
  EXPECT_EQ(ends.second->demuxer()->reactor(before)->zelNotifierEntity(), held.ptr());
  std::size_t const roots = ends.second->demuxer()->roots().size();
  isolator->smbusIs(SmbusId(3), bus);
  expectInStep();
  EXPECT_EQ(bus->zelNboAttrLogSa(ends.first->out())->entityId(), sa->entityId());
  EXPECT_EQ(ends.second->demuxer()->roots().size(), roots);
}

// A device on a removed bus, held by an isolator, keeps that bus as its
// parent on the peer when a record names the bus after its removal.
TEST_F(RemovedMember, ADeviceOnARemovedBusNamedAgainKeepsItsBus) {
  Ptr<Smbus> const bus = n0->smbusIs("b0");
  Ptr<SmbusIsolator> const isolator = n1->isolatorIs("i0");
  isolator->deviceIs(bus->deviceIs("d2", SmbusDeviceId(2)));
  Ptr<SmbusMux> const mux = n1->muxIs("m0");
  pump();
  n0->smbusDel("b0");
  mux->upstreamBusIs(MuxBusId(0), bus);
  expectInStep();
  Ptr<SmbusMux const> const muxCopy = copy()->node("n1")->mux("m0");
  Ptr<SmbusIsolator const> const isolatorCopy = copy()->node("n1")->isolator("i0");
  ASSERT_TRUE(muxCopy->upstreamBus(MuxBusId(0)));
  ASSERT_TRUE(isolatorCopy->device());
  EXPECT_EQ(isolatorCopy->device()->parent(), muxCopy->upstreamBus(MuxBusId(0)).ptr());
}

// A block removed from its node and the node removed, in either order,
// before the peer hears of either, then named again, with the flushes cut
// into rounds of one record: the peer's copy follows.
TEST_F(RemovedMember, ABlockRemovedWithItsNodeIsNamedWithoutTheNode) {
  for (bool const nodeFirst : {false, true}) {
    SCOPED_TRACE(nodeFirst);
    Ptr<SmbusTopologyNode> const n2 = topology->nodeIs("n2", Cell::CellId(0));
    Ptr<SmbusAccelBlock> const block = n2->accelBlockIs(OlvaneGlobalAccelId(1, 1), 0);
    Ptr<Smbus> const bus = n1->smbusIs("b0");
    bus->smbusIdIs(block, SmbusId(2));
    pump();
    if (nodeFirst) topology->nodeDel("n2");
    n2->accelBlockDel(OlvaneGlobalAccelId(1, 1));
    if (!nodeFirst) topology->nodeDel("n2");
    bus->smbusIdIs(block, SmbusId(3));
    pump(1);
    expectInStep();
    bus->smbusIdDel(block);
  }
}

// A node removed with a bus that an endpoint of another node leads to: at
// the end of the one pump in which the peer reads the removal, the peer's
// old bus is gone with its node, and its endpoint leads nowhere, as the
// source's does.
TEST_F(RemovedMember, ANodeRemovedWithItsMembersIsGoneAtTheEndOfThePumpThatReadsIt) {
  {
    Ptr<SmbusTopologyNode> const n2 = topology->nodeIs("n2", Cell::CellId(2));
    Ptr<Smbus> const far = n2->smbusIs("b1");
    far->smbusIdIs(n2->accelBlockIs(OlvaneGlobalAccelId(1, 2), 0), SmbusId(1));
    n0->smbusIs("b0")->connectionEndpointIs(2)->otherEndConnectedToIs(far.ptr());
  }
  expectInStep();
  topology->nodeDel("n2");
  for (int i = 0; i < 4; ++i) ends.first->pump();
  ASSERT_EQ(ends.first->out()->unsentBytes(), 0u);
  ends.second->pump();
  EXPECT_EQ(canonicalDump(*copy()), canonicalDump(*topology));
}

// Two removed buses of one name, announced again, are two roots on the
// peer: the second is not taken for the first.
TEST_F(RemovedMember, TwoRemovedBusesOfOneNameStayTwo) {
  Ptr<Smbus> const first = n0->smbusIs("b1");
  Ptr<Smbus> const second = n1->smbusIs("b1");
  Ptr<SmbusIsolator> const isolator = n1->isolatorIs("i0");
  pump();
  n0->smbusDel("b1");
  n1->smbusDel("b1");
  isolator->smbusIs(SmbusId(1), first);
  isolator->smbusIs(SmbusId(2), second);
  expectInStep();
  Ptr<SmbusIsolator const> const copied = copy()->node("n1")->isolator("i0");
  ASSERT_TRUE(copied->smbus(SmbusId(1)));
  ASSERT_TRUE(copied->smbus(SmbusId(2)));
  EXPECT_NE(copied->smbus(SmbusId(1)), copied->smbus(SmbusId(2)));
}

// The bus is removed and made again under its name before the peer hears
// of either: the peer's old bus is removed as well, and the multiplexer's
// entry keeps it.
TEST_F(RemovedMember, AMemberReplacedUnderItsKeyReplacesThePeersMember) {
  Ptr<Smbus> const old = n0->smbusIs("b1");
  Ptr<SmbusMux> const mux = n1->muxIs("m0");
  mux->upstreamBusIs(MuxBusId(2), old);
  pump();
  Ptr<Smbus const> const oldCopy = copy()->node("n0")->smbus("b1");
  n0->smbusDel("b1");
  Ptr<Smbus> const made = n0->smbusIs("b1");
  expectInStep();
  Ptr<Smbus const> const madeCopy = copy()->node("n0")->smbus("b1");
  ASSERT_TRUE(madeCopy);
  EXPECT_NE(madeCopy, oldCopy);
  EXPECT_FALSE(oldCopy->parent());
  EXPECT_EQ(copy()->node("n1")->mux("m0")->upstreamBus(MuxBusId(2)), oldCopy);
}

// A removed bus that nothing holds on the peer goes there, but the source
// keeps it (the program holds it) and names it again later: the peer takes
// what was below it from the source anew, and what it still held of that
// (a device an isolator keeps) follows. The peer reads each round before
// the next, in rounds of `budget` records.
class RemovedMemberNamedLater : public RemovedMember, public ::testing::WithParamInterface<int> {
 public:
  Ptr<Smbus> bus = n0->smbusIs("b0");
  Ptr<SmbusDevice> const d0 = bus->deviceIs("d0", SmbusDeviceId(1));
  Ptr<SmbusDevice> const d1 = bus->deviceIs("d1", SmbusDeviceId(2));
  Ptr<SmbusIsolator> const isolator = n1->isolatorIs("i0");
  Ptr<SmbusIsolator> const other = n1->isolatorIs("i1");
  Ptr<SmbusMux> const mux = n1->muxIs("m0");

  RemovedMemberNamedLater() {
    isolator->deviceIs(d0);
    d0->readDelayIs(delay10ms);
    pump();
    n0->smbusDel("b0");
    pump();  // the peer lets its bus go, and keeps the device
  }
  void pump() { ferrow_test::pumpBoth(ends, 64, GetParam()); }
  Ptr<SmbusTopology const> copyNow() const { return copy(); }
};

TEST_P(RemovedMemberNamedLater, TheDevicesAPeerStillHeldFollowTheBusNamedAgain) {
  mux->upstreamBusIs(MuxBusId(0), bus);
  pump();
  expectInStep();
  Ptr<SmbusIsolator const> const copied = copy()->node("n1")->isolator("i0");
  ASSERT_TRUE(copied->device());
  ASSERT_TRUE(copied->device()->parent());
  EXPECT_EQ(copied->device()->parent(), copy()->node("n1")->mux("m0")->upstreamBus(MuxBusId(0)).ptr());
}

// What is below the bus named again is announced again before a record
// names it: a reference to its other device, made in the same round as the
// bus is named, reaches the peer.
TEST_P(RemovedMemberNamedLater, ADeviceOfTheBusNamedAgainIsAnnouncedBeforeItIsNamed) {
  mux->upstreamBusIs(MuxBusId(0), bus);
  other->deviceIs(d1);
  pump();
  expectInStep();
  ASSERT_TRUE(copy()->node("n1")->isolator("i1")->device());
}

// The bus named again stays on both ends when nothing names it any more,
// and so does what is below it: the isolator's device keeps its bus.
TEST_P(RemovedMemberNamedLater, ABusNamedAgainStaysOnBothEndsWithWhatIsBelowIt) {
  mux->upstreamBusIs(MuxBusId(0), bus);
  pump();
  mux->upstreamBusDel(MuxBusId(0));
  bus = nullptr;
  pump();
  expectInStep();
  EXPECT_TRUE(isolator->device()->parent());
}

INSTANTIATE_TEST_SUITE_P(RemovedMember, RemovedMemberNamedLater, ::testing::Values(-1, 1, 2),
                         [](::testing::TestParamInfo<int> const& info) {
                           return info.param < 0 ? std::string("whole") : "budget" + std::to_string(info.param);
                         });

}  // namespace
