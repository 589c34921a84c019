// Hardware::SmbusEngine and Hardware::SmbusAccel: the accelerator collection
// (create, re-find, the constructor-argument checks, deletion, destruction),
// the scalar setters, and the ordered busTimeoutToBits map.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusEngine.h"
#include "HwOlvane/OlvaneId.h"
#include "Partix/Partix.h"
#include "Zel/Exception.h"
#include "Zel/Text.h"
#include "Zel/U2.h"

namespace {

using Hardware::OlvaneAccelId;
using Hardware::SmbusAccel;
using Hardware::SmbusEngine;
using Hardware::SmbusTimeout;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A table row prints as its name.
template <class Case>
  requires requires(Case c) { c.name; }
void PrintTo(Case const& c, std::ostream* out) {
  *out << c.name;
}

std::string number(long long n) { return std::to_string(n); }

// Records every handler call of an engine, with the key of a collection
// change; `onAccelHook` runs inside onAccel(id).
class EngineRecorder : public SmbusEngine::Notifiee {
 public:
  std::vector<std::string> heard;
  std::function<void(OlvaneAccelId)> onAccelHook;

  void onIsNondestructing() override { heard.push_back("onIsNondestructing"); }
  void onAgentId() override { heard.push_back("onAgentId"); }
  void onAccel(OlvaneAccelId id) override {
    heard.push_back("onAccel(" + number(id.value()) + ")");
    if (onAccelHook) onAccelHook(id);
  }
  void onAccelzelImmediate() override { heard.push_back("onAccelzelImmediate"); }
  void onAccel() override { heard.push_back("onAccel"); }
  void onReady() override { heard.push_back("onReady"); }
};

class AccelRecorder : public SmbusAccel::Notifiee {
 public:
  std::vector<std::string> heard;
  std::function<void(SmbusTimeout)> onBusTimeoutToBitsHook;

  void onIsNondestructing() override { heard.push_back("onIsNondestructing"); }
  void onHam() override { heard.push_back("onHam"); }
  void onBusTimeoutToBits(SmbusTimeout key) override {
    heard.push_back("onBusTimeoutToBits(" + number(key) + ")");
    if (onBusTimeoutToBitsHook) onBusTimeoutToBitsHook(key);
  }
  void onBusTimeoutToBitszelImmediate() override { heard.push_back("onBusTimeoutToBitszelImmediate"); }
  void onBusTimeoutToBits() override { heard.push_back("onBusTimeoutToBits"); }
  void onTransient() override { heard.push_back("onTransient"); }
};

// A registered recorder of `entity`; a weak one holds no reference on it, so
// that the entity can die while the recorder listens.
template <class Recorder, class E>
Zel::Ptr<Recorder> recorderOf(Zel::Ptr<E> const& entity, bool weak = false) {
  auto recorder = Zel::newPtr<Recorder>();
  recorder->isWeakReferenceIs(weak);
  recorder->notifierIs(entity);
  recorder->isRegisteredNotifieeIs(true);
  return recorder;
}

template <class Exception, class Call>
std::string messageOf(Call&& call) {
  try {
    call();
  } catch (Exception const& error) {
    return error.what();
  }
  return "<nothing raised>";
}

class EngineTest : public ::testing::Test {
 protected:
  Zel::Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("engine");
  Zel::Ptr<Partix::IntCtrl> ctrl = Partix::IntCtrl::IntCtrlIs("ctrl");
  Zel::Ptr<EngineRecorder> recorder = recorderOf<EngineRecorder>(engine);
};

// ---------------------------------------------------------------------------
// The accelerator collection

TEST_F(EngineTest, AccelIsCreatesANamedChildAndRefindsItSilently) {
  OlvaneAccelId const id(5);
  bool placedBeforeNotify = false;
  recorder->onAccelHook = [&](OlvaneAccelId) {
    auto member = engine->accel(id);
    placedBeforeNotify = member && member->parent() == engine.ptr() && member->parentAttrId() == 259;
  };

  Zel::Ptr<SmbusAccel> a = engine->accelIs(id, SmbusAccel::version1, 0x100, ctrl);
  EXPECT_EQ(a->name(), Zel::Name(Hardware::valueToStrep(id)));
  EXPECT_EQ(a->parent(), engine.ptr());
  EXPECT_EQ(a->parentAttrId(), 259);
  EXPECT_EQ(a->fwkKey(), id);
  EXPECT_EQ(a->version(), SmbusAccel::version1);
  EXPECT_EQ(a->offset(), 0x100u);
  EXPECT_EQ(a->interruptCtrl(), ctrl);
  EXPECT_FALSE(a->ham());
  EXPECT_FALSE(a->transient());
  EXPECT_FALSE(a->busTimeoutToBitsIteratorConst());
  EXPECT_EQ(engine->accel(id), a);
  EXPECT_TRUE(placedBeforeNotify);
  EXPECT_THAT(recorder->heard, ElementsAre("onAccel(5)"));

  EXPECT_EQ(engine->accelIs(id, SmbusAccel::version1, 0x100, ctrl), a);
  EXPECT_THAT(recorder->heard, ElementsAre("onAccel(5)"));
}

// A member of that id with other constructor arguments: version, then offset,
// then the controller (by identity) are compared, and the first difference is
// refused. The member stays as it was and nothing is notified.
enum class Controller { same, sameNamedOther, none };
enum class Refused { version, offset, interruptCtrl };

struct MismatchCase {
  char const* name;
  SmbusAccel::Version version;
  unsigned offset;
  Controller controller;
  Refused refused;
};

class EngineMismatchTest : public EngineTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(EngineMismatchTest, AccelIsRefusesOtherConstructorArguments) {
  MismatchCase const& c = GetParam();
  Zel::Ptr<SmbusAccel> a = engine->accelIs(5, SmbusAccel::version1, 0x100, ctrl);
  recorder->heard.clear();
  // Another controller object that describes the same controller.
  Zel::Ptr<Partix::IntCtrl> other = Partix::IntCtrl::IntCtrlIs("ctrl");
  Zel::Ptr<Partix::IntCtrl> given = c.controller == Controller::same             ? ctrl
                                    : c.controller == Controller::sameNamedOther ? other
                                                                                  : nullptr;

