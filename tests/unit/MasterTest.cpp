// The bus masters: the entity-valued collections of multiplexers and
// isolators, the isolator's device, the accelerator block, and the delivery of
// notifications through the one notifiee list that all masters share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Fixtures.h"

namespace {

using namespace ferrow_test;
using Hardware::MuxBusId;
using Hardware::Smbus;
using Hardware::SmbusAccelBlock;
using Hardware::SmbusDevice;
using Hardware::SmbusId;
using Hardware::SmbusIsolator;
using Hardware::SmbusMux;
using Hardware::SmbusTopologyNode;
using testing::IsEmpty;

std::string nameOf(Zel::Ptr<Smbus const> const& bus) { return bus ? std::string(bus->name().text()) : "null"; }

// The two collections that map a small number to a bus, SmbusMux::upstreamBus
// and SmbusIsolator::smbus, behave alike; each trait gives one of them a
// common face, made from the collection's names as the model makes its
// operations.
#define BUS_COLLECTION(Trait, EntityType, KeyType, name, Name)                                 \
  struct Trait {                                                                               \
    using Entity = Hardware::EntityType;                                                       \
    using Key = KeyType;                                                                       \
    using Recorder = EntityType##Recorder;                                                     \
    static constexpr char const* kHandler = "on" #Name;                                        \
                                                                                               \
    static Zel::Ptr<Entity> make() { return Entity::EntityType##Is("m"); }                     \
    static void set(Entity& e, Key key, Zel::Ptr<Smbus> const& bus) { e.name##Is(key, bus); }  \
    static Zel::Ptr<Smbus> get(Entity& e, Key key) { return e.name(key); }                     \
    static Zel::Ptr<Smbus const> getConst(Entity const& e, Key key) { return e.name(key); }    \
    static void delAll(Entity& e) { e.name##DelAll(); }                                        \
    static auto record(Entity const& e, Key key) { return e.zel##Name(key); }                  \
    template <class Record>                                                                    \
    static Zel::Ptr<Smbus> recordBus(Record& r) {                                              \
      return r.name();                                                                         \
    }                                                                                          \
    template <class Record>                                                                    \
    static Zel::Ptr<Smbus const> recordBusConst(Record const& r) {                             \
      return r.name();                                                                         \
    }                                                                                          \
    static auto iterator(Entity& e) { return e.name##Iterator(); }                             \
    static auto recordIterator(Entity& e) { return e.zel##Name##Iterator(); }                  \
    static auto iteratorConst(Entity& e, Key key) { return e.name##IteratorConst(key); }       \
    static auto iteratorConst(Entity const& e, Key key) { return e.name##IteratorConst(key); } \
  };

BUS_COLLECTION(MuxUpstreamBus, SmbusMux, MuxBusId, upstreamBus, UpstreamBus)
BUS_COLLECTION(IsolatorSmbus, SmbusIsolator, SmbusId, smbus, Smbus)
#undef BUS_COLLECTION

template <class C>
class MasterBusCollection : public testing::Test {
 protected:
  using Entity = typename C::Entity;
  using Key = typename C::Key;

  void SetUp() override {
    master = C::make();
    recorder = weakRecorderOf<typename C::Recorder>(log, master, "m");
  }

  std::string heard(unsigned key) const { return std::string("m:") + C::kHandler + "(" + std::to_string(key) + ")"; }

  // A bus held only by the caller, watched by a weak recorder that logs its
  // death.
  Zel::Ptr<Smbus> bus(std::string const& name) {
    Zel::Ptr<Smbus> b = Smbus::SmbusIs(Zel::Name(name));
    busRecorders.push_back(weakRecorderOf<SmbusRecorder>(log, b, name));
    return b;
  }

  template <class It>
  static std::vector<unsigned> walk(It it) {
    std::vector<unsigned> keys;
    for (; it; ++it) keys.push_back(it.key().value());
    return keys;
  }

  Log log;
  Zel::Ptr<Entity> master;
  Zel::Ptr<typename C::Recorder> recorder;
  std::vector<Zel::Ptr<SmbusRecorder>> busRecorders;
};

using BusCollections = testing::Types<MuxUpstreamBus, IsolatorSmbus>;
TYPED_TEST_SUITE(MasterBusCollection, BusCollections, ferrow_test::TypeName);

// One entry through its life: each step's notifications, and what a handler
// reads of the entry while it is told of the change.
TYPED_TEST(MasterBusCollection, SetSameReplaceAndRemove) {
  using C = TypeParam;
  Zel::Ptr<Smbus> b = this->bus("b");
  Zel::Ptr<Smbus> c = this->bus("c");
  auto& m = *this->master;
  this->recorder->reaction = [&](std::string const&) { this->log.push_back("sees " + nameOf(C::get(m, 1))); };

  enum Bus { kNone, kB, kC };
  struct Step {
    char const* what;
    unsigned key;
    Bus bus;
    std::vector<std::string> heard;
    Bus after;
  };
  std::vector<Step> const steps = {
      {"a new key adds a record", 1, kB, {this->heard(1), "sees b"}, kB},
      {"the same bus again changes nothing", 1, kB, {}, kB},
      {"another bus replaces the value", 1, kC, {this->heard(1), "sees c"}, kC},
      {"null removes the record", 1, kNone, {this->heard(1), "sees null"}, kNone},
      {"null again finds nothing to remove", 1, kNone, {}, kNone},
      {"null on an absent key adds nothing", 2, kNone, {}, kNone},
  };
  auto busOf = [&](Bus which) { return which == kB ? b : which == kC ? c : Zel::Ptr<Smbus>(); };

  Zel::Ptr<Zel::PtrInterface> firstRecord;
  for (Step const& step : steps) {
    SCOPED_TRACE(step.what);
    this->log.clear();
    C::set(m, step.key, busOf(step.bus));
    EXPECT_EQ(this->log, step.heard);
    EXPECT_EQ(C::get(m, step.key), busOf(step.after));
    EXPECT_EQ(C::getConst(std::as_const(m), step.key), busOf(step.after));
    auto record = C::record(m, step.key);
    EXPECT_EQ(bool(record), step.after != kNone);
    if (!firstRecord) firstRecord = record;
    // A replaced value is written into the record that was there.
    if (step.bus == kC) {
      EXPECT_EQ(record.ptr(), firstRecord.ptr());
    }
  }
  EXPECT_THAT(this->walk(C::iterator(m)), IsEmpty());
}

// Keys 1 to 4 iterate in the order of their reversed bits: 4, 2, 1, 3.
// Delete-all takes the records out one by one, announces each once after it
// has left the map, and holds its bus for the announcement: a bus that only
// the record held dies right after it.
TYPED_TEST(MasterBusCollection, IterationOrderAndDelAll) {
  using C = TypeParam;
  auto& m = *this->master;
  for (unsigned key : {3u, 1u, 4u, 2u}) C::set(m, key, this->bus("bus" + std::to_string(key)));
  EXPECT_EQ(this->walk(C::iterator(m)), (std::vector<unsigned>{4, 2, 1, 3}));
  EXPECT_EQ(this->walk(C::recordIterator(m)), (std::vector<unsigned>{4, 2, 1, 3}));
  for (auto it = C::recordIterator(m); it; ++it) {
    EXPECT_EQ(it->fwkKey(), it.key());
    EXPECT_EQ(nameOf(C::recordBus(*it.ptr())), "bus" + std::to_string(it.key().value()));
  }

  this->log.clear();
  this->recorder->reaction = [&](std::string const&) {
    this->log.push_back("records " + std::to_string(this->walk(C::iterator(m)).size()));
  };
  C::delAll(m);
  EXPECT_EQ(this->log, (Log{this->heard(4), "records 3", "bus4:onZeroReferences",  //
                            this->heard(2), "records 2", "bus2:onZeroReferences",  //
                            this->heard(1), "records 1", "bus1:onZeroReferences",  //
                            this->heard(3), "records 0", "bus3:onZeroReferences"}));

  this->log.clear();
  C::delAll(m);
  EXPECT_THAT(this->log, IsEmpty());
}

// A constant iterator positioned at a key starts at that key's record, or at
// the first record after the key's place, or at the end.
TYPED_TEST(MasterBusCollection, PositionedConstIterators) {
  using C = TypeParam;
  struct Case {
    std::vector<unsigned> keys;
    unsigned at;
    std::vector<unsigned> walked;
  };
  std::vector<Case> const cases = {
      {{1, 2, 3, 4}, 2, {2, 1, 3}},  // present
      {{1, 2, 3, 4}, 4, {4, 2, 1, 3}},
      {{2, 3, 4}, 1, {3}},        // absent: the next record in the order
      {{1, 2, 3}, 0, {2, 1, 3}},  // key 0 orders first
      {{1, 2, 4}, 3, {}},         // absent, past the last record
      {{}, 5, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.at << " of " << testing::PrintToString(c.keys));
    Zel::Ptr<typename C::Entity> m = C::make();
    Zel::Ptr<Smbus> b = Smbus::SmbusIs("b");
    for (unsigned key : c.keys) C::set(*m, key, b);
    EXPECT_EQ(this->walk(C::iteratorConst(*m, c.at)), c.walked);
    EXPECT_EQ(this->walk(C::iteratorConst(std::as_const(*m), c.at)), c.walked);
  }
}

TYPED_TEST(MasterBusCollection, RecordLookup) {
  using C = TypeParam;
  auto& m = *this->master;
  Zel::Ptr<Smbus> b = this->bus("b");
  C::set(m, 7, b);

  EXPECT_FALSE(C::record(m, 6));
  auto record = C::record(m, 7);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->fwkKey(), typename C::Key(7));
  EXPECT_EQ(record->zel_index(), typename C::Key(7));
  EXPECT_EQ(record->fwkValue(), b);
  EXPECT_EQ(C::recordBus(*record), b);
  EXPECT_EQ(C::recordBusConst(std::as_const(*record)), b);
}

// A record holds its bus: the bus outlives every other pointer to it and
// dies when the record goes.
TYPED_TEST(MasterBusCollection, RecordKeepsItsBusAlive) {
  using C = TypeParam;
  auto& m = *this->master;
  Zel::Ptr<Smbus> b = this->bus("b");
  C::set(m, 1, b);
  b = nullptr;
  EXPECT_EQ(nameOf(C::get(m, 1)), "b");

  // Removing the record lets the bus go.
  this->log.clear();
  C::set(m, 1, nullptr);
  EXPECT_THAT(this->log, testing::UnorderedElementsAre(this->heard(1), "b:onZeroReferences"));
}

// The isolator keeps its device alive and lets it go, silently, when it dies.
TEST(MasterIsolatorDevice, HeldUntilTheIsolatorDies) {
  Log log;
  Zel::Ptr<SmbusIsolator> isolator = SmbusIsolator::SmbusIsolatorIs("i");
  auto recorder = weakRecorderOf<SmbusIsolatorRecorder>(log, isolator, "i");
  Zel::Ptr<SmbusDevice> d = SmbusDevice::SmbusDeviceIs("d", 1, nullptr);
  auto deviceRecorder = weakRecorderOf<SmbusDeviceRecorder>(log, d, "d");
  isolator->deviceIs(d);
  d = nullptr;
  ASSERT_TRUE(isolator->device());

  log.clear();
  isolator = nullptr;
  EXPECT_EQ(log, (Log{"i:onZeroReferences", "d:onZeroReferences"}));
}

TEST(MasterAccelBlock, MadeByItsFactory) {
  Zel::Ptr<SmbusTopologyNode> node = SmbusTopologyNode::SmbusTopologyNodeIs("n", 1);
  Hardware::OlvaneGlobalAccelId const id(3, 9);
  Zel::Ptr<SmbusAccelBlock> block = SmbusAccelBlock::SmbusAccelBlockIs(id, 0x40, node.ptr());
  EXPECT_TRUE(block->name().empty());
  EXPECT_EQ(block->id(), id);
  EXPECT_EQ(block->fwkKey(), id);
  EXPECT_EQ(block->offset(), 0x40u);
  EXPECT_EQ(block->node(), node.ptr());
  // The factory files the block nowhere.
  EXPECT_EQ(block->parent(), nullptr);
  EXPECT_FALSE(node->accelBlock(id));

  Zel::Ptr<SmbusAccelBlock> orphan = SmbusAccelBlock::SmbusAccelBlockIs(Hardware::OlvaneGlobalAccelId(), 0, nullptr);
  EXPECT_EQ(orphan->node(), nullptr);
}

// All masters share one notifiee list: a notifiee hears a subclass's own
// changes only when it is of that subclass's notifiee class, and hears the
// changes that every master has (nondestructing, last reference) whatever its
// class.
TEST(MasterDelivery, OwnChangesReachOnlyTheirOwnNotifieeClass) {
  Log log;
  Zel::Ptr<SmbusIsolator> isolator = SmbusIsolator::SmbusIsolatorIs("i");
  auto foreign = weakRecorderOf<SmbusMuxRecorder>(log, isolator, "mux");
  auto plain = weakRecorderOf<SmbusMasterRecorder>(log, isolator, "plain");
  auto own = weakRecorderOf<SmbusIsolatorRecorder>(log, isolator, "iso");
  EXPECT_EQ(foreign->notifier(), Zel::Ptr<Zel::PtrInterface const>(isolator));

  isolator->deviceIs(SmbusDevice::SmbusDeviceIs("d", 1, nullptr));
  isolator->smbusIs(4, Smbus::SmbusIs("b"));
  isolator->smbusDel(4);
  isolator->isNondestructingIs(true);
  isolator->isNondestructingIs(true);
  isolator->zeroReferencesIs(false);
  isolator->isNondestructingIs(false);
  EXPECT_EQ(log, (Log{"iso:onDevice", "iso:onSmbus(4)", "iso:onSmbus(4)",                              //
                      "mux:onIsNondestructing", "plain:onIsNondestructing", "iso:onIsNondestructing",  //
                      "mux:onZeroReferences", "plain:onZeroReferences", "iso:onZeroReferences",        //
                      "mux:onIsNondestructing", "plain:onIsNondestructing", "iso:onIsNondestructing"}));

  log.clear();
  Zel::Ptr<SmbusMux> mux = SmbusMux::SmbusMuxIs("m");
  auto muxPlain = weakRecorderOf<SmbusMasterRecorder>(log, mux, "plain");
  auto muxOwn = weakRecorderOf<SmbusMuxRecorder>(log, mux, "mux");
  mux->upstreamBusIs(1, Smbus::SmbusIs("b"));
  mux->upstreamBusDelAll();
  EXPECT_EQ(log, (Log{"mux:onUpstreamBus(1)", "mux:onUpstreamBus(1)"}));
}

// A handler that throws is reported to its own notifiee under the
// attribute's number, and the notifiees after it are still called; a
// notifiee that the class test skips gets no report either.
template <class R, class E, class Act>
Log throwingRun(Zel::Ptr<E> const& entity, std::string const& event, Act const& act) {
  Log log;
  auto plain = weakRecorderOf<SmbusMasterRecorder>(log, entity, "p");
  auto first = weakRecorderOf<R>(log, entity, "a");
  first->throwOn(event);
  auto second = weakRecorderOf<R>(log, entity, "b");
  act(*entity);
  return log;
}

TEST(MasterDelivery, HandlerExceptionsAreReportedUnderTheAttributeNumber) {
  struct Case {
    char const* what;
    std::function<Log()> run;
    Log expected;
  };
  std::vector<Case> const cases = {
      {"accel block node, not heard by a plain master notifiee",
       [] {
         Zel::Ptr<SmbusTopologyNode> n = SmbusTopologyNode::SmbusTopologyNodeIs("n", 1);
         return throwingRun<SmbusAccelBlockRecorder>(SmbusAccelBlock::SmbusAccelBlockIs({1, 0}, 0, nullptr), "onNode",
                                                     [&](SmbusAccelBlock& b) { b.nodeIs(n.ptr()); });
       },
       {"a:onNode", "a:exception(260)", "b:onNode"}},
      {"zero references, heard by every class",
       [] {
         return throwingRun<SmbusMuxRecorder>(SmbusMux::SmbusMuxIs("m"), "onZeroReferences",
                                              [](SmbusMux& m) { m.zeroReferencesIs(true); });
       },
       {"p:onZeroReferences", "a:onZeroReferences", "a:exception(5)", "b:onZeroReferences"}},
      {"nondestructing, heard by every class",
       [] {
         return throwingRun<SmbusIsolatorRecorder>(SmbusIsolator::SmbusIsolatorIs("i"), "onIsNondestructing",
                                                   [](SmbusIsolator& i) {
                                                     i.isNondestructingIs(true);
                                                     i.isNondestructingIs(false);
                                                   });
       },
       {"p:onIsNondestructing", "a:onIsNondestructing", "a:exception(6)", "b:onIsNondestructing",
        "p:onIsNondestructing", "a:onIsNondestructing", "a:exception(6)", "b:onIsNondestructing"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), c.expected);
  }
}

}  // namespace
