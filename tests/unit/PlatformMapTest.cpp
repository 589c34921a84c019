// The framework's hash map and ordered map, and their iterators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Zel/HashMap.h"
#include "Zel/RbTreeMap.h"

namespace {

using ferrow_test::Allocations;
using ferrow_test::LeakCheck;

// A map member keyed by K. The chain link is public so that tests can see it.
template <class K>
class Item : public Zel::PtrInterface {
 public:
  explicit Item(K key) : key_(std::move(key)) {}
  K const& fwkKey() const noexcept { return key_; }

  ZEL_HASH_MAP_LINK(Item);

 private:
  K key_;
};

class Token : public Zel::PtrInterface {};

using UItem = Item<unsigned>;
using UMap = Zel::HashMap<UItem, unsigned>;

template <class Map>
std::vector<typename Map::Key> keysOf(Map const& map) {
  std::vector<typename Map::Key> keys;
  for (typename Map::IteratorConst it(&map); it; ++it) keys.push_back(it->fwkKey());
  return keys;
}

// The keys must be distinct and new to the map, because `memberIs` throws on a key in use. Each
// temporary pointer goes at the end of its statement, which leaves the map as the member's holder.
template <class Map>
void insert(Map& map, std::vector<typename Map::Key> const& keys) {
  for (auto const& key : keys) map.memberIs(Zel::newPtr<typename Map::Member>(key));
}

// The order a hash map must iterate in: ascending hash, then ascending key.
template <class K>
std::vector<K> hashOrder(std::vector<K> keys) {
  using Traits = Zel::KeyTraits<K>;
  // Hash alone would leave colliding keys in no fixed order. The 64-bit keys 5 and 2^32 + 5 share
  // a hash, so only `less` puts 5 first.
  std::sort(keys.begin(), keys.end(), [](K const& a, K const& b) {
    std::uint32_t ha = Traits::hash(a), hb = Traits::hash(b);
    return ha != hb ? ha < hb : Traits::less(a, b);
  });
  return keys;
}

// An iterator that runs `hook` from deleteNotify.
template <class Map>
class NotifyingIterator : public Map::Iterator {
 public:
  using Hook = std::function<void(Zel::Ptr<typename Map::Member> const&)>;
  NotifyingIterator(Map* map, Hook hook) : Map::Iterator(map), hook_(std::move(hook)) {}
  // Starts at `key` rather than at the first member. In a hash map an absent key gives an iterator
  // at the end, so the tests pass keys that are present.
  NotifyingIterator(Map* map, typename Map::Key const& key, Hook hook)
      : Map::Iterator(map, key), hook_(std::move(hook)) {}
  using Map::Iterator::deleteNotify;
  // Const like the method it overrides. The hook can still change what it captured by reference,
  // which is how the tests record notifications and alter the map.
  void deleteNotify(Zel::Ptr<typename Map::Member> const& member) const override { hook_(member); }

 private:
  Hook hook_;
};

// With 1 bucket the members share one chain; with 1024 the small maps have far more buckets than
// members. The expected order must be the same at both ends.
std::vector<std::uint32_t> const kBucketCounts = {1, 2, 4, 16, 1024};

// Reversing 32 bits turns 4 into 0x20000000, 2 into 0x40000000, 1 into 0x80000000 and 3 into
// 0xC0000000. Ascending order of those values is 4, 2, 1, 3, and the bucket count plays no part in
// it.
TEST(PlatformHashMap, NumbersIterateByBitReversedValueWhateverTheBuckets) {
  for (std::uint32_t buckets : kBucketCounts) {
    SCOPED_TRACE(buckets);
    UMap map(buckets);
    insert(map, {1, 2, 3, 4});
    EXPECT_EQ(keysOf(map), (std::vector<unsigned>{4, 2, 1, 3}));
    EXPECT_EQ(map.members(), 4u);
  }
}

TEST(PlatformHashMap, ManyMembersKeepTheOrderThroughGrowth) {
  std::vector<unsigned> keys;
  for (unsigned k = 0; k < 1000; ++k) keys.push_back(k * 7919u);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
  UMap map;
  insert(map, keys);
  EXPECT_EQ(keysOf(map), hashOrder(keys));
  for (unsigned key : keys) ASSERT_EQ(map.member(key)->fwkKey(), key);

  // Removing every other member keeps the rest in order.
  std::vector<unsigned> kept;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i % 2)
      ASSERT_TRUE(map.deleteMember(keys[i]));
    else
      kept.push_back(keys[i]);
  }
  EXPECT_EQ(keysOf(map), hashOrder(kept));
}

