// How the generic interface of an entity passes the entity's changes on:
// one change of each kind of attribute, heard at once and deferred then
// delivered, as whole sequences; the delivery of several deferred changes,
// of -1 and -2 and of numbers the type leaves to the framework; and
// lifetimes while it calls out.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Fixtures.h"
#include "GenericObserver.h"
#include "GenericWorld.h"

namespace {

using ferrow_test::adaptersOf;
using ferrow_test::GenericObserver;
using ferrow_test::GenericWorld;
using Log = GenericObserver::Log;
using Zel::GenericIf;
using Zel::Ptr;
using namespace Hardware;

// The returned closure captures just the member pointer and takes the world as an argument, so a
// table row can be built before any GenericWorld exists; each test then passes in its own
// fixture's world.
template <class E>
auto interfaceOf(Zel::Ptr<E> GenericWorld::*field) {
  return [=](GenericWorld& w, bool isConst) { return Zel::ZelType::genericIf((w.*field).ptr(), isConst); };
}

struct ChangeRow {
  char const* name;
  std::function<Ptr<GenericIf>(GenericWorld&, bool)> target;
  std::function<void(GenericWorld&)> change;
  // Filled by announced(), keyed() or silent below. The text of a key is written here without "
  // const"; the const test adds that itself.
  Log atOnce;          // what the observer hears at once
  Log delivered = {};  // and on delivery, when deferred: if empty, "actsm" (the
                       // delivery's), then the same as at once
};

void PrintTo(ChangeRow const& row, std::ostream* out) { *out << row.name; }

class GenericChanges : public testing::TestWithParam<ChangeRow> {
 protected:
  // Runs once for the suite, before the first fixture, and with it the first GenericWorld, is
  // constructed.
  static void SetUpTestSuite() { ferrow_test::makePlatformDescriptors(); }
  // Declared first so that it is destroyed last, after log and world have released what they hold.
  // Moving it below world would end the check while the entities are still alive.
  ferrow_test::LeakCheck leaks;
  GenericWorld world;
  Log log;

