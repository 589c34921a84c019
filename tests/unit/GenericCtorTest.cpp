// Generic interfaces made by the descriptors from argument lists (the
// identifiers and the two roots) and from text (every type), with the order
// of their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Cell/CellId.h"
#include "Descriptors.h"
#include "Fixtures.h"
#include "GenericEntities.h"
#include "GenericOutcome.h"
#include "GenericValues.h"
#include "Partix/Partix.h"
#include "Zel/Builtin.h"
#include "Zel/Dir.h"
#include "Zel/GenericIfList.h"
#include "Zel/Strep.h"
#include "Zel/U2.h"

namespace {

using namespace Hardware;
using ferrow_test::outcomeOf;
using Zel::GenericIf;
using Zel::Ptr;

// The parameter is an unsigned char, so a list item can carry 0 to 255 at most. Numbers outside a
// byte can therefore be tried only by the text cases further down.
Ptr<GenericIf> byte(unsigned char value) { return Hardware::generic::genericValue(value, false); }
// Wraps the text in a Zel::Name first, so the item's type is Zel::Name and not a C string. That
// type name is what the identifiers report when they are given such an item.
Ptr<GenericIf> name(char const* text) { return Hardware::generic::genericValue(Zel::Name(text), false); }

// A list of the items given; a null item holds no interface.
Ptr<GenericIf> listOf(std::vector<Ptr<GenericIf>> const& items) {
  // With no items the loop does nothing and the result is a real list of length zero, which the
  // descriptors treat differently from a null pointer. The list is itself returned as a
  // Ptr<GenericIf>, so it can be an item of another list.
  Ptr<GenericIf::List_> list = GenericIf::List_::List_Is();
  for (Ptr<GenericIf> const& item : items) list->itemEnq(item);
  return list;
}

// One call of genericIf with an argument list and what must come of it. The label need only be
// unique among the cases of one type, because the suite puts the type's name in front of it.
struct ListCase {
  char const* label;
  Zel::ZelType* type;
  // Run inside the test body, not when the table is built, so each test gets a list of its own.
  // The lambdas for lists capture nothing and stay valid after listCases() has returned.
  std::function<Ptr<GenericIf>()> args;
  // Compared exactly. "-> " starts the text of a value, "-> none" means that no interface came
  // back, and other outcomes start with the kind of error, such as "type: " or "range: ". Where an
  // input breaks two rules, this also fixes which one is reported.
  std::string outcome;
};

class GenericCtorFromList : public ::testing::TestWithParam<ListCase> {};

TEST_P(GenericCtorFromList, GivesItsOutcome) {
  ListCase const& c = GetParam();
  // The descriptor is handed a bare pointer, so this local keeps the list alive during the call.
  Ptr<GenericIf> const args = c.args();
  // The flag is true here, yet no expected outcome of this table ends in " const", whereas the
  // text cases show their flag that way.
  EXPECT_EQ(outcomeOf([&] { return c.type->genericIf(args.ptr(), true); }), c.outcome);
}

// Builds 46 cases: 8 for each of the two roots, 8 for each of the three identifiers, and 6 single
// ones. Type and expected text are copied into each case, so nothing refers to the loop variables
// afterwards.
std::vector<ListCase> listCases() {
  // No list at all. This must stay distinct from listOf({}): for an identifier the empty list
  // gives 0, while a missing list is a type error.
  auto none = [] { return Ptr<GenericIf>(); };
  std::vector<ListCase> cases;
  for (auto [type, word] :
       {std::pair{SmbusEngine::_fwkType(), "SmbusEngine"}, std::pair{SmbusTopology::_fwkType(), "SmbusTopology"}}) {
    // The text of a new root shows its class and its name after a slash. With the descriptor name
    // SmbusEngine and the argument "r" the expected outcome is "-> <SmbusEngine /r>".
    std::string const root = std::string(type->name().text());
    cases.push_back({"root_from_its_name", type, [] { return listOf({name("r")}); }, "-> <" + root + " /r>"});
    // The name has no default. A missing argument is reported under the argument's own name,
    // "name", and the null item in the next case counts as missing too.
    cases.push_back({"root_from_an_empty_list", type, [] { return listOf({}); }, "type: name"});
    cases.push_back({"root_from_an_empty_item", type, [] { return listOf({nullptr}); }, "type: name"});
    // An item of the wrong type is reported by the type it has, U8, and not by the type that was
    // wanted.
    cases.push_back({"root_from_a_number", type, [] { return listOf({byte(3)}); }, "type: U8"});
    // Both items are valid names, so only their number can be the reason for the error, which
    // carries the class name.
    cases.push_back({"root_from_two_items", type,
                     [] {
                       return listOf({name("r"), name("s")});
                     },
                     std::string("unknownArg: ") + word});
    // Breaks two rules at once, a wrong first item and one item too many. The expected "type: U8"
    // shows that the first item's type is looked at before the count.
    cases.push_back({"root_from_a_number_and_more", type, [] { return listOf({byte(3), name("s")}); }, "type: U8"});
    // A valid name that is not inside a list is refused, with the list type in the error. Passing
    // nothing gives the same error.
    cases.push_back({"root_from_a_name_not_a_list", type, [] { return name("r"); }, "type: Zel::GenericIf::List_"});
    cases.push_back({"root_from_nothing", type, none, "type: Zel::GenericIf::List_"});
  }
  for (auto [type, word] : {std::pair{MuxBusId::_fwkType(), "MuxBusId"}, std::pair{SmbusId::_fwkType(), "SmbusId"},
                            std::pair{SmbusDeviceId::_fwkType(), "SmbusDeviceId"}}) {
    // Unlike a root, an identifier can be made from no arguments and is then 0. A null item does
    // not get that default: it is a type error naming "value".
    cases.push_back({"id_from_an_empty_list", type, [] { return listOf({}); }, "-> 0"});
    // 127 is 0x7f, the largest value that all three identifiers take, so it can stand in the
    // shared part of the table.
    cases.push_back({"id_from_127", type, [] { return listOf({byte(127)}); }, "-> 127"});
    cases.push_back({"id_from_an_empty_item", type, [] { return listOf({nullptr}); }, "type: value"});
    cases.push_back({"id_from_a_name", type, [] { return listOf({name("r")}); }, "type: Zel::Name"});
    cases.push_back(
        {"id_from_a_list", type, [] { return listOf({listOf({byte(1)})}); }, "type: Zel::GenericIf::List_"});
    // Both numbers are valid alone, so the second item is what is refused.
    cases.push_back({"id_from_two_items", type,
                     [] {
                       return listOf({byte(1), byte(2)});
                     },
                     std::string("unknownArg: ") + word});
    // The expected text equals that of id_from_a_list, but for another reason: there a list was
    // found where a number belongs, here the outer argument is no list.
    cases.push_back({"id_from_a_name_not_a_list", type, [] { return name("r"); }, "type: Zel::GenericIf::List_"});
    cases.push_back({"id_from_nothing", type, none, "type: Zel::GenericIf::List_"});
  }
  // 200 fits in a byte but is above 0x7f. MuxBusId and SmbusDeviceId take it, and SmbusId alone
  // refuses it.
  cases.push_back({"MuxBusId_from_200", MuxBusId::_fwkType(), [] { return listOf({byte(200)}); }, "-> 200"});
  cases.push_back({"SmbusDeviceId_from_200", SmbusDeviceId::_fwkType(), [] { return listOf({byte(200)}); }, "-> 200"});
  cases.push_back({"SmbusId_from_200", SmbusId::_fwkType(), [] { return listOf({byte(200)}); },
                   "range: SmbusId::value > 0x7f not allowed"});
  // The number of items is checked before the range rule.
  cases.push_back({"SmbusId_from_200_and_more", SmbusId::_fwkType(),
                   [] {
                     return listOf({byte(200), byte(1)});
                   },
                   "unknownArg: SmbusId"});
  // The other descriptors keep the framework's default: no interface.
  cases.push_back({"SmbusDevice_from_a_list", SmbusDevice::_fwkType(), [] { return listOf({name("d")}); }, "-> none"});
  // An enumeration's descriptor gives no interface for a list and raises no error, although the
  // same descriptor does read enumerators from text.
  cases.push_back({"SmbusDelay_from_a_list", _fwkType_SmbusDelay(), [] { return listOf({byte(1)}); }, "-> none"});
  return cases;
}

// Test names must be unique within a suite, and labels such as root_from_nothing occur once per
// type, so the descriptor's name goes first. Both parts must consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(GenericCtor, GenericCtorFromList, ::testing::ValuesIn(listCases()), [](auto const& info) {
  return std::string(info.param.type->name().text()) + "_" + info.param.label;
});

