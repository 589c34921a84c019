// The generic iterators of the entity interfaces: every collection walked
// through them in its typed iterator's order, iterators positioned at keys,
// the constant flags of members and keys, copies, deletion and the handles'
// lifetime, and the numbers and handles an interface does not serve.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Ferrow/Introspection.h"
#include "Fixtures.h"
#include "GenericEntities.h"
#include "GenericOutcome.h"
#include "GenericValues.h"
#include "Partix/Partix.h"
#include "Zel/Builtin.h"
#include "Zel/GenericIfValue.h"
#include "Zel/U2.h"

namespace {

using namespace Hardware;
using ferrow_test::LeakCheck;
using ferrow_test::outcomeOf;
using Zel::AttributeId;
using Zel::GenericIf;
using Zel::Ptr;
using Handle = Zel::GenericIf::AttributeIteratorConst;

// ---------------------------------------------------------------------------
// What a walk reads, as text: each entry as "key member". A key by its text
// form; an entity member by its full name, a value by its text form.

template <class T>
std::string textOf(T const& value) {
  // A null pointer has to be caught before fullName() is called on it. The compile-time branch
  // keeps fullName() out of the code made for value types, which go through zelValueStrep()
  // instead.
  if constexpr (IsPtr<T>::value)
    return value ? std::string(value->fullName()) : "<null>";
  else
    return std::string(Zel::zelValueStrep(value));
}

// This overload serves the generic side of a comparison and must give the same text as the
// template above gives for the typed side; otherwise the two walks differ even when they visit the
// same members.
std::string textOf(GenericIf const& g) {
  if (auto const* entity = dynamic_cast<Zel::GenericIfEntity const*>(&g))
    return entity->zelNotifierEntity() ? std::string(entity->zelNotifierEntity()->fullName()) : "<none>";
  return std::string(g.strRep());
}

// An entity key reads as its type and full name (the entity interface's
// text form); a value key as its text form.
template <class T>
std::string keyTextOf(T const& key) {
  // An empty key goes in as a null pointer with a null type, because fwkType() cannot be called
  // through it. Only keys that are pointers, such as the masters of a bus's smbusId collection,
  // take this branch.
  if constexpr (IsPtr<T>::value)
    return std::string(Zel::valueToStrepOfRawPtr(key.ptr(), key ? key->fwkType() : nullptr));
  else
    return textOf(key);
}

// Reads a whole collection through its typed iterator and gives the reference that the generic
// walk is compared with. The iterator is taken by value, so the caller's own does not move; the
// walk ends when ptr() becomes null.
template <class Iterator>
std::vector<std::string> typedWalk(Iterator it) {
  std::vector<std::string> entries;
  for (; it.ptr(); ++it) {
    auto const& member = *it.ptr();
    std::string text;
    // decltype(member) is a reference to const, and is_base_of_v is false for a reference type, so
    // without remove_cvref_t no member would count as an entity. Entity members are read by their
    // full name, the others through fwkValue().
    if constexpr (std::is_base_of_v<Zel::Entity, std::remove_cvref_t<decltype(member)>>)
      text = member.fullName();
    else
      text = textOf(member.fwkValue());
    // Key, one space, member: entryOf() joins its two parts in the same way, and both must stay
    // alike.
    entries.push_back(keyTextOf(it.key()) + " " + text);
  }
  return entries;
}

// Reads the entry where the handle stands without moving it, so a test can call it several times
// and compare the results.
std::string entryOf(GenericIf& g, Handle const& h) {
  Ptr<GenericIf const> const key = g.attributeIterator_iterKey(h);
  Ptr<GenericIf> const member = g.attributeIterator_iterObj(h);
  // A null key does not prove that the handle is at its end: an smbusId entry stored for no master
  // also has one. Model stores no such entry, so "<no key>" does not turn up in the walks compared
  // with the typed ones.
  return (key ? std::string(key->strRep()) : "<no key>") + " " + (member ? textOf(*member) : "<no member>");
}

// The rest of a walk from where the handle stands.
std::vector<std::string> walkFrom(GenericIf& g, Handle const& h) {
  std::vector<std::string> entries;
  // The handle is const, but attributeIterator_iterInc moves the iterator object behind it. After
  // the loop the caller's handle is at its end, so a second walkFrom() on the same handle gives an
  // empty list; read anything needed from it beforehand.
  for (; g.attributeIterator_nonNull(h); g.attributeIterator_iterInc(h)) entries.push_back(entryOf(g, h));
  return entries;
}

// Makes a handle of its own and drops it on return, so the call can be repeated and leaves other
// handles on the same interface where they are.
std::vector<std::string> genericWalk(GenericIf& g, AttributeId n) {
  Handle const h = g.attributeIteratorConst(n);
  return walkFrom(g, h);
}

// The descriptors are made on their first use, and live on: make them before
// a leak check starts counting.
struct DescriptorsMade {
  // Calling _fwkType() is what makes each descriptor; the expectation only puts the result to use.
  // A type whose descriptor is first made inside a test would be counted there as a leak, so a new
  // key or value type in Model may have to be added to this list.
  DescriptorsMade() {
    for (Zel::ZelType* type : {Zel::Name::_fwkType(), Zel::Builtin<unsigned>::_fwkType(),
                               Zel::Builtin<unsigned char>::_fwkType(), Zel::U2::_fwkType(), OlvaneAccelId::_fwkType(),
                               OlvaneGlobalAccelId::_fwkType(), Partix::ConnectionEndpoint::_fwkType()})
      EXPECT_NE(type, nullptr);
  }
};

// ---------------------------------------------------------------------------
// A topology and an engine with a few members in every collection.

struct Model {
  // The initializers run in the order of declaration, and later ones use earlier ones: node needs
  // topology, while bus, mux and isolator need node. Keep that order when adding members.
  Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("t");
  Ptr<SmbusTopologyNode> node = topology->nodeIs("n1", 1);
  Ptr<Smbus> bus = node->smbusIs("b1");
  Ptr<SmbusMux> mux = node->muxIs("m1");
  Ptr<SmbusIsolator> isolator = node->isolatorIs("i1");
  Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("e");
  Ptr<Partix::IntCtrl> ctrl = Partix::IntCtrl::IntCtrlIs("ctrl");
  // Stays empty until the loop in the constructor sets it; the accel needs both engine and ctrl.
  Ptr<SmbusAccel> accel;