TEST(PlatformHashMap, EqualHashesOrderByKey) {
  // 64-bit keys hash as their low 32 bits, so these three share one hash.
  using Map = Zel::HashMap<Item<unsigned long long>, unsigned long long>;
  unsigned long long const shared = 5, high1 = (1ull << 32) | 5, high2 = (2ull << 32) | 5;
  for (std::uint32_t buckets : kBucketCounts) {
    SCOPED_TRACE(buckets);
    Map map(buckets);
    insert(map, {high2, 3, shared, high1});
    // The first three tie on hash and fall back to key order, though `high2` went in first. Key 3
    // comes last because its reversed bits start 110, against 101 for 5.
    EXPECT_EQ(keysOf(map), (std::vector<unsigned long long>{shared, high1, high2, 3}));
    EXPECT_EQ(map.member(high1)->fwkKey(), high1);
    // This absent key has the same hash as three members, so the lookup must compare whole keys
    // and not stop at equal hashes.
    EXPECT_FALSE(map.member((3ull << 32) | 5));
  }
}

TEST(PlatformHashMap, NameKeysIterateByRhash) {
  std::vector<Zel::Name> names;
  for (int i = 0; i < 300; ++i) names.emplace_back("dev" + std::to_string(i));
  Zel::HashMap<Item<Zel::Name>, Zel::Name> map;
  insert(map, names);
  std::vector<Zel::Name> const order = keysOf(map);
  EXPECT_EQ(order, hashOrder(names));
  for (std::size_t i = 1; i < order.size(); ++i) ASSERT_LE(Zel::rhash(order[i - 1]), Zel::rhash(order[i]));
  EXPECT_TRUE(map.member(Zel::Name("dev42")));
  EXPECT_FALSE(map.member(Zel::Name("dev300")));
}

TEST(PlatformHashMap, PointerKeysIterateByBitReversedAddress) {
  std::vector<Zel::Ptr<Token>> keys;
  // `keys` keeps the tokens alive, so no address is reused while the map is checked. Addresses can
  // differ between runs, so the expected order is computed from them rather than written out.
  for (int i = 0; i < 64; ++i) keys.push_back(Zel::newPtr<Token>());
  Zel::HashMap<Item<Zel::Ptr<Token>>, Zel::Ptr<Token>> map;
  insert(map, keys);

  EXPECT_EQ(keysOf(map), ferrow_test::inMapOrder(keys));
  EXPECT_TRUE(map.member(keys[17]));
  EXPECT_FALSE(map.member(Zel::Ptr<Token>()));
}

TEST(PlatformHashMap, DuplicateKeyIsRefusedAndChangesNothing) {
  UMap map;
  insert(map, {1, 2, 3});
  Zel::Ptr<UItem> original = map.member(2);
  std::uint32_t const version = map.version();
  Zel::Ptr<UItem> twin = Zel::newPtr<UItem>(2u);

  EXPECT_THROW(map.memberIs(twin), Zel::NameInUseException);
  EXPECT_THROW(map.memberIs(original), Zel::NameInUseException);
  EXPECT_EQ(map.members(), 3u);
  EXPECT_EQ(map.version(), version);
  EXPECT_EQ(map.member(2), original);
  EXPECT_EQ(keysOf(map), (std::vector<unsigned>{2, 1, 3}));
  // Only `twin` itself holds the refused member: the map kept no reference and left its link null.
  EXPECT_EQ(twin->references(), 1u);
  EXPECT_FALSE(twin->fwkHmNext);

  EXPECT_THROW(map.memberIs(Zel::Ptr<UItem>()), Zel::InternalException);
}

TEST(PlatformHashMap, DeleteMemberReturnsItUnlinked) {
  // The maps release every member they hold.
  LeakCheck leakCheck;
  {
    // Keys of one hash share a chain whatever the buckets.
    using Map = Zel::HashMap<Item<unsigned long long>, unsigned long long>;
    unsigned long long const head = 5, next = (1ull << 32) | 5;
    Map map;
    insert(map, {next, 3, head});
    Zel::Ptr<Item<unsigned long long>> const first = map.member(head);
    ASSERT_EQ(first->fwkHmNext, map.member(next));

    Zel::Ptr<Item<unsigned long long>> removed = map.deleteMember(head);
    EXPECT_EQ(removed, first);
    EXPECT_FALSE(removed->fwkHmNext);
    EXPECT_EQ(removed->references(), 2u) << "`first` and `removed`: the map let go";
    EXPECT_EQ(keysOf(map), (std::vector<unsigned long long>{next, 3}));
    EXPECT_FALSE(map.deleteMember(head));
    EXPECT_FALSE(map.deleteMember(9));
    EXPECT_EQ(map.members(), 2u);
    EXPECT_FALSE(map.member(head));

    UMap other;
    insert(other, {1, 2, 3});
    other.clear();
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(leakCheck.objects(), 3) << "two members of `map` and `removed`";
    EXPECT_FALSE(UMap::IteratorConst(&other));
  }
}

