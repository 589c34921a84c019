// Zel::ListRaw and the snapshot taken of it while a notify loop runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "Fixtures.h"
#include "Zel/ListRaw.h"
#include "Zel/Ptr.h"

namespace {

class Member : public Zel::PtrInterface {
 public:
  explicit Member(int id) : id(id) {}
  Zel::ListRawHook& zelListHook() noexcept { return hook_; }
  void zelHoldIfWalked() const noexcept override { hook_.holdForWalks(); }
  int const id;

 private:
  Zel::ListRawHook hook_;  // leaves every list when the member goes
};

std::vector<int> idsOf(Zel::ListRaw<Member> const& list) {
  std::vector<int> ids;
  for (Member* m : list) ids.push_back(m->id);
  return ids;
}

std::vector<int> walk(Zel::SnapshotIterator<Member>& snapshot) {
  std::vector<int> ids;
  while (Member* m = snapshot.next()) ids.push_back(m->id);
  return ids;
}

// Members held by the test, listed in the order given.
struct Listed {
  explicit Listed(int count) {
    for (int i = 0; i < count; ++i) {
      held.push_back(Zel::newPtr<Member>(i));
      list.newMember(held.back().ptr());
    }
  }
  std::vector<Zel::Ptr<Member>> held;
  Zel::ListRaw<Member> list;
};

TEST(PlatformListRaw, HeadTailAndFirstOccurrenceRemoval) {
  Listed l(3);  // 0 1 2
  Zel::Ptr<Member> const extra = Zel::newPtr<Member>(9);
  l.list.newHead(extra.ptr());
  l.list.newMember(l.held[0].ptr());
  EXPECT_EQ(idsOf(l.list), (std::vector<int>{9, 0, 1, 2, 0}));
  EXPECT_EQ(extra->references(), 1u) << "the list holds no reference";

  EXPECT_TRUE(l.list.deleteMember(l.held[0].ptr()));
  EXPECT_EQ(idsOf(l.list), (std::vector<int>{9, 1, 2, 0}));
  EXPECT_TRUE(l.list.deleteMember(extra.ptr()));
  EXPECT_FALSE(l.list.deleteMember(extra.ptr()));
  EXPECT_EQ(idsOf(l.list), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(l.list.size(), 3u);

  Listed big(40);
  big.list.newHead(extra.ptr());
  EXPECT_EQ(big.list.size(), 41u);
  EXPECT_EQ(*big.list.begin(), extra.ptr());
  EXPECT_EQ(idsOf(big.list).back(), 39);
  for (auto const& m : big.held) EXPECT_TRUE(big.list.deleteMember(m.ptr()));
  EXPECT_EQ(idsOf(big.list), (std::vector<int>{9}));
}

TEST(PlatformListRaw, FirstOccurrenceInListOrderGoesFirst) {
  // A member twice in a list, once put at the head after its first place.
  Listed l(2);  // 0 1
  l.list.newMember(l.held[0].ptr());
  l.list.newHead(l.held[1].ptr());  // 1 0 1 0
  EXPECT_EQ(idsOf(l.list), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_TRUE(l.list.deleteMember(l.held[1].ptr()));
  EXPECT_EQ(idsOf(l.list), (std::vector<int>{0, 1, 0}));
  EXPECT_TRUE(l.list.deleteMember(l.held[0].ptr()));
  EXPECT_EQ(idsOf(l.list), (std::vector<int>{1, 0}));
}

TEST(PlatformListRaw, ADestroyedMemberLeavesEveryListAndADestroyedListForgetsItsMembers) {
  ferrow_test::LeakCheck leakCheck;
  Listed l(3);
  Zel::ListRaw<Member> other;
  other.newMember(l.held[1].ptr());
  other.newMember(l.held[2].ptr());
  l.list.newMember(l.held[1].ptr());  // twice in the first list
  l.held[1] = nullptr;
  EXPECT_EQ(idsOf(l.list), (std::vector<int>{0, 2}));
  EXPECT_EQ(idsOf(other), (std::vector<int>{2}));

  // Both orders of going: members that outlive their list, and a list that
  // outlives its members.
  auto gone = std::make_unique<Zel::ListRaw<Member>>();
  for (auto const& m : l.held)
    if (m) gone->newMember(m.ptr());
  gone.reset();
  EXPECT_EQ(idsOf(l.list), (std::vector<int>{0, 2}));
  l.held.clear();
  EXPECT_TRUE(l.list.empty());
  EXPECT_TRUE(other.empty());
}

// Joining at either end and leaving anywhere, many times over, so that the
// list's storage grows, fills its gaps and empties: the list keeps the order
// of a plain sequence that does the same.
TEST(PlatformListRaw, KeepsItsOrderThroughGrowthGapsAndEmptying) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    Listed l(0);
    for (int i = 0; i < 24; ++i) l.held.push_back(Zel::newPtr<Member>(i));
    std::vector<int> expected;
    for (int step = 0; step < 3000; ++step) {
      int const id = static_cast<int>(random() % l.held.size());
      Member* const m = l.held[static_cast<std::size_t>(id)].ptr();
      switch (random() % (step % 1000 < 600 ? 5 : 9)) {  // phases that fill and phases that drain
        case 0:
          l.list.newHead(m);
          expected.insert(expected.begin(), id);
          break;
        case 1:
        case 2:
          l.list.newMember(m);
          expected.push_back(id);
          break;
        default: {
          auto const first = std::find(expected.begin(), expected.end(), id);
          ASSERT_EQ(l.list.deleteMember(m), first != expected.end());
          if (first != expected.end()) expected.erase(first);
        }
      }
      ASSERT_EQ(idsOf(l.list), expected) << "step " << step;
      ASSERT_EQ(l.list.size(), expected.size());
      ASSERT_EQ(l.list.empty(), expected.empty());
    }
  }
}

TEST(PlatformSnapshot, WalksInListOrderCountingNoMemberThatStays) {
  for (int count : {0, 3, 8, 20}) {  // within and beyond the snapshot's inline room
    SCOPED_TRACE(count);
    Listed l(count);
    std::vector<int> expected;
    for (int i = 0; i < count; ++i) expected.push_back(i);
    {
      Zel::SnapshotIterator<Member> snapshot(l.list);
      EXPECT_EQ(walk(snapshot), expected);
      for (auto const& m : l.held) EXPECT_EQ(m->references(), 1u);
      EXPECT_EQ(snapshot.next(), nullptr);
    }
    for (auto const& m : l.held) EXPECT_EQ(m->references(), 1u);
  }
}

TEST(PlatformSnapshot, KeepsMembersReleasedDuringTheWalkUntilItEnds) {
  ferrow_test::LeakCheck leakCheck;
  Listed l(4);
  {
    Zel::SnapshotIterator<Member> snapshot(l.list);
    ASSERT_EQ(snapshot.next()->id, 0);
    // The current member and a later one lose their last reference.
    l.held[0] = nullptr;
    l.held[2] = nullptr;
    EXPECT_EQ(leakCheck.objects(), 4) << "both live until the walk ends";
    EXPECT_EQ(snapshot.current()->id, 0);
    EXPECT_EQ(walk(snapshot), (std::vector<int>{1, 3})) << "a released member is skipped";
  }
  EXPECT_EQ(leakCheck.objects(), 2);
  EXPECT_EQ(idsOf(l.list), (std::vector<int>{1, 3}));
}

TEST(PlatformSnapshot, ForgetsMembersDestroyedOutright) {
  // Members that no count keeps (here, not made on the heap) are destroyed
  // when their owner says so, also during a walk; their hook tells the list.
  std::optional<Member> first(std::in_place, 0);
  std::optional<Member> later(std::in_place, 1);
  Member last(2);
  Zel::ListRaw<Member> list;
  for (Member* m : {&*first, &*later, &last}) list.newMember(m);
  Zel::SnapshotIterator<Member> snapshot(list);
  ASSERT_EQ(snapshot.next()->id, 0);
  first.reset();
  later.reset();
  EXPECT_EQ(snapshot.current(), nullptr);
  EXPECT_EQ(walk(snapshot), (std::vector<int>{2}));
  EXPECT_EQ(idsOf(list), (std::vector<int>{2}));
}

TEST(PlatformSnapshot, NestedWalksOfOneListEachSeeTheChanges) {
  Listed l(3);
  Zel::SnapshotIterator<Member> outer(l.list);
  ASSERT_EQ(outer.next()->id, 0);
  {
    Zel::SnapshotIterator<Member> inner(l.list);
    ASSERT_EQ(inner.next()->id, 0);
    l.list.deleteMember(l.held[1].ptr());
    EXPECT_EQ(l.held[1]->references(), 1u) << "holding counts no reference";
    EXPECT_EQ(walk(inner), (std::vector<int>{1, 2}));
  }
  l.held[2] = nullptr;  // the outer walk still holds it, and skips it
  EXPECT_EQ(walk(outer), (std::vector<int>{1}));
}

// The walk goes on over the members as they were while the list grows,
// closes its gaps and takes new members at both ends.
TEST(PlatformSnapshot, WalksTheListAsItWasWhileTheListIsRebuilt) {
  Listed l(20);
  Zel::SnapshotIterator<Member> snapshot(l.list);
  ASSERT_EQ(snapshot.next()->id, 0);
  std::vector<Zel::Ptr<Member>> late;
  for (int i = 0; i < 100; ++i) {
    late.push_back(Zel::newPtr<Member>(100 + i));
    if (i % 10 == 0)
      l.list.newHead(late.back().ptr());
    else
      l.list.newMember(late.back().ptr());
  }
  for (int i = 0; i < 20; i += 2) l.list.deleteMember(l.held[static_cast<std::size_t>(i)].ptr());
  for (auto const& m : late) l.list.deleteMember(m.ptr());
  EXPECT_EQ(walk(snapshot), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(idsOf(l.list), (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
}

TEST(PlatformSnapshot, OutlivesItsList) {
  Zel::Ptr<Member> const member = Zel::newPtr<Member>(7);
  auto list = std::make_unique<Zel::ListRaw<Member>>();
  list->newMember(member.ptr());
  Zel::SnapshotIterator<Member> snapshot(*list);
  list.reset();
  EXPECT_EQ(walk(snapshot), (std::vector<int>{7}));
}

TEST(PlatformSnapshot, SkipsMembersOnlyTheSnapshotHoldsAndIgnoresNewOnes) {
  ferrow_test::LeakCheck leakCheck;
  {
    Listed l(12);
    Zel::SnapshotIterator<Member> snapshot(l.list);
    ASSERT_EQ(snapshot.next()->id, 0);

    // While the walk is on member 0: member 1 leaves the list but is still held;
    // member 2 leaves and loses its last other holder; a new member joins.
    l.list.deleteMember(l.held[1].ptr());
    l.list.deleteMember(l.held[2].ptr());
    l.held[2] = nullptr;
    Zel::Ptr<Member> const late = Zel::newPtr<Member>(99);
    l.list.newHead(late.ptr());
    l.list.newMember(late.ptr());

    EXPECT_EQ(walk(snapshot), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(leakCheck.objects(), 13) << "member 2 lives until the snapshot goes";
  }
}

}  // namespace