  // Gives every collection listed in collections() at least three members, counting those made by
  // the initializers: n1 and three more make four nodes, m1 and two more make three multiplexers.
  // The walk tests rely on that minimum.
  Model() {
    for (char const* name : {"n2", "n3", "n4"}) topology->nodeIs(Zel::Name(name), 2);
    for (char const* name : {"b2", "b3", "b4"}) node->smbusIs(Zel::Name(name));
    for (char const* name : {"m2", "m3"}) node->muxIs(Zel::Name(name));
    for (char const* name : {"i2", "i3"}) node->isolatorIs(Zel::Name(name));
    // The three ids share the second part, 3. The present key (2, 3) and the absent key (2, 4)
    // differ only in that part, so a lookup that compared the first part alone would find a block
    // for both.
    for (unsigned char id : {1, 2, 9}) node->accelBlockIs(OlvaneGlobalAccelId(id, 3), 16);
    for (char const* name : {"d1", "d2", "d3"}) bus->deviceIs(Zel::Name(name), 1);
    // 300 does not fit in eight bits: a key cut to one byte would read 44, and the typed and
    // generic texts would no longer agree.
    for (unsigned id : {1u, 5u, 9u, 300u}) bus->connectionEndpointIs(id);
    bus->smbusIdIs(mux, SmbusId(3));
    // Masters m1, m2 and i1 get the ids 3, 4 and 5. The multiplexer m3 is left out on purpose of
    // the lookup tests, which use it as the key that no entry has.
    bus->smbusIdIs(node->mux("m2"), SmbusId(4));
    bus->smbusIdIs(isolator, SmbusId(5));
    mux->upstreamBusIs(MuxBusId(1), bus);
    // The indexes go in as 1, 7, 2, so a walk in the order of insertion can be told from one in
    // the order of the keys. The isolator's buses below go in as 2, 1, 4 for the same effect.
    mux->upstreamBusIs(MuxBusId(7), node->smbus("b2"));
    mux->upstreamBusIs(MuxBusId(2), node->smbus("b3"));
    isolator->smbusIs(SmbusId(2), node->smbus("b2"));
    isolator->smbusIs(SmbusId(1), bus);
    isolator->smbusIs(SmbusId(4), node->smbus("b3"));
    // accel is assigned on each pass and ends up as the one with id 2, the last made. The timeouts
    // below go to that accel alone; those with ids 3 and 1 have none.
    for (unsigned char id : {3, 1, 2}) accel = engine->accelIs(id, SmbusAccel::version1, 0x100, ctrl);
    // The entry for 500ms goes in first, yet MembersOfValueCollectionsAreCopies expects the walk
    // to begin with the value 1, which belongs to 100us. Changing these values or keys changes
    // what that test must expect.
    accel->busTimeoutToBitsIs(busTimeout500ms, Zel::U2(3));
    accel->busTimeoutToBitsIs(busTimeout100us, Zel::U2(1));
    accel->busTimeoutToBitsIs(busTimeout35ms, Zel::U2(2));
  }
  // The body runs before any member is released, while all the pointers are still set. In the
  // fixtures the leak check is declared ahead of the model, so it ends only after the model is
  // gone and would count whatever these references kept alive.
  ~Model() {
    // The isolator and the multiplexer hold buses of their node.
    isolator->smbusDelAll();
    mux->upstreamBusDelAll();
  }
};

// The interface class comes from the static type X, not from the entity's own class.
// genericOf(m.mux) gives the multiplexer's interface, while genericOf(Ptr<SmbusMaster>(m.mux))
// gives the master's over the same entity, which serves no collection at 258.
template <class X>
Ptr<GenericIf> genericOf(Ptr<X> const& entity, bool isConst = false) {
  return Ptr<GenericIf>(X::GenericIf_::GenericIf_Is(entity, isConst));
}

// One row for each collection under test. The functions take the model as an argument because the
// rows are built before any fixture exists; nothing in a row may hold on to an entity.
struct Collection {
  char const* label;
  // The number has a meaning only together with the interface: 258 is node on a topology, smbusId
  // on a bus and upstreamBus on a multiplexer.
  AttributeId number;
  std::function<Ptr<GenericIf>(Model const&, bool)> genericIf;
  std::function<std::vector<std::string>(Model const&)> typed;
  std::function<Ptr<GenericIf>(Model const&)> presentKey;  // the key of a member, generic
  std::function<Ptr<GenericIf>(Model const&)> absentKey;   // a key no member has
};

// Wraps a plain value as a key function. The value is captured by copy and the model is ignored,
// so this suits value keys only; the master keys of Smbus_smbusId need lambdas that look the
// entity up in the model.
template <class T>
std::function<Ptr<GenericIf>(Model const&)> key(T value) {
  return [value](Model const&) { return Hardware::generic::genericValue(value, false); };
}

std::vector<Collection> const& collections() {
  // Built once, on the first call, when the parameterized tests are registered. The keys captured
  // here therefore exist before any leak check starts and do not disturb its count.
  static std::vector<Collection> const all{
      {"SmbusTopology_node", 258, [](Model const& m, bool c) { return genericOf(m.topology, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.topology).nodeIteratorConst()); }, key(Zel::Name("n3")),
       key(Zel::Name("n9"))},
      {"SmbusTopologyNode_smbus", 259, [](Model const& m, bool c) { return genericOf(m.node, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.node).smbusIteratorConst()); }, key(Zel::Name("b2")),
       key(Zel::Name("b9"))},
      {"SmbusTopologyNode_mux", 260, [](Model const& m, bool c) { return genericOf(m.node, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.node).muxIteratorConst()); }, key(Zel::Name("m1")),
       key(Zel::Name("m9"))},
      {"SmbusTopologyNode_isolator", 261, [](Model const& m, bool c) { return genericOf(m.node, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.node).isolatorIteratorConst()); }, key(Zel::Name("i2")),
       key(Zel::Name("i9"))},
      {"SmbusTopologyNode_accelBlock", 262, [](Model const& m, bool c) { return genericOf(m.node, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.node).accelBlockIteratorConst()); },
       key(OlvaneGlobalAccelId(2, 3)), key(OlvaneGlobalAccelId(2, 4))},
      {"Smbus_smbusId", 258, [](Model const& m, bool c) { return genericOf(m.bus, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.bus).smbusIdIteratorConst()); },
       [](Model const& m) { return genericOf(m.mux); }, [](Model const& m) { return genericOf(m.node->mux("m3")); }},
      {"Smbus_connectionEndpoint", 259, [](Model const& m, bool c) { return genericOf(m.bus, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.bus).connectionEndpointIteratorConst()); }, key(5u),
       key(6u)},
      {"Smbus_device", 260, [](Model const& m, bool c) { return genericOf(m.bus, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.bus).deviceIteratorConst()); }, key(Zel::Name("d1")),
       key(Zel::Name("d0"))},
      {"SmbusMux_upstreamBus", 258, [](Model const& m, bool c) { return genericOf(m.mux, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.mux).upstreamBusIteratorConst()); }, key(MuxBusId(7)),
       key(MuxBusId(8))},
      {"SmbusIsolator_smbus", 259, [](Model const& m, bool c) { return genericOf(m.isolator, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.isolator).smbusIteratorConst()); }, key(SmbusId(2)),
       key(SmbusId(3))},
      {"SmbusAccel_busTimeoutToBits", 263, [](Model const& m, bool c) { return genericOf(m.accel, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.accel).busTimeoutToBitsIteratorConst()); },
       key(busTimeout35ms), key(busTimeout100ms)},
      {"SmbusEngine_accel", 259, [](Model const& m, bool c) { return genericOf(m.engine, c); },
       [](Model const& m) { return typedWalk(std::as_const(*m.engine).accelIteratorConst()); }, key(OlvaneAccelId(2)),
       key(OlvaneAccelId(7))},
  };
  return all;
}