  // The observer is attached before the row's change is made, and deferral is left untouched, so a
  // test that wants deferral must switch it on between this call and the change.
  Ptr<GenericIf> observed(bool isConst) {
    Ptr<GenericIf> g = GetParam().target(world, isConst);
    g->observerIs(GenericObserver::GenericObserverIs(log));
    return g;
  }
};

TEST_P(GenericChanges, AreHeardAtOnce) {
  Ptr<GenericIf> g = observed(false);
  GetParam().change(world);
  EXPECT_EQ(log, GetParam().atOnce);
}

TEST_P(GenericChanges, AreHeardOnDeliveryWhenDeferred) {
  Ptr<GenericIf> g = observed(false);
  // Must come before the change: with deferral off the same change would be logged at once, as the
  // test above shows, and the empty log expected below would fail.
  g->deferNotificationsIs(true);
  GetParam().change(world);
  EXPECT_EQ(log, Log{});
  g->deliverPending();
  Log expected = GetParam().delivered;
  // An empty list stands for the usual case. For announced(259) the expected log becomes "actsm",
  // "actsm", "onAttribute(259)": one line from the delivery, then the two heard at once. A silent
  // row gives "actsm" twice. A row therefore cannot use an empty list to say that delivery logs
  // nothing.
  if (expected.empty()) {
    expected = {"actsm"};
    expected.insert(expected.end(), GetParam().atOnce.begin(), GetParam().atOnce.end());
  }
  EXPECT_EQ(log, expected);
  // Delivered: nothing is left.
  log.clear();
  // With nothing waiting, a delivery without a number does not even log the "actsm" that opened
  // the first one.
  g->deliverPending();
  EXPECT_EQ(log, Log{});
}

// Keys carry the interface's constant flag.
TEST_P(GenericChanges, CarryTheInterfacesConstFlagOnTheirKeys) {
  // The flag concerns the interface, not the entity: the change below is made on the entity
  // directly and still goes through.
  Ptr<GenericIf> g = observed(true);
  GetParam().change(world);
  Log expected = GetParam().atOnce;
  // A key is recognised by the ", " before it, and the word goes in front of the closing
  // parenthesis: "onAttribute(258, 3)" becomes "onAttribute(258, 3 const)". Lines without a key,
  // such as "actsm" or "onAttribute(259)", stay as they are.
  for (std::string& line : expected)
    if (line.find(", ") != std::string::npos) line.insert(line.size() - 1, " const");
  EXPECT_EQ(log, expected);
}

Log announced(Zel::AttributeId n) { return {"actsm", "onAttribute(" + std::to_string(n) + ")"}; }
// The key is the observer's text for it, so a string key must bring its own quotes: keyed(260,
// "\"d1\"") expects the line onAttribute(260, "d1"), while keyed(258, "3") expects
// onAttribute(258, 3).
Log keyed(Zel::AttributeId n, std::string const& key) {
  return {"actsm", "onAttribute(" + std::to_string(n) + ", " + key + ")"};
}
// A silent change still reaches the observer as "actsm"; what is missing is an onAttribute line.
// An empty log would be a failure here.
Log const silent{"actsm"};

// Attributes set with an index expect that index as key, be it a number, a string, an enumerator
// or another entity; plain ones expect the number alone. Adding and removing a device share number
// 260, so an observer cannot tell them apart by number. Each row gets a fresh world, so rows do
// not depend on their order. The row's name becomes part of the test's name and must be unique and
// free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    GenericForwarding, GenericChanges,
    testing::Values(
        ChangeRow{"deviceAddrSize", interfaceOf(&GenericWorld::device),
                  [](GenericWorld& w) { w.device->addrSizeIs(addrSize2); }, announced(259)},
        ChangeRow{"deviceWriteNoStopReadCurrent", interfaceOf(&GenericWorld::device),
                  [](GenericWorld& w) { w.device->writeNoStopReadCurrentIs(true); }, announced(260)},
        ChangeRow{"deviceBug30005ExtraDelays", interfaceOf(&GenericWorld::device),
                  [](GenericWorld& w) { w.device->bug30005ExtraDelaysIs(true); }, announced(261)},
        ChangeRow{"deviceWriteDelay", interfaceOf(&GenericWorld::device),
                  [](GenericWorld& w) { w.device->writeDelayIs(delay1ms); }, announced(262)},
        ChangeRow{"deviceReadDelay", interfaceOf(&GenericWorld::device),
                  [](GenericWorld& w) { w.device->readDelayIs(delay10ms); }, announced(263)},
        ChangeRow{"deviceBusTimeout", interfaceOf(&GenericWorld::device),
                  [](GenericWorld& w) { w.device->busTimeoutIs(busTimeout35ms); }, announced(264)},
        ChangeRow{"deviceUpstreamBusIsSilent", interfaceOf(&GenericWorld::device),
                  [](GenericWorld& w) { w.device->upstreamBusIs(nullptr); }, silent},
        ChangeRow{"deviceIsNondestructingIsSilent", interfaceOf(&GenericWorld::device),
                  [](GenericWorld& w) { w.device->isNondestructingIs(false), w.device->isNondestructingIs(true); },
                  silent},
        ChangeRow{"masterIsNondestructingIsSilent", interfaceOf(&GenericWorld::master),
                  [](GenericWorld& w) { w.master->isNondestructingIs(true); }, silent},
        ChangeRow{"muxUpstreamBus", interfaceOf(&GenericWorld::mux),
                  [](GenericWorld& w) { w.mux->upstreamBusIs(MuxBusId(3), w.bus); }, keyed(258, "3")},
        ChangeRow{"muxIsNondestructingIsSilent",
                  interfaceOf(&GenericWorld::mux),
                  [](GenericWorld& w) { w.mux->isNondestructingIs(true); },
                  silent,
                  // the subclass's delivery hands 6 to the master part's
                  {"actsm", "actsm", "actsm"}},
        ChangeRow{"blockNodeIsSilent", interfaceOf(&GenericWorld::block),
                  [](GenericWorld& w) { w.block->nodeIs(nullptr); }, silent},
        ChangeRow{"isolatorDevice", interfaceOf(&GenericWorld::isolator),
                  [](GenericWorld& w) { w.isolator->deviceIs(w.device); }, announced(258)},
        ChangeRow{"isolatorSmbus", interfaceOf(&GenericWorld::isolator),
                  [](GenericWorld& w) { w.isolator->smbusIs(SmbusId(4), w.bus); }, keyed(259, "4")},
        ChangeRow{"busSmbusIdKeyedByAMaster", interfaceOf(&GenericWorld::bus),
                  [](GenericWorld& w) { w.bus->smbusIdIs(w.mux, SmbusId(2)); }, keyed(258, "<SmbusMux /t/n/m>")},
        ChangeRow{"busConnectionEndpoint", interfaceOf(&GenericWorld::bus),
                  [](GenericWorld& w) { w.bus->connectionEndpointIs(7); }, keyed(259, "7")},
        ChangeRow{"busDevice", interfaceOf(&GenericWorld::bus),
                  [](GenericWorld& w) { w.bus->deviceIs("d1", SmbusDeviceId(2)); }, keyed(260, "\"d1\"")},
        ChangeRow{"busDeviceRemoved", interfaceOf(&GenericWorld::bus), [](GenericWorld& w) { w.bus->deviceDel("d"); },
                  keyed(260, "\"d\"")},
        ChangeRow{"nodeSmbus", interfaceOf(&GenericWorld::node), [](GenericWorld& w) { w.node->smbusIs("b2"); },
                  keyed(259, "\"b2\"")},
        ChangeRow{"nodeMux", interfaceOf(&GenericWorld::node), [](GenericWorld& w) { w.node->muxIs("m2"); },
                  keyed(260, "\"m2\"")},
        ChangeRow{"nodeIsolator", interfaceOf(&GenericWorld::node), [](GenericWorld& w) { w.node->isolatorIs("i2"); },
                  keyed(261, "\"i2\"")},
        ChangeRow{"nodeAccelBlock", interfaceOf(&GenericWorld::node),
                  [](GenericWorld& w) { w.node->accelBlockIs(OlvaneGlobalAccelId(4, 1), 0); },
                  keyed(262, "accel4@agent1")},
        ChangeRow{"nodeInitialized", interfaceOf(&GenericWorld::node),
                  [](GenericWorld& w) { w.node->initializedIs(true); }, announced(263)},
        ChangeRow{"topologyNode", interfaceOf(&GenericWorld::topology),
                  [](GenericWorld& w) { w.topology->nodeIs("n2", Cell::CellId(2)); }, keyed(258, "\"n2\"")},
        ChangeRow{"accelHam", interfaceOf(&GenericWorld::accel), [](GenericWorld& w) { w.accel->hamIs(w.ham); },
                  announced(262)},
        ChangeRow{"accelBusTimeoutToBits", interfaceOf(&GenericWorld::accel),
                  [](GenericWorld& w) { w.accel->busTimeoutToBitsIs(busTimeout35ms, Zel::U2(1)); },
                  keyed(263, "'busTimeout35ms'")},
        ChangeRow{"accelTransient", interfaceOf(&GenericWorld::accel),
                  [](GenericWorld& w) { w.accel->transientIs(true); }, announced(264)},
        ChangeRow{"engineAgentId", interfaceOf(&GenericWorld::engine), [](GenericWorld& w) { w.engine->agentIdIs(3); },
                  announced(258)},
        ChangeRow{"engineAccel", interfaceOf(&GenericWorld::engine),
                  [](GenericWorld& w) { w.engine->accelIs(OlvaneAccelId(6), SmbusAccel::version2, 0, w.intCtrl); },
                  keyed(259, "accel6")},
        ChangeRow{"engineReady", interfaceOf(&GenericWorld::engine), [](GenericWorld& w) { w.engine->readyIs(true); },
                  announced(260)}),
    [](auto const& info) { return std::string(info.param.name); });