  Zel::String8 attribute, newValue, currentValue;
  switch (c.refused) {
    case Refused::version:
      attribute = "_version";
      newValue = Hardware::valueToStrep(c.version);
      currentValue = Hardware::valueToStrep(SmbusAccel::version1);
      break;
    case Refused::offset:
      attribute = "_offset";
      newValue = Zel::valueToStrep(c.offset);
      currentValue = Zel::valueToStrep(0x100u);
      break;
    case Refused::interruptCtrl:
      attribute = "_interruptCtrl";
      newValue = Zel::valueToStrep(given);
      currentValue = Zel::valueToStrep(ctrl);
      break;
  }
  EXPECT_EQ(messageOf<Zel::NameInUseException>([&] { engine->accelIs(5, c.version, c.offset, given); }),
            "Reinstantiating the entity with name " + Zel::valueToStrep(a->name()) +
                " where constructor parameter attribute " + attribute + " has a different value of " + newValue +
                " than the current value of " + currentValue + " not allowed");

  EXPECT_EQ(engine->accel(5), a);
  EXPECT_EQ(a->version(), SmbusAccel::version1);
  EXPECT_EQ(a->offset(), 0x100u);
  EXPECT_EQ(a->interruptCtrl(), ctrl);
  EXPECT_THAT(recorder->heard, IsEmpty());
}

constexpr MismatchCase kMismatchCases[] = {
    {"version", SmbusAccel::version2, 0x100, Controller::same, Refused::version},
    {"versionBeforeOffsetAndController", SmbusAccel::version2, 0x200, Controller::sameNamedOther,
     Refused::version},
    {"versionOutsideTheEnumeration", static_cast<SmbusAccel::Version>(7), 0x100, Controller::same,
     Refused::version},
    {"offset", SmbusAccel::version1, 0x200, Controller::same, Refused::offset},
    {"offsetBeforeController", SmbusAccel::version1, 0xffffffff, Controller::none, Refused::offset},
    {"controllerByIdentity", SmbusAccel::version1, 0x100, Controller::sameNamedOther, Refused::interruptCtrl},
    {"noController", SmbusAccel::version1, 0x100, Controller::none, Refused::interruptCtrl},
};

INSTANTIATE_TEST_SUITE_P(EngineMismatch, EngineMismatchTest, ::testing::ValuesIn(kMismatchCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(EngineTest, AccelDelRemovesAndAnnouncesOnlyAPresentMember) {
  Zel::Ptr<SmbusAccel> a = engine->accelIs(5, SmbusAccel::version1, 0x100, ctrl);
  recorder->heard.clear();

  EXPECT_FALSE(engine->accelDel(7));
  EXPECT_THAT(recorder->heard, IsEmpty());

  bool goneBeforeNotify = false;
  recorder->onAccelHook = [&](OlvaneAccelId) { goneBeforeNotify = !engine->accel(5) && !a->parent(); };
  EXPECT_EQ(engine->accelDel(5), a);
  EXPECT_TRUE(goneBeforeNotify);
  EXPECT_FALSE(engine->accel(5));
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_THAT(recorder->heard, ElementsAre("onAccel(5)"));
  // The caller holds the removed member alone.
  EXPECT_EQ(a->references(), 1u);

  recorder->onAccelHook = nullptr;
  EXPECT_FALSE(engine->accelDel(5));
  EXPECT_THAT(recorder->heard, ElementsAre("onAccel(5)"));
}

// Each member is announced once, after it has left the map and lost its
// parent; by accelDelAll and by the engine's destruction alike.
TEST_F(EngineTest, AccelDelAllAndDestructionAnnounceEachMemberOnce) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destruction" : "accelDelAll");
    Zel::Ptr<SmbusEngine> e = SmbusEngine::SmbusEngineIs("e");
    std::map<unsigned, Zel::Ptr<SmbusAccel>> members;
    for (unsigned id : {1u, 2u, 3u})
      members[id] = e->accelIs(static_cast<unsigned char>(id), SmbusAccel::version1, id, ctrl);
    auto listener = recorderOf<EngineRecorder>(e, /*weak=*/true);
    std::vector<unsigned> stillAttached;
    listener->onAccelHook = [&](OlvaneAccelId id) {
      if (members[id.value()]->parent()) stillAttached.push_back(id.value());
    };

    if (destroy) {
      e = nullptr;
    } else {
      e->accelDelAll();
      EXPECT_FALSE(e->accelIteratorConst());
    }
    EXPECT_THAT(listener->heard, UnorderedElementsAre("onAccel(1)", "onAccel(2)", "onAccel(3)"));
    EXPECT_THAT(stillAttached, IsEmpty());
    for (auto const& [id, member] : members) {
      EXPECT_EQ(member->parent(), nullptr);
      EXPECT_EQ(member->references(), 1u);
    }
  }
}

// ---------------------------------------------------------------------------
// Scalar setters: a change is announced once, the same value not at all.

TEST_F(EngineTest, EngineSettersAnnounceOnlyChanges) {
  EXPECT_EQ(engine->agentId(), 0);
  EXPECT_FALSE(engine->ready());

  engine->agentIdIs(0x2a);
  engine->agentIdIs(0x2a);
  engine->readyIs(true);
  engine->readyIs(true);
  EXPECT_EQ(engine->agentId(), 0x2a);
  EXPECT_TRUE(engine->ready());
  EXPECT_THAT(recorder->heard, ElementsAre("onAgentId", "onReady"));

  engine->agentIdIs(0);
  engine->readyIs(false);
  EXPECT_THAT(recorder->heard, ElementsAre("onAgentId", "onReady", "onAgentId", "onReady"));
}

class EngineAccelTest : public EngineTest {
 protected:
  Zel::Ptr<SmbusAccel> accel = engine->accelIs(5, SmbusAccel::version1, 0x100, ctrl);
  Zel::Ptr<AccelRecorder> accelRecorder = recorderOf<AccelRecorder>(accel);