class GenericWalk : public ::testing::TestWithParam<Collection> {
 protected:
  // The order of these three matters. Descriptors come first, so that they are not counted; the
  // leak check starts next; the model is made last and so destroyed first, before the leak check
  // ends.
  DescriptorsMade descriptors;
  LeakCheck leaks;
  Model model;
};

TEST_P(GenericWalk, VisitsEveryMemberOnceInTheTypedIteratorsOrder) {
  Collection const& c = GetParam();
  Ptr<GenericIf> const g = c.genericIf(model, false);
  std::vector<std::string> const typed = c.typed(model);
  // Two empty walks would also be equal, so the size is checked as well. Three is also what the
  // copy test needs: after two steps the copy must still stand on an entry.
  EXPECT_GE(typed.size(), 3u);
  EXPECT_EQ(genericWalk(*g, c.number), typed);
}

TEST_P(GenericWalk, KeysAreConstantAndMembersCarryTheInterfacesFlag) {
  Collection const& c = GetParam();
  // Both flags are tried because the key must be constant under either one, while the member has
  // to follow the flag that the interface was made with.
  for (bool isConst : {false, true}) {
    Ptr<GenericIf> const g = c.genericIf(model, isConst);
    Handle const h = g->attributeIteratorConst(c.number);
    ASSERT_TRUE(g->attributeIterator_nonNull(h));
    EXPECT_TRUE(g->attributeIterator_iterKey(h)->isConst());
    EXPECT_EQ(g->attributeIterator_iterObj(h)->isConst(), isConst);
    // Asking through a const reference to the interface must not make the member constant: for a
    // modifiable interface the flag is still false here.
    EXPECT_EQ(std::as_const(*g).attributeIterator_iterObj(h)->isConst(), isConst);
  }
}