TEST(PlatformHashMap, ConstIteratorAtAKeyStartsThereOrAtTheNextPlace) {
  // Keys 4, 2, 1, 3 in map order; 0, 5, 6 and 7 are absent.
  struct Case {
    unsigned key;
    int first;  // -1: at the end
  };
  for (std::uint32_t buckets : kBucketCounts) {
    UMap map(buckets);
    insert(map, {1, 2, 3, 4});
    // Absent keys have a place in the reversed order too: 0 comes before 4, 6 (0x60000000) between
    // 2 and 1, 5 (0xA0000000) between 1 and 3, and 7 (0xE0000000) after 3, where nothing is left.
    for (Case c : {Case{2, 2}, Case{3, 3}, Case{0, 4}, Case{6, 1}, Case{5, 3}, Case{7, -1}}) {
      SCOPED_TRACE(testing::Message() << "buckets " << buckets << " key " << c.key);
      UMap::IteratorConst it(&map, c.key);
      if (c.first < 0)
        EXPECT_FALSE(it);
      else
        EXPECT_EQ(it->fwkKey(), static_cast<unsigned>(c.first));
    }
  }
}

TEST(PlatformHashMap, IteratorAtAKeyStartsAtThatMemberOrAtTheEnd) {
  UMap map(4);
  insert(map, {1, 2, 3, 4});
  UMap::Iterator at(&map, 2u);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->fwkKey(), 2u);
  ++at;
  EXPECT_EQ(at->fwkKey(), 1u);
  // The non-const iterator does not move on to the next place: key 6 gives the end here, where
  // `IteratorConst` would start at 1.
  EXPECT_FALSE(UMap::Iterator(&map, 6u));
  EXPECT_FALSE(UMap::Iterator(&map, 0u));
}

TEST(PlatformHashMap, IteratorMovesOnFromAMemberThatLeftTheMap) {
  Allocations made;
  UMap map;
  insert(map, {1, 2, 3, 4});
  UMap::IteratorConst it(&map, 2u);
  ASSERT_EQ(it->fwkKey(), 2u);

  map.deleteMember(2);
  map.deleteMember(1);  // the member that came next
  EXPECT_EQ(it->references(), 1u) << "the iterator holds the member it stands on";
  // Of the four members, 1 had no other holder and is gone. Members 3 and 4 are in the map, and 2
  // lives through the iterator until the step below drops it.
  EXPECT_EQ(made.objects(), 3);
  ++it;
  EXPECT_EQ(made.objects(), 2);
  ASSERT_TRUE(it);
  EXPECT_EQ(it->fwkKey(), 3u);

  // A member added behind the iterator's place is seen.
  UMap::IteratorConst again(&map, 4u);
  // Reversed, 5 is 0xA0000000, past 1's 0x80000000 and short of 3's 0xC0000000. The map held only
  // 4 and 3 before this, so the step from 4 must now find 5.
  map.memberIs(Zel::newPtr<UItem>(5u));  // between 1's place and 3
  ++again;
  EXPECT_EQ(again->fwkKey(), 5u);
}

TEST(PlatformHashMap, MemberDelNotifiesAfterTheMemberLeft) {
  UMap map;
  insert(map, {1, 2, 3, 4});
  std::vector<unsigned> notified;
  NotifyingIterator<UMap> it(&map, 2u, [&](Zel::Ptr<UItem> const& m) {
    notified.push_back(m->fwkKey());
    EXPECT_FALSE(map.member(m->fwkKey()));
    EXPECT_EQ(map.members(), 3u);
  });
  it.memberDel();
  EXPECT_EQ(notified, (std::vector<unsigned>{2}));
  EXPECT_FALSE(it.ptr());
  EXPECT_TRUE(it) << "keeps its place until it moves on";
  it.memberDel();  // nothing more to take out
  EXPECT_EQ(notified.size(), 1u);
  ++it;
  EXPECT_EQ(it->fwkKey(), 1u);
}

TEST(PlatformHashMap, MemberDelLeavesAReplacementAlone) {
  // The iterator's member left the map and another of the same key took its
  // place: the iterator has nothing of its own to take out.
  UMap map;
  insert(map, {1, 2, 3});
  int notified = 0;
  NotifyingIterator<UMap> it(&map, 2u, [&](Zel::Ptr<UItem> const&) { ++notified; });
  Zel::Ptr<UItem> const old = map.deleteMember(2);
  Zel::Ptr<UItem> const replacement = Zel::newPtr<UItem>(2u);
  map.memberIs(replacement);

  // Key 2 is present again but as another object, so the iterator must compare members and not
  // keys. Going by key would delete `replacement` and notify for it.
  it.memberDel();
  EXPECT_EQ(map.member(2), replacement);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(map.members(), 3u);
}