  std::vector<int> keysFrom(SmbusAccel::BusTimeoutToBitsIterator it) {
    std::vector<int> keys;
    for (; it; ++it) keys.push_back(it->fwkKey());
    return keys;
  }
  std::vector<int> keysFrom(SmbusAccel::BusTimeoutToBitsIteratorConst it) {
    std::vector<int> keys;
    for (; it; ++it) keys.push_back(it->fwkKey());
    return keys;
  }
};

TEST_F(EngineAccelTest, TransientAndHamAnnounceOnlyChanges) {
  accel->transientIs(true);
  accel->transientIs(true);
  EXPECT_TRUE(accel->transient());
  EXPECT_THAT(accelRecorder->heard, ElementsAre("onTransient"));
  accel->transientIs(false);
  EXPECT_THAT(accelRecorder->heard, ElementsAre("onTransient", "onTransient"));
  accelRecorder->heard.clear();

  auto ham = Partix::Ham::HamIs("ham");
  auto sameNamed = Partix::Ham::HamIs("ham");
  accel->hamIs(nullptr);  // already empty
  accel->hamIs(ham);
  accel->hamIs(ham);
  EXPECT_EQ(accel->ham(), ham);
  EXPECT_EQ(ham->references(), 2u);
  accel->hamIs(sameNamed);  // another object: a change
  EXPECT_EQ(accel->ham(), sameNamed);
  EXPECT_EQ(ham->references(), 1u);
  accel->hamIs(nullptr);
  EXPECT_FALSE(accel->ham());
  EXPECT_EQ(sameNamed->references(), 1u);
  EXPECT_THAT(accelRecorder->heard, ElementsAre("onHam", "onHam", "onHam"));
}

// ---------------------------------------------------------------------------
// busTimeoutToBits

TEST_F(EngineAccelTest, BusTimeoutToBitsSetOverwriteAndSameValue) {
  EXPECT_EQ(accel->busTimeoutToBits(Hardware::busTimeout500ms), Zel::U2(0));

  accel->busTimeoutToBitsIs(Hardware::busTimeout35ms, 2);
  auto record = accel->zelBusTimeoutToBits(Hardware::busTimeout35ms);
  ASSERT_TRUE(record);
  EXPECT_EQ(accel->busTimeoutToBits(Hardware::busTimeout35ms), Zel::U2(2));
  accel->busTimeoutToBitsIs(Hardware::busTimeout35ms, 2);
  EXPECT_THAT(accelRecorder->heard, ElementsAre("onBusTimeoutToBits(35)"));

  accel->busTimeoutToBitsIs(Hardware::busTimeout35ms, 3);
  EXPECT_EQ(accel->busTimeoutToBits(Hardware::busTimeout35ms), Zel::U2(3));
  EXPECT_EQ(accel->zelBusTimeoutToBits(Hardware::busTimeout35ms), record);  // overwritten in place
  EXPECT_THAT(accelRecorder->heard, ElementsAre("onBusTimeoutToBits(35)", "onBusTimeoutToBits(35)"));

  // An entry holding 0 reads like no entry, yet it is one.
  accel->busTimeoutToBitsIs(Hardware::busTimeout500ms, 0);
  EXPECT_EQ(accel->busTimeoutToBits(Hardware::busTimeout500ms), Zel::U2(0));
  EXPECT_TRUE(accel->zelBusTimeoutToBits(Hardware::busTimeout500ms));
  EXPECT_THAT(accelRecorder->heard, ElementsAre("onBusTimeoutToBits(35)", "onBusTimeoutToBits(35)",
                                        "onBusTimeoutToBits(500)"));
}

TEST_F(EngineAccelTest, BusTimeoutToBitsTakesEveryTwoBitValue) {
  SmbusTimeout const keys[] = {Hardware::busTimeout100us, Hardware::busTimeout35ms, Hardware::busTimeout100ms,
                               Hardware::busTimeout250ms};
  for (int v = 0; v <= 3; ++v) accel->busTimeoutToBitsIs(keys[v], Zel::U2(v));
  for (int v = 0; v <= 3; ++v) EXPECT_EQ(accel->busTimeoutToBits(keys[v]).value(), v);

  EXPECT_EQ(messageOf<Zel::RangeException>([] { (void)Zel::U2(4); }), "U2::value < 0 or > 0x03 not allowed");
  EXPECT_EQ(messageOf<Zel::RangeException>([] { (void)Zel::U2(-1); }), "U2::value < 0 or > 0x03 not allowed");
}

TEST_F(EngineAccelTest, BusTimeoutToBitsDelReturnsTheValueOrZero) {
  EXPECT_EQ(accel->busTimeoutToBitsDel(Hardware::busTimeout250ms), Zel::U2(0));
  EXPECT_THAT(accelRecorder->heard, IsEmpty());

  accel->busTimeoutToBitsIs(Hardware::busTimeout250ms, 3);
  accel->busTimeoutToBitsIs(Hardware::busTimeout500ms, 0);
  accelRecorder->heard.clear();
  bool goneBeforeNotify = false;
  accelRecorder->onBusTimeoutToBitsHook = [&](SmbusTimeout key) { goneBeforeNotify = !accel->zelBusTimeoutToBits(key); };

  EXPECT_EQ(accel->busTimeoutToBitsDel(Hardware::busTimeout250ms), Zel::U2(3));
  EXPECT_TRUE(goneBeforeNotify);
  EXPECT_EQ(accel->busTimeoutToBits(Hardware::busTimeout250ms), Zel::U2(0));
  // Deleting an entry that holds 0 is still a change.
  EXPECT_EQ(accel->busTimeoutToBitsDel(Hardware::busTimeout500ms), Zel::U2(0));
  EXPECT_THAT(accelRecorder->heard, ElementsAre("onBusTimeoutToBits(250)", "onBusTimeoutToBits(500)"));

  EXPECT_EQ(accel->busTimeoutToBitsDel(Hardware::busTimeout250ms), Zel::U2(0));
  EXPECT_THAT(accelRecorder->heard, ElementsAre("onBusTimeoutToBits(250)", "onBusTimeoutToBits(500)"));
}

// Keys order as signed numbers, whether or not they are enumerators.
TEST_F(EngineAccelTest, BusTimeoutToBitsIteratesInSignedAscendingOrder) {
  for (int key : {1000, -7, 250, 0, INT_MAX, 35, INT_MIN})
    accel->busTimeoutToBitsIs(static_cast<SmbusTimeout>(key), 1);
  std::vector<int> const ascending{INT_MIN, -7, 0, 35, 250, 1000, INT_MAX};

  EXPECT_EQ(keysFrom(accel->busTimeoutToBitsIterator()), ascending);
  EXPECT_EQ(keysFrom(accel->busTimeoutToBitsIteratorConst()), ascending);
  std::vector<int> records;
  for (auto it = accel->zelBusTimeoutToBitsIterator(); it; ++it) records.push_back(it->fwkKey());
  EXPECT_EQ(records, ascending);
}

TEST_F(EngineAccelTest, BusTimeoutToBitsDelAllAnnouncesInAscendingOrder) {
  for (int key : {1000, 35, -20, 250}) accel->busTimeoutToBitsIs(static_cast<SmbusTimeout>(key), 2);
  accelRecorder->heard.clear();
  std::vector<int> stillPresent;
  accelRecorder->onBusTimeoutToBitsHook = [&](SmbusTimeout key) {
    if (accel->zelBusTimeoutToBits(key)) stillPresent.push_back(key);
  };

  accel->busTimeoutToBitsDelAll();
  EXPECT_THAT(accelRecorder->heard, ElementsAre("onBusTimeoutToBits(-20)", "onBusTimeoutToBits(35)",
                                        "onBusTimeoutToBits(250)", "onBusTimeoutToBits(1000)"));
  EXPECT_THAT(stillPresent, IsEmpty());
  EXPECT_FALSE(accel->busTimeoutToBitsIteratorConst());

  accelRecorder->heard.clear();
  accel->busTimeoutToBitsDelAll();
  EXPECT_THAT(accelRecorder->heard, IsEmpty());
}

// A positioned iterator starts at the first key not below the given one.
struct PositionCase {
  char const* name;
  int key;
  std::vector<int> from;
};

class EnginePositionTest : public EngineAccelTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(EnginePositionTest, PositionedIteratorsStartAtTheFirstKeyNotBelow) {
  PositionCase const& c = GetParam();
  for (int key : {1000, 35, -20, 250}) accel->busTimeoutToBitsIs(static_cast<SmbusTimeout>(key), 1);
  auto const key = static_cast<SmbusTimeout>(c.key);

