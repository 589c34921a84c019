// The resynchronisation of each keyed collection: every member
// between a begin and an end marker, stopped by flow control and resumed at
// its bookmark, for every budget; a bookmarked member deleted meanwhile;
// another collection's bookmark; a skipped full pass; ids running out; and
// the calls that may not run or may not write.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "ChildRecordCollections.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Fixtures.h"

namespace {

using namespace ferrow_test;

constexpr std::size_t kMembers = 3;

template <class C>
struct Resync : SourceEnd {
  using OwnerSa = typename C::Owner::ZelNboAttrLogSa;
  Ptr<typename C::Owner> const owner = C::owner();
  Ptr<OwnerSa> sa;
  std::uint64_t eid = 0;
  // The members' records as one pass without a flow-out sends them: no
  // markers, every member in the collection's order.
  std::vector<Frame> members;

  Resync() {
    for (std::size_t i = 0; i < kMembers; ++i) C::add(*owner, static_cast<int>(i));
    sa = adapterOf(owner);
    eid = sa->entityId().value();
    EXPECT_TRUE(call());
    members = sent();
    demuxer()->createFlowOut(sa, {}, false, 0);
    sa->flowOut()->attrIdIs(C::number);
  }
  // What the owner's adapter sent since the last call.
  std::vector<Frame> sent() { return framesOf(out(), eid); }
  // A new flow-out from attribute 0, on which every collection is owed in
  // full, naming the collection.
  void freshFlowOut() {
    sa->doThis();
    sa->flowOut()->attrIdIs(C::number);
  }
  // One call as the flush makes it, with `budget` frames to go.
  bool call(std::int64_t budget = -1) {
    out()->budgetIs(budget);
    Zel::Entity::ZelNboAttrLogSa::HandlingScheduledFlowOutAnchor const flush(sa.ptr(), true);
    return C::resync(*sa);
  }
  Frame begin() const { return marker(eid, C::number, 0); }
  Frame end() const { return marker(eid, C::number, 2); }
  // The whole pass: begin, the members, end.
  std::vector<Frame> pass(std::vector<Frame> const& sent) const {
    std::vector<Frame> frames{begin()};
    frames.insert(frames.end(), sent.begin(), sent.end());
    frames.push_back(end());
    return frames;
  }
  // Calls with `budget` until one answers true (at most `calls`).
  std::vector<Frame> untilDone(std::int64_t budget, int calls = 20) {
    std::vector<Frame> frames;
    for (int n = 0; n < calls; ++n) {
      bool const done = call(budget);
      for (Frame const& f : sent()) frames.push_back(f);
      if (done) return frames;
    }
    ADD_FAILURE() << "no end with budget " << budget;
    return frames;
  }
};

TYPED_TEST_SUITE(Resync, Collections, ferrow_test::TypeName);

TYPED_TEST(Resync, WithoutAFlowOutEveryMemberGoesOutWithoutMarkers) {
  ASSERT_EQ(this->members.size(), kMembers);
  for (std::size_t i = 0; i < kMembers; ++i) {
    EXPECT_EQ(this->members[i].attribute, TypeParam::number);
    EXPECT_EQ(this->members[i].word, Zel::NboAttrLog::kChildCreationMark);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(this->members[i].body, this->members[j].body);
  }
}

TYPED_TEST(Resync, AStopLeavesTheNextMembersKeyAsTheBookmark) {
  EXPECT_FALSE(this->call(2));
  std::vector<Frame> const first = this->sent();
  EXPECT_EQ(first, (std::vector<Frame>{this->begin(), this->members[0]}));
  EXPECT_TRUE(this->sa->flowOut()->hasBookmark());
  EXPECT_EQ(this->sa->flowOut()->bookmarkAttribute(), TypeParam::number);
  // Resumed: no begin marker.
  EXPECT_FALSE(this->call(1));
  EXPECT_EQ(this->sent(), std::vector<Frame>{this->members[1]});
}

TYPED_TEST(Resync, ABookmarkedMemberDeletedMeanwhileIsNotSent) {
  EXPECT_FALSE(this->call(2));
  this->sent();
  // The member the bookmark names goes (its removal is owed, not written).
  auto const* bookmark = this->sa->flowOut()->template bookmark<typename TypeParam::Key>(TypeParam::number);
  ASSERT_TRUE(bookmark);
  int deleted = -1;
  for (int i = 0; i < static_cast<int>(kMembers); ++i)
    if (TypeParam::key(i) == *bookmark) deleted = i;
  ASSERT_GE(deleted, 0);
  TypeParam::del(*this->owner, deleted);
  EXPECT_TRUE(this->sent().empty());
  // The rest of the pass, then the deleted member's key as a removal.
  Frame const removal =
      record(this->eid, -TypeParam::number, 0, [&](Ptr<Out> const& o) { TypeParam::key(o, deleted); });
  EXPECT_EQ(this->untilDone(-1), (std::vector<Frame>{this->members[2], this->end(), removal}));
}

TYPED_TEST(Resync, ASkippedFullPassEndsAtOnceWhereTheFlushNamesTheCollection) {
  this->sa->flowOut()->zelDataBitsIs(Zel::NboAttrLog::FlowOut::kFullResyncSkipped);
  EXPECT_TRUE(this->call());
  EXPECT_EQ(this->sent(), std::vector<Frame>{this->end()});
  this->sa->flowOut()->attrIdIs(TypeParam::number + 1);
  EXPECT_TRUE(this->call());
  EXPECT_TRUE(this->sent().empty());
}

TYPED_TEST(Resync, APassThatEndsWhileTheFlushNamesAnotherAttributeSendsNoEndMarker) {
  this->sa->flowOut()->attrIdIs(TypeParam::number + 1);
  EXPECT_TRUE(this->call());
  std::vector<Frame> expected{this->begin()};
  expected.insert(expected.end(), this->members.begin(), this->members.end());
  EXPECT_EQ(this->sent(), expected);
}

TYPED_TEST(Resync, AnEmptyCollectionSendsItsTwoMarkers) {
  for (int i = 0; i < static_cast<int>(kMembers); ++i) TypeParam::del(*this->owner, i);
  this->freshFlowOut();
  this->sent();
  EXPECT_TRUE(this->call());
  EXPECT_EQ(this->sent(), (std::vector<Frame>{this->begin(), this->end()}));
}

TYPED_TEST(Resync, ASynchronisedCollectionSendsItsDirtyKeysOnly) {
  EXPECT_TRUE(this->call());
  this->sent();
  // A member added and one removed while no flush runs: owed as keys.
  auto const added = TypeParam::add(*this->owner, static_cast<int>(kMembers));
  TypeParam::del(*this->owner, 0);
  EXPECT_TRUE(this->sent().empty());
  // One key per call while the output takes one frame at a time.
  std::vector<Frame> frames;
  EXPECT_FALSE(this->call(1));
  for (Frame const& f : this->sent()) frames.push_back(f);
  EXPECT_TRUE(this->call(1));
  for (Frame const& f : this->sent()) frames.push_back(f);
  Frame const creation =
      record(this->eid, TypeParam::number, Zel::NboAttrLog::kChildCreationMark, [&](Ptr<Out> const& o) {
        TypeParam::key(o, static_cast<int>(kMembers));
        TypeParam::arguments(o, static_cast<int>(kMembers));
        o << this->existingAdapterOf(added)->entityId();
      });
  Frame const removal = record(this->eid, -TypeParam::number, 0, [](Ptr<Out> const& o) { TypeParam::key(o, 0); });
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE((frames == std::vector<Frame>{creation, removal}) || (frames == std::vector<Frame>{removal, creation}));
  // Nothing is owed any more.
  EXPECT_TRUE(this->call());
  EXPECT_TRUE(this->sent().empty());
}

TYPED_TEST(Resync, ASynchronisedCollectionSendsNothingWhileTheFlushNamesAnotherAttribute) {
  EXPECT_TRUE(this->call());
  this->sent();
  TypeParam::del(*this->owner, 0);
  this->sa->flowOut()->attrIdIs(TypeParam::number + 1);
  EXPECT_TRUE(this->call());
  EXPECT_TRUE(this->sent().empty());
}

TYPED_TEST(Resync, AMemberThatTheFlushMustLeaveOwedStopsThePassOnItself) {
  this->sa->allowsImmediateTransmissionIs(false);
  this->out()->immediateOkIs(false);
  EXPECT_FALSE(this->call());
  EXPECT_EQ(this->sent(), std::vector<Frame>{this->begin()});
  EXPECT_TRUE(this->sa->flowOut()->hasBookmark());
  EXPECT_TRUE(this->sa->flowOut()->eidsExhausted());
  // The output takes records again: the next flush (which clears the mark
  // first) goes on from that member.
  this->sa->allowsImmediateTransmissionIs(true);
  this->sa->flowOut()->eidsExhaustedIs(false);
  EXPECT_TRUE(this->call());
  std::vector<Frame> expected = this->members;
  expected.push_back(this->end());
  EXPECT_EQ(this->sent(), expected);
}

TYPED_TEST(Resync, AMemberWithoutAnIdStopsThePassOnItself) {
  // A new member, owed (not written), whose adapter cannot have an id.
  auto const member = TypeParam::add(*this->owner, static_cast<int>(kMembers));
  this->sent();
  this->demuxer()->entityIdLimitIs(1);
  std::vector<Frame> sent;
  bool done = false;
  for (int n = 0; n < 8 && !this->sa->flowOut()->eidsExhausted(); ++n) {
    done = this->call();
    for (Frame const& f : this->sent()) sent.push_back(f);
  }
  EXPECT_FALSE(done);
  ASSERT_TRUE(this->sa->flowOut()->eidsExhausted());
  auto const* bookmark = this->sa->flowOut()->template bookmark<typename TypeParam::Key>(TypeParam::number);
  ASSERT_TRUE(bookmark);
  EXPECT_EQ(*bookmark, TypeParam::key(static_cast<int>(kMembers)));
  // Ids again: the next call starts with that member.
  this->demuxer()->entityIdLimitIs(0);
  this->sa->flowOut()->eidsExhaustedIs(false);
  this->call(1);
  std::vector<Frame> const next = this->sent();
  ASSERT_FALSE(next.empty());
  auto const adapter = this->existingAdapterOf(member);
  ASSERT_TRUE(adapter);
  EXPECT_EQ(next[0], record(this->eid, TypeParam::number, Zel::NboAttrLog::kChildCreationMark, [&](Ptr<Out> const& o) {
              TypeParam::key(o, static_cast<int>(kMembers));
              TypeParam::arguments(o, static_cast<int>(kMembers));
              o << adapter->entityId();
            }));
}

TYPED_TEST(Resync, NothingRunsWhileResynchronisingAndNothingIsWrittenWithoutLeaveToWrite) {
  this->sa->isResynchronizingIs(true);
  EXPECT_FALSE(this->call());
  this->sa->isResynchronizingIs(false);
  this->sa->isNonSerializingIs(true);
  EXPECT_TRUE(this->call());
  EXPECT_TRUE(this->sent().empty());
  this->sa->isNonSerializingIs(false);
  this->sa->isReadOnlyIs(true);
  EXPECT_THROW(this->call(), Zel::ReadOnlyException);
  EXPECT_TRUE(this->sent().empty());
}

TYPED_TEST(Resync, TheAdaptersInstantiatingPassRunsEachCollection) {
  this->sa->zelInstantiateSerialize();
  std::vector<Frame> const frames = this->sent();
  EXPECT_NE(std::find(frames.begin(), frames.end(), this->begin()), frames.end());
}

// The four value collections, one row each: the entry of index i.
template <class T>
Ptr<T> const& held(int i, std::function<Ptr<T>(int)> const& make) {
  static std::vector<Ptr<T>> const all = [&] {
    std::vector<Ptr<T>> made;
    for (int n = 0; n < 8; ++n) made.push_back(make(n));
    return made;
  }();
  return all[static_cast<std::size_t>(i)];
}
Ptr<Smbus> const& busAt(int i) {
  return held<Smbus>(i, [](int n) { return Smbus::SmbusIs(nameOf("bus", n)); });
}

struct BusMasters {
  using Owner = Smbus;
  using Key = Ptr<SmbusMaster>;
  static constexpr AttributeId number = 258;
  static Ptr<SmbusMaster> const& master(int i) {
    return held<SmbusMaster>(i, [](int n) { return SmbusMaster::SmbusMasterIs(nameOf("master", n)); });
  }
  static Ptr<Smbus> owner() { return Smbus::SmbusIs("b"); }
  static void add(Smbus& bus, int i) { bus.smbusIdIs(master(i), SmbusId(static_cast<unsigned char>(i + 1))); }
  static void del(Smbus& bus, int i) { bus.smbusIdDel(master(i)); }
  static bool resync(Smbus::ZelNboAttrLogSa& sa) { return sa.zelHandleSmbusIdSerializeColl(); }
};
struct MuxBuses {
  using Owner = SmbusMux;
  using Key = MuxBusId;
  static constexpr AttributeId number = 258;
  static Ptr<SmbusMux> owner() { return SmbusMux::SmbusMuxIs("x"); }
  static void add(SmbusMux& mux, int i) { mux.upstreamBusIs(MuxBusId(static_cast<unsigned char>(i)), busAt(i)); }
  static void del(SmbusMux& mux, int i) { mux.upstreamBusDel(MuxBusId(static_cast<unsigned char>(i))); }
  static bool resync(SmbusMux::ZelNboAttrLogSa& sa) { return sa.zelHandleUpstreamBusSerializeColl(); }
};
struct IsolatorBuses {
  using Owner = SmbusIsolator;
  using Key = SmbusId;
  static constexpr AttributeId number = 259;
  static Ptr<SmbusIsolator> owner() { return SmbusIsolator::SmbusIsolatorIs("i"); }
  static void add(SmbusIsolator& isolator, int i) {
    isolator.smbusIs(SmbusId(static_cast<unsigned char>(i + 1)), busAt(i));
  }
  static void del(SmbusIsolator& isolator, int i) { isolator.smbusDel(SmbusId(static_cast<unsigned char>(i + 1))); }
  static bool resync(SmbusIsolator::ZelNboAttrLogSa& sa) { return sa.zelHandleSmbusSerializeColl(); }
};
struct AccelTimeouts {
  using Owner = SmbusAccel;
  using Key = SmbusTimeout;
  static constexpr AttributeId number = 263;
  static Ptr<SmbusAccel> owner() {
    return SmbusAccel::SmbusAccelIs("a", OlvaneAccelId(1), SmbusAccel::version1, 0u, nullptr);
  }
  static SmbusTimeout timeout(int i) { return static_cast<SmbusTimeout>(500 - 100 * i); }
  static void add(SmbusAccel& accel, int i) { accel.busTimeoutToBitsIs(timeout(i), Zel::U2(i % 4)); }
  static void del(SmbusAccel& accel, int i) { accel.busTimeoutToBitsDel(timeout(i)); }
  static bool resync(SmbusAccel::ZelNboAttrLogSa& sa) { return sa.zelHandleBusTimeoutToBitsSerializeColl(); }
};

// What every keyed collection does alike, the twelve of them.
template <class C>
using AnyResync = Resync<C>;
using AllCollections =
    ::testing::Types<BusEndpoints, BusDevices, NodeBuses, NodeMuxes, NodeIsolators, NodeAccelBlocks, TopologyNodes,
                     EngineAccels, BusMasters, MuxBuses, IsolatorBuses, AccelTimeouts>;
TYPED_TEST_SUITE(AnyResync, AllCollections, ferrow_test::TypeName);

TYPED_TEST(AnyResync, OnePassSendsEveryEntryBetweenTheMarkers) {
  ASSERT_EQ(this->members.size(), kMembers);
  for (Frame const& f : this->members) EXPECT_EQ(f.attribute, TypeParam::number);
  EXPECT_TRUE(this->call());
  EXPECT_EQ(this->sent(), this->pass(this->members));
}

TYPED_TEST(AnyResync, InterruptedAfterEachEntryAPassResumesAtItsBookmark) {
  for (std::int64_t budget = 1; budget <= static_cast<std::int64_t>(kMembers) + 2; ++budget) {
    SCOPED_TRACE(budget);
    this->freshFlowOut();
    EXPECT_EQ(this->untilDone(budget), this->pass(this->members));
    EXPECT_FALSE(this->sa->flowOut()->hasBookmark());
  }
}

TYPED_TEST(AnyResync, AnotherCollectionsBookmarkCountsAsNoneAndStays) {
  ASSERT_TRUE(this->sa->flowOut()->bookmarkIs(999, 5u));
  // A pass from its first member, with a begin marker; its stop stores
  // nothing.
  EXPECT_FALSE(this->call(2));
  EXPECT_EQ(this->sent(), (std::vector<Frame>{this->begin(), this->members[0]}));
  EXPECT_EQ(this->sa->flowOut()->bookmarkAttribute(), 999);
  EXPECT_EQ(*this->sa->flowOut()->template bookmark<unsigned>(999), 5u);
  // So the next call begins again, and ends the pass.
  EXPECT_TRUE(this->call());
  EXPECT_EQ(this->sent(), this->pass(this->members));
  EXPECT_EQ(this->sa->flowOut()->bookmarkAttribute(), 999);
}

// The masters of a bus have no has-synced bit: every call is a whole pass.
using BusMastersResync = Resync<BusMasters>;
TEST_F(BusMastersResync, EveryCallOfTheBusMastersIsAWholePass) {
  for (int n = 0; n < 2; ++n) {
    EXPECT_TRUE(call());
    EXPECT_EQ(sent(), pass(members));
  }
  sa->flowOut()->attrIdIs(259);
  EXPECT_TRUE(call());
  std::vector<Frame> expected{begin()};
  expected.insert(expected.end(), members.begin(), members.end());
  EXPECT_EQ(sent(), expected);
}

// Timeouts go in ascending order; a pass resumes at the first key not less
// than its bookmark.
using AccelTimeoutsResync = Resync<AccelTimeouts>;
TEST_F(AccelTimeoutsResync, TimeoutsGoInAscendingOrderAndResumeAtTheNextKey) {
  // Keys 500, 400, 300: sent 300, 400, 500.
  auto const keyOf = [](Frame const& f) {
    return (f.body[0] << 24) | (f.body[1] << 16) | (f.body[2] << 8) | f.body[3];
  };
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(keyOf(members[0]), 300);
  EXPECT_EQ(keyOf(members[1]), 400);
  EXPECT_EQ(keyOf(members[2]), 500);
  EXPECT_FALSE(call(2));
  EXPECT_EQ(sent(), (std::vector<Frame>{begin(), members[0]}));
  // The bookmarked 400 goes: the pass resumes at 500.
  AccelTimeouts::del(*owner, 1);
  sent();
  call();
  std::vector<Frame> const rest = sent();
  ASSERT_GE(rest.size(), 2u);
  EXPECT_EQ(rest[0], members[2]);
  EXPECT_EQ(rest[1], end());
}

}  // namespace
