// Every settable attribute of every entity type, as one table: a setter
// announces a change once to its own handler (under the attribute's number for
// a notifiee whose handler throws, and with the new value already readable),
// the value held is silent, and no other attribute of the entity changes.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Fixtures.h"
#include "Partix/Partix.h"

namespace {

using namespace ferrow_test;
using namespace Hardware;

// One settable attribute of the entity type E: its handler, its number, how
// to set it and read it, and the values a test walks through, the first being
// the value a new entity has.
template <class E>
struct Setting {
  std::string handler;
  Zel::AttributeId number;
  std::function<void(E&, std::size_t)> set;
  std::function<bool(E const&, std::size_t)> reads;
  std::size_t values;
};

// The owner of some settings: the type, its recorder, and the rows.
template <class E, class R>
struct Owner {
  using Entity = E;
  using Recorder = R;
  using Row = Setting<E>;

  template <class V, class Set, class Get>
  static Row row(std::string handler, Zel::AttributeId number, Set set, Get get, std::vector<V> values) {
    return {std::move(handler), number, [=](E& e, std::size_t i) { set(e, values[i]); },
            [=](E const& e, std::size_t i) { return get(e) == values[i]; }, values.size()};
  }
};

// The setter and the getter of the attribute `name`.
#define ACCESS(name) [](auto& e, auto const& v) { e.name##Is(v); }, [](auto const& e) { return e.name(); }

struct DeviceSettings : Owner<SmbusDevice, SmbusDeviceRecorder> {
  Zel::Ptr<Smbus> bus = Smbus::SmbusIs("bus");
  static Zel::Ptr<SmbusDevice> make() { return SmbusDevice::SmbusDeviceIs("dev", 1, nullptr); }
  std::vector<Row> rows() const {
    return {
        row<SmbusAddrSize>("onAddrSize", 259, ACCESS(addrSize), {addrSize1, addrSize2, static_cast<SmbusAddrSize>(3)}),
        row<bool>("onWriteNoStopReadCurrent", 260, ACCESS(writeNoStopReadCurrent), {false, true}),
        row<bool>("onBug30005ExtraDelays", 261, ACCESS(bug30005ExtraDelays), {false, true}),
        row<SmbusDelay>("onWriteDelay", 262, ACCESS(writeDelay), {delay0, delay10ms}),
        row<SmbusDelay>("onReadDelay", 263, ACCESS(readDelay), {delay0, delay50ms}),
        row<SmbusTimeout>("onBusTimeout", 264, ACCESS(busTimeout), {busTimeout100us, busTimeout35ms}),
        row<Smbus*>("onUpstreamBus", 265, ACCESS(upstreamBus), {nullptr, bus.ptr()}),
    };
  }
};

struct IsolatorSettings : Owner<SmbusIsolator, SmbusIsolatorRecorder> {
  Zel::Ptr<SmbusDevice> d = SmbusDevice::SmbusDeviceIs("d", 1, nullptr);
  Zel::Ptr<SmbusDevice> e = SmbusDevice::SmbusDeviceIs("e", 2, nullptr);
  static Zel::Ptr<SmbusIsolator> make() { return SmbusIsolator::SmbusIsolatorIs("i"); }
  std::vector<Row> rows() const { return {row<Zel::Ptr<SmbusDevice>>("onDevice", 258, ACCESS(device), {{}, d, e})}; }
};

struct AccelBlockSettings : Owner<SmbusAccelBlock, SmbusAccelBlockRecorder> {
  Zel::Ptr<SmbusTopologyNode> n = SmbusTopologyNode::SmbusTopologyNodeIs("n", 1);
  Zel::Ptr<SmbusTopologyNode> o = SmbusTopologyNode::SmbusTopologyNodeIs("o", 1);
  Zel::Ptr<SmbusAccelBlock> make() const { return SmbusAccelBlock::SmbusAccelBlockIs({1, 0}, 0, n.ptr()); }
  std::vector<Row> rows() const {
    return {row<SmbusTopologyNode*>("onNode", 260, ACCESS(node), {n.ptr(), o.ptr(), nullptr})};
  }
};

struct NodeSettings : Owner<SmbusTopologyNode, SmbusTopologyNodeRecorder> {
  static Zel::Ptr<SmbusTopologyNode> make() { return SmbusTopologyNode::SmbusTopologyNodeIs("n", 1); }
  std::vector<Row> rows() const { return {row<bool>("onInitialized", 263, ACCESS(initialized), {false, true})}; }
};

struct EngineSettings : Owner<SmbusEngine, SmbusEngineRecorder> {
  static Zel::Ptr<SmbusEngine> make() { return SmbusEngine::SmbusEngineIs("engine"); }
  std::vector<Row> rows() const {
    return {row<unsigned char>("onAgentId", 258, ACCESS(agentId), {0, 0x2a}),
            row<bool>("onReady", 260, ACCESS(ready), {false, true})};
  }
};

struct AccelSettings : Owner<SmbusAccel, SmbusAccelRecorder> {
  Zel::Ptr<Partix::IntCtrl> ctrl = Partix::IntCtrl::IntCtrlIs("ctrl");
  Zel::Ptr<Partix::Ham> ham = Partix::Ham::HamIs("ham");
  Zel::Ptr<Partix::Ham> sameNamed = Partix::Ham::HamIs("ham");  // another object: another value
  Zel::Ptr<SmbusAccel> make() const { return SmbusAccel::SmbusAccelIs("accel", 9, SmbusAccel::version1, 7, ctrl); }
  std::vector<Row> rows() const {
    return {row<Zel::Ptr<Partix::Ham>>("onHam", 262, ACCESS(ham), {{}, ham, sameNamed}),
            row<bool>("onTransient", 264, ACCESS(transient), {false, true})};
  }
};

#undef ACCESS

template <class O>
class SettableTable : public testing::Test {
 protected:
  LeakCheck leakCheck;
  O owner;
};

using Owners =
    testing::Types<DeviceSettings, IsolatorSettings, AccelBlockSettings, NodeSettings, EngineSettings, AccelSettings>;
TYPED_TEST_SUITE(SettableTable, Owners, ferrow_test::TypeName);

// Each row walks its values from the initial one and back: each new value is
// announced once, the same value again is silent, and after a change every
// other attribute still holds its initial value (setting it is silent).
TYPED_TEST(SettableTable, SetterAnnouncesItsOwnChangeOnce) {
  using Recorder = typename TypeParam::Recorder;
  auto const rows = this->owner.rows();
  for (auto const& row : rows) {
    SCOPED_TRACE(row.handler);
    Log log;
    auto entity = this->owner.make();
    auto failing = recorderOf<Recorder>(log, entity, Hold::strong, "t");
    failing->throwOn("on*");
    auto plain = recorderOf<Recorder>(log, entity, Hold::strong, "p");
    std::size_t value = 0;
    plain->reaction = [&](std::string const&) {
      log.push_back(row.reads(*entity, value) ? "reads the new value" : "reads another value");
    };
    Log const announced = {"t:" + row.handler, "t:exception(" + std::to_string(row.number) + ")", "p:" + row.handler,
                           "reads the new value"};
    auto setTo = [&](std::size_t i, Log const& heard) {
      SCOPED_TRACE(testing::Message() << "value " << i);
      log.clear();
      value = i;
      row.set(*entity, i);
      EXPECT_EQ(log, heard);
      EXPECT_TRUE(row.reads(*entity, i));
    };

    setTo(0, {});
    for (std::size_t i = 1; i < row.values; ++i) {
      setTo(i, announced);
      setTo(i, {});
    }
    log.clear();
    for (auto const& other : rows)
      if (other.handler != row.handler) other.set(*entity, 0);
    EXPECT_EQ(log, Log{});
    setTo(0, announced);
  }
}

}  // namespace