TEST_P(GenericWalk, StartsAtAPresentKeyAndGoesOnInTheCollectionsOrder) {
  Collection const& c = GetParam();
  Ptr<GenericIf> const g = c.genericIf(model, false);
  Ptr<GenericIf> const wanted = c.presentKey(model);
  // The full walk uses its own handle and serves as the reference for the order; it cannot disturb
  // the keyed handle made next.
  std::vector<std::string> const all = genericWalk(*g, c.number);
  Handle const h = g->attributeIteratorKeyConst(c.number, wanted);
  ASSERT_TRUE(g->attributeIterator_nonNull(h));
  // Checked before walkFrom() below, which leaves the handle at its end, where there is no key to
  // read.
  EXPECT_EQ(g->attributeIterator_iterKey(h)->strRep(), wanted->strRep());
  std::vector<std::string> const rest = walkFrom(*g, h);
  // rest.front() is undefined for an empty list, so the test has to stop here in that case.
  ASSERT_FALSE(rest.empty());
  auto const at = std::find(all.begin(), all.end(), rest.front());
  // The keyed walk must be exactly the tail of the full one, from the found entry to the end. If
  // the first entry were missing from the full walk, the left side would be empty and differ from
  // rest, which is not.
  EXPECT_EQ(std::vector<std::string>(at, all.end()), rest);
}

