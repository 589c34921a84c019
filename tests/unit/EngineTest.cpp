// Hardware::SmbusEngine and Hardware::SmbusAccel: what an accelerator
// carries, the order of the constructor-argument checks, the engine's
// destruction, the HAM reference, and the ordered busTimeoutToBits map.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusEngine.h"
#include "Fixtures.h"
#include "HwOlvane/OlvaneId.h"
#include "Partix/Partix.h"
#include "Zel/Exception.h"
#include "Zel/Text.h"
#include "Zel/U2.h"

namespace {

using namespace ferrow_test;
using ferrow_test::PrintTo;
using Hardware::OlvaneAccelId;
using Hardware::SmbusAccel;
using Hardware::SmbusEngine;
using Hardware::SmbusTimeout;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class EngineTest : public ::testing::Test {
 protected:
  Log log;
  Zel::Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("engine");
  Zel::Ptr<Partix::IntCtrl> ctrl = Partix::IntCtrl::IntCtrlIs("ctrl");
  Zel::Ptr<SmbusEngineRecorder> recorder = recorderOf<SmbusEngineRecorder>(log, engine);
};

// ---------------------------------------------------------------------------
// The accelerator collection

// An accelerator made by its engine is named after its id and carries its
// constructor arguments; its other attributes start empty.
TEST_F(EngineTest, AccelIsMakesAChildNamedAfterItsId) {
  OlvaneAccelId const id(5);
  Zel::Ptr<SmbusAccel> a = engine->accelIs(id, SmbusAccel::version1, 0x100, ctrl);
  EXPECT_EQ(a->name(), Zel::Name(Hardware::valueToStrep(id)));
  EXPECT_EQ(a->fwkKey(), id);
  EXPECT_EQ(a->version(), SmbusAccel::version1);
  EXPECT_EQ(a->offset(), 0x100u);
  EXPECT_EQ(a->interruptCtrl(), ctrl);
  EXPECT_FALSE(a->ham());
  EXPECT_FALSE(a->transient());
  EXPECT_FALSE(a->busTimeoutToBitsIteratorConst());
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
  log.clear();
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
  EXPECT_THAT(log, IsEmpty());
}

constexpr MismatchCase kMismatchCases[] = {
    {"version", SmbusAccel::version2, 0x100, Controller::same, Refused::version},
    {"versionBeforeOffsetAndController", SmbusAccel::version2, 0x200, Controller::sameNamedOther, Refused::version},
    {"versionOutsideTheEnumeration", static_cast<SmbusAccel::Version>(7), 0x100, Controller::same, Refused::version},
    {"offset", SmbusAccel::version1, 0x200, Controller::same, Refused::offset},
    {"offsetBeforeController", SmbusAccel::version1, 0xffffffff, Controller::none, Refused::offset},
    {"controllerByIdentity", SmbusAccel::version1, 0x100, Controller::sameNamedOther, Refused::interruptCtrl},
    {"noController", SmbusAccel::version1, 0x100, Controller::none, Refused::interruptCtrl},
};

INSTANTIATE_TEST_SUITE_P(EngineMismatch, EngineMismatchTest, ::testing::ValuesIn(kMismatchCases), CaseName());

// The engine's destruction, which its last reference announces first,
// announces each member once, after it has left the map and lost its parent.
TEST_F(EngineTest, DestructionAnnouncesEachMemberOnce) {
  Log heard;
  Zel::Ptr<SmbusEngine> e = SmbusEngine::SmbusEngineIs("e");
  std::map<std::string, Zel::Ptr<SmbusAccel>> members;  // by the entry that announces each
  for (unsigned id : {1u, 2u, 3u}) {
    OlvaneAccelId const accelId(static_cast<unsigned char>(id));
    members["onAccel(" + keyText(accelId) + ")"] = e->accelIs(accelId, SmbusAccel::version1, id, ctrl);
  }
  auto listener = recorderOf<SmbusEngineRecorder>(heard, e, Hold::weak);
  std::vector<std::string> stillAttached;
  listener->reaction = [&](std::string const& entry) {
    if (members.count(entry) && members[entry]->parent()) stillAttached.push_back(entry);
  };

  e = nullptr;
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), "onZeroReferences");
  heard.erase(heard.begin());
  EXPECT_THAT(heard, UnorderedElementsAre("onAccel(accel1)", "onAccel(accel2)", "onAccel(accel3)"));
  EXPECT_THAT(stillAttached, IsEmpty());
  for (auto const& [id, member] : members) {
    EXPECT_EQ(member->parent(), nullptr);
    EXPECT_EQ(member->references(), 1u);
  }
}

