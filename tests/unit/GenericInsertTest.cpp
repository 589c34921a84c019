// Inserts through attributeOp (code 128 on an instantiating collection): each
// of the eight collections from its argument list, create-or-refind, and each
// error of the order in which an insert checks its arguments, with what the
// insert leaves in the collection and what the interface's observers hear.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "GenericObserver.h"
#include "GenericOutcome.h"
#include "GenericWorld.h"
#include "Zel/GenericIfList.h"

namespace {

using ferrow_test::GenericWorld;
using Zel::GenericIf;
using Zel::Ptr;
using namespace Hardware;

using ferrow_test::entity;
using ferrow_test::Make;
using ferrow_test::value;
// An item that holds no interface.
Make const none = [](GenericWorld&) { return Ptr<GenericIf>(); };

// An argument list of the items made by `items`, in order.
Make list(std::vector<Make> items) {
  // The items are copied into the function and turned into interfaces only when it is called, so
  // each call builds a fresh list over the world it is given. Their order is the order of the
  // insert's arguments.
  return [=](GenericWorld& w) {
    Ptr<GenericIf::List_> made = GenericIf::List_::List_Is();
    for (Make const& item : items) made->itemEnq(item(w));
    return Ptr<GenericIf>(made);
  };
}

// The outcome of an insert; the name-in-use error of create-or-refind too.
template <class Call>
std::string insertOutcome(Call&& call) {
  try {
    return ferrow_test::outcomeOf(call);
  } catch (Zel::NameInUseException const& e) {
    return std::string("nameInUse: ") + e.what();
  }
}

using Target = Zel::Ptr<Zel::Entity> (*)(GenericWorld&);
// A macro, because a lambda converts to the plain function pointer Target only if it captures
// nothing, so the field cannot be passed in as a captured value.
#define FERROW_TARGET(field) [](GenericWorld& w) { return Zel::Ptr<Zel::Entity>(w.field); }

// Rows are filled by position. Members from heard on have defaults, so a short row can stop after
// members; a row that needs a later one has to spell out those before it, as indexBeforeTheValue
// does to reach index. New members belong at the end, or the values of existing rows shift.
struct InsertRow {
  std::string name;
  Target target;
  // Has a meaning only together with the target's class: 260 is the devices of a bus but the muxes
  // of a node.
  Zel::AttributeId collection;
  Make value;
  // Success reads as an arrow and the new or found member, a refusal as the kind of error, a colon
  // and its word, such as "unknownArg: device".
  std::string outcome;
  unsigned members;                           // in the collection afterwards
  ferrow_test::GenericObserver::Log heard{};  // by an observer of the interface
  // Reads the world directly after the insert; when it is empty, neither it nor expectedAfter is
  // used.
  std::function<std::string(GenericWorld&)> after = {};
  std::string expectedAfter = "";
  Make index = {};  // empty: no index
  bool isConst = false;
};
using ferrow_test::PrintTo;

class GenericInsert : public testing::TestWithParam<InsertRow> {
 protected:
  static void SetUpTestSuite() { ferrow_test::makePlatformDescriptors(); }
  ferrow_test::LeakCheck leaks;
  GenericWorld world;
};

TEST_P(GenericInsert, OutcomeAndCollectionAfter) {
  InsertRow const& row = GetParam();
  Ptr<GenericIf> g = Zel::ZelType::genericIf(row.target(world).ptr(), row.isConst);
  ferrow_test::GenericObserver::Log heard;
  g->observerIs(ferrow_test::GenericObserver::GenericObserverIs(heard));
  // An empty std::function throws when called, so a row without an index passes null instead.
  Ptr<GenericIf const> index = row.index ? Ptr<GenericIf const>(row.index(world)) : nullptr;
  // Made outside insertOutcome, so an exception raised while the argument is being built is not
  // taken for the outcome of the insert.
  Ptr<GenericIf> value = row.value(world);
  EXPECT_EQ(insertOutcome([&] {
              return g->attributeOp(Zel::AttributeOp(row.collection, Zel::AttributeOp::write), index, value);
            }),
            row.outcome);
  EXPECT_EQ(heard, row.heard);
  // Asked through the same interface, also when that is const: the row constBeforeEverything is
  // refused the write and still reads a count of 1.
  Ptr<GenericIf> count = g->attributeOp(Zel::AttributeOp(row.collection, Zel::AttributeOp::count), nullptr, nullptr);
  EXPECT_EQ(*static_cast<unsigned const*>(count->checkedValuePtr(Zel::Builtin<unsigned>::_fwkType())), row.members);
  if (row.after) {
    EXPECT_EQ(row.after(world), row.expectedAfter);
  }
}

// The device's id as text, looked up on the bus itself and not through a generic interface. A name
// that is not there gives a text too, so the row fails with a readable difference instead of a
// null access.
std::string deviceIdOf(GenericWorld& w, char const* name) {
  auto device = w.bus->device(name);
  return device ? std::string(valueToStrep(device->deviceId())) : "no device";
}
std::string accelOf(GenericWorld& w, unsigned id) {
  auto accel = w.engine->accel(OlvaneAccelId(id));
  if (!accel) return "no accel";
  // Three parts with blanks between them: version, offset in decimal, controller. An accel
  // inserted with version2, offset 0x20 and the world's controller reads "'version2' 32 c"; one
  // inserted with an empty last item ends in "no controller".
  return std::string(valueToStrep(accel->version())) + " " + std::to_string(accel->offset()) + " " +
         (accel->interruptCtrl() == w.intCtrl ? "c"
          : accel->interruptCtrl()            ? "other"
                                              : "no controller");
}

// Expected when the value is null, a plain value or an entity, and also when a list stands where a
// key belongs: there the word names the type of the item found.
constexpr char kList[] = "type: Zel::GenericIf::List_";

// Rows are built before a world exists, so they hold functions that make values, and no entities.
// The word of a type error depends on the item: a missing or empty one gives the argument's name,
// one of the wrong type its own type. For a device's second argument, list({x}) gives "type:
// deviceId" and SmbusId(4) gives "type: SmbusId", although the number alone would fit. An accel's
// interruptCtrl may be an empty item but not a missing one.
std::vector<InsertRow> insertRows() {
  Target const bus = FERROW_TARGET(bus), node = FERROW_TARGET(node), topology = FERROW_TARGET(topology),
               engine = FERROW_TARGET(engine);
  Make const x = value(Zel::Name("x"));
  Make const id4 = value(SmbusDeviceId(4));
  auto v1 = value(SmbusAccel::version1);
  std::string const notifiedX = "onAttribute(260, \"x\")";
  // The collections start with one member each, apart from the empty endpoints, so a successful
  // insert leaves 2 and a refound member or a refusal leaves 1; for endpoints it is 1 and 0.
  // Already there are device d with id 1, node n in cell 1 and accel 5 with version1, offset 0x10
  // and the world's controller; another id, cell or controller gives the nameInUse error. Where a
  // row breaks two rules, its outcome shows which is checked first: list({x, value(4u), x}) has a
  // wrong type and an item too many, and the type error wins.
  return {
      // Each collection from its argument list: the new member, announced.
      {"endpoint",
       bus,
       259,
       list({value(7u)}),
       "-> <ConnectionEndpoint /t/n/b/7>",
       1,
       {"actsm", "onAttribute(259, 7)"}},
      {"device",
       bus,
       260,
       list({x, id4}),
       "-> <SmbusDevice /t/n/b/x>",
       2,
       {"actsm", notifiedX},
       [](GenericWorld& w) { return deviceIdOf(w, "x"); },
       "4"},
      {"smbus", node, 259, list({x}), "-> <Smbus /t/n/x>", 2, {"actsm", "onAttribute(259, \"x\")"}},
      {"mux", node, 260, list({x}), "-> <SmbusMux /t/n/x>", 2, {"actsm", notifiedX}},
      {"isolator", node, 261, list({x}), "-> <SmbusIsolator /t/n/x>", 2, {"actsm", "onAttribute(261, \"x\")"}},
      {"accelBlock",
       node,
       262,
       list({value(OlvaneGlobalAccelId(4, 9)), value(0x50u)}),
       "-> <SmbusAccelBlock /t/n/>",
       2,
       {"actsm", "onAttribute(262, accel4@agent9)"},
       [](GenericWorld& w) { return std::to_string(w.node->accelBlock(OlvaneGlobalAccelId(4, 9))->offset()); },
       "80"},
      {"node",
       topology,
       258,
       list({x, value(Cell::CellId(2))}),
       "-> <SmbusTopologyNode /t/x>",
       2,
       {"actsm", "onAttribute(258, \"x\")"},
       [](GenericWorld& w) { return std::string(valueToStrep(w.topology->node("x")->cellId())); },
       "2"},
      {"accel",
       engine,
       259,
       list({value(OlvaneAccelId(6)), value(SmbusAccel::version2), value(0x20u), entity(&GenericWorld::intCtrl)}),
       "-> <SmbusAccel /e/accel6>",
       2,
       {"actsm", "onAttribute(259, accel6)"},
       [](GenericWorld& w) { return accelOf(w, 6); },
       "'version2' 32 c"},
      {"accelWithoutController",
       engine,
       259,
       list({value(OlvaneAccelId(6)), v1, value(0u), none}),
       "-> <SmbusAccel /e/accel6>",
       2,
       {"actsm", "onAttribute(259, accel6)"},
       [](GenericWorld& w) { return accelOf(w, 6); },
       "'version1' 0 no controller"},
      {"accelOfAnyVersionNumber",
       engine,
       259,
       list({value(OlvaneAccelId(6)), value(SmbusAccel::Version(7)), value(0u), none}),
       "-> <SmbusAccel /e/accel6>",
       2,
       {"actsm", "onAttribute(259, accel6)"},
       [](GenericWorld& w) { return accelOf(w, 6); },
       "'SmbusAccel::Version(7)' 0 no controller"},
      // Create-or-refind: the same arguments give the member there, silently;
      // others are refused and change nothing.
      {"deviceRefound", bus, 260, list({value(Zel::Name("d")), value(SmbusDeviceId(1))}), "-> <SmbusDevice /t/n/b/d>",
       1},
      {"deviceOfAnotherId",
       bus,
       260,
       list({value(Zel::Name("d")), id4}),
       "nameInUse: Reinstantiating the entity with name \"d\" where constructor parameter attribute _deviceId has a "
       "different value of 4 than the current value of 1 not allowed",
       1,
       {},
       [](GenericWorld& w) { return deviceIdOf(w, "d"); },
       "1"},
      {"nodeRefound", topology, 258, list({value(Zel::Name("n")), value(Cell::CellId(1))}),
       "-> <SmbusTopologyNode /t/n>", 1},
      {"nodeOfAnotherCell", topology, 258, list({value(Zel::Name("n")), value(Cell::CellId(2))}),
       "nameInUse: Reinstantiating the entity with name \"n\" where constructor parameter attribute _cellId has a "
       "different value of 2 than the current value of 1 not allowed",
       1},
      {"accelRefound", engine, 259, list({value(OlvaneAccelId(5)), v1, value(0x10u), entity(&GenericWorld::intCtrl)}),
       "-> <SmbusAccel /e/accel5>", 1},
      {"accelOfAnotherController",
       engine,
       259,
       list({value(OlvaneAccelId(5)), v1, value(0x10u), none}),
       "nameInUse: Reinstantiating the entity with name \"accel5\" where constructor parameter attribute "
       "_interruptCtrl "
       "has a different value of <null> than the current value of <IntCtrl /c> not allowed",
       1,
       {},
       [](GenericWorld& w) { return accelOf(w, 5); },
       "'version1' 16 c"},
      // The order of the checks: the constant rule, the index, the value's
      // class, each item in turn (its presence, then its type), the items
      // left over; nothing is created before all have passed.
      {"constBeforeEverything",
       bus,
       260,
       value(1u),
       "const: attempting to modify a const instance",
       1,
       {},
       {},
       "",
       x,
       true},
      {"indexBeforeTheValue", bus, 260, value(1u), "badIndex: device", 1, {}, {}, "", x},
      {"noValue", bus, 260, none, kList, 1},
      {"aValueThatIsNoList", bus, 260, x, kList, 1},
      {"anEntityThatIsNoList", topology, 258, entity(&GenericWorld::node), kList, 1},
      {"anEmptyList", bus, 260, list({}), "type: name", 1},
      {"anEmptyKey", bus, 260, list({none, id4}), "type: name", 1},
      {"aKeyOfAnotherType", bus, 260, list({value(5u), id4}), "type: U32", 1},
      {"aListAsTheKey", bus, 260, list({list({x}), id4}), kList, 1},
      {"aListThatEndsAfterTheKey", bus, 260, list({x}), "type: deviceId", 1},
      {"anEmptyArgument", bus, 260, list({x, none}), "type: deviceId", 1},
      {"anArgumentOfAnotherType", bus, 260, list({x, value(SmbusId(4))}), "type: SmbusId", 1},
      {"theTypeOfAnItemBeforeTheItemsLeft", bus, 260, list({x, value(4u), x}), "type: U32", 1},
      {"anItemLeft", bus, 260, list({x, id4, x}), "unknownArg: device", 1},
      {"anEmptyItemLeft", bus, 260, list({x, id4, none}), "unknownArg: device", 1},
      {"endpointOfNoId", bus, 259, list({}), "type: id", 0},
      {"endpointOfAName", bus, 259, list({x}), "type: Zel::Name", 0},
      {"endpointWithAnItemLeft", bus, 259, list({value(7u), value(8u)}), "unknownArg: connectionEndpoint", 0},
      {"smbusWithAnItemLeft", node, 259, list({x, x}), "unknownArg: smbus", 1},
      {"muxOfAnEmptyName", node, 260, list({none}), "type: name", 1},
      {"isolatorOfNoName", node, 261, list({}), "type: name", 1},
      {"accelBlockWithoutOffset", node, 262, list({value(OlvaneGlobalAccelId(4, 9))}), "type: offset", 1},
      {"accelBlockOfAnAccelId", node, 262, list({value(OlvaneAccelId(4)), value(0x50u)}),
       "type: Hardware::OlvaneAccelId", 1},
      {"nodeWithoutCellId", topology, 258, list({x}), "type: cellId", 1},
      {"nodeWithAnItemLeft", topology, 258, list({x, value(Cell::CellId(2)), x}), "unknownArg: node", 1},
      {"accelWithoutVersion", engine, 259, list({value(OlvaneAccelId(6))}), "type: version", 1},
      {"accelWithoutOffset", engine, 259, list({value(OlvaneAccelId(6)), v1}), "type: offset", 1},
      {"accelThatEndsBeforeTheController", engine, 259, list({value(OlvaneAccelId(6)), v1, value(0u)}),
       "type: interruptCtrl", 1},
      {"accelOfAnotherEntityAsController", engine, 259,
       list({value(OlvaneAccelId(6)), v1, value(0u), entity(&GenericWorld::ham)}), "type: Partix::Ham", 1},
      {"accelOfAVersionThatIsAnEntity", engine, 259,
       list({value(OlvaneAccelId(6)), entity(&GenericWorld::bus), value(0u), none}), "type: Smbus", 1},
      {"accelWithAnItemLeft", engine, 259, list({value(OlvaneAccelId(6)), v1, value(0u), none, none}),
       "unknownArg: accel", 1},
  };
}

INSTANTIATE_TEST_SUITE_P(GenericOperations, GenericInsert, testing::ValuesIn(insertRows()), ferrow_test::CaseName{});

// The insert reads a copy of the list: the caller's list keeps its items and
// gives the same member again.
TEST(GenericInsertList, IsLeftAsItWasAndCanBeGivenAgain) {
  // A plain TEST has no suite set-up, so the descriptors are made here, and before leaks, as in
  // the fixtures.
  ferrow_test::makePlatformDescriptors();
  ferrow_test::LeakCheck leaks;
  GenericWorld world;
  Ptr<GenericIf> g = Zel::ZelType::genericIf(world.topology.ptr(), false);
  Ptr<GenericIf::List_> args = GenericIf::List_::List_Is();
  // Kept in a variable so the test can check later that the list still holds this very interface
  // and not an equal one.
  Ptr<GenericIf> const name = generic::genericValue(Zel::Name("x"), false);
  args->itemEnq(name);
  args->itemEnq(generic::genericValue(Cell::CellId(2), false));
  Zel::AttributeOp const insert(258, Zel::AttributeOp::write);
  Ptr<GenericIf> first = g->attributeOp(insert, nullptr, args);
  // Works only if the first call left both items in place: an insert that took them out would
  // leave an empty list, and this call would be refused for lack of a name. As name and cell are
  // the same, it finds x again instead of creating it.
  Ptr<GenericIf> second = g->attributeOp(insert, nullptr, args);
  EXPECT_EQ(args->list().items(), 2u);
  EXPECT_EQ(args->list().begin()->value(), name);
  EXPECT_EQ(first->zelNotifierRaw(), world.topology->node("x").ptr());
  EXPECT_EQ(second->zelNotifierRaw(), first->zelNotifierRaw());
  EXPECT_FALSE(first->isConst());
}

// Over no entity: the list is checked first, then the entity is missed with
// the type error of the interface's type.
TEST(GenericInsertList, OverNoEntityRaisesTheTypeErrorOfItsTypeAfterTheList) {
  ferrow_test::makePlatformDescriptors();
  ferrow_test::LeakCheck leaks;
  GenericWorld world;
  struct Case {
    Zel::ZelType* type;
    Zel::AttributeId collection;
    Make value;
    char const* outcome;
  };
  // The first and third lists are complete, so the missing entity is what remains, and the word is
  // the interface's own type. The second lacks the id and the fourth is no list; they are refused
  // for that, just as they would be with an entity.
  Case const cases[] = {
      {Smbus::_fwkType(), 260, list({value(Zel::Name("x")), value(SmbusDeviceId(4))}), "type: Smbus"},
      {Smbus::_fwkType(), 260, list({value(Zel::Name("x"))}), "type: deviceId"},
      {SmbusEngine::_fwkType(), 259, list({value(OlvaneAccelId(6)), value(SmbusAccel::version1), value(0u), none}),
       "type: SmbusEngine"},
      {SmbusTopologyNode::_fwkType(), 262, value(0u), kList},
  };
  for (Case const& c : cases) {
    Ptr<GenericIf> g = c.type->genericIf_(nullptr, false);
    EXPECT_EQ(ferrow_test::outcomeOf([&] {
                return g->attributeOp(Zel::AttributeOp(c.collection, Zel::AttributeOp::write), nullptr, c.value(world));
              }),
              c.outcome);
  }
}

}  // namespace
