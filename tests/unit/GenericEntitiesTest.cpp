// The generic interfaces of the entities: their adapters in the entity's
// notifiee list, what they hold, the bookkeeping that keeps an interface and
// its adapter in step, type checks, attribute numbers, copies and their
// lifetimes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Fixtures.h"
#include "GenericObserver.h"
#include "GenericOutcome.h"
#include "GenericWorld.h"

namespace {

using ferrow_test::adaptersOf;
using ferrow_test::GenericObserver;
using ferrow_test::GenericWorld;
using ferrow_test::notifieesOf;
using Zel::GenericIf;
using Zel::Ptr;
using namespace Hardware;

using TopologyAdapter = SmbusTopology::GenericIf_::GenericIf_Adapter_;
using MuxAdapter = SmbusMux::GenericIf_::GenericIf_Adapter_;
using MasterAdapter = SmbusMaster::GenericIf_::GenericIf_Adapter_;

// Members are destroyed in reverse order of declaration, so leaks goes last, after world has
// dropped its entities and the test body its interfaces. A new member that holds entities has to
// stand below leaks to keep that order.
class GenericEntities : public testing::Test {
 protected:
  static void SetUpTestSuite() { ferrow_test::makePlatformDescriptors(); }
  ferrow_test::LeakCheck leaks;
  GenericWorld world;
  ferrow_test::Log notified;
};

TEST_F(GenericEntities, TheAdapterGoesToTheEndOfTheListAndTheInterfaceHoldsTheEntityOnce) {
  auto recorder = Zel::newPtr<ferrow_test::SmbusTopologyRecorder>(notified, "r");
  ferrow_test::watch(*recorder, world.topology);
  // Read after the recorder is registered, so the one extra reference found below is the
  // interface's own and not the recorder's.
  std::uint32_t const before = world.topology->references();
  Ptr<SmbusTopology::GenericIf_> g = SmbusTopology::GenericIf_::GenericIf_Is(world.topology, false);
  EXPECT_EQ(world.topology->references(), before + 1);
  auto const members = notifieesOf(*world.topology);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0], recorder.ptr());
  auto* adapter = dynamic_cast<TopologyAdapter*>(members[1]);
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->zelReactorAdapter(), g);
  EXPECT_EQ(adapter->zelReactor(), g);
  // The adapter's link back to the interface is not counted, which is why g has just one reference
  // below, that of the local Ptr. A counted link would keep the interface alive after its last Ptr
  // had gone.
  EXPECT_TRUE(adapter->isWeakReference());
  EXPECT_FALSE(g->isRegisteredNotifiee());
  EXPECT_EQ(g->zelNotifierEntity(), world.topology.ptr());
  EXPECT_EQ(g->notifier(), world.topology);
  EXPECT_EQ(g->references(), 1u);
  // An attribute-log adapter registered later goes before it.
  auto logAdapter = Zel::newPtr<ferrow_test::SmbusTopologyRecorder>(notified, "log");
  // The reactor is set before the registration, so it is already in place when the list gives this
  // recorder its position: the front, ahead even of the recorder registered first.
  logAdapter->reactor = Zel::newPtr<ferrow_test::AttrLogAdapterStandIn>();
  ferrow_test::watch(*logAdapter, world.topology);
  EXPECT_EQ(notifieesOf(*world.topology),
            (std::vector<Zel::PtrInterface::NotifieeConst*>{logAdapter.ptr(), recorder.ptr(), adapter}));
}

TEST_F(GenericEntities, AMastersSubclassListsOnlyItsOwnAdapterAndHearsTheMasterPartOnce) {
  Ptr<GenericIf> g = Zel::ZelType::genericIf(world.mux.ptr(), false);
  EXPECT_EQ(notifieesOf(*world.mux).size(), 1u);
  EXPECT_EQ(adaptersOf<MuxAdapter>(*world.mux).size(), 1u);
  // The mux is also a master, yet no separate master adapter stands in its list. Were there one
  // beside the mux's own, a change to the master part could reach the interface twice.
  EXPECT_EQ(adaptersOf<MasterAdapter>(*world.mux).size(), 0u);
  g->observerIs(GenericObserver::GenericObserverIs(notified));
  world.mux->isNondestructingIs(true);
  EXPECT_EQ(notified, (ferrow_test::Log{"actsm"}));
  world.mux->isNondestructingIs(false);
}

