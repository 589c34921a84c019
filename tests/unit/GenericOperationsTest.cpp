// attributeOp of the entities' generic interfaces: for each kind of row, the
// operations with their outcome (a result by its text, or the exact error)
// and what they leave in the entity; the order of the checks; the numbers
// that go to the base; an interface over no entity.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Fixtures.h"
#include "GenericObserver.h"
#include "GenericOutcome.h"
#include "GenericWorld.h"

namespace {

using ferrow_test::GenericWorld;
using ferrow_test::outcomeOf;
using Zel::GenericIf;
using Zel::Ptr;
using namespace Hardware;

using ferrow_test::entity;
using ferrow_test::Make;
using ferrow_test::value;

// One call of attributeOp with everything needed to judge it. A row is plain data: target, index
// and value are functions because each test has a fresh world, and they must look their entities
// up in that one.
struct OpRow {
  char const* name;
  Zel::Ptr<Zel::Entity> (*target)(GenericWorld&);
  bool isConst;
  Zel::AttributeId attribute;
  Zel::AttributeOp::OpId op;
  Make index;  // empty: no index
  Make value;  // empty: no value
  // The exact text from outcomeOf: "-> " and the result, with " const" added for a constant one,
  // or the kind of error, a colon and its details.
  char const* outcome;
  // Left out by rows that check the outcome alone. Rows that expect an error use it as well, to
  // show that the refused operation changed nothing: a write of the wrong type must leave
  // readDelay at 'delay0'.
  std::function<std::string(GenericWorld&)> after = {};  // what the entity holds afterwards
  char const* expectedAfter = "";
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. A row then shows
// up by its name in a failure message, not as a dump of its bytes.
void PrintTo(OpRow const& row, std::ostream* out) { *out << row.name; }

// A macro, because a member's name cannot be passed to a function. The lambda captures nothing and
// so converts to the plain function pointer in OpRow; the cast to a pointer to Entity gives all
// targets one type.
#define FERROW_TARGET(field) [](GenericWorld& w) { return Zel::Ptr<Zel::Entity>(w.field); }

class EntityOperations : public testing::TestWithParam<OpRow> {
 protected:
  // Runs once, before the first fixture is built, so the descriptors, which live on, are not
  // counted by the leak check of whichever test happens to use them first.
  static void SetUpTestSuite() { ferrow_test::makePlatformDescriptors(); }
  // Has to stay ahead of world: members are destroyed in reverse, so the world is gone by the time
  // the leak check ends.
  ferrow_test::LeakCheck leaks;
  GenericWorld world;
};

TEST_P(EntityOperations, OutcomeAndEntityAfter) {
  OpRow const& row = GetParam();
  // Starts from a plain Entity pointer, yet the interface answers with the attributes of the
  // entity's own class, as the outcomes show. This differs from naming the interface class in the
  // code.
  Ptr<GenericIf> g = Zel::ZelType::genericIf(row.target(world).ptr(), row.isConst);
  // An empty function means no argument and is passed as a null pointer; calling an empty
  // std::function would throw. The index is handed over as a pointer to const, the value as a
  // modifiable one.
  Ptr<GenericIf const> index = row.index ? Ptr<GenericIf const>(row.index(world)) : nullptr;
  Ptr<GenericIf> value = row.value ? row.value(world) : nullptr;
  // The call runs inside the lambda so that outcomeOf can turn an exception into text; rows with
  // an error and rows with a result are then compared in the same way.
  EXPECT_EQ(outcomeOf([&] { return g->attributeOp(Zel::AttributeOp(row.attribute, row.op), index, value); }),
            row.outcome);
  // Read after the call whether it succeeded or failed, and from the entity itself, not through
  // the interface under test.
  if (row.after) {
    EXPECT_EQ(row.after(world), row.expectedAfter);
  }
}

// Short names for the codes used in the rows. The errors print them as numbers: a refused count
// reads 1, a refused write 128 and a refused remove 129, as in "notSupported: offset 1 false".
constexpr auto read = Zel::AttributeOp::read;
constexpr auto count = Zel::AttributeOp::count;
constexpr auto write = Zel::AttributeOp::write;
constexpr auto remove = Zel::AttributeOp::remove;
// The text is the same for every attribute and code, because the constant rule is applied before
// the number is looked at.
constexpr char kConst[] = "const: attempting to modify a const instance";

std::string readDelayOf(GenericWorld& w) { return std::string(valueToStrep(w.device->readDelay())); }
// Gives "1" if index 3 leads to the world's bus and "0" if not, so one function serves both the
// accepted write and the one refused for its key type, an SmbusId instead of a MuxBusId.
std::string upstreamBusesOf(GenericWorld& w) { return std::to_string(w.mux->upstreamBus(MuxBusId(3)) == w.bus); }

// The rows fix the order of the checks. On a constant interface only read and count pass; code 200
// gives the const error there, but notSupported on a modifiable one. A count ignores its index, so
// a bool passed as the index of upstreamBus still gives 0. An empty value clears a reference such
// as ham but is a type error for readDelay. A deleted device prints as /d instead of /t/n/b/d,
// since it no longer hangs under its bus.
INSTANTIATE_TEST_SUITE_P(
    GenericOperations, EntityOperations,
    testing::Values(
        // The constant rule comes first, for every number and code.
        OpRow{"constWriteOfAConstructorAttribute", FERROW_TARGET(device), true, 258, write, {}, {}, kConst},
        OpRow{"constWriteOfANumberNotOwned", FERROW_TARGET(topology), true, 264, write, {}, {}, kConst},
        OpRow{"constCodeNotSupported", FERROW_TARGET(device), true, 263, 200, value(1u), {}, kConst},
        OpRow{"constSubclassOfAMaster", FERROW_TARGET(mux), true, 6, remove, {}, {}, kConst},
        OpRow{"constRead", FERROW_TARGET(device), true, 263, read, {}, {}, "-> 'delay0' const"},
        OpRow{"constCount", FERROW_TARGET(node), true, 259, count, {}, {}, "-> 1 const"},
        // Constructor attributes.
        OpRow{"ctorRead", FERROW_TARGET(device), false, 258, read, {}, {}, "-> 1"},
        OpRow{"ctorReadWithIndex", FERROW_TARGET(device), false, 258, read, value(1u), {}, "badIndex: deviceId"},
        OpRow{"ctorWrite",
              FERROW_TARGET(device),
              false,
              258,
              write,
              {},
              value(SmbusDeviceId(2)),
              "notSupported: deviceId 128 false"},
        OpRow{"ctorCount", FERROW_TARGET(accel), false, 260, count, {}, {}, "notSupported: offset 1 false"},
        OpRow{"blockId", FERROW_TARGET(block), false, 258, read, {}, {}, "-> accel3@agent9"},
        OpRow{"blockOffset", FERROW_TARGET(block), false, 259, read, {}, {}, "-> 64"},
        OpRow{"nodeCellId", FERROW_TARGET(node), false, 258, read, {}, {}, "-> 1"},
        OpRow{"accelId", FERROW_TARGET(accel), false, 258, read, {}, {}, "-> accel5"},
        OpRow{"accelVersion", FERROW_TARGET(accel), false, 259, read, {}, {}, "-> 'version1'"},
        OpRow{"accelInterruptCtrl", FERROW_TARGET(accel), false, 261, read, {}, {}, "-> <IntCtrl /c>"},
        // Settable attributes.
        OpRow{"settableWrite",
              FERROW_TARGET(device),
              false,
              263,
              write,
              {},
              value(delay10ms),
              "-> none",
              readDelayOf,
              "'delay10ms'"},
        OpRow{"settableWriteEmpty",
              FERROW_TARGET(device),
              false,
              263,
              write,
              {},
              {},
              "type: readDelay",
              readDelayOf,
              "'delay0'"},
        OpRow{"settableWriteOfAnotherType",
              FERROW_TARGET(device),
              false,
              263,
              write,
              {},
              value(true),
              "type: bool",
              readDelayOf,
              "'delay0'"},
        OpRow{"settableReadWithIndex", FERROW_TARGET(device), false, 263, read, value(1u), {}, "badIndex: readDelay"},
        OpRow{"settableDelete", FERROW_TARGET(device), false, 263, remove, {}, {}, "notSupported: readDelay 129 false"},
        OpRow{
            "settableNegativeCode", FERROW_TARGET(device), false, 263, -1, {}, {}, "notSupported: readDelay -1 false"},
        OpRow{"settableU8",
              FERROW_TARGET(engine),
              false,
              258,
              write,
              {},
              value(static_cast<unsigned char>(7)),
              "-> none",
              [](GenericWorld& w) { return std::to_string(w.engine->agentId()); },
              "7"},
        OpRow{"settableBool",
              FERROW_TARGET(node),
              false,
              263,
              write,
              {},
              value(true),
              "-> none",
              [](GenericWorld& w) { return std::to_string(w.node->initialized()); },
              "1"},
        // Reference attributes.
        OpRow{"referenceWrite",
              FERROW_TARGET(isolator),
              false,
              258,
              write,
              {},
              entity(&GenericWorld::device),
              "-> none",
              [](GenericWorld& w) { return std::to_string(w.isolator->device() == w.device); },
              "1"},
        OpRow{"referenceWriteEmptyClears",
              FERROW_TARGET(accel),
              false,
              262,
              write,
              {},
              {},
              "-> none",
              [](GenericWorld& w) { return std::to_string(w.accel->ham() == nullptr); },
              "1"},
        OpRow{"referenceWriteOfAnotherClass",
              FERROW_TARGET(isolator),
              false,
              258,
              write,
              {},
              entity(&GenericWorld::bus),
              "type: Smbus"},
        OpRow{"referenceWriteHam",
              FERROW_TARGET(accel),
              false,
              262,
              write,
              {},
              entity(&GenericWorld::ham),
              "-> none",
              [](GenericWorld& w) { return std::to_string(w.accel->ham() == w.ham); },
              "1"},
        OpRow{"referenceReadNone", FERROW_TARGET(isolator), false, 258, read, {}, {}, "-> none"},
        // Value collections.
        OpRow{"entryWrite", FERROW_TARGET(mux), false, 258, write, value(MuxBusId(3)), entity(&GenericWorld::bus),
              "-> none", upstreamBusesOf, "1"},
        OpRow{"entryWriteAnotherKeyType", FERROW_TARGET(mux), false, 258, write, value(SmbusId(3)),
              entity(&GenericWorld::bus), "type: SmbusId", upstreamBusesOf, "0"},
        OpRow{"entryWriteEmptyIndex",
              FERROW_TARGET(mux),
              false,
              258,
              write,
              {},
              entity(&GenericWorld::bus),
              "type: zel_index"},
        OpRow{"entryReadEmptyIndex", FERROW_TARGET(isolator), false, 259, read, {}, {}, "type: zel_index"},
        OpRow{"entryReadAbsent", FERROW_TARGET(isolator), false, 259, read, value(SmbusId(4)), {}, "-> none"},
        OpRow{"entryDeleteAbsent", FERROW_TARGET(mux), false, 258, remove, value(MuxBusId(3)), {}, "-> none"},
        OpRow{"entryCountIgnoresTheIndex", FERROW_TARGET(mux), false, 258, count, value(true), {}, "-> 0"},
        OpRow{"entryOtherCode", FERROW_TARGET(mux), false, 258, 200, {}, {}, "notSupported: upstreamBus 200 false"},
        OpRow{"masterKeyedEntryWrite", FERROW_TARGET(bus), false, 258, write, entity(&GenericWorld::mux),
              value(SmbusId(2)), "-> none",
              [](GenericWorld& w) { return std::string(valueToStrep(w.bus->smbusId(w.mux))); }, "2"},
        OpRow{"masterKeyedEntryForNoMaster",
              FERROW_TARGET(bus),
              false,
              258,
              write,
              {},
              value(SmbusId(5)),
              "-> none",
              [](GenericWorld& w) { return std::string(valueToStrep(w.bus->smbusId(nullptr))); },
              "5"},
        OpRow{"masterKeyedEntryWriteEmpty",
              FERROW_TARGET(bus),
              false,
              258,
              write,
              entity(&GenericWorld::mux),
              {},
              "type: smbusId"},
        OpRow{"masterKeyedEntryReadAbsent",
              FERROW_TARGET(bus),
              false,
              258,
              read,
              entity(&GenericWorld::isolator),
              {},
              "-> 0"},
        OpRow{"masterKeyedEntryKeyOfAnotherClass",
              FERROW_TARGET(bus),
              false,
              258,
              read,
              entity(&GenericWorld::device),
              {},
              "type: SmbusDevice"},
        OpRow{"orderedEntryWrite", FERROW_TARGET(accel), false, 263, write, value(busTimeout35ms), value(Zel::U2(2)),
              "-> none",
              [](GenericWorld& w) { return std::to_string(w.accel->busTimeoutToBits(busTimeout35ms).value()); }, "2"},
        OpRow{"orderedEntryReadAbsent", FERROW_TARGET(accel), false, 263, read, value(busTimeout35ms), {}, "-> 0"},
        // Instantiating collections.
        OpRow{
            "memberRead", FERROW_TARGET(bus), false, 260, read, value(Zel::Name("d")), {}, "-> <SmbusDevice /t/n/b/d>"},
        OpRow{"memberReadAbsent", FERROW_TARGET(topology), false, 258, read, value(Zel::Name("x")), {}, "-> none"},
        OpRow{"memberReadEmptyIndex", FERROW_TARGET(bus), false, 260, read, {}, {}, "type: name"},
        OpRow{"memberDeleteEmptyIndex", FERROW_TARGET(node), false, 262, remove, {}, {}, "type: id"},
        OpRow{"memberReadKeyOfAnotherType", FERROW_TARGET(engine), false, 259, read, value(5u), {}, "type: U32"},
        OpRow{"memberCount", FERROW_TARGET(bus), false, 260, count, value(Zel::Name("x")), {}, "-> 1"},
        OpRow{"memberDelete",
              FERROW_TARGET(bus),
              false,
              260,
              remove,
              value(Zel::Name("d")),
              {},
              "-> <SmbusDevice /d>",
              [](GenericWorld& w) { return std::to_string(w.bus->device("d") == nullptr); },
              "1"},
        OpRow{"memberDeleteAbsent", FERROW_TARGET(engine), false, 259, remove, value(OlvaneAccelId(9)), {}, "-> none"},
        OpRow{"insertWithIndex", FERROW_TARGET(bus), false, 260, write, value(Zel::Name("x")), value(1u),
              "badIndex: device"},
        OpRow{"insertOfAValue",
              FERROW_TARGET(bus),
              false,
              260,
              write,
              {},
              value(Zel::Name("x")),
              "type: Zel::GenericIf::List_"},
        OpRow{"insertOfNothing", FERROW_TARGET(topology), false, 258, write, {}, {}, "type: Zel::GenericIf::List_"},
        // Numbers the type does not own, back-pointers among them, go to the
        // base.
        OpRow{"numberOfAnotherType",
              FERROW_TARGET(topology),
              false,
              264,
              read,
              {},
              {},
              "unknownAttr: SmbusTopology: no attribute 264"},
        OpRow{"backPointer",
              FERROW_TARGET(device),
              false,
              265,
              read,
              {},
              {},
              "unknownAttr: SmbusDevice: no generic operation on attribute upstreamBus (265)"},
        OpRow{"backPointerOfAMastersSubclass",
              FERROW_TARGET(block),
              false,
              260,
              read,
              {},
              {},
              "unknownAttr: SmbusAccelBlock: no generic operation on attribute node (260)"},
        OpRow{"masterOwnsNothing",
              FERROW_TARGET(master),
              false,
              258,
              read,
              {},
              {},
              "unknownAttr: SmbusMaster: no attribute 258"}),
    [](auto const& info) { return std::string(info.param.name); });

// Over no entity: the arguments are checked first, then the entity is
// missed with the type error of the interface's type.
TEST(GenericOperations, AnInterfaceOverNoEntityRaisesTheTypeErrorOfItsType) {
  // Called by hand because a plain TEST has no suite setup, and before the leak check, so that the
  // descriptors are not counted.
  ferrow_test::makePlatformDescriptors();
  ferrow_test::LeakCheck leaks;
  struct Case {
    Zel::ZelType* type;
    Zel::AttributeId attribute;
    Zel::AttributeOp::OpId op;
    // The row owns its value. The array is declared after the leak check, so these interfaces are
    // released before the check ends.
    Ptr<GenericIf> value;
    char const* outcome;
  };
  // The first two rows differ only in the operation: the read has no argument to fail on and
  // reports the missing SmbusDevice, while the write without a value fails earlier, on readDelay.
  // In the last row the value, a bool, is accepted, so the error comes from the missing engine.
  // Even a count fails here; it does not answer 0.
  Case const cases[] = {
      {SmbusDevice::_fwkType(), 263, read, nullptr, "type: SmbusDevice"},
      {SmbusDevice::_fwkType(), 263, write, nullptr, "type: readDelay"},
      {SmbusMux::_fwkType(), 258, count, nullptr, "type: SmbusMux"},
      {SmbusTopology::_fwkType(), 258, count, nullptr, "type: SmbusTopology"},
      {SmbusEngine::_fwkType(), 260, write, generic::genericValue(true, false), "type: SmbusEngine"},
  };
  for (Case const& c : cases) {
    // genericIf_ of the descriptor is used because there is no entity from which the class could
    // be taken.
    Ptr<GenericIf> g = c.type->genericIf_(nullptr, false);
    EXPECT_EQ(outcomeOf([&] { return g->attributeOp(Zel::AttributeOp(c.attribute, c.op), nullptr, c.value); }),
              c.outcome);
  }
}

// The changes that attributeOp makes reach the interface's own observers
// before it returns.
TEST(GenericOperations, AChangeIsHeardBeforeTheOperationReturns) {
  ferrow_test::makePlatformDescriptors();
  ferrow_test::LeakCheck leaks;
  GenericWorld world;
  // The observer keeps a reference to this log, so the log is declared before the interface that
  // holds the observer and outlives it.
  ferrow_test::GenericObserver::Log log;
  Ptr<GenericIf> g = Zel::ZelType::genericIf(world.mux.ptr(), false);
  // Registered before the first write; whatever changed while the world was built is not part of
  // the log.
  g->observerIs(ferrow_test::GenericObserver::GenericObserverIs(log));
  // Stores the bus under index 3, which the new world does not have yet, so this is a real change.
  g->attributeOp(Zel::AttributeOp(258, write), generic::genericValue(MuxBusId(3), false),
                 Zel::ZelType::genericIf(world.bus.ptr(), false));
  // The same entry once more. The bus is already there under index 3, so nothing changes and no
  // observer is called.
  g->attributeOp(Zel::AttributeOp(258, write), generic::genericValue(MuxBusId(3), false),
                 Zel::ZelType::genericIf(world.bus.ptr(), false));
  // Compares the whole log after both writes. Its two lines come from the first one, "actsm" ahead
  // of the attribute with its key; a notice for the repeated write, or one put off until later,
  // would make the log differ.
  EXPECT_EQ(log, (ferrow_test::GenericObserver::Log{"actsm", "onAttribute(258, 3)"}));
}

}  // namespace