TEST(GenericCtor, EachCallMakesANewRootThatLivesThroughItsInterface) {
  // One list serves both calls, so a root shared or remembered between calls would show up as
  // equal entities below.
  Ptr<GenericIf> const args = listOf({name("e")});
  Ptr<GenericIf> const first = SmbusEngine::_fwkType()->genericIf(args.ptr(), true);
  Ptr<GenericIf> const second = SmbusEngine::_fwkType()->genericIf(args.ptr(), true);
  // The cast is needed to reach the entity. It gives null both for no interface and for one of
  // another class, and the ASSERT lines end the test before such a pointer is used.
  auto const* a = dynamic_cast<SmbusEngine::GenericIf_*>(first.ptr());
  auto const* b = dynamic_cast<SmbusEngine::GenericIf_*>(second.ptr());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The interface is not const although the call passed true.
  EXPECT_FALSE(first->isConst());
  ASSERT_NE(a->zelNotifierEntity(), nullptr);
  EXPECT_NE(a->zelNotifierEntity(), b->zelNotifierEntity());
  // A count of one means that the interface holds the only counted reference to the new root, and
  // that making it left no other behind.
  EXPECT_EQ(a->zelNotifierEntity()->references(), 1u);
  // The caller's list is left as it was.
  EXPECT_EQ(static_cast<GenericIf::List_ const&>(*args).list().items(), 1u);
}