TEST_P(GenericWalk, AnAbsentKeyGivesAHandleAtItsEnd) {
  Collection const& c = GetParam();
  Ptr<GenericIf> const g = c.genericIf(model, false);
  Handle const h = g->attributeIteratorKeyConst(c.number, c.absentKey(model));
  EXPECT_FALSE(g->attributeIterator_nonNull(h));
  EXPECT_EQ(g->attributeIterator_iterObj(h), nullptr);
  EXPECT_EQ(g->attributeIterator_iterKey(h), nullptr);
  // A handle at its end still owns an iterator object. That sets it apart from a handle that was
  // deleted or moved from, whose iterObj() is null.
  EXPECT_NE(h.iterObj(), nullptr);
}

TEST_P(GenericWalk, ACopyMovesOnAloneAndEveryIteratorObjectIsFreed) {
  Collection const& c = GetParam();
  Ptr<GenericIf> const g = c.genericIf(model, false);
  // Made after the interface, so that the counts below cover the iterator objects and not the
  // interface.
  ferrow_test::Allocations pool;
  {
    Handle const h = g->attributeIteratorConst(c.number);
    // The clone is a bare iterator object; this handle takes it over and frees it when the block
    // ends. Without the handle nothing would, and the count after the block would not return to
    // zero.
    Handle const copy(g, c.number, g->attributeIterator_iterClone(h));
    EXPECT_EQ(pool.pooled(), 2);
    // Kept before the copy moves, as the reference that shows h did not move with it.
    std::string const first = entryOf(*g, h);
    g->attributeIterator_iterInc(copy);
    g->attributeIterator_iterInc(copy);
    EXPECT_EQ(entryOf(*g, h), first);
    EXPECT_NE(entryOf(*g, copy), first);
    // Each call uses up its own handle, so the order in which the two sides are evaluated does not
    // matter. With four nodes, h still has 4 entries to go and the copy 2, and 4 equals 2 + 2.
    EXPECT_EQ(walkFrom(*g, h).size(), walkFrom(*g, copy).size() + 2);
  }
  EXPECT_EQ(pool.pooled(), 0);
}