class GenericDelivery : public testing::Test {
 protected:
  static void SetUpTestSuite() { ferrow_test::makePlatformDescriptors(); }
  ferrow_test::LeakCheck leaks;
  GenericWorld world;
  Log log;

  // Returns the entity's own interface type, unlike the table's rows, which see the common base.
  // Deferral is on unless the caller passes false, so in most tests below a change waits until
  // deliverPending.
  template <class E>
  Ptr<typename E::GenericIf_> observed(Zel::Ptr<E> const& entity, bool defer = true) {
    Ptr<typename E::GenericIf_> g = E::GenericIf_::GenericIf_Is(entity, false);
    g->observerIs(GenericObserver::GenericObserverIs(log));
    g->deferNotificationsIs(defer);
    return g;
  }
  template <class E>
  typename E::GenericIf_::GenericIf_Adapter_& adapterOf(Zel::Ptr<E> const& entity) {
    // Taken from the entity, so an interface over it must already exist, which is why the tests
    // call observed() first. The reference is good only while that interface lives.
    return *adaptersOf<typename E::GenericIf_::GenericIf_Adapter_>(*entity).at(0);
  }
};

TEST_F(GenericDelivery, SeveralDeferredChangesOfACollectionAreDeliveredWithoutKey) {
  auto g = observed(world.bus);
  world.bus->deviceIs("d1", SmbusDeviceId(2));
  world.bus->deviceIs("d2", SmbusDeviceId(3));
  // The second change does not overwrite the remembered key. One key cannot stand for both
  // devices, though, so the delivery below leaves it out and announces the collection once.
  EXPECT_EQ(adapterOf(world.bus).zelKeyForDevice(), Zel::Name("d1"));
  g->deliverPending();
  EXPECT_EQ(log, (Log{"actsm", "onAttribute(260)"}));
}