TEST_F(GenericEntities, AnInterfaceOverNoEntityHearsNothingAndClonesToNone) {
  Ptr<GenericIf> g = SmbusDevice::_fwkType()->genericIf_(nullptr, true);
  auto* entityIf = dynamic_cast<SmbusDevice::GenericIf_*>(g.ptr());
  ASSERT_NE(entityIf, nullptr);
  EXPECT_EQ(entityIf->zelNotifierEntity(), nullptr);
  EXPECT_EQ(g->checkedValuePtr(SmbusDevice::_fwkType()), nullptr);
  Ptr<GenericIf> copy = g->clone();
  EXPECT_TRUE(copy->isConst());
  EXPECT_EQ(copy->checkedValuePtr(Zel::Entity::_fwkType()), nullptr);
  // An object of another class gives one too.
  Ptr<GenericIf> other = SmbusDevice::_fwkType()->genericIf_(world.bus.ptr(), false);
  EXPECT_EQ(other->checkedValuePtr(SmbusDevice::_fwkType()), nullptr);
  // The bus is a live entity but no device, so it is treated like null: no adapter is left in its
  // list.
  EXPECT_TRUE(notifieesOf(*world.bus).empty());
}

// checkedValuePtr: (entity's interface, descriptor asked for, the entity or
// the type error's word).
struct TypeCheckRow {
  // Also used as the suffix of the test's name, so it has to be unique among the rows and made of
  // letters, digits or underscores.
  char const* name;
  // A function and not a pointer, because the rows are built before any world exists; each test
  // calls it on the world it has made.
  std::function<Zel::Entity*(GenericWorld&)> entity;
  Zel::ZelType* (*descriptor)();
  char const* refusal;  // null: the entity is returned
};

void PrintTo(TypeCheckRow const& row, std::ostream* out) { *out << row.name; }

class GenericTypeChecks : public testing::TestWithParam<TypeCheckRow> {};

TEST_P(GenericTypeChecks, AcceptTheTypeAndItsBasesOnly) {
  ferrow_test::LeakCheck leaks;
  TypeCheckRow const& row = GetParam();
  GenericWorld world;
  Zel::Entity* entity = row.entity(world);
  Ptr<GenericIf> g = Zel::ZelType::genericIf(entity, false);
  // The error's word is the class of the entity and not the type asked for. In row muxAsIsolator a
  // mux is asked for as an isolator: both are masters, but neither is a base of the other, so the
  // expected word is SmbusMux.
  if (row.refusal)
    EXPECT_EQ(ferrow_test::messageOf<Zel::GenericIfTypeException>([&] { g->checkedValuePtr(row.descriptor()); }),
              row.refusal);
  else
    EXPECT_EQ(g->checkedValuePtr(row.descriptor()), static_cast<void const*>(entity));
  EXPECT_EQ(g->typeOfValue(), entity->fwkType());
}

template <class E>
auto member(Zel::Ptr<E> GenericWorld::*field) {
  // The capture copies the pointer to member, so the function can outlive this call. For
  // &GenericWorld::mux it returns w.mux.ptr(), converted to Zel::Entity*, and adds no reference.
  return [=](GenericWorld& w) -> Zel::Entity* { return (w.*field).ptr(); };
}

