// The names of the entity types' own attribute numbers; every other number
// (back-pointers to the parent, negative numbers, the framework's own) is
// answered by the base class.
#include <gtest/gtest.h>

#include <string>

#include "Ferrow/Introspection.h"
#include "Zel/ZelType.h"

namespace {

// A null in the expected column is a marker, never a value to compare with: the loop swaps it for
// the base class's own answer before checking.
constexpr char const* kBase = nullptr;  // answered by Zel::Entity::attributeString

// One live instance of each entity type under test. Members are initialized in declaration order,
// so control must stay above accel, whose initializer passes it on.
struct Entities {
  Zel::Ptr<Partix::IntCtrl> control = Partix::IntCtrl::IntCtrlIs("ic");
  Zel::Ptr<Zel::Entity> master = Hardware::SmbusMaster::SmbusMasterIs("m");
  Zel::Ptr<Zel::Entity> mux = Hardware::SmbusMux::SmbusMuxIs("x");
  Zel::Ptr<Zel::Entity> isolator = Hardware::SmbusIsolator::SmbusIsolatorIs("i");
  Zel::Ptr<Zel::Entity> block = Hardware::SmbusAccelBlock::SmbusAccelBlockIs({}, 0, nullptr);
  Zel::Ptr<Zel::Entity> device = Hardware::SmbusDevice::SmbusDeviceIs("d", 1, nullptr);
  Zel::Ptr<Zel::Entity> smbus = Hardware::Smbus::SmbusIs("b");
  Zel::Ptr<Zel::Entity> node = Hardware::SmbusTopologyNode::SmbusTopologyNodeIs("n", 1);
  Zel::Ptr<Zel::Entity> topology = Hardware::SmbusTopology::SmbusTopologyIs("t");
  Zel::Ptr<Zel::Entity> accel = Hardware::SmbusAccel::SmbusAccelIs("a", 1, Hardware::SmbusAccel::version1, 0, control);
  Zel::Ptr<Zel::Entity> engine = Hardware::SmbusEngine::SmbusEngineIs("e");
};

TEST(IntrospectionAttributeName, EachClassNamesItsOwnNumbersAndLeavesTheRestToItsBase) {
  Entities e;
  struct Case {
    // This refers to the pointer inside e instead of copying it, so e has to outlive the table.
    Zel::Ptr<Zel::Entity> const& entity;
    Zel::AttributeId number;
    // For each entity the rows name the numbers from 258 upwards without a gap and then expect
    // kBase for the next one, so an attribute added without a row here makes the test fail. For
    // mux that is 258 "upstreamBus", then 259 kBase.
    char const* expected;
  } const cases[] = {
      {e.master, 258, kBase},
      {e.master, 6, kBase},
      {e.mux, 258, "upstreamBus"},
      {e.mux, 259, kBase},
      {e.isolator, 258, "device"},
      {e.isolator, 259, "smbus"},
      {e.isolator, 260, kBase},
      {e.block, 258, "id"},
      {e.block, 259, "offset"},
      {e.block, 260, kBase},
      {e.device, 258, "deviceId"},
      {e.device, 259, "addrSize"},
      {e.device, 260, "writeNoStopReadCurrent"},
      {e.device, 261, "bug30005ExtraDelays"},
      {e.device, 262, "writeDelay"},
      {e.device, 263, "readDelay"},
      {e.device, 264, "busTimeout"},
      {e.device, 265, kBase},
      {e.device, 0, kBase},
      {e.smbus, 258, "smbusId"},
      {e.smbus, 259, "connectionEndpoint"},
      {e.smbus, 260, "device"},
      {e.smbus, -260, kBase},
      {e.smbus, 261, kBase},
      {e.smbus, 154, kBase},
      {e.node, 258, "cellId"},
      {e.node, 259, "smbus"},
      {e.node, 260, "mux"},
      {e.node, 261, "isolator"},
      {e.node, 262, "accelBlock"},
      {e.node, 263, "initialized"},
      {e.node, 264, kBase},
      {e.topology, 258, "node"},
      {e.topology, 259, kBase},
      {e.accel, 258, "id"},
      {e.accel, 259, "version"},
      {e.accel, 260, "offset"},
      {e.accel, 261, "interruptCtrl"},
      {e.accel, 262, "ham"},
      {e.accel, 263, "busTimeoutToBits"},
      {e.accel, 264, "transient"},
      {e.accel, 265, kBase},
      {e.accel, 257, kBase},
      {e.engine, 258, "agentId"},
      {e.engine, 259, "accel"},
      {e.engine, 260, "ready"},
      {e.engine, 261, kBase},
      {e.engine, 6, kBase},
  };
  for (Case const& c : cases) {
    // The qualified call bypasses virtual dispatch and gets the base answer even when the entity's
    // class overrides the method.
    Zel::String8 const base = c.entity->Zel::Entity::attributeString(c.number);
    // For {mux, 259, kBase} the expected text is whatever the base returned; for {mux, 258} it is
    // "upstreamBus".
    Zel::String8 const expected = c.expected ? Zel::String8(c.expected) : base;
    EXPECT_EQ(c.entity->attributeString(c.number), expected) << c.entity->fwkType()->name().text() << " " << c.number;
    if (c.expected) {
      // Without this, a row would also pass if the base class already gave that name and the
      // entity's class added nothing.
      EXPECT_NE(expected, base);
    }
  }
}

}  // namespace