// Covers two ways to fail: bad holds two valid names and fails on the count, empty fails on the
// missing name. Both lists are made before the leak check starts so that they are not counted.
TEST(GenericCtor, AFailingListMakesNoRootAndLeavesNothingBehind) {
  Ptr<GenericIf> const bad = listOf({name("e"), name("f")});
  Ptr<GenericIf> const empty = listOf({});
  // The descriptors are made on their first use, and live on.
  for (Zel::ZelType* type : {GenericIf::List::_fwkType(), Zel::Name::_fwkType()}) ASSERT_NE(type, nullptr);
  // Declared after the lists and so destroyed before them, which means that both lists exist at
  // its start and at its end. Objects that are to outlive the check must be made above this line.
  ferrow_test::LeakCheck leaks;
  EXPECT_EQ(outcomeOf([&] { return SmbusEngine::_fwkType()->genericIf(bad.ptr(), false); }), "unknownArg: SmbusEngine");
  EXPECT_EQ(outcomeOf([&] { return SmbusTopology::_fwkType()->genericIf(empty.ptr(), false); }), "type: name");
}

// ---------------------------------------------------------------------------
// From text

struct TextCase {
  // This is the whole test name, with no type in front, so it must be unique within its table and
  // usable as an identifier.
  char const* label;
  Zel::ZelType* type;
  char const* text;
  // Passed on to the descriptor. When it is true, a value's expected outcome ends in " const".
  bool isConst;
  std::string outcome;
};

// Two tables instantiate this suite under different prefixes, one for the hardware types and one
// for the framework and platform types.
class GenericCtorFromText : public ::testing::TestWithParam<TextCase> {};

TEST_P(GenericCtorFromText, GivesItsOutcome) {
  TextCase const& c = GetParam();
  EXPECT_EQ(outcomeOf([&] { return c.type->genericIfFromStrep(c.text, c.isConst); }), c.outcome);
}

// The column counts from 0 and is the index of the first character the reader did not use: "12x"
// gives 2, and "accel3@agent9!" gives 13. A blank after the value counts as junk, so "7 " gives 1,
// while blanks in front are skipped. The message repeats the whole text.
std::string junk(int column, std::string const& text) {
  return "range: junk at column " + std::to_string(column) + " deserializing " + text;
}