INSTANTIATE_TEST_SUITE_P(
    GenericEntities, GenericTypeChecks,
    testing::Values(
        TypeCheckRow{"isolatorAsMaster", member(&GenericWorld::isolator), &SmbusMaster::_fwkType, nullptr},
        TypeCheckRow{"muxAsItself", member(&GenericWorld::mux), &SmbusMux::_fwkType, nullptr},
        TypeCheckRow{"blockAsEntity", member(&GenericWorld::block), &Zel::Entity::_fwkType, nullptr},
        TypeCheckRow{"busAsPtrInterface", member(&GenericWorld::bus), &Zel::PtrInterface::_fwkType, nullptr},
        TypeCheckRow{"muxAsIsolator", member(&GenericWorld::mux), &SmbusIsolator::_fwkType, "SmbusMux"},
        TypeCheckRow{"deviceAsMaster", member(&GenericWorld::device), &SmbusMaster::_fwkType, "SmbusDevice"},
        TypeCheckRow{"masterAsMux", member(&GenericWorld::master), &SmbusMux::_fwkType, "SmbusMaster"},
        TypeCheckRow{"blockAsBus", member(&GenericWorld::block), &Smbus::_fwkType, "SmbusAccelBlock"},
        TypeCheckRow{"isolatorAsId", member(&GenericWorld::isolator), &SmbusId::_fwkType, "SmbusIsolator"},
        TypeCheckRow{"busAsDevice", member(&GenericWorld::bus), &SmbusDevice::_fwkType, "Smbus"},
        TypeCheckRow{"nodeAsTopology", member(&GenericWorld::node), &SmbusTopology::_fwkType, "SmbusTopologyNode"},
        TypeCheckRow{"topologyAsNode", member(&GenericWorld::topology), &SmbusTopologyNode::_fwkType, "SmbusTopology"},
        TypeCheckRow{"accelAsEngine", member(&GenericWorld::accel), &SmbusEngine::_fwkType, "SmbusAccel"},
        TypeCheckRow{"engineAsAccel", member(&GenericWorld::engine), &SmbusAccel::_fwkType, "SmbusEngine"}),
    [](auto const& info) { return std::string(info.param.name); });

// The library described its types when it loaded: a program needs no set-up
// of its own to have attribute numbers by name.
TEST(GenericEntitiesDescribed, AttributeNumbersComeFromTheTypesDescription) {
  ferrow_test::LeakCheck leaks;
  GenericWorld world;
  EXPECT_EQ(Zel::ZelType::genericIf(world.device.ptr(), false)->attributeId("readDelay"), 263);
  EXPECT_EQ(Zel::ZelType::genericIf(world.topology.ptr(), false)->attributeId("node"), 258);
  // The same number as the topology's node: a number identifies an attribute only together with
  // the class, so here 258 means upstreamBus.
  EXPECT_EQ(Zel::ZelType::genericIf(world.mux.ptr(), false)->attributeId("upstreamBus"), 258);
  EXPECT_EQ(Zel::ZelType::genericIf(world.mux.ptr(), false)->attributeId("isNondestructing"), 6);
  // An inherited attribute keeps its number: isNondestructing is 6 when asked through the mux and
  // through a plain master alike.
  EXPECT_EQ(Zel::ZelType::genericIf(world.master.ptr(), false)->attributeId("isNondestructing"), 6);
  // The device has a readDelay, the accel has none: the name is looked up in the type of the
  // interface's entity, and the error carries the name that was not found.
  EXPECT_EQ(ferrow_test::messageOf<Zel::UnknownAttrException>(
                [&] { Zel::ZelType::genericIf(world.accel.ptr(), false)->attributeId("readDelay"); }),
            "readDelay");
}