// The label becomes part of the test's name, so labels must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(GenericIter, GenericWalk, ::testing::ValuesIn(collections()),
                         [](auto const& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------

class GenericIter : public ::testing::Test {
 protected:
  DescriptorsMade descriptors;
  LeakCheck leaks;
  Model model;
};

TEST_F(GenericIter, AnEmptyCollectionGivesAHandleAtItsEndAtOnce) {
  // Model gives b2 no devices, endpoints or ids; it is only referred to by the multiplexer and the
  // isolator. All three collections of the bus are thus empty.
  Ptr<GenericIf> const g = genericOf(model.node->smbus("b2"));
  for (AttributeId n : {258, 259, 260}) {
    Handle const h = g->attributeIteratorConst(n);
    EXPECT_FALSE(g->attributeIterator_nonNull(h)) << n;
    EXPECT_EQ(g->attributeIterator_iterObj(h), nullptr) << n;
    EXPECT_EQ(g->attributeIterator_iterKey(h), nullptr) << n;
  }
}

TEST_F(GenericIter, SmbusIdKeysAreMastersAndAnEmptyKeyStandsForNoMaster) {
  Ptr<GenericIf> const g = genericOf(model.bus);
  // A multiplexer's interface serves as a master key.
  Handle const at = g->attributeIteratorKeyConst(258, genericOf(model.mux));
  ASSERT_TRUE(g->attributeIterator_nonNull(at));
  EXPECT_EQ(g->attributeIterator_iterKey(at)->strRep(),
            Zel::valueToStrepOfRawPtr(model.mux.ptr(), SmbusMux::_fwkType()));
  // 3 is the id that Model stores for mux. The entry's value is read here, not the master's.
  EXPECT_EQ(g->attributeIterator_iterObj(at)->strRep(), "3");

  // Without an entry for no master, an empty key is merely absent: the handle is at its end and
  // nothing is thrown. For the other collections an empty key is a type error, as the next test
  // shows.
  Handle const none = g->attributeIteratorKeyConst(258, nullptr);
  EXPECT_FALSE(g->attributeIterator_nonNull(none));

  model.bus->smbusIdIs(nullptr, SmbusId(9));
  Handle const empty = g->attributeIteratorKeyConst(258, nullptr);
  ASSERT_TRUE(g->attributeIterator_nonNull(empty));
  // The key is null although the handle stands on an entry, so callers have to ask
  // attributeIterator_nonNull, and not the key, whether a walk is over.
  EXPECT_EQ(g->attributeIterator_iterKey(empty), nullptr);
  EXPECT_EQ(g->attributeIterator_iterObj(empty)->strRep(), "9");
  model.bus->smbusIdDel(nullptr);
}

TEST_F(GenericIter, BadKeysRaiseTheTypeErrorBeforeAnyIteratorObjectIsMade) {
  // After "type: " the outcome names the missing argument when the key is empty (id, name or
  // zel_index), and the type that was given when the key has the wrong one.
  struct Case {
    char const* label;
    std::function<Ptr<GenericIf>(Model const&)> genericIf;
    AttributeId number;
    std::function<Ptr<GenericIf>(Model const&)> key;
    std::string outcome;
  };
  auto const empty = [](Model const&) { return Ptr<GenericIf>(); };
  // The last rows show that a master key is checked by class: a name is refused for being a value,
  // and a device is refused although it is an entity, because it is not a master.
  std::vector<Case> const cases{
      {"empty accel id", [](Model const& m) { return genericOf(m.engine); }, 259, empty, "type: id"},
      {"empty block id", [](Model const& m) { return genericOf(m.node); }, 262, empty, "type: id"},
      {"empty endpoint id", [](Model const& m) { return genericOf(m.bus); }, 259, empty, "type: id"},
      {"empty node name", [](Model const& m) { return genericOf(m.topology); }, 258, empty, "type: name"},
      {"empty device name", [](Model const& m) { return genericOf(m.bus); }, 260, empty, "type: name"},
      {"empty mux index", [](Model const& m) { return genericOf(m.mux); }, 258, empty, "type: zel_index"},
      {"empty isolator index", [](Model const& m) { return genericOf(m.isolator); }, 259, empty, "type: zel_index"},
      {"empty timeout index", [](Model const& m) { return genericOf(m.accel); }, 263, empty, "type: zel_index"},
      {"SmbusId for a MuxBusId", [](Model const& m) { return genericOf(m.mux); }, 258,
       [](Model const&) { return Hardware::generic::genericValue(SmbusId(1), false); }, "type: SmbusId"},
      {"name for a master", [](Model const& m) { return genericOf(m.bus); }, 258,
       [](Model const&) { return Hardware::generic::genericValue(Zel::Name("m1"), false); }, "type: Zel::Name"},
      {"device for a master", [](Model const& m) { return genericOf(m.bus); }, 258,
       [](Model const& m) { return genericOf(m.bus->device("d1")); }, "type: SmbusDevice"},
  };
  for (Case const& c : cases) {
    Ptr<GenericIf> const g = c.genericIf(model);
    Ptr<GenericIf> const key = c.key(model);
    // Interface and key exist already, so the count covers only what the failed call itself leaves
    // behind.
    ferrow_test::Allocations pool;
    // The empty pointer is returned only because outcomeOf expects a result. If the call did not
    // throw, the outcome would be that of an empty result and would not match the row.
    EXPECT_EQ(outcomeOf([&] {
                Handle const h = g->attributeIteratorKeyConst(c.number, key);
                return Ptr<GenericIf>();
              }),
              c.outcome)
        << c.label;
    EXPECT_EQ(pool.pooled(), 0) << c.label;
  }
}

TEST_F(GenericIter, MembersOfValueCollectionsAreCopies) {
  Ptr<GenericIf> const g = genericOf(model.accel);
  Handle const h = g->attributeIteratorConst(263);
  Ptr<GenericIf> const member = g->attributeIterator_iterObj(h);
  // The wrapper's value can be read only through its concrete type; a null result means the member
  // was wrapped as something else, so the test stops before using it.
  auto* const wrapper = dynamic_cast<Zel::ValueGenericIf<Zel::U2>*>(member.ptr());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->value(), Zel::U2(1));
  // The first member is still held, so its address cannot have been used again: two different
  // pointers mean that each call made a new wrapper.
  EXPECT_NE(member.ptr(), g->attributeIterator_iterObj(h).ptr());

  Ptr<GenericIf> const bus = genericOf(model.bus);
  Handle const ids = bus->attributeIteratorConst(258);
  Ptr<GenericIf> const id = bus->attributeIterator_iterObj(ids);
  auto* const smbusId = dynamic_cast<SmbusId::GenericIf_*>(id.ptr());
  ASSERT_NE(smbusId, nullptr);
  // Changes the wrapper only. The stored ids are 3, 4 and 5, so 0x11 (17) can appear in the bus
  // only if the wrapper wrote through to the collection.
  smbusId->valueIs(0x11);
  for (auto it = std::as_const(*model.bus).smbusIdIteratorConst(); it.ptr(); ++it)
    EXPECT_NE(it->fwkValue(), SmbusId(0x11));
}