// Identifiers pass two range checks in turn. For SmbusId, 128 fits in a byte and fails the class's
// own limit, while 256 breaks both and reports the byte range. Enumerators are read with or
// without single quotes and written back with them; an unknown one is reported by the
// enumeration's name alone.
INSTANTIATE_TEST_SUITE_P(
    GenericCtor, GenericCtorFromText,
    ::testing::Values(
        TextCase{"SmbusId_5", SmbusId::_fwkType(), "5", false, "-> 5"},
        TextCase{"SmbusId_127_const", SmbusId::_fwkType(), " 127", true, "-> 127 const"},
        TextCase{"SmbusId_128", SmbusId::_fwkType(), "128", false, "range: SmbusId::value > 0x7f not allowed"},
        TextCase{"SmbusId_256", SmbusId::_fwkType(), "256", false, "range: value: 256 is not within 0 and 255"},
        TextCase{"MuxBusId_255_const", MuxBusId::_fwkType(), "255", true, "-> 255 const"},
        // A number outside a byte is refused, never cut to its low 8 bits.
        TextCase{"MuxBusId_300", MuxBusId::_fwkType(), "300", true, "range: value: 300 is not within 0 and 255"},
        TextCase{"SmbusDeviceId_minus_1", SmbusDeviceId::_fwkType(), "-1", false,
                 "range: value: -1 is not within 0 and 255"},
        TextCase{"SmbusDeviceId_word", SmbusDeviceId::_fwkType(), "x", false, "range: value: expected an integer"},
        TextCase{"SmbusId_junk", SmbusId::_fwkType(), "12x", false, junk(2, "12x")},
        TextCase{"MuxBusId_trailing_blank", MuxBusId::_fwkType(), "7 ", false, junk(1, "7 ")},
        TextCase{"SmbusDelay_delay10ms", _fwkType_SmbusDelay(), "delay10ms", false, "-> 'delay10ms'"},
        TextCase{"SmbusDelay_const", _fwkType_SmbusDelay(), "'delay1ms'", true, "-> 'delay1ms' const"},
        TextCase{"SmbusDelay_no_enumerator", _fwkType_SmbusDelay(), "delay2ms", false, "range: SmbusDelay"},
        TextCase{"SmbusDelay_junk", _fwkType_SmbusDelay(), "delay0 delay1ms", false, junk(6, "delay0 delay1ms")},
        TextCase{"SmbusTimeout", _fwkType_SmbusTimeout(), "busTimeout35ms", false, "-> 'busTimeout35ms'"},
        TextCase{"SmbusAddrSize", _fwkType_SmbusAddrSize(), "addrSize4", false, "-> 'addrSize4'"},
        TextCase{"SmbusAddrSize_no_enumerator", _fwkType_SmbusAddrSize(), "addrSize3", false, "range: SmbusAddrSize"},
        TextCase{"Version", SmbusAccel::_fwkType_Version(), "version1", false, "-> 'version1'"},
        TextCase{"Version_no_enumerator", SmbusAccel::_fwkType_Version(), "version9", false, "range: Version"}),
    [](auto const& info) { return std::string(info.param.label); });

