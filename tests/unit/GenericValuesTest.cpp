// The generic interfaces of the seven value types: their attribute
// operations, as tables of (operation, expected outcome), their attribute
// numbers, type checks, text, copies and the descriptors that make them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Fixtures.h"
#include "GenericOutcome.h"
#include "GenericValues.h"
#include "Zel/Builtin.h"

namespace {

using ferrow_test::outcomeOf;
using Zel::GenericIf;
using Zel::Ptr;
using namespace Hardware;

// The address passed is that of a parameter that dies on return, so this works only because the
// wrapper holds its own copy of the byte.
Ptr<GenericIf> byteIf(unsigned char byte) {
  return Zel::Builtin<unsigned char>::_fwkType()->genericIf(static_cast<void const*>(&byte), false);
}
Ptr<GenericIf> nameIf(char const* name) {
  Zel::Name const value(name);
  return Zel::Name::_fwkType()->genericIf(static_cast<void const*>(&value), false);
}

// One attribute operation and what must come of it. The wrapper and the value are given as
// functions, so they are built inside the running test and not while the table is being
// registered.
struct OpRow {
  char const* name;
  std::function<Ptr<GenericIf>()> make;
  Zel::AttributeId attribute;
  Zel::AttributeOp::OpId op;
  bool withIndex;
  std::function<Ptr<GenericIf>()> value;  // empty: no value
  char const* outcome;
  char const* after;  // the wrapper's text afterwards
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name; without
// it a failure would show the raw bytes of the row.
void PrintTo(OpRow const& row, std::ostream* out) { *out << row.name; }

class ValueOperations : public testing::TestWithParam<OpRow> {};

TEST_P(ValueOperations, OutcomeAndWrapperAfter) {
  OpRow const& row = GetParam();
  Ptr<GenericIf> wrapper = row.make();
  Ptr<GenericIf const> index = row.withIndex ? byteIf(1) : nullptr;
  Ptr<GenericIf> value = row.value ? row.value() : nullptr;
  EXPECT_EQ(outcomeOf([&] { return wrapper->attributeOp(Zel::AttributeOp(row.attribute, row.op), index, value); }),
            row.outcome);
  EXPECT_EQ(std::string(wrapper->strRep()), row.after);
}

// Returns a maker, not a wrapper. The arguments are captured by copy, so the maker can sit in the
// table long after this call has returned, and each call makes a new wrapper.
auto smbusId(unsigned char v, bool isConst = false) {
  return [=] { return Ptr<GenericIf>(SmbusId::GenericIf_::GenericIf_Is(SmbusId(v), isConst)); };
}
auto deviceId(unsigned char v) {
  return [=] { return Ptr<GenericIf>(SmbusDeviceId::GenericIf_::GenericIf_Is(SmbusDeviceId(v), false)); };
}
auto muxBusId(unsigned char v, bool isConst = false) {
  return [=] { return Ptr<GenericIf>(MuxBusId::GenericIf_::GenericIf_Is(MuxBusId(v), isConst)); };
}
auto timeout(SmbusTimeout v, bool isConst) {
  return [=] { return Ptr<GenericIf>(SmbusTimeout_GenericIf_::SmbusTimeout_GenericIf_Is(v, isConst)); };
}
auto byteValue(unsigned char v) {
  return [=] { return byteIf(v); };
}

constexpr char kConst[] = "const: attempting to modify a const instance";
constexpr auto read = Zel::AttributeOp::read;
constexpr auto write = Zel::AttributeOp::write;

// Identifiers use 2 for value and 3 for hash, and a write through either changes the same byte.
// SmbusId takes 0x7f (127) but refuses 200 and keeps 5, while SmbusDeviceId takes 200. A const
// identifier refuses a change before anything else is looked at: attribute 9 with an index and no
// value still answers const. Code -1 does not count as a change, so the const wrapper answers
// notSupported. Enumerations have attribute 1 only, and answer write and remove with a read, even
// when const.
INSTANTIATE_TEST_SUITE_P(
    GenericValues, ValueOperations,
    testing::Values(
        OpRow{"idReadValue", smbusId(5), 2, read, false, {}, "-> 5", "5"},
        OpRow{"idReadHash", smbusId(5), 3, read, false, {}, "-> 5", "5"},
        OpRow{"constIdReadIsConst", smbusId(5, true), 2, read, false, {}, "-> 5 const", "5"},
        OpRow{"idCount", smbusId(5), 3, Zel::AttributeOp::count, false, {}, "notSupported: hash 1 false", "5"},
        OpRow{"idWrite", smbusId(5), 2, write, false, byteValue(100), "-> none", "100"},
        OpRow{"idWriteThroughHash", smbusId(5), 3, write, false, byteValue(0x7f), "-> none", "127"},
        OpRow{"idWriteAboveRangeKeepsValue", smbusId(5), 3, write, false, byteValue(200),
              "range: SmbusId::value > 0x7f not allowed", "5"},
        OpRow{"idWriteEmptyValue", smbusId(5), 2, write, false, {}, "type: value", "5"},
        OpRow{"idWriteEmptyHash", smbusId(5), 3, write, false, {}, "type: hash", "5"},
        OpRow{"idWriteOtherType", smbusId(5), 2, write, false, [] { return nameIf("x"); }, "type: Zel::Name", "5"},
        OpRow{"idIndexRefused", smbusId(5), 2, read, true, {}, "badIndex: value", "5"},
        OpRow{"idDelete", smbusId(5), 2, Zel::AttributeOp::remove, false, {}, "notSupported: value 129 false", "5"},
        OpRow{"idNegativeCodeIsNoChange", smbusId(5, true), 2, -1, false, {}, "notSupported: value -1 false", "5"},
        OpRow{"constIdRefusesFirst", smbusId(5, true), 9, write, true, {}, kConst, "5"},
        OpRow{"constIdRefusesDelete", smbusId(5, true), 2, Zel::AttributeOp::remove, false, {}, kConst, "5"},
        OpRow{"idOtherNumberGoesToFramework", smbusId(5), 9, read, false, {}, "unknownAttr: Zel::GenericIf", "5"},
        OpRow{"deviceIdWriteThroughHash", deviceId(7), 3, write, false, byteValue(9), "-> none", "9"},
        OpRow{"deviceIdTakesAnyByte", deviceId(7), 2, write, false, byteValue(200), "-> none", "200"},
        OpRow{"muxBusIdRead", muxBusId(4), 3, read, false, {}, "-> 4", "4"},
        OpRow{"muxBusIdWriteRefused", muxBusId(4), 2, write, false, byteValue(1), "notSupported: value 128 false", "4"},
        OpRow{"constMuxBusIdWrite", muxBusId(4, true), 2, write, false, byteValue(1), kConst, "4"},
        OpRow{"enumReadIsNewAndModifiable",
              timeout(busTimeout35ms, true),
              1,
              read,
              false,
              {},
              "-> 'busTimeout35ms'",
              "'busTimeout35ms'"},
        OpRow{"constEnumWriteAnswersARead", timeout(busTimeout35ms, true), 1, write, true, byteValue(1),
              "-> 'busTimeout35ms'", "'busTimeout35ms'"},
        OpRow{"enumDeleteAnswersARead",
              timeout(busTimeout35ms, false),
              1,
              Zel::AttributeOp::remove,
              false,
              {},
              "-> 'busTimeout35ms'",
              "'busTimeout35ms'"},
        OpRow{"enumOtherNumber",
              timeout(busTimeout35ms, true),
              2,
              write,
              false,
              {},
              "unknownAttr: SmbusTimeout",
              "'busTimeout35ms'"},
        OpRow{"versionOtherNumber",
              [] {
                // Number 0 lies just below the enumeration's only attribute, 1. The error gives
                // the bare word Version, although the text of an unnamed version is qualified with
                // SmbusAccel.
                return Ptr<GenericIf>(
                    SmbusAccel::Version_GenericIf_::Version_GenericIf_Is(SmbusAccel::version2, false));
              },
              0,
              read,
              false,
              {},
              "unknownAttr: Version",
              "'version2'"},
        OpRow{"delayOutsideTheEnumeration",
              [] { return Ptr<GenericIf>(SmbusDelay_GenericIf_::SmbusDelay_GenericIf_Is(SmbusDelay(7), false)); },
              1,
              read,
              false,
              {},
              "-> 'SmbusDelay(7)'",
              "'SmbusDelay(7)'"},
        OpRow{"addrSizeRead",
              [] { return Ptr<GenericIf>(SmbusAddrSize_GenericIf_::SmbusAddrSize_GenericIf_Is(addrSize4, false)); },
              1,
              read,
              false,
              {},
              "-> 'addrSize4'",
              "'addrSize4'"}),
    [](auto const& info) { return std::string(info.param.name); });

// One row per value type: its descriptor, a value, the value's text, the
// word of its type error and the number of `value`.
struct TypeRow {
  // Also serves as the test's name suffix, so it must be unique in the table and hold only
  // characters GoogleTest allows there.
  char const* word;
  Zel::ZelType* (*descriptor)();
  std::int32_t value;
  char const* text;
  // Is 2 for the identifiers and 1 for the enumerations; the tests also use it to tell the two
  // kinds apart.
  Zel::AttributeId valueNumber;
  char const* zeroText;  // the text of the wrapper of no value: 0
};

class ValueTypes : public testing::TestWithParam<TypeRow> {};

// The descriptor's wrapper of a value given as its 32-bit number (the
// identifiers take its low byte).
Ptr<GenericIf> wrapperOf(TypeRow const& row, bool isConst) {
  auto const byte = static_cast<unsigned char>(row.value);
  // A new row with number 2 will be wrapped and read as a single byte, and one with another number
  // as 32 bits.
  bool const identifier = row.valueNumber == 2;
  // Identifiers get the address of a real byte, not of the 32-bit number, so the result does not
  // depend on the machine's byte order. Both addresses are of storage that may be gone before the
  // wrapper is, which again relies on the copy.
  return row.descriptor()->genericIf(identifier ? static_cast<void const*>(&byte) : &row.value, isConst);
}

// One reference means that the returned pointer is the sole owner: the descriptor keeps no hold on
// the wrappers it makes.
TEST_P(ValueTypes, DescriptorsWrapACopyWithOneReference) {
  TypeRow const& row = GetParam();
  Ptr<GenericIf> g = wrapperOf(row, true);
  EXPECT_EQ(g->references(), 1u);
  EXPECT_TRUE(g->isConst());
  EXPECT_EQ(std::string(g->strRep()), row.text);
  EXPECT_EQ(g->typeOfValue(), row.descriptor());
  EXPECT_FALSE(wrapperOf(row, false)->isConst());
  // No value: 0, whether or not the type has it.
  EXPECT_EQ(std::string(row.descriptor()->genericIf(static_cast<void const*>(nullptr), false)->strRep()), row.zeroText);
}

// The value's address is given out only for the very descriptor of its type; a type of the same
// size or layout is refused.
TEST_P(ValueTypes, CheckTheirTypeByIdentity) {
  TypeRow const& row = GetParam();
  Ptr<GenericIf> g = wrapperOf(row, false);
  void const* address = g->checkedValuePtr(row.descriptor());
  ASSERT_NE(address, nullptr);
  // Reads through the width that was wrapped: one byte for identifiers, four for enumerations.
  // Reading four bytes of an identifier would run past its value.
  if (row.valueNumber == 2)
    EXPECT_EQ(*static_cast<unsigned char const*>(address), row.value);
  else
    EXPECT_EQ(*static_cast<std::int32_t const*>(address), row.value);
  // An unsigned char is stored just like an identifier, yet its descriptor is refused. The message
  // names the wrapper's own type, not the one asked for.
  EXPECT_EQ(ferrow_test::messageOf<Zel::GenericIfTypeException>(
                [&] { g->checkedValuePtr(Zel::Builtin<unsigned char>::_fwkType()); }),
            row.word);
  // Picks an enumeration other than the row's own: the SmbusDelay row is tried with SmbusTimeout,
  // the others with SmbusDelay. With one fixed choice, that type's own row would match and not
  // throw.
  Zel::ZelType* const other =
      row.descriptor() == _fwkType_SmbusDelay() ? _fwkType_SmbusTimeout() : _fwkType_SmbusDelay();
  EXPECT_EQ(ferrow_test::messageOf<Zel::GenericIfTypeException>([&] { g->checkedValuePtr(other); }), row.word);
}

TEST_P(ValueTypes, AnswerTheirAttributeNumbers) {
  TypeRow const& row = GetParam();
  Ptr<GenericIf> g = wrapperOf(row, false);
  EXPECT_EQ(g->attributeId("value"), row.valueNumber);
  if (row.valueNumber == 2) {
    EXPECT_EQ(g->attributeId("hash"), 3);
  }
  EXPECT_EQ(ferrow_test::messageOf<Zel::UnknownAttrException>([&] { g->attributeId("nonesuch"); }), "nonesuch");
}

// Runs for both flags, since a clone that always came out modifiable, or always const, would pass
// with just one of them.
TEST_P(ValueTypes, CloneKeepsTheFlagAndIsACopy) {
  TypeRow const& row = GetParam();
  for (bool isConst : {false, true}) {
    Ptr<GenericIf> g = wrapperOf(row, isConst);
    Ptr<GenericIf> copy = g->clone();
    EXPECT_NE(copy, g);
    EXPECT_EQ(copy->isConst(), isConst);
    EXPECT_EQ(std::string(copy->strRep()), std::string(g->strRep()));
    // Both wrappers are alive here, so different addresses prove separate storage and not memory
    // that was reused.
    EXPECT_NE(copy->checkedValuePtr(row.descriptor()), g->checkedValuePtr(row.descriptor()));
  }
}

// The zero texts differ by type: SmbusDelay and SmbusTimeout have an enumerator numbered 0, so its
// name appears, while SmbusAddrSize and Version have none and show the type with the number.
// Version 3 shows the same fallback for a number that is not 0.
INSTANTIATE_TEST_SUITE_P(
    GenericValues, ValueTypes,
    testing::Values(TypeRow{"SmbusId", &SmbusId::_fwkType, 5, "5", 2, "0"},
                    TypeRow{"SmbusDeviceId", &SmbusDeviceId::_fwkType, 200, "200", 2, "0"},
                    TypeRow{"MuxBusId", &MuxBusId::_fwkType, 3, "3", 2, "0"},
                    TypeRow{"SmbusDelay", &_fwkType_SmbusDelay, 50, "'delay50ms'", 1, "'delay0'"},
                    TypeRow{"SmbusTimeout", &_fwkType_SmbusTimeout, 1000, "'busTimeout1000ms'", 1, "'busTimeout100us'"},
                    TypeRow{"SmbusAddrSize", &_fwkType_SmbusAddrSize, 2, "'addrSize2'", 1, "'SmbusAddrSize(0)'"},
                    TypeRow{"Version", &SmbusAccel::_fwkType_Version, 3, "'SmbusAccel::Version(3)'", 1,
                            "'SmbusAccel::Version(0)'"}),
    [](auto const& info) { return std::string(info.param.word); });

// Changes the source after wrapping it, then changes a clone, and expects the other side to keep
// its value both times.
TEST(GenericValues, AWrapperIsACopyOfItsSource) {
  SmbusDelay source = delay50ms;
  Ptr<GenericIf> g = _fwkType_SmbusDelay()->genericIf(static_cast<void const*>(&source), true);
  source = delay1ms;
  EXPECT_EQ(std::string(g->strRep()), "'delay50ms'");
  Ptr<GenericIf> id = SmbusId::GenericIf_::GenericIf_Is(SmbusId(5), false);
  Ptr<GenericIf> copy = id->clone();
  // Attribute 2 is value, so this stores 9 in the clone; the original must still read 5.
  copy->attributeOp(Zel::AttributeOp(2, write), nullptr, byteIf(9));
  EXPECT_EQ(std::string(id->strRep()), "5");
  EXPECT_EQ(std::string(copy->strRep()), "9");
}

// The wrapper is const and still takes the new value: the const rule holds for attributeOp, not
// for valueIs. The number 7 has no enumerator and is stored as it is. The leak check is declared
// first so that it is destroyed after the wrapper has been released.
TEST(GenericValues, ValueIsStoresWithoutNotifying) {
  ferrow_test::LeakCheck leaks;
  Ptr<SmbusTimeout_GenericIf_> g = SmbusTimeout_GenericIf_::SmbusTimeout_GenericIf_Is(busTimeout35ms, true);
  g->valueIs(SmbusTimeout(7));
  EXPECT_EQ(std::string(g->strRep()), "'SmbusTimeout(7)'");
  EXPECT_EQ(g->value(), SmbusTimeout(7));
}

}  // namespace