TEST_F(GenericEntities, ActivityChangesBothSidesAndAMarkedAdapterAlone) {
  Ptr<SmbusMux::GenericIf_> g = SmbusMux::GenericIf_::GenericIf_Is(world.mux, false);
  MuxAdapter* adapter = adaptersOf<MuxAdapter>(*world.mux).at(0);
  g->hasNotificationActiveIs(false);
  EXPECT_FALSE(g->hasNotificationActive());
  EXPECT_FALSE(adapter->hasNotificationActive());
  g->hasNotificationActiveIs(false);
  adapter->hasNotificationActiveIs(true);
  EXPECT_TRUE(g->hasNotificationActive());
  EXPECT_TRUE(adapter->hasNotificationActive());

  // The deletion mark: set on both, both stop; cleared on both, only the
  // adapter restarts.
  g->zelDoZombieReactors(true);
  EXPECT_TRUE(g->zelMarkedForDeletion());
  EXPECT_TRUE(adapter->zelMarkedForDeletion());
  EXPECT_FALSE(g->hasNotificationActive());
  EXPECT_FALSE(adapter->hasNotificationActive());
  adapter->hasNotificationActiveIs(true);  // a marked adapter changes alone
  EXPECT_FALSE(g->hasNotificationActive());
  // Put back to inactive first, so that the activity found on the adapter once the mark is cleared
  // comes from the clearing and not from the earlier call.
  adapter->hasNotificationActiveIs(false);
  g->zelDoZombieReactors(false);
  EXPECT_FALSE(adapter->zelMarkedForDeletion());
  EXPECT_TRUE(adapter->hasNotificationActive());
  EXPECT_FALSE(g->hasNotificationActive());
  g->hasNotificationActiveIs(true);
  EXPECT_TRUE(g->hasNotificationActive());
}

TEST_F(GenericEntities, TheEntitysLastReferenceStopsTheInterface) {
  Ptr<SmbusDevice::GenericIf_> g = SmbusDevice::GenericIf_::GenericIf_Is(world.device, false);
  auto* adapter = adaptersOf<SmbusDevice::GenericIf_::GenericIf_Adapter_>(*world.device).at(0);
  // Called by hand: world and g both hold the device, so its count cannot reach zero here. The
  // adapter answers by stopping itself and its interface.
  adapter->onZeroReferences();
  EXPECT_FALSE(adapter->hasNotificationActive());
  EXPECT_FALSE(g->hasNotificationActive());
}

TEST_F(GenericEntities, ACloneIsIndependentAndLeavesWithItsOwnAdapter) {
  Ptr<GenericIf> g = Zel::ZelType::genericIf(world.bus.ptr(), true);
  Ptr<GenericIf> copy = g->clone();
  EXPECT_TRUE(copy->isConst());
  EXPECT_EQ(copy->checkedValuePtr(Smbus::_fwkType()), world.bus.ptr());
  using BusAdapter = Smbus::GenericIf_::GenericIf_Adapter_;
  // Adapters are appended, so index 0 belongs to g and index 1 to the clone. Once the clone is
  // dropped only index 0 may still be used, as the vector holds plain pointers.
  auto adapters = adaptersOf<BusAdapter>(*world.bus);
  ASSERT_EQ(adapters.size(), 2u);
  copy = nullptr;
  EXPECT_EQ(adaptersOf<BusAdapter>(*world.bus), std::vector<BusAdapter*>{adapters[0]});
  EXPECT_EQ(adapters[0]->zelReactorAdapter(), g);
}

TEST_F(GenericEntities, ADestroyedInterfaceLeavesItsAdapterForgettingIt) {
  std::uint32_t const before = world.accel->references();
  Ptr<SmbusAccel::GenericIf_> g = SmbusAccel::GenericIf_::GenericIf_Is(world.accel, false);
  // A counted Ptr keeps the adapter alive past its interface, so that its cleared links can be
  // read and its handlers called below.
  Ptr<SmbusAccel::GenericIf_::GenericIf_Adapter_> adapter =
      adaptersOf<SmbusAccel::GenericIf_::GenericIf_Adapter_>(*world.accel).at(0);
  g = nullptr;
  EXPECT_EQ(world.accel->references(), before);
  EXPECT_TRUE(notifieesOf(*world.accel).empty());
  EXPECT_EQ(adapter->zelReactorAdapter(), nullptr);
  EXPECT_EQ(adapter->zelReactor(), nullptr);
  EXPECT_EQ(adapter->notifier(), nullptr);
  // A forgotten interface is not called.
  adapter->onHam();
  adapter->onBusTimeoutToBits(busTimeout35ms);
  adapter->onNotificationException(262);
  adapter->onZeroReferences();
}

