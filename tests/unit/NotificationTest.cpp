// The notification interface of the entities: registration, the order of the
// notifiee list, the hold a notifiee has on its notifier, and the notify loop
// that every change runs. Shown on buses, devices and plain masters, which
// share one implementation with every other entity type.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusMaster.h"
#include "Fixtures.h"

namespace {

using namespace ferrow_test;
using Hardware::Smbus;
using Hardware::SmbusDevice;
using Hardware::SmbusMaster;

class NotificationTest : public BusTest {
 protected:
  Zel::Ptr<SmbusRecorder> recorder(std::string tag) { return Zel::newPtr<SmbusRecorder>(log, std::move(tag)); }
  Zel::Ptr<SmbusRecorder> registered(std::string tag) {
    return recorderOf<SmbusRecorder>(log, bus, Hold::strong, std::move(tag));
  }
  // One change of the bus, heard as "onDevice(<name>)".
  void change(char const* name) { bus->deviceIs(name, 1); }
};

// ---------------------------------------------------------------------------
// The notifiee list.

// Notifiees whose reactor is an attribute-log adapter go to the head, the one
// registered last first; every other notifiee (also one whose reactor is
// something else) follows in the order of registration.
TEST_F(NotificationTest, AttrLogAdaptersGoToTheHeadOthersFollowInRegistrationOrder) {
  auto a = recorder("a");
  auto x = recorder("x");
  auto b = recorder("b");
  auto y = recorder("y");
  auto z = recorder("z");
  x->reactor = Zel::newPtr<AttrLogAdapterStandIn>();
  y->reactor = Zel::newPtr<AttrLogAdapterStandIn>();
  z->reactor = recorder("not an adapter");
  for (auto const& r : {a, x, b, y, z}) watch(*r, bus);

  change("d1");
  EXPECT_EQ(log, (Log{"y:onDevice(d1)", "x:onDevice(d1)", "a:onDevice(d1)", "b:onDevice(d1)", "z:onDevice(d1)"}));
}

TEST_F(NotificationTest, RegisteringTwiceListsOnceAndWithdrawingKeepsTheNotifier) {
  auto a = registered("a");
  a->isRegisteredNotifieeIs(true);
  change("d1");
  EXPECT_EQ(log, Log{"a:onDevice(d1)"});

  log.clear();
  a->isRegisteredNotifieeIs(false);
  change("d2");
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(a->notifier().ptr(), bus.ptr());
  EXPECT_EQ(a->name(), Zel::String8("bus0"));

  a->isRegisteredNotifieeIs(true);
  change("d3");
  EXPECT_EQ(log, Log{"a:onDevice(d3)"});
}

TEST_F(NotificationTest, WithdrawingWithoutNotifierOnlyClearsTheFlag) {
  auto a = recorder("a");
  a->isRegisteredNotifieeIs(true);
  a->isRegisteredNotifieeIs(false);
  EXPECT_FALSE(a->isRegisteredNotifiee());
  EXPECT_FALSE(a->notifier());

  a->notifierIs(bus);
  change("d1");
  EXPECT_EQ(log, Log{});
}

TEST_F(NotificationTest, RegistrationAndNotifierMayComeInEitherOrder) {
  struct Case {
    char const* label;
    std::function<void(SmbusRecorder&, Smbus::Ptr const&)> attach;
  };
  std::vector<Case> const cases = {
      {"flag first",
       [](SmbusRecorder& r, Smbus::Ptr const& b) {
         r.isRegisteredNotifieeIs(true);
         r.notifierIs(b);
       }},
      {"notifier first",
       [](SmbusRecorder& r, Smbus::Ptr const& b) {
         r.notifierIs(b);
         r.isRegisteredNotifieeIs(true);
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    auto a = recorder("a");
    c.attach(*a, bus);
    bus->connectionEndpointIs(1);
    bus->connectionEndpointDel(1);
    EXPECT_EQ(log, (Log{"a:onConnectionEndpoint(1)", "a:onConnectionEndpoint(1)"}));
  }
}

// Naming the notifier a registered notifiee already has neither moves it in
// the list nor changes a count.
TEST_F(NotificationTest, NamingTheCurrentNotifierChangesNothing) {
  auto a = registered("a");
  auto b = registered("b");
  auto references = bus->references();
  a->notifierIs(bus);
  EXPECT_EQ(bus->references(), references);
  change("d1");
  EXPECT_EQ(log, (Log{"a:onDevice(d1)", "b:onDevice(d1)"}));
}

// An object of another type counts as no notifier: the notifiee leaves the
// list of the entity it had, and is not put into the other's.
TEST_F(NotificationTest, NotifierOfAnotherTypeCountsAsNone) {
  SmbusDevice::Ptr device = SmbusDevice::SmbusDeviceIs("dev", 1, nullptr);
  auto d = recorderOf<SmbusDeviceRecorder>(log, device, Hold::strong, "d");
  ASSERT_EQ(device->references(), 2u);

  d->notifierIs(bus);
  EXPECT_FALSE(d->notifier());
  EXPECT_EQ(d->name(), Zel::String8());
  EXPECT_EQ(device->references(), 1u);
  EXPECT_EQ(bus->references(), 1u);
  device->readDelayIs(Hardware::delay1ms);
  change("d1");
  EXPECT_EQ(log, Log{});

  // Still flagged as registered: naming the device again registers it.
  d->notifierIs(device);
  device->readDelayIs(Hardware::delay10ms);
  EXPECT_EQ(log, Log{"d:onReadDelay"});
}

// A registered notifiee that names another bus leaves the old bus's list and
// joins the new one's, where the head rule applies again.
TEST_F(NotificationTest, RegisteredNotifieeMovesBetweenBuses) {
  Smbus::Ptr other = Smbus::SmbusIs("bus1");
  auto stay = registered("stay");
  auto there = recorderOf<SmbusRecorder>(log, other, Hold::strong, "there");
  auto mover = recorder("mover");
  mover->reactor = Zel::newPtr<AttrLogAdapterStandIn>();
  watch(*mover, bus);
  ASSERT_EQ(bus->references(), 3u);

  mover->notifierIs(other);
  EXPECT_EQ(bus->references(), 2u);
  EXPECT_EQ(other->references(), 3u);
  EXPECT_EQ(mover->name(), Zel::String8("bus1"));
  change("d1");
  other->deviceIs("d2", 1);
  EXPECT_EQ(log, (Log{"stay:onDevice(d1)", "mover:onDevice(d2)", "there:onDevice(d2)"}));
}

TEST_F(NotificationTest, NameIsTheNotifiersNameOrEmpty) {
  auto a = recorder("a");
  EXPECT_EQ(a->name(), Zel::String8());
  a->notifierIs(bus);
  EXPECT_EQ(a->name(), Zel::String8("bus0"));
  a->notifierIs(nullptr);
  EXPECT_EQ(a->name(), Zel::String8());
}

// A strong notifiee holds one reference on its notifier; a weak one none,
// whether it names, changes or drops its notifier, or is destroyed.
TEST_F(NotificationTest, NotifieeHoldsOneReferenceUnlessWeak) {
  for (Hold hold : {Hold::strong, Hold::weak}) {
    bool const weak = hold == Hold::weak;
    SCOPED_TRACE(weak ? "weak" : "strong");
    unsigned const held = weak ? 0 : 1;
    Smbus::Ptr first = Smbus::SmbusIs("first");
    Smbus::Ptr second = Smbus::SmbusIs("second");
    auto a = recorder("a");
    a->isWeakReferenceIs(weak);
    a->isRegisteredNotifieeIs(true);

    a->notifierIs(first);
    EXPECT_EQ(first->references(), 1 + held);
    a->notifierIs(second);
    EXPECT_EQ(first->references(), 1u);
    EXPECT_EQ(second->references(), 1 + held);
    a = nullptr;
    EXPECT_EQ(second->references(), 1u);

    // The destroyed notifiee left the list.
    log.clear();
    second->deviceIs("d1", 1);
    EXPECT_EQ(log, Log{});
  }
}

// ---------------------------------------------------------------------------
// The notify loop.

// A notifiee whose handler throws is told so with the attribute's number, and
// the notifiees after it still hear the change.
TEST_F(NotificationTest, ThrowingHandlerIsReportedAndTheOthersStillHear) {
  struct Case {
    std::string entry;
    Zel::AttributeId number;
    std::function<void(Smbus&)> change;
    std::function<void(Smbus&)> undo;
  };
  std::vector<Case> const cases = {
      {"onIsNondestructing", 6, [](Smbus& b) { b.isNondestructingIs(true); },
       [](Smbus& b) { b.isNondestructingIs(false); }},
      {"onZeroReferences", 5, [](Smbus& b) { b.zeroReferencesIs(true); }, [](Smbus&) {}},
  };

  auto failing = registered("t");
  failing->throwOn("on*");
  auto plain = registered("p");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.entry);
    log.clear();
    c.change(*bus);
    EXPECT_EQ(log, (Log{"t:" + c.entry, "t:exception(" + std::to_string(c.number) + ")", "p:" + c.entry}));
    c.undo(*bus);
  }
}

// An exception from the exception report ends the loop and leaves the
// operation; the change has been made all the same.
TEST_F(NotificationTest, ThrowingExceptionReportEndsTheLoopButTheChangeStays) {
  auto failing = registered("t");
  failing->throwOn("on*");
  failing->throwOn("exception*");
  auto after = registered("after");

  EXPECT_THROW(bus->deviceIs("d1", 7), HandlerFailure);
  EXPECT_EQ(log, (Log{"t:onDevice(d1)", "t:exception(260)"}));
  auto device = bus->device("d1");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->parent(), bus.ptr());
  EXPECT_EQ(device->deviceId(), Hardware::SmbusDeviceId(7));