TEST_F(GenericIter, AMemberRemovedUnderTheIteratorIsStillHandedOutAndTheWalkGoesOn) {
  Ptr<GenericIf> const g = genericOf(model.topology);
  // Taken before the removal, because afterwards the removed node could no longer appear in the
  // reference.
  std::vector<std::string> const all = genericWalk(*g, 258);
  Handle const h = g->attributeIteratorConst(258);
  Ptr<GenericIf> const first = g->attributeIterator_iterObj(h);
  // The static cast relies on the members of this collection being entities. The raw pointer is
  // kept for comparing identity later.
  auto* const node = dynamic_cast<SmbusTopologyNode*>(static_cast<Zel::GenericIfEntity&>(*first).zelNotifierEntity());
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(model.topology->nodeDel(node->name()), node);
  Ptr<GenericIf> const again = g->attributeIterator_iterObj(h);
  EXPECT_EQ(static_cast<Zel::GenericIfEntity&>(*again).zelNotifierEntity(), node);
  // The step starts from an entry that is no longer in the collection and must still reach its
  // successor.
  g->attributeIterator_iterInc(h);
  // The handle stood on the first entry, so exactly that one is missing: three of the four nodes
  // remain, in the old order.
  EXPECT_EQ(walkFrom(*g, h), std::vector<std::string>(all.begin() + 1, all.end()));
}

TEST_F(GenericIter, DeletingFreesTheIteratorObjectOnceAndClearsTheHandle) {
  Ptr<GenericIf> const g = genericOf(model.topology);
  ferrow_test::Allocations pool;
  Handle const h = g->attributeIteratorConst(258);
  EXPECT_EQ(pool.pooled(), 1);
  EXPECT_EQ(g->attributeIterator_iterDel(h), nullptr);
  EXPECT_EQ(pool.pooled(), 0);
  // Clearing the handle is what makes a second deletion harmless; with the old pointer left in
  // place, the handle's destructor would free the iterator object again.
  EXPECT_EQ(h.iterObj(), nullptr);
  // A second deletion, and the handle's own end, do nothing.
  EXPECT_EQ(g->attributeIterator_iterDel(h), nullptr);
  // A cleared handle can still be asked: it answers as one at its end instead of raising an error.
  EXPECT_FALSE(g->attributeIterator_nonNull(h));
  EXPECT_EQ(pool.pooled(), 0);
}

TEST_F(GenericIter, ADroppedHandleFreesItsIteratorObjectAndHoldsItsInterfaceUntilThen) {
  ferrow_test::Allocations pool;
  // Declared outside the block, so it outlives both g and h, and after the counter, so it is
  // destroyed before it.
  Handle moved;
  {
    Ptr<GenericIf> g = genericOf(model.topology);
    Handle h = g->attributeIteratorConst(258);
    GenericIf* const raw = g.ptr();
    g = nullptr;
    // g has been cleared, so the handle is the only owner of the interface left; raw may be used
    // only as long as a handle holds it.
    EXPECT_TRUE(raw->attributeIterator_nonNull(h));
    moved = std::move(h);
    // The moved-from handle must give up the iterator object; otherwise its end at the close of
    // the block would free what moved now owns.
    EXPECT_EQ(h.iterObj(), nullptr);
    EXPECT_EQ(pool.pooled(), 1);
  }
  EXPECT_EQ(pool.pooled(), 1);
  // Assigning an empty handle drops the last owner. Both counts must then be zero: the iterator
  // object goes, and with it the interface that was made inside the counted span.
  moved = Handle();
  EXPECT_EQ(pool.pooled(), 0);
  EXPECT_EQ(pool.objects(), 0);
}

