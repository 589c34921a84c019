// The flow-out state as read from the attribute rows: the dirty words a
// start attribute gives each type, the pending test, the dirty-key maps and
// the release of a resume point.
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMaster.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Fixtures.h"
#include "FlowOut.h"

namespace {

using namespace Hardware;
using replication::FlowOutOf;
using Zel::AttributeId;
using Zel::Ptr;
using FrameworkFlowOut = Zel::NboAttrLog::FlowOut;
using MasterState = FlowOutOf<SmbusMaster, FrameworkFlowOut>;

// Makes a flow-out of class F with no output, no adapter and a default connection description.
// That is enough for the tests here, which look at the state derived from the start and never
// flush anything.
template <class F>
Ptr<F> flowOutFrom(AttributeId start) {
  return Zel::newPtr<F>(Ptr<Zel::NboAttrLog::Out>(), Ptr<Zel::Entity::ZelNboAttrLogSa>(), Zel::ConnectDesc(), false,
                        start);
}

// What a flow-out made from a start shows: the master part's word (0 for
// the others), its own word, and whether anything is pending.
struct Words {
  // Stays 0 for a type without a separate master part, SmbusMaster itself included: its single
  // word is reported as its own.
  std::uint32_t master;
  std::uint32_t own;
  bool pending;
  friend bool operator==(Words const&, Words const&) = default;
  // Prints the words in hex so that a failed comparison can be read bit by bit against the table
  // below.
  friend std::ostream& operator<<(std::ostream& os, Words const& w) {
    return os << std::hex << "{master " << w.master << ", own " << w.own << ", pending " << w.pending << "}";
  }
};

// For a flow-out built straight on the framework's class: there is one word, so the master field
// is filled with a plain 0.
template <class S>
Words rootWords(AttributeId start) {
  auto const f = flowOutFrom<FlowOutOf<S, FrameworkFlowOut>>(start);
  return {0, f->word().value(), f->hasDirtyAttributes()};
}
// For a type whose flow-out has MasterState as its base. Both levels have a word(), and the
// derived one hides the other, so the master's is reached by the qualified call.
template <class S>
Words masterSubclassWords(AttributeId start) {
  auto const f = flowOutFrom<FlowOutOf<S, MasterState>>(start);
  return {f->MasterState::word().value(), f->word().value(), f->hasDirtyAttributes()};
}

// Ties the type names of the cases to the instantiation that reads their words. The lookup uses
// at(), so a case with an unlisted name throws instead of passing unnoticed.
std::map<std::string, std::function<Words(AttributeId)>> const wordsOf = {
    {"SmbusMaster", rootWords<SmbusMaster>},
    {"SmbusDevice", rootWords<SmbusDevice>},
    {"SmbusMux", masterSubclassWords<SmbusMux>},
    {"SmbusIsolator", masterSubclassWords<SmbusIsolator>},
    {"Smbus", rootWords<Smbus>},
    {"SmbusTopologyNode", rootWords<SmbusTopologyNode>},
    {"SmbusTopology", rootWords<SmbusTopology>},
    {"SmbusAccel", rootWords<SmbusAccel>},
    {"SmbusEngine", rootWords<SmbusEngine>},
};

// SmbusDevice from 260 expects 0x7c: bits 0 and 1 belong to 6 and 259, below the start, and bits 2
// to 6 to 260 through 264. Smbus from 261 expects 0xc: both dirty bits clear, both has-synced bits
// set, nothing pending. SmbusMux from 258 has two zero words and is still pending, because a
// collection that has not synced is owed too.
struct StartCase {
  char const* type;
  AttributeId start;
  Words expected;
};

// Lies above the attributes of all the rows, so each dirty bit starts clear and each has-synced
// bit set.
constexpr AttributeId nothingOwed = 0x7fffffff;
// A negative start must give the same words as nothingOwed, not those of a start at 0.
constexpr AttributeId negative = -1;

// Dirty bits are set from the start upward, has-synced bits below it.
StartCase const startCases[] = {
    {"SmbusMaster", 0, {0, 0x1, true}},
    {"SmbusMaster", 6, {0, 0x1, true}},
    {"SmbusMaster", 7, {0, 0x0, false}},
    {"SmbusMaster", nothingOwed, {0, 0x0, false}},
    {"SmbusDevice", 0, {0, 0x7f, true}},
    {"SmbusDevice", 7, {0, 0x7e, true}},
    {"SmbusDevice", 258, {0, 0x7e, true}},
    {"SmbusDevice", 260, {0, 0x7c, true}},
    {"SmbusDevice", 264, {0, 0x40, true}},
    {"SmbusDevice", 265, {0, 0x0, false}},
    {"SmbusDevice", negative, {0, 0x0, false}},
    {"SmbusMux", 0, {0x1, 0x0, true}},
    {"SmbusMux", 258, {0x0, 0x0, true}},
    {"SmbusMux", 259, {0x0, 0x1, false}},
    {"SmbusMux", negative, {0x0, 0x1, false}},
    {"SmbusIsolator", 0, {0x1, 0x1, true}},
    {"SmbusIsolator", 258, {0x0, 0x1, true}},
    {"SmbusIsolator", 259, {0x0, 0x0, true}},
    {"SmbusIsolator", 260, {0x0, 0x2, false}},
    {"SmbusIsolator", nothingOwed, {0x0, 0x2, false}},
    {"Smbus", 0, {0, 0x3, true}},
    {"Smbus", 258, {0, 0x2, true}},
    {"Smbus", 259, {0, 0x0, true}},
    {"Smbus", 260, {0, 0x4, true}},
    {"Smbus", 261, {0, 0xc, false}},
    {"Smbus", negative, {0, 0xc, false}},
    {"SmbusTopologyNode", 0, {0, 0x21, true}},
    {"SmbusTopologyNode", 259, {0, 0x20, true}},
    {"SmbusTopologyNode", 261, {0, 0x26, true}},
    {"SmbusTopologyNode", 263, {0, 0x3e, true}},
    {"SmbusTopologyNode", 264, {0, 0x1e, false}},
    {"SmbusTopologyNode", nothingOwed, {0, 0x1e, false}},
    {"SmbusTopology", 0, {0, 0x1, true}},
    {"SmbusTopology", 258, {0, 0x0, true}},
    {"SmbusTopology", 259, {0, 0x2, false}},
    {"SmbusTopology", negative, {0, 0x2, false}},
    {"SmbusAccel", 0, {0, 0xb, true}},
    {"SmbusAccel", 262, {0, 0xa, true}},
    {"SmbusAccel", 263, {0, 0x8, true}},
    {"SmbusAccel", 264, {0, 0xc, true}},
    {"SmbusAccel", 265, {0, 0x4, false}},
    {"SmbusAccel", nothingOwed, {0, 0x4, false}},
    {"SmbusEngine", 0, {0, 0xb, true}},
    {"SmbusEngine", 258, {0, 0xa, true}},
    {"SmbusEngine", 259, {0, 0x8, true}},
    {"SmbusEngine", 260, {0, 0xc, true}},
    {"SmbusEngine", 261, {0, 0x4, false}},
    {"SmbusEngine", std::int32_t(0x80000000u), {0, 0x4, false}},
};

TEST(FlowOutState, StartAttributeGivesTheWordsOfTheTable) {
  for (StartCase const& c : startCases)
    EXPECT_EQ(wordsOf.at(c.type)(c.start), c.expected) << c.type << " from " << c.start;
}

TEST(FlowOutState, PendingAbortCountsAsOwed) {
  // Starts with nothing owed, so that the change of the answer below can come from the abort
  // alone.
  auto const f = flowOutFrom<FlowOutOf<SmbusEngine, FrameworkFlowOut>>(nothingOwed);
  EXPECT_FALSE(f->hasDirtyAttributes());
  f->pendingAbortIs(259);
  EXPECT_TRUE(f->hasDirtyAttributes());
}

// Each flag's setter changes its own bit only.
template <class F, class D>
void expectOwnBitOnly(AttributeId start) {
  // The flag is flipped, not set, so the check works whichever value the start gave it. The XOR
  // leaves just the changed bits, and their count must be one; flipping back must restore the
  // whole word.
  auto const f = flowOutFrom<F>(start);
  std::uint32_t const before = f->word().value();
  f->template flagIs<D>(!f->template flag<D>());
  std::uint32_t const changed = before ^ f->word().value();
  EXPECT_EQ(std::popcount(changed), 1) << D::attributeName;
  f->template flagIs<D>(!f->template flag<D>());
  EXPECT_EQ(f->word().value(), before) << D::attributeName;
}

TEST(FlowOutState, SetterChangesOnlyItsOwnBit) {
  using F = FlowOutOf<SmbusTopologyNode, FrameworkFlowOut>;
  // The three starts give the words 0x21, 0x26 and 0x1e, in which each of the six bits is set at
  // least once and clear at least once, so each flag is flipped in both directions.
  for (AttributeId start : {0, 261, nothingOwed})
    forEachAttribute(typename F::Rows{}, [&]<class D>() { expectOwnBitOnly<F, D>(start); });
}

TEST(FlowOutState, KeyEntryIsReplacedNotDoubled) {
  ferrow_test::LeakCheck leaks;
  using D = Smbus::ZelAttributeDevice;
  // The map's entries are made as a class the caller names, so the test supplies a minimal one
  // that just inherits the constructors.
  struct Entry : replication::DirtyKey<D> {
    using DirtyKey::DirtyKey;
  };
  auto const f = flowOutFrom<FlowOutOf<Smbus, FrameworkFlowOut>>(nothingOwed);
  Zel::Name const name("disk");
  // The same key is set twice with different flags: one member with the flag true shows that the
  // second call replaced the first entry instead of adding to it or being ignored.
  f->dirtyKeyIs<Entry>(name, false);
  f->dirtyKeyIs<Entry>(name, true);
  // Asserted, because the next line dereferences the entry found under the name.
  ASSERT_EQ(f->dirtyKeys<D>().members(), 1u);
  EXPECT_TRUE(f->dirtyKeys<D>().memberRaw(name)->flag());
  EXPECT_TRUE(f->hasDirtyAttributes());
  // The deletion tells whether there was an entry to remove, so the second one answers false. With
  // the entry gone nothing is owed again.
  EXPECT_TRUE(f->dirtyKeyDel<D>(name));
  EXPECT_FALSE(f->dirtyKeyDel<D>(name));
  EXPECT_FALSE(f->hasDirtyAttributes());
}

TEST(FlowOutState, OrderedKeysWalkInSignedOrderAndHoldTheFlowOut) {
  ferrow_test::LeakCheck leaks;
  using D = SmbusAccel::ZelAttributeBusTimeoutToBits;
  struct Entry : replication::DirtyKey<D> {
    using DirtyKey::DirtyKey;
  };
  struct Iterator : replication::DirtyKeyIterator<D> {
    using DirtyKeyIterator::DirtyKeyIterator;
  };
  // Not const, since the test gives up its own reference further down.
  auto f = flowOutFrom<FlowOutOf<SmbusAccel, FrameworkFlowOut>>(nothingOwed);
  // Inserted out of order and on both sides of zero. Compared as unsigned 32-bit numbers, -3 would
  // come last, after 0x40000000; the walk must put it before 1.
  for (int key : {5, -3, 1, 0x40000000, -0x40000000}) f->dirtyKeyIs<Entry>(SmbusTimeout(key), true);
  Iterator it = f->dirtyKeyIterator<Iterator>();
  f = nullptr;  // the iterator keeps it
  std::vector<int> walked;
  for (; it; ++it) walked.push_back(it.key());
  EXPECT_EQ(walked, (std::vector<int>{-0x40000000, -3, 1, 5, 0x40000000}));
  // The loop has left the iterator at its end, where key() must still be callable.
  EXPECT_EQ(int(it.key()), 0) << "no entry: the key type's default";
}

// A bookmark is released only for a keyed collection of the class that the
// flow-out names, and only when it is that collection's.
TEST(FlowOutState, ResumePointIsReleasedForTheNamedCollectionOnly) {
  using F = FlowOutOf<Smbus, FrameworkFlowOut>;
  // The two numbers vary apart from each other. With 259 named and a bookmark of 260 it stays; 6
  // is no keyed collection; 261 matches its bookmark but is no attribute of Smbus, so that
  // bookmark stays as well.
  struct Case {
    AttributeId attrId;
    AttributeId bookmarkOf;
    bool released;
  } const cases[] = {
      {260, 260, true}, {259, 259, true},  {258, 258, true},  {6, 260, false},
      {0, 260, false},  {259, 260, false}, {261, 261, false},
  };
  for (Case const& c : cases) {
    // Inside the loop and ahead of the flow-out, so each case is checked for leaks separately and
    // after its objects are gone.
    ferrow_test::LeakCheck leaks;
    auto const f = flowOutFrom<F>(0);
    Ptr<SmbusMaster> const master = SmbusMaster::SmbusMasterIs(Zel::Name("m"));
    // The bookmark holds a key of its collection's own type: a master for 258, a number for 259, a
    // name for the others.
    if (c.bookmarkOf == 258)
      Zel::NboAttrLog::zelFlowOutBookmarkEnq(f.ptr(), 258, master);
    else if (c.bookmarkOf == 259)
      Zel::NboAttrLog::zelFlowOutBookmarkEnq(f.ptr(), 259, 7u);
    else
      Zel::NboAttrLog::zelFlowOutBookmarkEnq(f.ptr(), c.bookmarkOf, Zel::Name("disk"));
    f->attrIdIs(c.attrId);
    replication::freeResyncState<F::Rows>(f.ptr());
    EXPECT_EQ(f->hasBookmark(), !c.released) << "attrId " << c.attrId << ", bookmark of " << c.bookmarkOf;
  }
  // A null flow-out has to be accepted; returning without a crash is the whole check.
  replication::freeResyncState<F::Rows>(nullptr);
}

}  // namespace