  log.clear();
  auto deviceFailing = recorderOf<SmbusDeviceRecorder>(log, device, Hold::strong, "t");
  deviceFailing->throwOn("on*");
  deviceFailing->throwOn("exception*");
  auto deviceAfter = recorderOf<SmbusDeviceRecorder>(log, device, Hold::strong, "after");
  EXPECT_THROW(device->busTimeoutIs(Hardware::busTimeout250ms), HandlerFailure);
  EXPECT_EQ(log, (Log{"t:onBusTimeout", "t:exception(264)"}));
  EXPECT_EQ(device->busTimeout(), Hardware::busTimeout250ms);
}

// The loop walks a snapshot of the list taken when the change is announced:
// a notifiee released by an earlier handler is skipped, one registered during
// the walk hears only later changes, and one withdrawn during the walk (but
// still alive) is still called this time.
TEST_F(NotificationTest, NotifyLoopWalksASnapshotOfTheList) {
  struct Walk {
    Zel::Ptr<SmbusRecorder> first;
    Zel::Ptr<SmbusRecorder> second;
    Zel::Ptr<SmbusRecorder> late;
  };
  struct Case {
    char const* label;
    std::function<void(Walk&)> duringFirstChange;
    Log firstChange;
    Log secondChange;
  };
  std::vector<Case> const cases = {
      {"second released", [](Walk& w) { w.second = nullptr; }, {"first:onDevice(d1)"}, {"first:onDevice(d2)"}},
      {"late registered",
       [&](Walk& w) { watch(*w.late, bus); },
       {"first:onDevice(d1)", "second:onDevice(d1)"},
       {"first:onDevice(d2)", "second:onDevice(d2)", "late:onDevice(d2)"}},
      {"second withdrawn",
       [](Walk& w) { w.second->isRegisteredNotifieeIs(false); },
       {"first:onDevice(d1)", "second:onDevice(d1)"},
       {"first:onDevice(d2)"}},
      {"first withdraws itself",
       [](Walk& w) { w.first->isRegisteredNotifieeIs(false); },
       {"first:onDevice(d1)", "second:onDevice(d1)"},
       {"second:onDevice(d2)"}},
  };

  for (Case const& c : cases) {
    SCOPED_TRACE(c.label);
    bus = Smbus::SmbusIs("bus0");
    Walk walk{registered("first"), registered("second"), recorder("late")};
    bool done = false;
    walk.first->reaction = [&](std::string const&) {
      if (!done) c.duringFirstChange(walk);
      done = true;
    };
    log.clear();
    change("d1");
    EXPECT_EQ(log, c.firstChange);
    log.clear();
    change("d2");
    EXPECT_EQ(log, c.secondChange);
  }
}