// The accelerator's recorder writes into a log of its own.
class EngineAccelTest : public EngineTest {
 protected:
  Log accelLog;
  Zel::Ptr<SmbusAccel> accel = engine->accelIs(5, SmbusAccel::version1, 0x100, ctrl);
  Zel::Ptr<SmbusAccelRecorder> accelRecorder = recorderOf<SmbusAccelRecorder>(accelLog, accel);

  // What the recorder logs when the entry of `key` changes.
  static std::string heardOf(SmbusTimeout key) { return "onBusTimeoutToBits(" + keyText(key) + ")"; }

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

// The accelerator holds one reference on its HAM, and lets it go when it
// holds another or none.
TEST_F(EngineAccelTest, AccelHoldsItsHam) {
  auto ham = Partix::Ham::HamIs("ham");
  auto sameNamed = Partix::Ham::HamIs("ham");
  accel->hamIs(ham);
  EXPECT_EQ(ham->references(), 2u);
  accel->hamIs(sameNamed);
  EXPECT_EQ(ham->references(), 1u);
  EXPECT_EQ(sameNamed->references(), 2u);
  accel->hamIs(nullptr);
  EXPECT_EQ(sameNamed->references(), 1u);
}

// ---------------------------------------------------------------------------
// busTimeoutToBits

// Another value is written into the entry the key has, and announced; an
// entry holding 0 reads like no entry, yet it is one.
TEST_F(EngineAccelTest, BusTimeoutToBitsOverwritesInPlace) {
  EXPECT_EQ(accel->busTimeoutToBits(Hardware::busTimeout500ms), Zel::U2(0));
  accel->busTimeoutToBitsIs(Hardware::busTimeout35ms, 2);
  auto record = accel->zelBusTimeoutToBits(Hardware::busTimeout35ms);
  ASSERT_TRUE(record);
  accelLog.clear();

  accel->busTimeoutToBitsIs(Hardware::busTimeout35ms, 3);
  EXPECT_EQ(accel->busTimeoutToBits(Hardware::busTimeout35ms), Zel::U2(3));
  EXPECT_EQ(accel->zelBusTimeoutToBits(Hardware::busTimeout35ms), record);
  EXPECT_THAT(accelLog, ElementsAre("onBusTimeoutToBits(busTimeout35ms)"));

  accel->busTimeoutToBitsIs(Hardware::busTimeout500ms, 0);
  EXPECT_EQ(accel->busTimeoutToBits(Hardware::busTimeout500ms), Zel::U2(0));
  EXPECT_TRUE(accel->zelBusTimeoutToBits(Hardware::busTimeout500ms));
  EXPECT_THAT(accelLog, ElementsAre("onBusTimeoutToBits(busTimeout35ms)", "onBusTimeoutToBits(busTimeout500ms)"));
}

TEST_F(EngineAccelTest, BusTimeoutToBitsTakesEveryTwoBitValue) {
  SmbusTimeout const keys[] = {Hardware::busTimeout100us, Hardware::busTimeout35ms, Hardware::busTimeout100ms,
                               Hardware::busTimeout250ms};
  for (int v = 0; v <= 3; ++v) accel->busTimeoutToBitsIs(keys[v], Zel::U2(v));
  for (int v = 0; v <= 3; ++v) EXPECT_EQ(accel->busTimeoutToBits(keys[v]).value(), v);

  EXPECT_EQ(rangeErrorOf([] { (void)Zel::U2(4); }), "U2::value < 0 or > 0x03 not allowed");
  EXPECT_EQ(rangeErrorOf([] { (void)Zel::U2(-1); }), "U2::value < 0 or > 0x03 not allowed");
}

// Deleting an entry that holds 0 is a change: it is announced, and 0 returned.
TEST_F(EngineAccelTest, BusTimeoutToBitsDelOfAZeroEntryIsAChange) {
  accel->busTimeoutToBitsIs(Hardware::busTimeout500ms, 0);
  accelLog.clear();
  EXPECT_EQ(accel->busTimeoutToBitsDel(Hardware::busTimeout500ms), Zel::U2(0));
  EXPECT_THAT(accelLog, ElementsAre("onBusTimeoutToBits(busTimeout500ms)"));
  EXPECT_FALSE(accel->zelBusTimeoutToBits(Hardware::busTimeout500ms));
}

// Keys order as signed numbers, whether or not they are enumerators.
TEST_F(EngineAccelTest, BusTimeoutToBitsIteratesInSignedAscendingOrder) {
  for (int key : {1000, -7, 250, 0, INT_MAX, 35, INT_MIN}) accel->busTimeoutToBitsIs(static_cast<SmbusTimeout>(key), 1);
  std::vector<int> const ascending{INT_MIN, -7, 0, 35, 250, 1000, INT_MAX};

  EXPECT_EQ(keysFrom(accel->busTimeoutToBitsIterator()), ascending);
  EXPECT_EQ(keysFrom(accel->busTimeoutToBitsIteratorConst()), ascending);
  std::vector<int> records;
  for (auto it = accel->zelBusTimeoutToBitsIterator(); it; ++it) records.push_back(it->fwkKey());
  EXPECT_EQ(records, ascending);
}

TEST_F(EngineAccelTest, BusTimeoutToBitsDelAllAnnouncesInAscendingOrder) {
  for (int key : {1000, 35, -20, 250}) accel->busTimeoutToBitsIs(static_cast<SmbusTimeout>(key), 2);
  accelLog.clear();
  std::vector<int> stillPresent;
  accelRecorder->reaction = [&](std::string const& entry) {
    for (int key : {1000, 35, -20, 250}) {
      auto const timeout = static_cast<SmbusTimeout>(key);
      if (entry == heardOf(timeout) && accel->zelBusTimeoutToBits(timeout)) stillPresent.push_back(key);
    }
  };

  accel->busTimeoutToBitsDelAll();
  EXPECT_THAT(accelLog, ElementsAre("onBusTimeoutToBits(SmbusTimeout(-20))", "onBusTimeoutToBits(busTimeout35ms)",
                                    "onBusTimeoutToBits(busTimeout250ms)", "onBusTimeoutToBits(busTimeout1000ms)"));
  EXPECT_THAT(stillPresent, IsEmpty());
  EXPECT_FALSE(accel->busTimeoutToBitsIteratorConst());

  accelLog.clear();
  accel->busTimeoutToBitsDelAll();
  EXPECT_THAT(accelLog, IsEmpty());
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

INSTANTIATE_TEST_SUITE_P(EnginePosition, EnginePositionTest, ::testing::ValuesIn(kPositionCases), CaseName());

// An accelerator dies silently (a notifiee hears its last reference go, and
// none of its entries), and lets go of its controller and HAM.
TEST_F(EngineTest, DestroyingAnAccelWithEntriesNotifiesNothing) {
  auto ham = Partix::Ham::HamIs("ham");
  auto const ctrlReferences = ctrl->references();
  Zel::Ptr<SmbusAccel> solo = SmbusAccel::SmbusAccelIs("solo", 9, SmbusAccel::version2, 7, ctrl);
  EXPECT_EQ(solo->parent(), nullptr);
  solo->hamIs(ham);
  for (int key : {35, 250, 1000}) solo->busTimeoutToBitsIs(static_cast<SmbusTimeout>(key), 3);
  Log heard;
  auto listener = recorderOf<SmbusAccelRecorder>(heard, solo, Hold::weak);

  solo = nullptr;
  EXPECT_EQ(heard, Log{"onZeroReferences"});
  EXPECT_FALSE(listener->notifier());
  EXPECT_EQ(ctrl->references(), ctrlReferences);
  EXPECT_EQ(ham->references(), 1u);
}

}  // namespace