// The framework's and the platform's own descriptors read the text forms
// valueToStrep writes, for every type an attribute of the model has.
INSTANTIATE_TEST_SUITE_P(
    GenericCtorBuiltin, GenericCtorFromText,
    ::testing::Values(
        TextCase{"bool_true", Zel::Builtin<bool>::_fwkType(), "true", false, "-> true"},
        TextCase{"bool_false_const", Zel::Builtin<bool>::_fwkType(), " false", true, "-> false const"},
        TextCase{"bool_word", Zel::Builtin<bool>::_fwkType(), "yes", false, "conversion: cannot convert yes to bool"},
        TextCase{"bool_junk", Zel::Builtin<bool>::_fwkType(), "true1", false, junk(4, "true1")},
        TextCase{"U8_200", Zel::Builtin<unsigned char>::_fwkType(), "200", false, "-> 200"},
        TextCase{"U8_256", Zel::Builtin<unsigned char>::_fwkType(), "256", false, "range: 256 is not within 0 and 255"},
        TextCase{"U8_negative", Zel::Builtin<unsigned char>::_fwkType(), "-1", false,
                 "conversion: cannot convert -1 to U8"},
        TextCase{"U8_empty", Zel::Builtin<unsigned char>::_fwkType(), "", false, "conversion: cannot convert  to U8"},
        TextCase{"U32_70000", Zel::Builtin<unsigned>::_fwkType(), "70000", true, "-> 70000 const"},
        TextCase{"U32_too_large", Zel::Builtin<unsigned>::_fwkType(), "4294967296", false,
                 "range: 4294967296 is not within 0 and 4294967295"},
        TextCase{"U32_far_too_large", Zel::Builtin<unsigned>::_fwkType(), "123456789012345678901234", false,
                 "range: 123456789012345678901234 is not within 0 and 4294967295"},
        TextCase{"U32_junk", Zel::Builtin<unsigned>::_fwkType(), "12 13", false, junk(2, "12 13")},
        TextCase{"Name_quoted", Zel::Name::_fwkType(), "\"temp0\"", false, "-> \"temp0\""},
        TextCase{"Name_escaped", Zel::Name::_fwkType(), "\"a \\\"b\\\" \\\\\"", false, "-> \"a \\\"b\\\" \\\\\""},
        TextCase{"Name_empty", Zel::Name::_fwkType(), "\"\"", false, "-> \"\""},
        TextCase{"Name_bare_word", Zel::Name::_fwkType(), "smb0", false, "-> \"smb0\""},
        TextCase{"Name_unterminated", Zel::Name::_fwkType(), "\"smb0", false,
                 "conversion: cannot convert \"smb0 to Name"},
        TextCase{"Name_nothing", Zel::Name::_fwkType(), " ", false, "conversion: cannot convert  to Name"},
        TextCase{"Name_junk", Zel::Name::_fwkType(), "\"a\" b", false, junk(3, "\"a\" b")},
        TextCase{"U2_3", Zel::U2::_fwkType(), "3", false, "-> 3"},
        TextCase{"U2_4", Zel::U2::_fwkType(), "4", false, "range: U2::value < 0 or > 0x03 not allowed"},
        TextCase{"CellId_9", Cell::CellId::_fwkType(), "9", false, "-> 9"},
        TextCase{"CellId_65536", Cell::CellId::_fwkType(), "65536", false, "range: 65536 is not within 0 and 65535"},
        TextCase{"OlvaneAccelId_5", OlvaneAccelId::_fwkType(), "accel5", false, "-> accel5"},
        TextCase{"OlvaneAccelId_200", OlvaneAccelId::_fwkType(), "accel200", false,
                 "range: OlvaneAccelId::value > 0x7f not allowed"},
        TextCase{"OlvaneAccelId_300", OlvaneAccelId::_fwkType(), "accel300", false,
                 "range: 300 is not within 0 and 255"},
        TextCase{"OlvaneAccelId_number", OlvaneAccelId::_fwkType(), "5", false,
                 "conversion: cannot convert 5 to OlvaneAccelId"},
        TextCase{"OlvaneAccelId_spaced", OlvaneAccelId::_fwkType(), "accel 5", false,
                 "conversion: cannot convert accel 5 to OlvaneAccelId"},
        TextCase{"OlvaneGlobalAccelId", OlvaneGlobalAccelId::_fwkType(), "accel3@agent9", false, "-> accel3@agent9"},
        TextCase{"OlvaneGlobalAccelId_no_agent", OlvaneGlobalAccelId::_fwkType(), "accel3", false,
                 "conversion: cannot convert accel3 to OlvaneGlobalAccelId"},
        TextCase{"OlvaneGlobalAccelId_bad_agent", OlvaneGlobalAccelId::_fwkType(), "accel3@agentx", false,
                 "conversion: cannot convert accel3@agentx to OlvaneGlobalAccelId"},
        TextCase{"OlvaneGlobalAccelId_accel_200", OlvaneGlobalAccelId::_fwkType(), "accel200@agent1", false,
                 "range: OlvaneAccelId::value > 0x7f not allowed"},
        TextCase{"OlvaneGlobalAccelId_junk", OlvaneGlobalAccelId::_fwkType(), "accel3@agent9!", false,
                 junk(13, "accel3@agent9!")},
        TextCase{"IntCtrl_null", Partix::IntCtrl::_fwkType(), "<null>", false, "-> <null>"},
        TextCase{"Ham_null_const", Partix::Ham::_fwkType(), "<null>", true, "-> <null> const"}),
    [](auto const& info) { return std::string(info.param.label); });