// A notifiee whose handler lets the last reference to the notifiee itself go
// lives on until the handler and its exception report are over, and only then
// goes (a recorder reads its own members after its reaction).
TEST_F(NotificationTest, NotifieeReleasedByItsOwnHandlerLivesUntilTheHandlerIsOver) {
  auto first = registered("first");
  auto second = registered("second");
  first->throwOn("onDevice*");
  first->reaction = [&](std::string const&) { first = nullptr; };
  change("d1");
  EXPECT_EQ(log, (Log{"first:onDevice(d1)", "first:exception(260)", "second:onDevice(d1)"}));
  log.clear();
  change("d2");
  EXPECT_EQ(log, (Log{"second:onDevice(d2)"})) << "the released notifiee has left the list";
}

// ---------------------------------------------------------------------------
// isNondestructingIs and zeroReferencesIs, on each kind of list owner.

struct BusOwner {
  static constexpr char const* kName = "Smbus";
  using Entity = Smbus;
  using Recorder = SmbusRecorder;
  static Zel::Ptr<Entity> make() { return Smbus::SmbusIs("b"); }
};
struct DeviceOwner {
  static constexpr char const* kName = "SmbusDevice";
  using Entity = SmbusDevice;
  using Recorder = SmbusDeviceRecorder;
  static Zel::Ptr<Entity> make() { return SmbusDevice::SmbusDeviceIs("d", 1, nullptr); }
};
struct MasterOwner {
  static constexpr char const* kName = "SmbusMaster";
  using Entity = SmbusMaster;
  using Recorder = SmbusMasterRecorder;
  static Zel::Ptr<Entity> make() { return SmbusMaster::SmbusMasterIs("m"); }
};

