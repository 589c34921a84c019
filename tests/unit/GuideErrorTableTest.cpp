// The error table of the user's guide (docs/guide.md), kept in step with the
// library: each case raises an error and checks its kind and message, and that
// the guide's table shows the message in the row of the operation.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/FindBusMaster.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "Fixtures.h"
#include "GenericOutcome.h"
#include "GenericValues.h"
#include "Zel/Builtin.h"
#include "Zel/Dir.h"
#include "Zel/GenericIfList.h"
#include "Zel/Strep.h"
#include "Zel/U2.h"
#include "Zel/ZelType.h"

namespace {

using namespace Hardware;
using Zel::GenericIf;
using Zel::Ptr;
using Op = Zel::AttributeOp;

// The rows of the guide's error table.
std::vector<std::string> guideErrorRows() {
  // The path is FERROW_SOURCE_DIR joined to the literal by the compiler, so the build must define
  // that macro as a string literal. A file that cannot be opened ends the loop below at once and
  // gives an empty result, which the test catches by its count of rows.
  std::ifstream in(FERROW_SOURCE_DIR "/docs/guide.md");
  std::vector<std::string> rows;
  bool inErrors = false;
  for (std::string line; std::getline(in, line);) {
    // Each level-two heading sets the flag anew, so the section ends at the next one. A "### "
    // line does not match the prefix and leaves the flag as it is. The comparison is exact: a
    // heading with a trailing space would not open the section.
    if (line.rfind("## ", 0) == 0) inErrors = line == "## Errors";
    // The space in the prefix keeps out a separator line such as "|---|---|", while a header row
    // written "| ..." is kept and counted.
    if (inErrors && line.rfind("| ", 0) == 0) rows.push_back(line);
  }
  return rows;
}

// One error to raise. The outcome serves twice: the whole text is compared with what raise
// returns, and the part after its first ": " is looked for in the guide. The operation is a prefix
// of the raw Markdown line, so it includes the leading "| " and the backquotes.
struct Case {
  char const* name;
  char const* operation;  // what the row's first cell begins with
  std::string outcome;    // the error's kind and message, as outcomeOf writes it
  std::function<std::string()> raise;
};

// The error a call raises, as "kind: message" (outcomeOf's kinds, and "name in
// use" and "internal").
template <class Call>
std::function<std::string()> raising(Call call) {
  // The callable is copied into the closure, since the case runs it long after raising has
  // returned. What the callable itself captured by reference must still be alive then.
  return [call] {
    try {
      return ferrow_test::outcomeOf([&]() -> Ptr<GenericIf const> {
        call();
        // The call's own result is dropped; the null pointer only meets the return type outcomeOf
        // is given.
        return {};
      });
    } catch (Zel::NameInUseException const& e) {
      return std::string("name in use: ") + e.what();
    } catch (Zel::InternalException const& e) {
      return std::string("internal: ") + e.what();
    }
  };
}

// The error of a generic operation on an entity.
Ptr<GenericIf> genericOf(Zel::PtrInterface* entity, bool isConst = false) {
  return Zel::ZelType::genericIf(entity, isConst);
}
// The static type of the argument picks the generic type. That is how the wrongType case gets its
// mismatch: busTimeout35ms becomes a SmbusTimeout, which readDelay does not take.
template <class T>
Ptr<GenericIf> value(T const& v) {
  return Hardware::generic::genericValue(v, false);
}
// The order of the items matters to an insert: for a bus's device the key comes first and the
// device id second.
Ptr<GenericIf> list(std::initializer_list<Ptr<GenericIf>> items) {
  Ptr<GenericIf::List_> made = GenericIf::List_::List_Is();
  for (Ptr<GenericIf> const& item : items) made->itemEnq(item);
  return made;
}

// The members are initialized in the order of their declaration, and later ones use earlier ones:
// the directory and the node need the topology, the device needs the bus, and the accelerator
// needs the engine. Keep that order when adding a member.
class GuideErrorTable : public ::testing::Test {
 protected:
  ferrow_test::ProcessCell cell{Cell::CellId(1)};
  Ptr<SmbusTopology> lab = SmbusTopology::SmbusTopologyIs("lab");
  // The directory's name begins the paths that the text cases use: "/d/lab/n0" leads through it
  // and the topology to the node.
  ferrow_test::ReferenceDir dir{"d", {lab}};
  Ptr<SmbusTopologyNode> node = lab->nodeIs("n0", Cell::CellId(1));
  Ptr<Smbus> bus = node->smbusIs("smb0");
  // Two cases collide with this device: asking for "temp0" with 73 instead of 72, and making a new
  // "temp0" even with the same 72.
  Ptr<SmbusDevice> device = bus->deviceIs("temp0", 72);
  Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("e");
  Ptr<SmbusAccel> accel = engine->accelIs(OlvaneAccelId(3), SmbusAccel::version1, 8u, nullptr);
};

// The cases share one fixture and run in table order, so what a case adds to the model stays for
// those after it. Checks inside the loop are EXPECTs, so one mismatch does not hide the next.
TEST_F(GuideErrorTable, EveryMessageIsRaisedAndShownInTheRowOfItsOperation) {
  // The attribute is looked up by name first, so a misspelled name fails in attributeId and not in
  // the operation under test. An index or value left out, or given as {}, is a null pointer, which
  // the emptyValue case relies on.
  auto const at = [](Ptr<GenericIf> const& g, char const* attribute, Op::OpId code,
                     Ptr<GenericIf const> const& index = {}, Ptr<GenericIf> const& v = {}) {
    return g->attributeOp(Op(g->attributeId(attribute), code), index, v);
  };
  // Building the table raises nothing; the loop below does. Neighbouring cases often separate two
  // limits: 200 fits a byte but exceeds 0x7f, while 300 already fails the byte range. In "12x" the
  // junk is at column 2, counted from 0.
  std::vector<Case> const cases = {
      {"smbusIdAbove127", "| `SmbusId(v)`", "range: SmbusId::value > 0x7f not allowed",
       raising([] { SmbusId(static_cast<unsigned char>(200)); })},
      {"wideInteger", "| `SmbusId(v)`, `SmbusDeviceId(v)`", "range: 300 is not within 0 and 255",
       raising([] { SmbusDeviceId(300); })},
      {"identifierTextNoNumber", "| an identifier read from text", "range: value: expected an integer",
       raising([] { SmbusId::_fwkType()->genericIfFromStrep("x", false); })},
      {"identifierTextNoByte", "| an identifier read from text", "range: value: 300 is not within 0 and 255",
       raising([] { MuxBusId::_fwkType()->genericIfFromStrep("300", false); })},
      {"delayInstance", "| `XInstance` (`SmbusDelayInstance`", "range: SmbusDelay",
       raising([] { SmbusDelayInstance(7u); })},
      {"timeoutInstance", "| `XInstance` (`SmbusDelayInstance`", "range: SmbusTimeout",
       raising([] { SmbusTimeoutInstance(Zel::String8("x")); })},
      {"addrSizeInstance", "| `XInstance` (`SmbusDelayInstance`", "range: SmbusAddrSize",
       raising([] { SmbusAddrSizeInstance(3u); })},
      {"versionByNumber", "| `XInstance` (`SmbusAccel::VersionInstance`)", "range: SmbusAccel::Version",
       raising([] { SmbusAccel::VersionInstance(9u); })},
      {"versionByName", "| `XInstance` (`SmbusAccel::VersionInstance`)", "range: Version",
       raising([] { SmbusAccel::VersionInstance(Zel::String8("version9")); })},
      {"enumerationText", "| an enumeration read from text", "range: SmbusDelay",
       raising([] { _fwkType_SmbusDelay()->genericIfFromStrep("delay2ms", false); })},
      {"u2", "| `busTimeoutToBitsIs", "range: U2::value < 0 or > 0x03 not allowed",
       raising([&] { accel->busTimeoutToBitsIs(busTimeout35ms, Zel::U2(4)); })},
      {"createOrRefind", "| `xIs(key, ...)`",
       "name in use: Reinstantiating the entity with name \"temp0\" where constructor parameter attribute _deviceId "
       "has a different value of 73 than the current value of 72 not allowed",
       raising([&] { bus->deviceIs("temp0", 73); })},
      {"newX", "| `newX(key, ...)`", "name in use: Smbus::device: key \"temp0\" already in the collection",
       raising([&] { bus->newDevice("temp0", 72); })},
      {"validPtr", "| `Zel::ValidPtr<T>(p)`", "range: null ValidPtr",
       raising([] { Zel::ValidPtr<Smbus>(Ptr<Smbus>()); })},
      {"unknownMaster", "| `findBusMaster`", "internal: Unknown master type", raising([&] {
         bus->smbusIdIs(SmbusMaster::SmbusMasterIs("m"), 1);
         OlvaneAccelId id;
         SmbusId smbusId;
         findBusMaster(&id, &smbusId, nullptr, Smbus::PtrConst(bus));
       })},
      {"accelIdAbove127", "| `findBusMaster`", "range: OlvaneAccelId::value > 0x7f not allowed", raising([&] {
         // A bus of its own is needed, because smb0 still holds the plain master that the previous
         // case put at id 1.
         Ptr<Smbus> const other = node->smbusIs("smb1");
         // The block's id begins with 200, above the 0x7f that OlvaneAccelId, the type of
         // findBusMaster's first output, allows.
         other->smbusIdIs(node->accelBlockIs(OlvaneGlobalAccelId(200, 1), 0x100), 1);
         OlvaneAccelId id;
         SmbusId smbusId;
         findBusMaster(&id, &smbusId, nullptr, Smbus::PtrConst(other));
       })},
      {"attributeName", "| `attributeId(name)`", "unknownAttr: readDelayy",
       raising([&] { genericOf(device.ptr())->attributeId("readDelayy"); })},
      {"numberNotServed", "| `attributeOp` | a number", "unknownAttr: SmbusTopology: no attribute 264",
       raising([&] { genericOf(lab.ptr())->attributeOp(Op(264, Op::read), {}, {}); })},
      {"backPointer", "| `attributeOp` | a number",
       "unknownAttr: SmbusDevice: no generic operation on attribute upstreamBus (265)",
       raising([&] { at(genericOf(device.ptr()), "upstreamBus", Op::read); })},
      {"constInterface", "| `attributeOp` with a code above 127", "const: attempting to modify a const instance",
       raising([&] { at(genericOf(device.ptr(), true), "readDelay", Op::write, {}, value(delay1ms)); })},
      {"codeNotTaken", "| `attributeOp` | a code the attribute", "notSupported: deviceId 128 false",
       raising([&] { at(genericOf(device.ptr()), "deviceId", Op::write, {}, value(SmbusDeviceId(3))); })},
      {"indexNotTaken", "| `attributeOp` | an index given", "badIndex: readDelay",
       raising([&] { at(genericOf(device.ptr()), "readDelay", Op::read, value(Zel::Name("x"))); })},
      {"wrongType", "| `attributeOp` | an index, value or list item of the wrong type", "type: SmbusTimeout",
       raising([&] { at(genericOf(device.ptr()), "readDelay", Op::write, {}, value(busTimeout35ms)); })},
      {"insertWithoutList", "| `attributeOp` | an index, value or list item of the wrong type",
       "type: Zel::GenericIf::List_",
       raising([&] { at(genericOf(bus.ptr()), "device", Op::write, {}, value(Zel::Name("x"))); })},
      {"emptyValue", "| `attributeOp` | an empty index", "type: readDelay",
       raising([&] { at(genericOf(device.ptr()), "readDelay", Op::write, {}, {}); })},
      {"listEndsEarly", "| `attributeOp` | an empty index", "type: deviceId",
       raising([&] { at(genericOf(bus.ptr()), "device", Op::write, {}, list({value(Zel::Name("x"))})); })},
      {"itemsLeft", "| `attributeOp` insert", "unknownArg: device", raising([&] {
         // The name and id 3 fill the key and deviceId, so id 4 is left over. It has a valid type,
         // so the error is about the count alone.
         at(genericOf(bus.ptr()), "device", Op::write, {},
            list({value(Zel::Name("x")), value(SmbusDeviceId(3)), value(SmbusDeviceId(4))}));
       })},
      {"noValueOfTheType", "| `genericIfFromStrep` | the text is no value", "conversion: cannot convert maybe to bool",
       raising([] { Zel::Builtin<bool>::_fwkType()->genericIfFromStrep("maybe", false); })},
      {"entityOfAnotherClass", "| `genericIfFromStrep` | the text is no value",
       "conversion: cannot convert /d/lab/n0 to Smbus",
       raising([] { Smbus::_fwkType()->genericIfFromStrep("/d/lab/n0", false); })},
      {"numberTooLarge", "| `genericIfFromStrep` | a number too large", "range: 256 is not within 0 and 255",
       raising([] { Zel::Builtin<unsigned char>::_fwkType()->genericIfFromStrep("256", false); })},
      {"junk", "| `genericIfFromStrep` | characters left", "range: junk at column 2 deserializing 12x",
       raising([] { SmbusId::_fwkType()->genericIfFromStrep("12x", false); })},
      {"moreThanOneEntity", "| `genericIfFromStrep` of an entity type",
       "range: entity reference \"/d/lab/n0/\" names more than one entity", raising([&] {
         // The path below ends in a slash and names no block. Two blocks on the node make it
         // ambiguous, whatever earlier cases added.
         node->accelBlockIs(OlvaneGlobalAccelId(1, 1), 0x10);
         node->accelBlockIs(OlvaneGlobalAccelId(2, 1), 0x20);
         SmbusAccelBlock::_fwkType()->genericIfFromStrep("/d/lab/n0/", false);
       })},
  };
  std::vector<std::string> const rows = guideErrorRows();
  // Stops here when the file or its "## Errors" heading is missing; otherwise each case would
  // report a missing row and bury the cause.
  ASSERT_GT(rows.size(), 20u) << "the guide's error table is not found";
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.raise(), c.outcome);
    // The message, in double quotes, in a row of the operation; of the
    // unsupported-operation error, its word.
    std::string message = c.outcome.substr(c.outcome.find(": ") + 2);
    // Cuts at the first space: "deviceId 128 false" becomes "deviceId", and that is what the row
    // must show in quotes.
    if (c.outcome.rfind("notSupported: ", 0) == 0) message = message.substr(0, message.find(' '));
    bool shown = false;
    // One row must satisfy both conditions, though several may begin alike. The quotes are part of
    // the search, so "SmbusDelay" is not found inside a longer name such as SmbusDelayInstance.
    for (std::string const& row : rows)
      shown = shown || (row.rfind(c.operation, 0) == 0 && row.find('"' + message + '"') != std::string::npos);
    EXPECT_TRUE(shown) << "the guide's error table shows no \"" << message << "\" in a row beginning " << c.operation;
  }
}

}  // namespace