// Every type an attribute or a key of the model has reads back the text of
// its value: a default value's, or "<null>" for an entity type. (The
// enumerations' readers take enumerator names only; the table above has
// them.)
TEST(GenericCtor, EveryAttributeTypeOfTheModelReadsItsOwnText) {
  // Holds each type once, in the order found, so a type used by many attributes is read only once
  // below.
  std::vector<Zel::ZelType const*> types;
  for (char const* name : {"Hardware::SmbusDevice", "Hardware::Smbus", "Hardware::SmbusMux", "Hardware::SmbusIsolator",
                           "Hardware::SmbusAccelBlock", "Hardware::SmbusTopologyNode", "Hardware::SmbusTopology",
                           "Hardware::SmbusAccel", "Hardware::SmbusEngine", "Hardware::SmbusMaster"}) {
    // The lookup takes the name with its namespace. A class that is not found ends the test here,
    // before its attributes are asked for.
    Zel::ZelType const* owner = Zel::ZelType::typeNode(name);
    ASSERT_NE(owner, nullptr) << name;
    for (auto at = owner->attributeQIteratorConst(); at; ++at) {
      Zel::ZelAttr const* attr = Zel::ZelType::attributeQEntryAttr(at.ptr());
      // An attribute contributes its own type and that of its key. Either pointer may be null, and
      // nulls are skipped.
      for (Zel::ZelType const* type : {attr->type(), attr->keyType()})
        if (type && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
  }
  // Without a lower bound the test would pass unnoticed if the attributes gave no types, since the
  // loop below would then check nothing.
  EXPECT_GE(types.size(), 20u);
  for (Zel::ZelType const* type : types) {
    if (type->typeFlags().isEnumType()) continue;
    // Entity types take the fixed text "<null>". For the other types a null value pointer yields
    // the default value, and the cast to void const* selects that overload instead of the one
    // taking an argument list.
    bool const entity = type->isA(Zel::Entity::_fwkType());
    Zel::String8 const text =
        entity ? Zel::String8("<null>") : type->genericIf(static_cast<void const*>(nullptr), false)->strRep();
    Ptr<GenericIf> const read = type->genericIfFromStrep(text, false);
    // ASSERT and not EXPECT, because the next two checks dereference the interface.
    ASSERT_TRUE(read) << type->name().text() << " reads nothing from " << text;
    EXPECT_EQ(read->strRep(), text) << type->name().text();
    // Equal text does not prove the right type: "<null>" reads the same for every entity type.
    // This check ties the result to the descriptor that read it.
    EXPECT_EQ(read->typeOfValue(), type) << type->name().text();
  }
}

// Entity references are read from the directory of entities that the
// framework's reader searches.
class GenericCtorFromReference : public ::testing::Test {
 protected:
  // Null has two meanings here: the interface is not one over an entity, or it is one over no
  // entity. Tests that expect null check the interface's class first to tell them apart.
  static Zel::Entity const* entityOf(Ptr<GenericIf> const& g) {
    auto const* entity = dynamic_cast<Zel::GenericIfEntity const*>(g.ptr());
    return entity ? entity->zelNotifierEntity() : nullptr;
  }

  Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("t");
  Ptr<Smbus> bus = Smbus::SmbusIs("b");
  Ptr<SmbusDevice> device = SmbusDevice::SmbusDeviceIs("d", 1, nullptr);
  // Declared last because it takes the three entities, which must exist by then. It is also
  // destroyed first, while they are still alive. The name "roots" is the first step of paths such
  // as /roots/b.
  ferrow_test::ReferenceDir dir{"roots", {topology, bus, device}};
};

TEST_F(GenericCtorFromReference, FindsTheEntityByItsTextFormOrItsFullName) {
  // Three spellings of one entity: the text form that valueToStrep writes, the bare full name, and
  // the full name after blanks.
  for (Zel::String8 const& text : {Zel::valueToStrep(bus), Zel::String8("/roots/b"), Zel::String8("  /roots/b")}) {
    Ptr<GenericIf> const g = Smbus::_fwkType()->genericIfFromStrep(text, true);
    ASSERT_NE(dynamic_cast<Smbus::GenericIf_*>(g.ptr()), nullptr) << text;
    // Compares addresses, so another entity with an equal name would not pass.
    EXPECT_EQ(entityOf(g), bus.ptr()) << text;
    EXPECT_TRUE(g->isConst()) << text;
  }
  Ptr<GenericIf> const g = SmbusTopology::_fwkType()->genericIfFromStrep("/roots/t", false);
  EXPECT_EQ(entityOf(g), topology.ptr());
  EXPECT_FALSE(g->isConst());
}

TEST_F(GenericCtorFromReference, ATextThatNamesNoEntityGivesAnInterfaceOverNone) {
  // An unknown name is no error, in either spelling. "/b" finds nothing although a bus "b" exists,
  // because the path leaves out the directory's name.
  for (char const* text : {"<null>", "/roots/x", "/b", "<Smbus /roots/x>"}) {
    Ptr<GenericIf> const g = Smbus::_fwkType()->genericIfFromStrep(text, false);
    ASSERT_NE(dynamic_cast<Smbus::GenericIf_*>(g.ptr()), nullptr) << text;
    EXPECT_EQ(entityOf(g), nullptr) << text;
  }
  // Takes away the directory that the reader searches. The next line then gets null for /roots/b,
  // which the fixture's directory does hold, and no error is raised. It has to come after the
  // checks that rely on the directory.
  Zel::strepDirIs(nullptr);
  EXPECT_EQ(entityOf(Smbus::_fwkType()->genericIfFromStrep("/roots/b", false)), nullptr);
}

TEST_F(GenericCtorFromReference, AnEntityOfAnotherClassOrBadTextRaisesItsError) {
  struct Case {
    Zel::ZelType* type;
    char const* text;
    std::string error;
  };
  // The class is checked against the descriptor, not against the text: "<Smbus /roots/b>" names
  // its entity correctly but is refused by SmbusDevice. The message repeats the text with its
  // leading blank, hence the two spaces before /roots/t.
  for (Case const& c :
       {Case{Smbus::_fwkType(), "/roots/d", "cannot convert /roots/d to Smbus"},
        Case{SmbusDevice::_fwkType(), "<Smbus /roots/b>", "cannot convert <Smbus /roots/b> to SmbusDevice"},
        Case{SmbusEngine::_fwkType(), " /roots/t", "cannot convert  /roots/t to SmbusEngine"}}) {
    EXPECT_EQ(ferrow_test::messageOf<Zel::ConversionException>([&] { c.type->genericIfFromStrep(c.text, false); }),
              c.error)
        << c.text;
  }
  // "/roots/b" takes up columns 0 to 7, so the blank at column 8 is the first junk. The entity
  // exists, yet the text is still refused.
  EXPECT_EQ(outcomeOf([&] { return Smbus::_fwkType()->genericIfFromStrep("/roots/b x", false); }),
            junk(8, "/roots/b x"));
  EXPECT_EQ(outcomeOf([&] { return Smbus::_fwkType()->genericIfFromStrep("<Smbus /roots/b", false); }),
            "range: unterminated entity reference");
  // Blank text is an error, unlike "<null>", which is the way to write a reference to no entity.
  EXPECT_EQ(outcomeOf([&] { return Smbus::_fwkType()->genericIfFromStrep("  ", false); }),
            "range: expected an entity reference");
}

// A full name below an entered root is found by walking down the collections
// of children, step by step; a name that more than one entity has is refused.
class GenericCtorFromFullName : public ::testing::Test {
 protected:
  // The entity the text names, as the descriptor of `type` reads it.
  static Zel::Entity const* read(Zel::ZelType* type, Zel::String8 const& text) {
    Ptr<GenericIf> const g = type->genericIfFromStrep(text, false);
    auto const* entity = dynamic_cast<Zel::GenericIfEntity const*>(g.ptr());
    // The returned pointer outlives the interface g and holds no reference. Callers only compare
    // it, and the entities they compare with are kept by the fixture.
    return entity ? entity->zelNotifierEntity() : nullptr;
  }

  Ptr<SmbusTopology> lab = SmbusTopology::SmbusTopologyIs("lab");
  // Only lab is entered, and before it has children. Members are initialised in the order of
  // declaration and each one below is made from an earlier one, so the order must be kept.
  ferrow_test::ReferenceDir dir{"roots", {lab}};
  Ptr<SmbusTopologyNode> node = lab->nodeIs("n0", Cell::CellId(1));
  Ptr<Smbus> bus = node->smbusIs("b0");
  Ptr<SmbusDevice> device = bus->deviceIs("d0", 72);
  // The name contains the slash that also separates the steps of a full name, so the walk cannot
  // simply split the text at each slash.
  Ptr<SmbusDevice> slashed = bus->deviceIs("x/y", 73);
  // An endpoint's last step is its number, so this one is /roots/lab/n0/b0/4.
  Ptr<Partix::ConnectionEndpoint> endpoint = bus->connectionEndpointIs(4);
  Ptr<SmbusMux> mux = node->muxIs("m0");
};

TEST_F(GenericCtorFromFullName, FindsAnEntityBelowAnEnteredRootByItsFullName) {
  // Pins the path that the literals below are written against, so a change in how full names are
  // built shows here first.
  EXPECT_EQ(device->fullName(), Zel::String8("/roots/lab/n0/b0/d0"));
  EXPECT_EQ(read(SmbusDevice::_fwkType(), "/roots/lab/n0/b0/d0"), device.ptr());
  EXPECT_EQ(read(SmbusDevice::_fwkType(), Zel::valueToStrep(device)), device.ptr());
  // The device named "x/y" must be found from the text written for it, in spite of the slash in
  // its name.
  EXPECT_EQ(read(SmbusDevice::_fwkType(), Zel::valueToStrep(slashed)), slashed.ptr());
  EXPECT_EQ(read(Smbus::_fwkType(), "/roots/lab/n0/b0"), bus.ptr());
  EXPECT_EQ(read(SmbusTopologyNode::_fwkType(), "/roots/lab/n0"), node.ptr());
  EXPECT_EQ(read(SmbusMux::_fwkType(), "<SmbusMux /roots/lab/n0/m0>"), mux.ptr());
  // The same mux is read through the SmbusMaster descriptor, so an entity is accepted under this
  // class as well as under SmbusMux.
  EXPECT_EQ(read(SmbusMaster::_fwkType(), "/roots/lab/n0/m0"), mux.ptr());
  EXPECT_EQ(read(Partix::ConnectionEndpoint::_fwkType(), "/roots/lab/n0/b0/4"), endpoint.ptr());
  // Not there, or not below an entered root.
  for (char const* text : {"/roots/lab/n0/b0/d1", "/roots/lab/n0/b0/d0/z", "/lab/n0/b0/d0", "/roots/lab/n1"})
    EXPECT_EQ(read(SmbusDevice::_fwkType(), text), nullptr) << text;
  // An entity of another class is refused as before.
  EXPECT_EQ(ferrow_test::messageOf<Zel::ConversionException>(
                [&] { SmbusDevice::_fwkType()->genericIfFromStrep("/roots/lab/n0/b0", false); }),
            "cannot convert /roots/lab/n0/b0 to SmbusDevice");
}

TEST_F(GenericCtorFromFullName, ANameOfMoreThanOneEntityIsRefusedNamingTheText) {
  // Accelerator blocks have the empty name: two of a node share one full
  // name. A device may have the name an endpoint has (its number).
  node->accelBlockIs(OlvaneGlobalAccelId(1, 1), 0x100);
  // Both blocks now have the full name "/roots/lab/n0/", which ends in a slash because their own
  // name is empty.
  node->accelBlockIs(OlvaneGlobalAccelId(2, 1), 0x200);
  // Endpoint 4 of this bus already has the full name /roots/lab/n0/b0/4. Asking for a SmbusDevice
  // does not settle which is meant: two entities of different classes still clash.
  bus->deviceIs("4", 74);
  struct Case {
    Zel::ZelType* type;
    char const* text;
    std::string error;
  };
  // The error quotes the bare full name even when the text had the form with the class in angle
  // brackets.
  for (Case const& c : {Case{SmbusAccelBlock::_fwkType(), "/roots/lab/n0/",
                             "entity reference \"/roots/lab/n0/\" names more than one entity"},
                        Case{SmbusDevice::_fwkType(), "<SmbusDevice /roots/lab/n0/b0/4>",
                             "entity reference \"/roots/lab/n0/b0/4\" names more than one entity"}})
    EXPECT_EQ(outcomeOf([&] { return c.type->genericIfFromStrep(c.text, false); }), "range: " + c.error) << c.text;
  // One block alone is found.
  node->accelBlockDel(OlvaneGlobalAccelId(2, 1));
  // The text that was refused above now has a single match. The test keeps no pointer to the
  // remaining block, so it checks only that something was found.
  EXPECT_NE(read(SmbusAccelBlock::_fwkType(), "/roots/lab/n0/"), nullptr);
}

}  // namespace