struct OwnerName {
  template <class Owner>
  static std::string GetName(int) {
    return Owner::kName;
  }
};

template <class Owner>
class NotifieeListOwnerTest : public ::testing::Test {
 protected:
  using Entity = typename Owner::Entity;
  using R = typename Owner::Recorder;

  LeakCheck leakCheck;
  Log log;
};

using Owners = ::testing::Types<BusOwner, DeviceOwner, MasterOwner>;
TYPED_TEST_SUITE(NotifieeListOwnerTest, Owners, OwnerName);

TYPED_TEST(NotifieeListOwnerTest, NondestructingNotifiesOnChangeAndKeepsTheObject) {
  using E = typename TestFixture::Entity;
  Log& log = this->log;
  // The test holds the entity's only reference.
  Zel::Ptr<E> entity = TypeParam::make();
  auto watcher = recorderOf<typename TestFixture::R>(log, entity, Hold::weak);
  entity->isNondestructingIs(true);
  entity->isNondestructingIs(true);
  EXPECT_TRUE(entity->isNondestructing());
  EXPECT_EQ(log, Log{"onIsNondestructing"});

  Zel::EntityLink<E> alive(entity.ptr());
  entity = nullptr;
  ASSERT_TRUE(alive);
  EXPECT_EQ(watcher->notifier().ptr(), alive.ptr());

  // Made destructible again, it goes when its last reference does.
  log.clear();
  Zel::Ptr<E> again(alive.ptr());
  again->isNondestructingIs(false);
  again->isNondestructingIs(false);
  EXPECT_EQ(log, Log{"onIsNondestructing"});
  again = nullptr;
  EXPECT_FALSE(alive);
}

TYPED_TEST(NotifieeListOwnerTest, ZeroReferencesIsNotifiesWhateverTheArgument) {
  using R = typename TestFixture::R;
  Log& log = this->log;
  auto entity = TypeParam::make();
  auto throwing = recorderOf<R>(log, entity, Hold::strong, "t");
  throwing->throwOn("on*");
  auto plain = recorderOf<R>(log, entity, Hold::strong, "p");
  entity->zeroReferencesIs(true);
  entity->zeroReferencesIs(false);
  EXPECT_EQ(log, (Log{"t:onZeroReferences", "t:exception(5)", "p:onZeroReferences", "t:onZeroReferences",
                      "t:exception(5)", "p:onZeroReferences"}));
}

}  // namespace
