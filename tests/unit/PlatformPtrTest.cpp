// Counted objects and the pointers that hold them.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Zel/Ptr.h"

namespace {

// What happened to the probes of one test, kept outside them so that it can
// be read after they are gone.
struct ProbeLog {
  std::vector<std::string> events;
  int zeroCalls = 0;
  int destroyed = 0;
};

// A counted object that records zeroReferencesIs calls and its destruction,
// and can run a hook at either point.
class Probe : public Zel::PtrInterface {
 public:
  explicit Probe(ProbeLog* log) : log_(log) {}
  ~Probe() override {
    ++log_->destroyed;
    log_->events.push_back("destroyed");
    if (onDestroy) onDestroy(*this);
  }
  void zeroReferencesIs(bool zero) override {
    ++log_->zeroCalls;
    log_->events.push_back("zero " + std::to_string(references()) + (zero ? " true" : " false"));
    if (onZero) onZero(*this);
  }

  std::function<void(Probe&)> onZero;
  std::function<void(Probe&)> onDestroy;

 private:
  ProbeLog* log_;
};

// A second base with its own virtual table, placed first so that the counted
// part does not start at the object's address.
class Other {
 public:
  virtual ~Other() = default;
  int tag = 7;
};

class Mixed : public Other, public Probe {
 public:
  explicit Mixed(ProbeLog* log) : Probe(log) {}
};

class ThrowingProbe : public Zel::PtrInterface {
 public:
  explicit ThrowingProbe(int) { throw std::runtime_error("constructor failed"); }
};

TEST(PlatformPtr, CreationLeavesTheFactoryPointerAsTheOnlyHolder) {
  ProbeLog log;
  auto* raw = new Probe(&log);
  EXPECT_EQ(raw->references(), 1u);
  {
    Zel::Ptr<Probe> held(raw);
    EXPECT_EQ(raw->references(), 2u);
    raw->zelCreationReferenceDel();
    EXPECT_EQ(raw->references(), 1u);
  }
  EXPECT_EQ(log.destroyed, 1);

  Zel::Ptr<Probe> made = Zel::newPtr<Probe>(&log);
  EXPECT_EQ(made->references(), 1u);
  made = nullptr;
  EXPECT_EQ(log.destroyed, 2);
  EXPECT_EQ(log.zeroCalls, 2);
}

TEST(PlatformPtr, CopyMoveAndConversionCountReferences) {
  ProbeLog log;
  Zel::Ptr<Probe> a = Zel::newPtr<Probe>(&log);
  Probe* raw = a.ptr();

  Zel::Ptr<Probe> copy = a;
  EXPECT_EQ(raw->references(), 2u);
  Zel::Ptr<Probe> moved = std::move(copy);
  EXPECT_FALSE(copy);
  EXPECT_EQ(raw->references(), 2u);

  Zel::Ptr<Zel::PtrInterface const> base = a;
  EXPECT_EQ(raw->references(), 3u);
  Zel::Ptr<Zel::PtrInterface const> baseMoved = std::move(moved);
  EXPECT_FALSE(moved);
  EXPECT_EQ(raw->references(), 3u);

  auto const& same = base;  // through a reference, so the compiler does not flag it
  base = same;              // self-assignment keeps the reference
  EXPECT_EQ(raw->references(), 3u);
  base = nullptr;
  baseMoved = nullptr;
  EXPECT_EQ(raw->references(), 1u);

  Zel::Ptr<Probe> other = Zel::newPtr<Probe>(&log);
  other = a;  // releases the second probe, holds the first
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_EQ(raw->references(), 2u);
  EXPECT_EQ(log.zeroCalls, 1);
}

TEST(PlatformPtr, PointersCompareByIdentity) {
  ProbeLog log;
  Zel::Ptr<Probe> a = Zel::newPtr<Probe>(&log);
  Zel::Ptr<Probe> b = Zel::newPtr<Probe>(&log);
  Zel::Ptr<Zel::PtrInterface const> aBase = a;

  EXPECT_TRUE(a == Zel::Ptr<Probe>(a.ptr()));
  EXPECT_TRUE(a == aBase);
  EXPECT_TRUE(aBase == a);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(Zel::Ptr<Probe>() == Zel::Ptr<Zel::PtrInterface>());
  EXPECT_TRUE(Zel::Ptr<Probe>() == nullptr);
  EXPECT_FALSE(a == nullptr);
  EXPECT_TRUE(!Zel::Ptr<Probe>());
}

TEST(PlatformPtr, IdentityHoldsWhenTheBaseIsNotAtTheObjectsAddress) {
  ProbeLog log;
  Zel::Ptr<Mixed> mixed = Zel::newPtr<Mixed>(&log);
  Zel::Ptr<Probe> asProbe = mixed;
  Zel::Ptr<Zel::PtrInterface const> asBase = mixed;
  ASSERT_NE(static_cast<void const*>(mixed.ptr()), static_cast<void const*>(asProbe.ptr()));

  EXPECT_TRUE(mixed == asProbe);
  EXPECT_TRUE(asProbe == mixed);
  EXPECT_TRUE(mixed == asBase);
  EXPECT_FALSE(mixed != asBase);
  EXPECT_EQ(Zel::dynamicPtrCast<Mixed>(asProbe), mixed);
}

TEST(PlatformPtr, ValidPtrRefusesNull) {
  ProbeLog log;
  using ferrow_test::rangeErrorOf;
  EXPECT_EQ(rangeErrorOf([] { Zel::ValidPtr<Probe> p(static_cast<Probe*>(nullptr)); }), "null ValidPtr");
  EXPECT_EQ(rangeErrorOf([] { Zel::ValidPtr<Probe> p{Zel::Ptr<Probe>()}; }), "null ValidPtr");
  EXPECT_EQ(rangeErrorOf([] { Zel::ValidPtr<Zel::PtrInterface const> p{Zel::Ptr<Probe>()}; }), "null ValidPtr");

  Zel::ValidPtr<Zel::PtrInterface const> valid = Zel::newPtr<Probe>(&log);
  EXPECT_EQ(valid->references(), 1u);
  Zel::Ptr<Zel::PtrInterface const> plain = valid;
  EXPECT_EQ(plain->references(), 2u);
}

TEST(PlatformPtr, LastReleaseCallsZeroReferencesBeforeDestroying) {
  ProbeLog log;
  Zel::newPtr<Probe>(&log);
  EXPECT_EQ(log.events, (std::vector<std::string>{"zero 0 true", "destroyed"}));
}

TEST(PlatformPtr, HandlerThatKeepsAReferenceKeepsTheObjectAlive) {
  ProbeLog log;
  Zel::Ptr<Probe> rescued;
  {
    Zel::Ptr<Probe> p = Zel::newPtr<Probe>(&log);
    p->onZero = [&rescued](Probe& self) {
      if (!rescued) rescued = &self;
    };
  }
  EXPECT_EQ(log.zeroCalls, 1);
  EXPECT_EQ(log.destroyed, 0);
  ASSERT_TRUE(rescued);
  EXPECT_EQ(rescued->references(), 1u);

  rescued->onZero = nullptr;
  rescued = nullptr;
  EXPECT_EQ(log.zeroCalls, 2);
  EXPECT_EQ(log.destroyed, 1);
}

TEST(PlatformPtr, ReleaseWhileHeldWaitsForTheLastHold) {
  ProbeLog log;
  Zel::Ptr<Probe> p = Zel::newPtr<Probe>(&log);
  Probe* const raw = p.ptr();
  raw->zelHoldIs(true);
  raw->zelHoldIs(true);
  p = nullptr;
  { Zel::Ptr<Probe> again(raw); }  // taken and dropped while held: still waits
  raw->zelHoldIs(false);
  EXPECT_TRUE(log.events.empty()) << "neither told nor destroyed while held";
  raw->zelHoldIs(false);
  EXPECT_EQ(log.events, (std::vector<std::string>{"zero 0 true", "destroyed"}));

  // A hold that ends with a reference still there leaves the object alone.
  Zel::Ptr<Probe> kept = Zel::newPtr<Probe>(&log);
  kept->zelHoldIs(true);
  kept->zelHoldIs(false);
  EXPECT_EQ(kept->references(), 1u);
  EXPECT_EQ(log.destroyed, 1);
}

TEST(PlatformPtr, CountReturningToZeroDuringReleaseDestroysOnce) {
  // A handler that takes and drops a reference (0 -> 1 -> 0) while the object
  // hears of its last release, or while it is being destroyed.
  for (bool inDestructor : {false, true}) {
    SCOPED_TRACE(inDestructor ? "during destruction" : "during zeroReferencesIs");
    ProbeLog log;
    {
      Zel::Ptr<Probe> p = Zel::newPtr<Probe>(&log);
      auto touch = [](Probe& self) { Zel::Ptr<Probe> again(&self); };
      if (inDestructor)
        p->onDestroy = touch;
      else
        p->onZero = touch;
    }
    EXPECT_EQ(log.zeroCalls, 1);
    EXPECT_EQ(log.destroyed, 1);
  }
}

TEST(PlatformPtr, ThrowingZeroReferencesHandlerStillDestroys) {
  ProbeLog log;
  {
    Zel::Ptr<Probe> p = Zel::newPtr<Probe>(&log);
    p->onZero = [](Probe&) { throw std::runtime_error("handler"); };
  }
  EXPECT_EQ(log.destroyed, 1);
}

TEST(PlatformPtr, NondestructingObjectIsNeverDestroyed) {
  ProbeLog log;
  Probe* raw;
  {
    Zel::Ptr<Probe> p = Zel::newPtr<Probe>(&log);
    raw = p.ptr();
    p->isNondestructingIs(true);
    EXPECT_TRUE(p->isNondestructing());
  }
  EXPECT_EQ(log.destroyed, 0);
  EXPECT_EQ(raw->references(), 0u);
  { Zel::Ptr<Probe> again(raw); }
  EXPECT_EQ(log.destroyed, 0);

  // Made destructible again, it goes with its next last release.
  raw->isNondestructingIs(false);
  { Zel::Ptr<Probe> last(raw); }
  EXPECT_EQ(log.destroyed, 1);
}

TEST(PlatformPtr, DeletionMarkIsSeparateFromCountAndNondestructing) {
  ProbeLog log;
  {
    Zel::Ptr<Probe> p = Zel::newPtr<Probe>(&log);
    EXPECT_FALSE(p->zelMarkedForDeletion());
    p->zelMarkedForDeletionIs(true);
    EXPECT_TRUE(p->zelMarkedForDeletion());
    EXPECT_EQ(p->references(), 1u);
    EXPECT_FALSE(p->isNondestructing());

    p->isNondestructingIs(true);
    EXPECT_TRUE(p->zelMarkedForDeletion());
    EXPECT_TRUE(p->isNondestructing());
    p->isNondestructingIs(false);
    EXPECT_TRUE(p->zelMarkedForDeletion());
    p->zelMarkedForDeletionIs(false);
    EXPECT_FALSE(p->zelMarkedForDeletion());
    p->zelMarkedForDeletionIs(true);
  }
  // A marked object is released like any other.
  EXPECT_EQ(log.destroyed, 1);
}

TEST(PlatformPtr, LiveAllocationsCountCountedObjects) {
  ProbeLog log;
  std::int64_t const before = Zel::VFPtrInterface::liveAllocations();
  {
    Zel::Ptr<Probe> a = Zel::newPtr<Probe>(&log);
    Zel::Ptr<Mixed> b = Zel::newPtr<Mixed>(&log);
    EXPECT_EQ(Zel::VFPtrInterface::liveAllocations(), before + 2);
  }
  EXPECT_EQ(Zel::VFPtrInterface::liveAllocations(), before);

  // A constructor that throws gives its memory back.
  EXPECT_THROW(Zel::newPtr<ThrowingProbe>(1), std::runtime_error);
  EXPECT_EQ(Zel::VFPtrInterface::liveAllocations(), before);
}

}  // namespace
