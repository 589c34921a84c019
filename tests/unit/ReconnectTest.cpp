// A peer keeps its copy across connections: after the first connection
// closes, the source changes and the copy gains members of its own; the
// source republishes on a new connection whose peer end holds the old copy
// as its roots, and the copy converges (stale members go, extra ones go,
// changed ones follow).
#include <gtest/gtest.h>

#include <string>

#include "../../examples/ModelDump.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Partix/Partix.h"
#include "TwoEnds.h"
#include "Zel/Demuxer.h"

namespace {

using namespace Hardware;
using Zel::Ptr;

using ferrow_test::rootOf;

void pumpUntilQuiet(Zel::Connection::Pair const& ends) { ferrow_test::pumpBoth(ends, 100); }

TEST(Reconnect, APeerWithStaleAndExtraMembersConvergesAfterTheSourceRepublishes) {
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("board");
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine0");
  Ptr<Partix::IntCtrl> const intCtrl = Partix::IntCtrl::IntCtrlIs("ic");
  auto const node = topology->nodeIs("host", Cell::CellId(1));
  auto const bus = node->smbusIs("smb0");
  auto const mux = node->muxIs("mux0");
  bus->deviceIs("stale", SmbusDeviceId(1))->readDelayIs(delay10ms);
  bus->deviceIs("kept", SmbusDeviceId(2));
  bus->smbusIdIs(mux, SmbusId(4));
  mux->upstreamBusIs(MuxBusId(1), bus);
  engine->accelIs(OlvaneAccelId(1), SmbusAccel::version1, 16, intCtrl)->busTimeoutToBitsIs(busTimeout35ms, Zel::U2(1));
  engine->accelIs(OlvaneAccelId(2), SmbusAccel::version2, 0, intCtrl);

  Zel::Connection::Pair const first = Zel::Connection::memoryPair();
  first.first->demuxer()->rootPublish(topology);
  first.first->demuxer()->rootPublish(engine);
  pumpUntilQuiet(first);
  Ptr<SmbusTopology> const copy = rootOf<SmbusTopology>(*first.second);
  Ptr<SmbusEngine> const engineCopy = rootOf<SmbusEngine>(*first.second);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(engineCopy);
  ASSERT_EQ(canonicalDump(*copy), canonicalDump(*topology));
  first.first->close();
  first.second->close();

  // Away from the peer: members go, change and come.
  bus->deviceDel("stale");
  bus->device("kept")->busTimeoutIs(busTimeout250ms);
  bus->deviceIs("new", SmbusDeviceId(3));
  mux->upstreamBusDel(MuxBusId(1));
  engine->accelDel(OlvaneAccelId(2));
  engine->accel(OlvaneAccelId(1))->busTimeoutToBitsIs(busTimeout100ms, Zel::U2(2));
  // The copy gains members the source never had.
  auto const copyNode = copy->node("host");
  ASSERT_TRUE(copyNode);
  copyNode->smbusIs("extra")->deviceIs("x", SmbusDeviceId(9));
  copyNode->isolatorIs("extraIsolator");
  copyNode->smbus("smb0")->deviceIs("extraDevice", SmbusDeviceId(7));
  engineCopy->accelIs(OlvaneAccelId(5), SmbusAccel::version1, 0, nullptr);
  ASSERT_NE(canonicalDump(*copy), canonicalDump(*topology));

  Zel::Connection::Pair const second = Zel::Connection::memoryPair();
  second.second->demuxer()->rootIs(copy);
  second.second->demuxer()->rootIs(engineCopy);
  second.first->demuxer()->rootPublish(topology);
  second.first->demuxer()->rootPublish(engine);
  pumpUntilQuiet(second);
  EXPECT_EQ(rootOf<SmbusTopology>(*second.second), copy);
  EXPECT_EQ(canonicalDump(*copy), canonicalDump(*topology));
  EXPECT_EQ(canonicalDump(*engineCopy), canonicalDump(*engine));

  // And it follows further changes.
  bus->device("new")->addrSizeIs(addrSize2);
  pumpUntilQuiet(second);
  EXPECT_EQ(canonicalDump(*copy), canonicalDump(*topology));
}

}  // namespace