TEST(PlatformHashMap, DeleteAllNotifiesEachMemberOnceAfterItLeft) {
  LeakCheck leakCheck;
  {
    UMap map;
    insert(map, {1, 2, 3, 4, 5});
    std::vector<unsigned> const order = keysOf(map);
    std::vector<unsigned> notified;
    NotifyingIterator<UMap> it(&map, [&](Zel::Ptr<UItem> const& m) {
      EXPECT_FALSE(map.member(m->fwkKey()));
      EXPECT_FALSE(m->fwkHmNext);
      // Must stand before the `push_back`. The first call sees 4 - 0 = 4 members left of five, and
      // the fifth sees 4 - 4 = 0.
      EXPECT_EQ(map.members(), 4u - notified.size());
      notified.push_back(m->fwkKey());
    });
    it.deleteAll();
    EXPECT_EQ(notified, order);
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(it);
  }
}

TEST(PlatformHashMap, DeleteAllCopesWithANotifyThatChangesTheMap) {
  UMap map;
  insert(map, {1, 2, 3, 4});  // map order 4, 2, 1, 3
  std::vector<unsigned> notified;
  NotifyingIterator<UMap> it(&map, [&](Zel::Ptr<UItem> const& m) {
    notified.push_back(m->fwkKey());
    // The hook edits the map once, on the first member. Reversed, 8 is 0x10000000, behind the
    // iterator's 4, and 100 is 0x26000000, between 4 and 2, so `deleteAll` must reach new members
    // on both sides.
    if (m->fwkKey() == 4) {
      map.deleteMember(1);                   // taken out by someone else: not announced here
      map.memberIs(Zel::newPtr<UItem>(8u));  // joins at the front
      map.memberIs(Zel::newPtr<UItem>(100u));
    }
  });
  it.deleteAll();
  EXPECT_TRUE(map.empty());
  // Sorted because the order of the later notifications is left open; only 4 coming first is
  // fixed. Key 1 is missing as the hook removed it through the map.
  std::vector<unsigned> sorted = notified;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<unsigned>{2, 3, 4, 8, 100}));
  EXPECT_EQ(notified.front(), 4u);
}

TEST(PlatformRbTreeMap, SignedKeysInAscendingOrder) {
  using Map = Zel::RbTreeMap<Item<int>, int>;
  Map map;
  insert(map, {5, -3, 0, 100, -100});
  EXPECT_EQ(keysOf(map), (std::vector<int>{-100, -3, 0, 5, 100}));
  EXPECT_EQ(map.member(-3)->fwkKey(), -3);
  EXPECT_FALSE(map.member(4));
  EXPECT_THROW(map.memberIs(Zel::newPtr<Item<int>>(0)), Zel::NameInUseException);
  EXPECT_EQ(map.members(), 5u);

  struct Case {
    int key;
    int first;
    bool end;
  };
  // An absent key starts at the next larger one: 1 gives 5, -4 gives -3 and -1000 gives the
  // smallest, while 101 is past 100 and gives the end.
  for (Case c :
       {Case{5, 5, false}, Case{1, 5, false}, Case{-1000, -100, false}, Case{-4, -3, false}, Case{101, 0, true}}) {
    SCOPED_TRACE(c.key);
    Map::IteratorConst it(&map, c.key);
    if (c.end)
      EXPECT_FALSE(it);
    else
      EXPECT_EQ(it->fwkKey(), c.first);
  }
  // Unlike the hash map's, this non-const iterator also moves on to the next key when its own is
  // absent.
  EXPECT_EQ(Map::Iterator(&map, 1)->fwkKey(), 5);
  EXPECT_FALSE(Map::Iterator(&map, 101));
}

TEST(PlatformRbTreeMap, DeleteAllGoesUpFromTheSmallestKey) {
  using Map = Zel::RbTreeMap<Item<int>, int>;
  Map map;
  insert(map, {35, 0, -1, 1000, 250});
  std::vector<int> notified;
  NotifyingIterator<Map> it(&map, [&](Zel::Ptr<Item<int>> const& m) {
    EXPECT_FALSE(map.member(m->fwkKey()));
    notified.push_back(m->fwkKey());
  });
  it.deleteAll();
  EXPECT_EQ(notified, (std::vector<int>{-1, 0, 35, 250, 1000}));
  EXPECT_TRUE(map.empty());
}

}  // namespace