TEST_F(GenericEntities, AnAdapterServesOnlyTheInterfaceThatOwnsIt) {
  Ptr<Smbus::GenericIf_> g = Smbus::GenericIf_::GenericIf_Is(world.bus, false);
  Ptr<Smbus::GenericIf_> other = Smbus::GenericIf_::GenericIf_Is(world.bus, false);
  auto* adapter = adaptersOf<Smbus::GenericIf_::GenericIf_Adapter_>(*world.bus).at(0);
  ASSERT_EQ(adapter->zelReactorAdapter(), g);
  // The other interface has the same class and the same entity and is still refused, and the
  // refusal leaves the present link as it was. Null and the owner g are accepted, as the next
  // steps show.
  EXPECT_THROW(adapter->zelReactorAdapterIs(other), Zel::InternalException);
  EXPECT_EQ(adapter->zelReactorAdapter(), g);
  adapter->zelReactorAdapterIs(nullptr);
  EXPECT_EQ(adapter->zelReactorAdapter(), nullptr);
  adapter->zelReactorAdapterIs(g);
  EXPECT_EQ(adapter->zelReactorAdapter(), g);
}

// A notifier of another class counts as none; a master's subclass takes no
// other master either.
TEST_F(GenericEntities, ANotifierOfAnotherClassCountsAsNone) {
  // A generic lambda, as the two calls pass Ptrs of different classes. Each call goes there and
  // back: to the wrong class, which empties the interface and takes its adapter off the entity's
  // list, then to the entity again, which puts back exactly one adapter.
  auto check = [](auto const& entity, auto const& other) {
    Ptr<GenericIf> g = Zel::ZelType::genericIf(entity.ptr(), false);
    g->notifierIs(Zel::Ptr<Zel::PtrInterface const>(other));
    EXPECT_EQ(g->checkedValuePtr(Zel::Entity::_fwkType()), nullptr);
    EXPECT_TRUE(notifieesOf(*entity).empty());
    EXPECT_TRUE(notifieesOf(*other).empty());
    g->notifierIs(Zel::Ptr<Zel::PtrInterface const>(entity));
    EXPECT_EQ(g->checkedValuePtr(Zel::Entity::_fwkType()), entity.ptr());
    EXPECT_EQ(notifieesOf(*entity).size(), 1u);
  };
  check(world.device, world.bus);
  // Mux and isolator share the master base, so this pair fails if a notifier is accepted merely
  // for being some master.
  check(world.mux, world.isolator);
}

TEST_F(GenericEntities, AMastersSubclassFollowsANewEntityWithBothAdapters) {
  Ptr<SmbusIsolator::GenericIf_> g = SmbusIsolator::GenericIf_::GenericIf_Is(world.isolator, false);
  Ptr<SmbusIsolator> second = world.node->isolatorIs("i2");
  g->notifierIs(Zel::Ptr<Zel::PtrInterface const>(second));
  EXPECT_TRUE(notifieesOf(*world.isolator).empty());
  EXPECT_EQ(notifieesOf(*second).size(), 1u);
  // The old entity may go: nothing names it any more.
  world.node->isolatorDel("i");
  world.isolator = nullptr;
  g->observerIs(GenericObserver::GenericObserverIs(notified));
  // The observer was set after the move, so what it hears comes from the second isolator, and each
  // entry arrives once.
  second->deviceIs(world.device);
  EXPECT_EQ(notified, (ferrow_test::Log{"actsm", "onAttribute(258)"}));
}

TEST_F(GenericEntities, TheEntityLivesAsLongAsAnInterfaceOverIt) {
  Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("alone");
  Ptr<GenericIf> g = Zel::ZelType::genericIf(engine.ptr(), false);
  SmbusEngine* raw = engine.ptr();
  // From here g alone holds the engine, which was created outside world. The plain pointer raw
  // adds no reference, so reading through it below works only because g keeps the engine alive.
  engine = nullptr;
  EXPECT_EQ(g->checkedValuePtr(SmbusEngine::_fwkType()), raw);
  EXPECT_EQ(raw->name(), Zel::Name("alone"));
}

}  // namespace
