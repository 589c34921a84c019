// Changes made on a copy: on a copy in the default mode every change, of a
// setting or of a collection, flows back to the source, so that both ends
// hold the same model; on a read-only copy the model takes a local change,
// its adapter refuses to send it and reports the refusal, and the source's
// next change of that attribute sets the copy right again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../../examples/ModelDump.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "Partix/Partix.h"
#include "TwoEnds.h"
#include "Zel/Demuxer.h"

namespace {

using namespace Hardware;
using ferrow_test::rootOf;
using Zel::Ptr;

// A source with a node, a bus with a device, a multiplexer, an isolator and
// an engine with one accelerator, published to a copy.
class CopyChanges : public ::testing::Test {
 public:
  Zel::Connection::Pair const ends = Zel::Connection::memoryPair();
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("board");
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine0");

  CopyChanges() {
    auto const node = topology->nodeIs("host", Cell::CellId(1));
    node->smbusIs("smb0")->deviceIs("temp0", SmbusDeviceId(0x48));
    node->muxIs("mux0");
    node->isolatorIs("iso0");
    engine->accelIs(OlvaneAccelId(3), SmbusAccel::version2, 0x1000, Partix::IntCtrl::IntCtrlIs("pic0"));
  }
  void publish() {
    ends.first->demuxer()->rootPublish(topology);
    ends.first->demuxer()->rootPublish(engine);
    pump();
  }
  void pump() { ferrow_test::pumpBoth(ends, 64); }
  Ptr<SmbusTopology> copy() const { return rootOf<SmbusTopology>(*ends.second); }
  Ptr<SmbusEngine> engineCopy() const { return rootOf<SmbusEngine>(*ends.second); }
};

struct Change {
  char const* what;
  std::function<void(SmbusTopology&, SmbusEngine&)> make;
};

Change const kChanges[] = {
    {"a setting of a device",
     [](SmbusTopology& t, SmbusEngine&) { t.node("host")->smbus("smb0")->device("temp0")->readDelayIs(delay10ms); }},
    {"a device on a bus",
     [](SmbusTopology& t, SmbusEngine&) { t.node("host")->smbus("smb0")->deviceIs("temp1", 0x49); }},
    {"a connection endpoint on a bus",
     [](SmbusTopology& t, SmbusEngine&) {
       auto const node = t.node("host");
       node->smbus("smb0")->connectionEndpointIs(1)->otherEndConnectedToIs(node->smbus("smb1").ptr());
     }},
    {"a bus on a node", [](SmbusTopology& t, SmbusEngine&) { t.node("host")->smbusIs("smb1"); }},
    {"a multiplexer on a node", [](SmbusTopology& t, SmbusEngine&) { t.node("host")->muxIs("mux1"); }},
    {"an isolator on a node", [](SmbusTopology& t, SmbusEngine&) { t.node("host")->isolatorIs("iso1"); }},
    {"an accelerator block on a node",
     [](SmbusTopology& t, SmbusEngine&) { t.node("host")->accelBlockIs(OlvaneGlobalAccelId(3, 1), 0x1000); }},
    {"a node on the topology", [](SmbusTopology& t, SmbusEngine&) { t.nodeIs("bmc", Cell::CellId(7)); }},
    {"an accelerator on the engine",
     [](SmbusTopology&, SmbusEngine& e) {
       e.accelIs(OlvaneAccelId(4), SmbusAccel::version1, 0x1100, e.accel(OlvaneAccelId(3))->interruptCtrl());
     }},
    {"a master's SmbusId on a bus",
     [](SmbusTopology& t, SmbusEngine&) {
       auto const node = t.node("host");
       node->smbus("smb0")->smbusIdIs(node->accelBlock(OlvaneGlobalAccelId(3, 1)), 0x10);
     }},
    {"an upstream bus of a multiplexer",
     [](SmbusTopology& t, SmbusEngine&) {
       auto const node = t.node("host");
       node->mux("mux0")->upstreamBusIs(0, node->smbus("smb0"));
     }},
    {"a bus of an isolator",
     [](SmbusTopology& t, SmbusEngine&) {
       auto const node = t.node("host");
       node->isolator("iso0")->smbusIs(0x20, node->smbus("smb1"));
     }},
    {"a timeout's bits of an accelerator",
     [](SmbusTopology&, SmbusEngine& e) { e.accel(OlvaneAccelId(3))->busTimeoutToBitsIs(busTimeout35ms, 1); }},
    {"a device removed", [](SmbusTopology& t, SmbusEngine&) { t.node("host")->smbus("smb0")->deviceDel("temp0"); }},
    {"a node removed", [](SmbusTopology& t, SmbusEngine&) { t.nodeDel("bmc"); }},
};

TEST_F(CopyChanges, EveryChangeOnADefaultModeCopyReachesTheSource) {
  publish();
  ASSERT_TRUE(copy());
  ASSERT_TRUE(engineCopy());
  for (Change const& change : kChanges) {
    SCOPED_TRACE(change.what);
    change.make(*copy(), *engineCopy());
    pump();
    EXPECT_EQ(canonicalDump(*topology), canonicalDump(*copy()));
    EXPECT_EQ(canonicalDump(*engine), canonicalDump(*engineCopy()));
    EXPECT_EQ(ends.second->demuxer()->scheduledCount(), 0u) << "the copy still owes records";
    EXPECT_EQ(ends.first->framesRefused(), 0u) << ends.first->lastRefusal();
  }
  // And the source's own changes still reach the copy.
  topology->node("host")->smbus("smb0")->device("temp1")->busTimeoutIs(busTimeout250ms);
  pump();
  EXPECT_EQ(canonicalDump(*topology), canonicalDump(*copy()));
}

TEST_F(CopyChanges, AReadOnlyCopyKeepsALocalChangeSendsNothingAndReportsTheRefusal) {
  ends.second->demuxer()->replicaReadOnlyIs(true);
  publish();
  ASSERT_TRUE(copy());
  std::string const before = canonicalDump(*topology);
  auto const bus = copy()->node("host")->smbus("smb0");
  auto const device = bus->device("temp0");
  Ptr<Zel::StreamAdapter> const deviceSa = device->zelNboAttrLogSa(ends.second->out());
  Ptr<Zel::StreamAdapter> const busSa = bus->zelNboAttrLogSa(ends.second->out());
  ASSERT_TRUE(deviceSa);
  ASSERT_TRUE(busSa);

  device->readDelayIs(delay10ms);
  bus->deviceIs("temp1", 0x49);
  pump();
  EXPECT_EQ(device->readDelay(), delay10ms);
  EXPECT_TRUE(bus->device("temp1"));
  EXPECT_EQ(canonicalDump(*topology), before);
  EXPECT_EQ(deviceSa->exceptionLog().count, 1u);
  EXPECT_EQ(deviceSa->exceptionLog().attribute, SmbusDevice::ZelAttributeReadDelay::number);
  EXPECT_EQ(busSa->exceptionLog().count, 1u);
  EXPECT_EQ(busSa->exceptionLog().attribute, Smbus::ZelAttributeDevice::number);

  // The source's next change of the setting sets the copy right again.
  topology->node("host")->smbus("smb0")->device("temp0")->readDelayIs(delay1ms);
  pump();
  EXPECT_EQ(device->readDelay(), delay1ms);
}

}  // namespace