// A change heard at once while another of the same collection waits is
// announced with its own key, and the waiting one is delivered with its own.
TEST_F(GenericDelivery, AWaitingChangeKeepsItsKey) {
  auto g = observed(world.bus);
  world.bus->deviceIs("d1", SmbusDeviceId(2));
  // Switching deferral off neither delivers nor discards what waits: d1 stays pending while d2
  // goes out at once, and so d2 comes first in the log.
  g->deferNotificationsIs(false);
  world.bus->deviceIs("d2", SmbusDeviceId(3));
  g->deliverPending(260);
  EXPECT_EQ(log, (Log{"actsm", "onAttribute(260, \"d2\")", "actsm", "actsm", "onAttribute(260, \"d1\")"}));
}

TEST_F(GenericDelivery, MinusOneDeliversWhatWaitsAndMinusTwoEveryCollectionWithoutKey) {
  auto g = observed(world.bus);
  world.bus->deviceIs("d1", SmbusDeviceId(2));
  world.bus->connectionEndpointIs(1);
  // Two different attributes wait, 260 and 259, and a single number can't name both; -1 stands for
  // several.
  EXPECT_EQ(g->zelPendingAttribute(), -1);
  g->deliverPending();
  // The second "redispatch" has nothing after it because no change of 258 waits. 259 and 260 have
  // one change each and so keep their keys, and they come in order of number, not in the order of
  // the changes.
  EXPECT_EQ(log, (Log{"actsm", "framework(-1)", "redispatch", "actsm", "redispatch", "redispatch", "actsm",
                      "onAttribute(259, 1)", "redispatch", "actsm", "onAttribute(260, \"d1\")"}));
  log.clear();
  // Nothing waits any more, yet -2 announces 258, 259 and 260 all the same, without keys.
  g->deliverPending(-2);
  EXPECT_EQ(log, (Log{"actsm", "framework(-2)", "redispatch", "actsm", "redispatch", "onAttribute(258)", "redispatch",
                      "onAttribute(259)", "redispatch", "onAttribute(260)"}));
  // Delivery leaves the key in place, so a stored key is no sign that a change is waiting.
  EXPECT_EQ(adapterOf(world.bus).zelKeyForDevice(), Zel::Name("d1"));
}

TEST_F(GenericDelivery, ANumberTheTypeDoesNotDeliverGoesToTheFramework) {
  auto device = observed(world.device);
  // The table above announces 259 to 264 for a device. 258 lies below that range and 266 above it,
  // and -260 must not be taken for 260. An explicit number is handled although nothing waits,
  // hence an "actsm" before each framework line.
  for (Zel::AttributeId n : {258, 266, -260}) device->deliverPending(n);
  auto accel = observed(world.accel);
  accel->deliverPending(261);
  EXPECT_EQ(log, (Log{"actsm", "framework(258)", "actsm", "framework(266)", "actsm", "framework(-260)", "actsm",
                      "framework(261)"}));
}

TEST_F(GenericDelivery, AMastersSubclassDeliversTheMasterPartThroughItsBase) {
  auto g = observed(world.mux);
  // Compare the logs: 6 gives three "actsm" lines, while the mux's own 258 below gives two and
  // then its announcement. The extra line comes from the additional step into the base's delivery.
  g->deliverPending(6);
  EXPECT_EQ(log, (Log{"actsm", "actsm", "actsm"}));
  log.clear();
  world.mux->upstreamBusIs(MuxBusId(3), world.bus);
  g->deliverPending();
  EXPECT_EQ(log, (Log{"actsm", "actsm", "onAttribute(258, 3)"}));
  log.clear();
  g->deliverPending(-2);
  // -2 also goes through both deliveries, hence two "actsm" lines before the framework sees it;
  // the mux's collection is then announced without the key 3 that was delivered before.
  EXPECT_EQ(log, (Log{"actsm", "actsm", "framework(-2)", "redispatch", "actsm", "redispatch", "onAttribute(258)"}));
}