TEST_F(GenericIter, AHandleIsServedOnlyByAnInterfaceOfTheClassThatMadeIt) {
  Ptr<GenericIf> const topology = genericOf(model.topology);
  Handle const h = topology->attributeIteratorConst(258);
  // The engine and the device interfaces take it for a handle of the
  // framework's; another topology interface serves it.
  for (Ptr<GenericIf> const& other : {genericOf(model.engine), genericOf(model.bus->device("d1"))}) {
    EXPECT_EQ(outcomeOf([&] { return Ptr<GenericIf const>(other->attributeIterator_iterKey(h)); }),
              "notSupported: Zel::GenericIf 0 false");
    // The refused deletion must leave the iterator object alone; the check of h.iterObj() further
    // down depends on it.
    EXPECT_EQ(outcomeOf([&] { return Ptr<GenericIf const>(other->attributeIterator_iterDel(h)); }),
              "notSupported: Zel::GenericIf 0 false");
  }
  // Another class with a collection of the same number does not take the
  // handle's iterator object for one of its own.
  Handle const endpoints = genericOf(model.bus)->attributeIteratorConst(259);
  // 259 is connectionEndpoint on the bus but smbus on the isolator and on the node. An interface
  // that went by the number alone would treat the object as an iterator of another type.
  for (Ptr<GenericIf> const& other : {genericOf(model.isolator), genericOf(model.node)})
    EXPECT_EQ(outcomeOf([&] { return Ptr<GenericIf const>(other->attributeIterator_iterObj(endpoints)); }),
              "notSupported: Zel::GenericIf 0 false");
  EXPECT_NE(h.iterObj(), nullptr);
  // A second interface object over the same topology: what counts is the class of the interface,
  // not the object that made the handle.
  Ptr<GenericIf> const again = genericOf(model.topology);
  EXPECT_TRUE(again->attributeIterator_nonNull(h));
}

TEST_F(GenericIter, NumbersThatAreNoCollectionGoToTheFramework) {
  struct Case {
    char const* label;
    std::function<Ptr<GenericIf>(Model const&)> genericIf;
    AttributeId number;
  };
  // These are plain attributes or classes without collections. The last row looks at a multiplexer
  // through the master's interface, where 258 is refused although the multiplexer's own interface
  // serves it as upstreamBus.
  std::vector<Case> const cases{
      {"SmbusEngine agentId", [](Model const& m) { return genericOf(m.engine); }, 258},
      {"SmbusIsolator device", [](Model const& m) { return genericOf(m.isolator); }, 258},
      {"SmbusAccel ham", [](Model const& m) { return genericOf(m.accel); }, 262},
      {"SmbusTopologyNode cellId", [](Model const& m) { return genericOf(m.node); }, 258},
      {"SmbusDevice", [](Model const& m) { return genericOf(m.bus->device("d1")); }, 258},
      {"SmbusAccelBlock", [](Model const& m) { return genericOf(m.node->accelBlock(OlvaneGlobalAccelId(1, 3))); }, 258},
      {"SmbusMaster", [](Model const& m) { return genericOf(Ptr<SmbusMaster>(m.mux)); }, 258},
  };
  for (Case const& c : cases) {
    Ptr<GenericIf> const g = c.genericIf(model);
    EXPECT_EQ(outcomeOf([&] {
                Handle const h = g->attributeIteratorConst(c.number);
                return Ptr<GenericIf>();
              }),
              "notSupported: Zel::GenericIf 0 false")
        << c.label;
    // The number is checked before the key. An empty key would raise a type error in most
    // collections, but here the unsupported number is reported.
    EXPECT_EQ(outcomeOf([&] {
                Handle const h = g->attributeIteratorKeyConst(c.number, nullptr);
                return Ptr<GenericIf>();
              }),
              "notSupported: Zel::GenericIf 0 false")
        << c.label;
  }
}

TEST_F(GenericIter, AnInterfaceOverNoEntityWalksNothing) {
  // The descriptor makes the interface without an entity, so each collection function has to cope
  // with a null entity.
  Ptr<GenericIf> const g = Smbus::_fwkType()->genericIf_(nullptr, false);
  ASSERT_NE(g, nullptr);
  for (AttributeId n : {258, 259, 260}) {
    Handle const h = g->attributeIteratorConst(n);
    EXPECT_FALSE(g->attributeIterator_nonNull(h)) << n;
  }
  // The key itself is a good one, so the lookup passes its checks and finds nothing. Iterators
  // treat the missing entity as an empty collection, whereas attributeOp raises a type error for
  // it.
  Handle const at = g->attributeIteratorKeyConst(260, Hardware::generic::genericValue(Zel::Name("d1"), false));
  EXPECT_FALSE(g->attributeIterator_nonNull(at));
}

}  // namespace