  EXPECT_EQ(keysFrom(accel->busTimeoutToBitsIterator(key)), c.from);
  EXPECT_EQ(keysFrom(accel->busTimeoutToBitsIteratorConst(key)), c.from);
  SmbusAccel const& constant = *accel;
  EXPECT_EQ(keysFrom(constant.busTimeoutToBitsIteratorConst(key)), c.from);
}

PositionCase const kPositionCases[] = {
    {"between", 100, {250, 1000}},
    {"exact", 35, {35, 250, 1000}},
    {"last", 1000, {1000}},
    {"pastTheLast", 1001, {}},
    {"maximum", INT_MAX, {}},
    {"negativeBetween", -1, {35, 250, 1000}},
    {"negativeExact", -20, {-20, 35, 250, 1000}},
    {"belowAll", -21, {-20, 35, 250, 1000}},
    {"minimum", INT_MIN, {-20, 35, 250, 1000}},
};

INSTANTIATE_TEST_SUITE_P(EnginePosition, EnginePositionTest, ::testing::ValuesIn(kPositionCases),
                         [](auto const& info) { return std::string(info.param.name); });

// An accelerator dies silently, and lets go of its controller and HAM.
TEST_F(EngineTest, DestroyingAnAccelWithEntriesNotifiesNothing) {
  auto ham = Partix::Ham::HamIs("ham");
  auto const ctrlReferences = ctrl->references();
  Zel::Ptr<SmbusAccel> solo = SmbusAccel::SmbusAccelIs("solo", 9, SmbusAccel::version2, 7, ctrl);
  EXPECT_EQ(solo->parent(), nullptr);
  solo->hamIs(ham);
  for (int key : {35, 250, 1000}) solo->busTimeoutToBitsIs(static_cast<SmbusTimeout>(key), 3);
  auto listener = recorderOf<AccelRecorder>(solo, /*weak=*/true);
  listener->heard.clear();

  solo = nullptr;
  EXPECT_THAT(listener->heard, IsEmpty());
  EXPECT_FALSE(listener->notifier());
  EXPECT_EQ(ctrl->references(), ctrlReferences);
  EXPECT_EQ(ham->references(), 1u);
}

}  // namespace