TEST_F(GenericDelivery, ChangesWithoutKeyAreAnnouncedAtOnceAndImmediateOnesNotAtAll) {
  auto g = observed(world.node);
  auto& adapter = adapterOf(world.node);
  // The callbacks are called directly, with no change of the entity. Deferral is on, yet onMux()
  // without a key is logged at once and without an "actsm"; the two immediate callbacks add no
  // line.
  adapter.onMux();
  adapter.onMuxzelImmediate();
  adapter.onAccelBlockzelImmediate();
  EXPECT_EQ(log, (Log{"onAttribute(260)"}));
}

TEST_F(GenericDelivery, AnObserverMayDropTheInterfaceWhileItIsDelivered) {
  auto g = observed(world.topology);
  world.topology->nodeIs("n2", Cell::CellId(2));
  auto dropper = GenericObserver::GenericObserverIs(log, "drop");
  dropper->onAttributeDo([&] { g = nullptr; });
  // The callback clears g in the middle of the call, so the calls go through a plain pointer that
  // stays unchanged. It must not be used once deliverPending has returned, as the interface may be
  // gone by then.
  GenericIf* raw = g.ptr();
  raw->observerIs(dropper);
  raw->deliverPending(-2);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(log.back(), "drop:onAttribute(258)");
  // The entity has no notifiee left, so dropping the interface also detached its adapter.
  EXPECT_TRUE(ferrow_test::notifieesOf(*world.topology).empty());
}

TEST_F(GenericDelivery, AnObserverMayDropTheInterfaceWhileTheEntityNotifies) {
  // Without deferral, the interface is dropped inside the entity's own notification and not inside
  // a delivery.
  auto g = observed(world.device, false);
  auto dropper = GenericObserver::GenericObserverIs(log, "drop");
  dropper->onAttributeDo([&] { g = nullptr; });
  g->observerIs(dropper);
  world.device->readDelayIs(delay50ms);
  EXPECT_EQ(g, nullptr);
  // Both observers hear "actsm" before either hears the attribute, and the one attached first goes
  // first.
  EXPECT_EQ(log, (Log{"actsm", "drop:actsm", "onAttribute(263)", "drop:onAttribute(263)"}));
  world.device->readDelayIs(delay1ms);
  // The second change adds no line, so the log keeps its four entries from the first.
  EXPECT_EQ(log.size(), 4u);
}

// An observer that fails is reported to the interface's adapter; the
// entity's other notifiees still hear the change.
TEST_F(GenericDelivery, AFailingObserverIsReportedAndTheOthersStillHear) {
  ferrow_test::Log heard;
  auto g = observed(world.engine, false);
  auto failing = GenericObserver::GenericObserverIs(log, "fail");
  // The observer logs its line before it runs this callback, which is why "fail:onAttribute(260)"
  // is expected in spite of the exception.
  failing->onAttributeDo([] { throw ferrow_test::HandlerFailure(); });
  g->observerIs(failing);
  auto after = Zel::newPtr<ferrow_test::SmbusEngineRecorder>(heard, "after");
  ferrow_test::watch(*after, world.engine);
  // The exception must not come out of this call; if it did, the test would end here as failed.
  world.engine->readyIs(true);
  EXPECT_EQ(log, (Log{"actsm", "fail:actsm", "onAttribute(260)", "fail:onAttribute(260)"}));
  // The recorder writes to a log of its own, so this shows that it heard the change, not when it
  // did so relative to the observers.
  EXPECT_EQ(heard, (ferrow_test::Log{"after:onReady"}));
}

TEST_F(GenericDelivery, PendingCountsStopAt255) {
  auto g = observed(world.accel);
  // 300 changes go past what an 8-bit count can hold. A count that wrapped would read 0 after 256
  // of them, as if nothing waited. Stopped at 255 it still means several, so one announcement
  // without a key is expected.
  for (int i = 0; i < 300; ++i) world.accel->busTimeoutToBitsIs(SmbusTimeout(i), Zel::U2(1));
  g->deliverPending();
  EXPECT_EQ(log, (Log{"actsm", "onAttribute(263)"}));
}

}  // namespace
