// How long notifiees, their lists and their notifiers live with respect to
// each other: no notifiee is left in a list once it is destroyed, no notifiee
// names an entity that is gone, and a notify loop keeps the notifiees it walks
// alive until it is over.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Fixtures.h"
#include "Recorders.h"

namespace {

using namespace ferrow_test;
using Hardware::Smbus;
using Hardware::SmbusDeviceId;

// A bus recorder that logs its own destruction as "~tag".
class DyingRecorder : public SmbusRecorder {
 public:
  DyingRecorder(Log& log, std::string tag) : SmbusRecorder(log, tag), log_(&log), tag_(std::move(tag)) {}
  ~DyingRecorder() override { log_->push_back("~" + tag_); }

 private:
  Log* log_;
  std::string tag_;
};

class NotifieeLifetimeTest : public BusTest {
 protected:
  void change(char const* device) { bus->deviceIs(device, SmbusDeviceId(1)); }
  Zel::Ptr<DyingRecorder> dying(char const* tag, Hold hold = Hold::strong) {
    auto r = Zel::newPtr<DyingRecorder>(log, tag);
    watch(*r, bus, hold);
    return r;
  }
};

// However a notifiee came into the list, and whatever its marks, once it is
// destroyed the next change does not reach it.
TEST_F(NotifieeLifetimeTest, DestroyedNotifieeLeavesTheListWhateverItsMarks) {
  struct Case {
    char const* label;
    void (*enter)(SmbusRecorder&, Smbus::Ptr const&);
  };
  Case const cases[] = {
      {"registered, then marked for deletion",
       [](SmbusRecorder& n, Smbus::Ptr const& b) {
         n.notifierIs(b);
         n.isRegisteredNotifieeIs(true);
         n.zelMarkedForDeletionIs(true);
       }},
      {"put in the list without naming the entity", [](SmbusRecorder& n, Smbus::Ptr const& b) { b->newNotifiee(&n); }},
      {"put in the list twice while naming another entity",
       [](SmbusRecorder& n, Smbus::Ptr const& b) {
         n.notifierIs(Smbus::SmbusIs("other"));  // held by the notifiee
         b->newNotifiee(&n);
         b->newNotifiee(&n);
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.label);
    auto stays = recorderOf<SmbusRecorder>(log, bus, Hold::strong, "stays");
    {
      auto n = Zel::newPtr<SmbusRecorder>(log, "gone");
      c.enter(*n, bus);
    }
    log.clear();
    change(c.label);
    EXPECT_EQ(log, (Log{std::string("stays:onDevice(") + c.label + ")"}));
    stays->isRegisteredNotifieeIs(false);
  }
}

// A weak notifiee that withdrew still names its entity; when the entity dies
// it names nothing, so later registration, renaming and name() touch nothing
// dead.
TEST_F(NotifieeLifetimeTest, WithdrawnWeakNotifieeForgetsItsDeadEntity) {
  auto weak = recorderOf<SmbusRecorder>(log, bus, Hold::weak, "weak");
  weak->isRegisteredNotifieeIs(false);
  EXPECT_EQ(weak->name(), "bus0");
  bus = nullptr;
  EXPECT_FALSE(weak->notifier());
  EXPECT_EQ(weak->name(), "");
  weak->isRegisteredNotifieeIs(true);  // no notifier: the flag only
  auto next = Smbus::SmbusIs("next");
  weak->notifierIs(next);  // registers with the new bus
  EXPECT_EQ(next->references(), 1u);
  log.clear();
  next->deviceIs("d", SmbusDeviceId(1));
  EXPECT_EQ(log, (Log{"weak:onDevice(d)"}));
}

// An entity that dies clears the notifier of the notifiees that name it, and
// only of those: a notifiee in its list that names another entity keeps that
// one (and its reference on it).
TEST_F(NotifieeLifetimeTest, DyingEntityClearsOnlyTheNotifiersThatNameIt) {
  auto other = Smbus::SmbusIs("other");
  auto strangerInList = recorderOf<SmbusRecorder>(log, other);
  bus->newNotifiee(strangerInList.ptr());
  auto weakUnlisted = Zel::newPtr<SmbusRecorder>(log);
  weakUnlisted->notifierIs(bus);
  weakUnlisted->isWeakReferenceIs(true);
  bus = nullptr;
  EXPECT_FALSE(weakUnlisted->notifier());
  EXPECT_EQ(strangerInList->notifier(), other);
  EXPECT_EQ(other->references(), 2u);
  log.clear();
  other->deviceIs("d", SmbusDeviceId(1));
  EXPECT_EQ(log, (Log{"onDevice(d)"}));
}

// A handler lets the last outside reference of a later notifiee go: the later
// one is skipped, and destroyed only when the walk is over, after every other
// notifiee has been called.
TEST_F(NotifieeLifetimeTest, NotifieeReleasedDuringTheWalkIsSkippedAndDestroyedAfterIt) {
  auto first = dying("first");
  auto second = dying("second");
  auto third = dying("third");
  first->reaction = [&](std::string const&) { second = nullptr; };
  log.clear();
  change("d1");
  EXPECT_EQ(log, (Log{"first:onDevice(d1)", "third:onDevice(d1)", "~second"}));
}

// A walk started from inside a handler walks the list as it is then; a
// notifiee released inside the inner walk lives until the outer walk is over.
TEST_F(NotifieeLifetimeTest, NestedWalksKeepTheirNotifieesUntilTheOuterWalkEnds) {
  auto first = dying("first");
  auto second = dying("second");
  auto third = dying("third");
  first->reaction = [&](std::string const& entry) {
    if (entry == "onDevice(outer)") change("inner");
  };
  second->reaction = [&](std::string const& entry) {
    if (entry == "onDevice(inner)") third = nullptr;
  };
  log.clear();
  change("outer");
  EXPECT_EQ(log, (Log{"first:onDevice(outer)", "first:onDevice(inner)", "second:onDevice(inner)",
                      "second:onDevice(outer)", "~third"}));
}

// A notifiee whose last reference goes during a walk is not called by a walk
// that a later handler of the same walk starts.
TEST_F(NotifieeLifetimeTest, ReleasedNotifieeIsNotCalledByANestedWalk) {
  auto first = dying("first");
  auto second = dying("second");
  first->reaction = [&](std::string const&) { first = nullptr; };
  second->reaction = [&](std::string const& entry) {
    if (entry == "onDevice(outer)") change("inner");
  };
  log.clear();
  change("outer");
  EXPECT_EQ(log, (Log{"first:onDevice(outer)", "second:onDevice(outer)", "second:onDevice(inner)", "~first"}));
}

// A notifiee that no count keeps (here, a member of the handler's owner) is
// destroyed outright from inside a handler: the walk forgets it.
TEST_F(NotifieeLifetimeTest, NotifieeDestroyedOutrightInsideAHandlerIsForgotten) {
  std::optional<SmbusRecorder> later(std::in_place, log, "later");
  auto first = recorderOf<SmbusRecorder>(log, bus, Hold::strong, "first");
  watch(*later, bus);
  auto last = recorderOf<SmbusRecorder>(log, bus, Hold::strong, "last");
  first->reaction = [&](std::string const&) { later.reset(); };
  log.clear();
  change("d1");
  EXPECT_EQ(log, (Log{"first:onDevice(d1)", "last:onDevice(d1)"}));
}

// The masters' subclasses share the SmbusMaster list: a mux notifiee
// destroyed with the deletion mark leaves it, and the isolator's changes skip
// a mux notifiee in its list.
TEST_F(NotifieeLifetimeTest, MastersSharedListLosesItsDestroyedNotifiees) {
  auto mux = Hardware::SmbusMux::SmbusMuxIs("mux");
  auto isolator = Hardware::SmbusIsolator::SmbusIsolatorIs("iso");
  auto stays = recorderOf<SmbusMuxRecorder>(log, mux, Hold::strong, "stays");
  auto muxOnIsolator = recorderOf<SmbusMuxRecorder>(log, isolator, Hold::weak, "mux");
  auto isolatorRecorder = recorderOf<SmbusIsolatorRecorder>(log, isolator, Hold::weak, "iso");
  {
    auto gone = recorderOf<SmbusMuxRecorder>(log, mux, Hold::weak, "gone");
    gone->zelMarkedForDeletionIs(true);
  }
  log.clear();
  mux->upstreamBusIs(Hardware::MuxBusId(0), bus);
  isolator->smbusIs(Hardware::SmbusId(3), bus);
  isolator->isNondestructingIs(true);
  EXPECT_EQ(log, (Log{"stays:onUpstreamBus(0)", "iso:onSmbus(3)", "mux:onIsNondestructing", "iso:onIsNondestructing"}));
  isolator->isNondestructingIs(false);
}

}  // namespace
