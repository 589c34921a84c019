// The model's value types: the one-byte identifiers (range rule, order,
// operators, text forms) and the enumerations (conversions and text forms).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>

#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/ValueTypes.h"
#include "Fixtures.h"
#include "HwOlvane/OlvaneId.h"
#include "LogBytes.h"
#include "Zel/Exception.h"
#include "Zel/Text.h"

namespace {

using ferrow_test::kNothingRaised;
using ferrow_test::rangeErrorOf;
using Hardware::MuxBusId;
using Hardware::OlvaneAccelId;
using Hardware::SmbusAccel;
using Hardware::SmbusDeviceId;
using Hardware::SmbusId;

// These are compared as whole messages. They apply to numbers from 128 to 255, which fit a byte
// but break the type's own rule; a number that is no byte at all raises a different text.
constexpr char kSmbusIdError[] = "SmbusId::value > 0x7f not allowed";
constexpr char kAccelIdError[] = "OlvaneAccelId::value > 0x7f not allowed";

// Prints through operator<<, so that tests can compare it with valueToStrep, which for the
// enumerations adds quotes that the stream form does not have.
template <class X>
std::string streamed(X const& x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

// What an identifier parsed from `text` must raise when the framework's
// integer parser refuses the text: the parser's own error, passed on as one
// of the attribute "value".
std::string parserErrorOfValue(std::string const& text) {
  // Parsing as long long leaves the byte range out of it: "256" would parse here and raise
  // nothing. The helper therefore serves only texts that the parser itself refuses, and its caller
  // asserts that an error was raised.
  Zel::String8 source(text);
  Zel::String8::IteratorConst it = source.begin();
  return rangeErrorOf([&] {
    try {
      Zel::sequenceToValue(it, source.end(), static_cast<long long*>(nullptr));
    } catch (Zel::RangeException const& error) {
      Zel::rethrowFromDeserializeAttr(error, "value");
    }
  });
}

// How the framework begins the error of a bad "value".
std::string valueErrorPrefix() {
  // The inner error has an empty message, so what remains is the part the framework puts in front.
  // Tests match it as a prefix and leave the detail after it open.
  return rangeErrorOf([] { Zel::rethrowFromDeserializeAttr(Zel::RangeException(""), "value"); });
}

// ---------------------------------------------------------------------------
// Layout and interface

static_assert(sizeof(SmbusId) == 1 && sizeof(SmbusDeviceId) == 1 && sizeof(MuxBusId) == 1);
static_assert(!std::is_polymorphic_v<SmbusId> && !std::is_polymorphic_v<SmbusDeviceId> &&
              !std::is_polymorphic_v<MuxBusId>);
// The identifiers can be copied as plain bytes; a user-written copy constructor or destructor
// would break this.
static_assert(std::is_trivially_copyable_v<SmbusId> && std::is_trivially_copyable_v<SmbusDeviceId> &&
              std::is_trivially_copyable_v<MuxBusId>);
static_assert(sizeof(Hardware::SmbusDelay) == 4 && sizeof(Hardware::SmbusTimeout) == 4 &&
              sizeof(Hardware::SmbusAddrSize) == 4 && sizeof(SmbusAccel::Version) == 4);
// The sign matters for printing: the tables below expect the number -1 to appear as
// SmbusTimeout(-1), not as 4294967295.
static_assert(std::is_signed_v<std::underlying_type_t<Hardware::SmbusTimeout>>);
// `&` belongs to SmbusId and SmbusDeviceId only, `!` to SmbusId and MuxBusId only.
template <class T>
concept HasAnd = requires(T a) {
  // Both forms are required, so a type that offers only one of them does not count as having the
  // operator.
  a& a;
  a &= a;
};
template <class T>
concept HasNot = requires(T a) {
  !a;
};
// The operator tests below select their types with these concepts. Without this line, an operator
// lost from SmbusId would silently turn its test into an empty one.
static_assert(HasAnd<SmbusId> && HasAnd<SmbusDeviceId> && !HasAnd<MuxBusId>);
static_assert(HasNot<SmbusId> && !HasNot<SmbusDeviceId> && HasNot<MuxBusId>);

// ---------------------------------------------------------------------------
// The identifiers made from integers: the model's three, and the accelerator
// id, whose range rule is SmbusId's.

template <class T>
constexpr unsigned kLargest = 255;
// SmbusId and OlvaneAccelId stop at 127; the other identifiers keep the primary template's 255, so
// every byte is valid for them.
template <>
constexpr unsigned kLargest<SmbusId> = 127;
template <>
constexpr unsigned kLargest<OlvaneAccelId> = 127;

// The error of a byte above kLargest.
template <class T>
constexpr char const* kRuleError = nullptr;
// The null of the primary template is never turned into a string: it would be chosen only for a
// byte above kLargest, and no byte is above 255.
template <>
constexpr char const* kRuleError<SmbusId> = kSmbusIdError;
template <>
constexpr char const* kRuleError<OlvaneAccelId> = kAccelIdError;

// The cast selects construction from a byte, not from a wider integer. It would also wrap a number
// above 255, so callers pass byte values and first skip those above kLargest, which would raise.
template <class T>
T make(unsigned value) {
  return T(static_cast<unsigned char>(value));
}

// An unscoped enumeration converts to an integer implicitly and a scoped one does not, which is
// why the first must make an identifier and the second must not.
enum Unscoped { kUnscopedThree = 3 };
enum class Scoped : unsigned char { three = 3 };

// Every call that compiled before integers wider than a byte were checked
// still compiles: from a byte, a wider integer, bool, a character, a floating
// number or an unscoped enumeration, directly and implicitly; braces around a
// constant; constant evaluation. A scoped enumeration or a pointer still
// makes no identifier.
template <class T, class... From>
constexpr bool kConvertsFromEach = (std::is_convertible_v<From, T> && ...);
// The braces work only because 0x21 is a constant that fits: list initialization refuses a
// narrowing conversion of a value not known at compile time.
template <class T>
constexpr bool kTakesWhatItTook = kConvertsFromEach<T, unsigned char, signed char, char, bool, short, int, unsigned,
                                                    long long, unsigned long long, double, Unscoped>&& requires {
  T{0x21};
}
&&!std::is_constructible_v<T, Scoped> && !std::is_constructible_v<T, int*> &&
    !std::is_constructible_v<T, std::nullptr_t>;
static_assert(kTakesWhatItTook<SmbusId> && kTakesWhatItTook<SmbusDeviceId> && kTakesWhatItTook<MuxBusId> &&
              kTakesWhatItTook<OlvaneAccelId>);
template <class T>
concept HasValueIs = requires(T id) {
  id.valueIs(std::uint8_t{1});
};
// Only compilation is checked here, as a requires expression runs nothing. The call with 200 must
// compile even for SmbusId, which refuses that number at run time.
template <class T>
constexpr bool kValueIsTakesWhatItTook = requires(T id, Unscoped e) {
  id.valueIs(200);
  id.valueIs('a');
  id.valueIs(true);
  id.valueIs(1.0);
  id.valueIs(e);
};
static_assert(HasValueIs<SmbusId> && kValueIsTakesWhatItTook<SmbusId> && HasValueIs<OlvaneAccelId> &&
              kValueIsTakesWhatItTook<OlvaneAccelId>);
// These two identifiers have no setter, so the valueIs tests below have an empty body for them.
static_assert(!HasValueIs<SmbusDeviceId> && !HasValueIs<MuxBusId>);
static_assert(SmbusDeviceId(0x21).value() == 0x21 && MuxBusId{7}.value() == 7 && SmbusDeviceId().value() == 0);
// Construction from a byte cannot fail where all 256 values are valid. SmbusId and OlvaneAccelId
// are left out because their byte constructor raises above 127.
static_assert(std::is_nothrow_constructible_v<SmbusDeviceId, unsigned char> &&
              std::is_nothrow_constructible_v<MuxBusId, unsigned char>);

// An integer of any type, as the caller gives it.
using AnyInteger = std::variant<bool, char, signed char, unsigned char, short, unsigned short, int, unsigned, long,
                                unsigned long, long long, unsigned long long, char16_t, char32_t>;

// One row serves all identifier types: it says which byte the number stands for before any type's
// own limit. expectedError adds that limit, so 200 is a value for MuxBusId and an error for
// SmbusId.
struct IntegerCase {
  AnyInteger number;
  int byte;                     // the byte it stands for, or -1 when it stands for none
  char const* error = nullptr;  // the range error then
};

// A number of a type wider than a byte is checked whole; one of a one-byte
// type (bool and the character types) stands for its byte, as it always has.
IntegerCase const kIntegerCases[] = {
    {static_cast<unsigned char>(0), 0},
    {static_cast<unsigned char>(1), 1},
    {static_cast<unsigned char>(127), 127},
    {static_cast<unsigned char>(128), 128},
    {static_cast<unsigned char>(200), 200},
    {static_cast<unsigned char>(255), 255},
    {false, 0},
    {true, 1},
    {'a', 97},
    {static_cast<char>(0x90), 0x90},
    {static_cast<signed char>(-1), 255},
    {static_cast<signed char>(-128), 128},
    {0, 0},
    {short{0x21}, 0x21},
    {0x7f, 0x7f},
    {std::uint64_t{0x7f}, 0x7f},
    {0x80u, 0x80},
    {static_cast<unsigned short>(0x80), 0x80},
    {200L, 200},
    {255LL, 255},
    {char16_t{255}, 255},
    {256, -1, "256 is not within 0 and 255"},
    {0x110, -1, "272 is not within 0 and 255"},
    {short{0x1ff}, -1, "511 is not within 0 and 255"},
    {char32_t{0x100}, -1, "256 is not within 0 and 255"},
    {-1, -1, "-1 is not within 0 and 255"},
    {short{-128}, -1, "-128 is not within 0 and 255"},
    {-256LL, -1, "-256 is not within 0 and 255"},
    {0xffffff80u, -1, "4294967168 is not within 0 and 255"},
    {std::uint64_t{0x100000005}, -1, "4294967301 is not within 0 and 255"},
    {std::numeric_limits<long long>::min(), -1, "-9223372036854775808 is not within 0 and 255"},
    {std::numeric_limits<unsigned long long>::max(), -1, "18446744073709551615 is not within 0 and 255"},
};

// Converting to long long makes characters and bools print as numbers. The largest unsigned long
// long shows as -1, and the type's size in the text helps to tell such rows apart.
std::string describe(AnyInteger const& number) {
  return std::visit(
      [](auto n) {
        return std::to_string(static_cast<long long>(n)) + " of a " + std::to_string(sizeof(n)) + "-byte type";
      },
      number);
}

template <class T>
class IntegerIdentifierTest : public ::testing::Test {
 protected:
  // What the case must raise for T, or kNothingRaised when T takes it.
  static std::string expectedError(IntegerCase const& c) {
    // The whole-number check comes before the type's rule. For SmbusId, 256 must raise "256 is not
    // within 0 and 255", while 128 is a byte and raises the error about 0x7f.
    if (c.byte < 0) return c.error;
    return static_cast<unsigned>(c.byte) > kLargest<T> ? kRuleError<T> : kNothingRaised;
  }
};
using IntegerIdentifiers = ::testing::Types<SmbusId, SmbusDeviceId, MuxBusId, OlvaneAccelId>;
TYPED_TEST_SUITE(IntegerIdentifierTest, IntegerIdentifiers, ferrow_test::TypeName);

TYPED_TEST(IntegerIdentifierTest, TakesTheByteAnIntegerStandsForOrRaises) {
  using T = TypeParam;
  for (IntegerCase const& c : kIntegerCases) {
    SCOPED_TRACE(describe(c.number));
    std::string const expected = TestFixture::expectedError(c);
    // The visit hands over the number in its original type. That decides the outcome: -1 as a
    // signed char stands for 255, while -1 as an int is refused.
    std::visit(
        [&](auto number) {
          EXPECT_EQ(rangeErrorOf([&] { [[maybe_unused]] T const directly(number); }), expected);
          // Copy initialization needs a constructor that is not explicit and must raise the same
          // error as the direct form above.
          EXPECT_EQ(rangeErrorOf([&] { [[maybe_unused]] T const implicitly = number; }), expected);
          // A refused number would throw again here, outside rangeErrorOf, so the value is read
          // only when T accepts the number.
          if (expected == kNothingRaised) {
            EXPECT_EQ(T(number).value(), c.byte);
          }
        },
        c.number);
  }
}

TYPED_TEST(IntegerIdentifierTest, ValueIsChecksTheWholeIntegerAndKeepsTheOldValue) {
  using T = TypeParam;
  // The condition depends on T, so the body is not compiled for identifiers without valueIs, and
  // the test passes for them without checking anything.
  if constexpr (HasValueIs<T>) {
    for (IntegerCase const& c : kIntegerCases) {
      SCOPED_TRACE(describe(c.number));
      std::string const expected = TestFixture::expectedError(c);
      // 0x10 is the low byte of 0x110: a refused number is refused even when
      // its low byte is the one stored.
      T id(0x10);
      std::visit([&](auto number) { EXPECT_EQ(rangeErrorOf([&] { id.valueIs(number); }), expected); }, c.number);
      EXPECT_EQ(id.value(), expected == kNothingRaised ? c.byte : 0x10);
    }
  }
}

TYPED_TEST(IntegerIdentifierTest, ValueIsRefusesABadValueEveryTimeAndKeepsTheOldOne) {
  using T = TypeParam;
  if constexpr (HasValueIs<T>) {
    struct Step {
      unsigned value;
      unsigned after;  // the value held afterwards
    };
    // One identifier goes through all the steps, so each expected value depends on the steps
    // before it: 9 is stored, then 200, 200 and 128 are refused and leave 9, and 127 replaces it.
    T id(5);
    // 5 is the value held: nothing to do. The refused ones are refused again
    // when repeated.
    for (Step step : {Step{5, 5}, Step{9, 9}, Step{200, 9}, Step{200, 9}, Step{128, 9}, Step{127, 127}, Step{0, 0}}) {
      std::string const expected = step.value > kLargest<T> ? kRuleError<T> : kNothingRaised;
      // The cast to int sends the number through the check for wider integers. As 200 is within 0
      // and 255, it must still reach the 0x7f rule and raise that error.
      EXPECT_EQ(rangeErrorOf([&] { id.valueIs(static_cast<int>(step.value)); }), expected) << step.value;
      EXPECT_EQ(id.value(), step.after) << step.value;
    }
  }
}

// The model's operations that take identifiers refuse a number that is no
// byte before they change anything.
TEST(IntegerIdentifier, ModelOperationsRefuseANumberThatIsNoByteAndChangeNothing) {
  // Declared first and so destroyed last, after the bus, the block and the watcher have released
  // their references.
  ferrow_test::LeakCheck leakCheck;
  ferrow_test::Log log;
  Hardware::Smbus::Ptr bus = Hardware::Smbus::SmbusIs("bus0");
  Zel::Ptr<Hardware::SmbusAccelBlock> block =
      Hardware::SmbusAccelBlock::SmbusAccelBlockIs(Hardware::OlvaneGlobalAccelId(1, 2), 0, nullptr);
  bus->smbusIdIs(block, 0x10);
  // The watcher is attached after the valid entry was made, so the log starts empty and anything
  // in it at the end comes from a refused call.
  auto watcher = ferrow_test::recorderOf<ferrow_test::SmbusRecorder>(log, bus);

  // 0x110 is 272, and its low byte is the 0x10 already stored. A truncating conversion would leave
  // the entry as it is, so only the error shows that the number was refused.
  EXPECT_EQ(rangeErrorOf([&] { bus->smbusIdIs(block, 0x110); }), "272 is not within 0 and 255");
  EXPECT_EQ(bus->smbusId(block), SmbusId(0x10));
  int entries = 0;
  for (auto it = bus->smbusIdIteratorConst(); it; ++it) ++entries;
  EXPECT_EQ(entries, 1);

  // 0x1ff is 511. The number is refused before a device is made, so neither the lookup by name nor
  // the iterator may find one.
  EXPECT_EQ(rangeErrorOf([&] { bus->deviceIs("d", 0x1ff); }), "511 is not within 0 and 255");
  EXPECT_FALSE(bus->device("d"));
  EXPECT_FALSE(bus->deviceIteratorConst());
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty log.
  EXPECT_TRUE(log.empty()) << log.front();
}

// ---------------------------------------------------------------------------
// What the three identifiers share

template <class T>
class ValueIdentifierTest : public ::testing::Test {};
using Identifiers = ::testing::Types<SmbusId, SmbusDeviceId, MuxBusId>;
TYPED_TEST_SUITE(ValueIdentifierTest, Identifiers, ferrow_test::TypeName);

TYPED_TEST(ValueIdentifierTest, ComparesAsUnsignedBytes) {
  using T = TypeParam;
  struct Pair {
    unsigned a, b;
  };
  // The pairs across 127 and 128 tell unsigned from signed order: as signed bytes, 128 would be
  // -128 and sort below 127. SmbusId skips these pairs because it cannot hold 128.
  for (Pair p : {Pair{3, 3}, Pair{3, 100}, Pair{100, 3}, Pair{0, 127}, Pair{127, 0}, Pair{3, 200}, Pair{200, 3},
                 Pair{127, 128}, Pair{128, 127}, Pair{0, 255}, Pair{255, 0}, Pair{255, 255}}) {
    if (p.a > kLargest<T> || p.b > kLargest<T>) continue;
    T const a = make<T>(p.a), b = make<T>(p.b);
    EXPECT_EQ(a == b, p.a == p.b) << p.a << " == " << p.b;
    EXPECT_EQ(a != b, p.a != p.b) << p.a << " != " << p.b;
    EXPECT_EQ(a < b, p.a < p.b) << p.a << " < " << p.b;
    EXPECT_EQ(a <= b, p.a <= p.b) << p.a << " <= " << p.b;
    EXPECT_EQ(a > b, p.a > p.b) << p.a << " > " << p.b;
    EXPECT_EQ(a >= b, p.a >= p.b) << p.a << " >= " << p.b;
  }
}

TYPED_TEST(ValueIdentifierTest, ItsLogFormIsOneByteAndItsStreamFormReadsEveryByteAsItIs) {
  using T = TypeParam;
  for (unsigned byte : {0u, 1u, 0x7fu, 0x80u, 0xc8u, 0xffu}) {
    // Only values that T can be constructed with are written, but all six bytes are read back
    // below.
    if (byte <= kLargest<T>) {
      T const id = make<T>(byte);
      EXPECT_EQ(ferrow_test::bodyOf([&](auto const& out) { out << id; }), ferrow_test::Bytes{std::uint8_t(byte)})
          << byte;
    }
    // The stream form applies no range rule, also to SmbusId above 0x7f.
    Zel::Ptr<Zel::NboAttrLog::In> const in = ferrow_test::recordIn({std::uint8_t(byte), 0x42});
    // The second byte, 0x42, is there to be left alone: the read must take one byte and stop at
    // position 1. For SmbusId, 0xc8 must come back as 200, although its constructor refuses that
    // number.
    EXPECT_EQ(T(in.ptr(), Zel::StreamBogon{}).value(), byte);
    EXPECT_EQ(in->position(), 1u);
  }
  // Reading from an empty record must raise, not yield a zero identifier.
  Zel::Ptr<Zel::NboAttrLog::In> const empty = ferrow_test::recordIn({});
  EXPECT_EQ(ferrow_test::messageOf<Zel::AttrLogFormatException>([&] { T(empty.ptr(), Zel::StreamBogon{}); }),
            "attribute log record overrun");
}

TYPED_TEST(ValueIdentifierTest, AndCombinesTheBits) {
  using T = TypeParam;
  if constexpr (HasAnd<T>) {
    struct Case {
      unsigned a, b, result;
    };
    // In the first row 0x5a and 0x0f share only the bits of 0x0a. The last two rows have operands
    // above 127 and are skipped for SmbusId.
    for (Case c : {Case{0x5a, 0x0f, 0x0a}, Case{0x55, 0x2a, 0x00}, Case{0x7f, 0x7f, 0x7f}, Case{0xf0, 0x3c, 0x30},
                   Case{0xff, 0x81, 0x81}}) {
      if (c.a > kLargest<T> || c.b > kLargest<T>) continue;
      T const a = make<T>(c.a), b = make<T>(c.b);
      EXPECT_EQ((a & b).value(), c.result);
      EXPECT_EQ(a.value(), c.a) << "& leaves its operands alone";

      T target = a;
      T& result = (target &= b);
      // The result must be the target itself, not a copy, so that the operator can be chained.
      EXPECT_EQ(&result, &target);
      EXPECT_EQ(target.value(), c.result);
    }
  }
}

TYPED_TEST(ValueIdentifierTest, NotIsTrueOnlyForZero) {
  using T = TypeParam;
  if constexpr (HasNot<T>) {
    EXPECT_TRUE(!make<T>(0));
    // The values include single bits at both ends of the byte, so a test of only some bits would
    // be noticed. Those above kLargest are skipped, as make would raise.
    for (unsigned v : {1u, 0x40u, 0x7fu, 0x80u, 0xffu})
      if (v <= kLargest<T>) {
        EXPECT_FALSE(!make<T>(v)) << v;
      }
  }
}

TYPED_TEST(ValueIdentifierTest, PrintsItsUnsignedNumberWithoutQuotes) {
  using T = TypeParam;
  for (unsigned v : {0u, 7u, 127u, 128u, 200u, 255u}) {
    if (v > kLargest<T>) continue;
    // The expected text comes from a 64-bit integer, because a byte type could print as a
    // character: 7 would then be a control character instead of the digit.
    std::string const expected = Zel::valueToStrep(std::uint64_t{v}).string();
    EXPECT_EQ(Hardware::valueToStrep(make<T>(v)).string(), expected);
    EXPECT_EQ(streamed(make<T>(v)), expected);
  }
  if constexpr (kLargest<T> == 255) {
    // A literal here keeps the test from resting wholly on the framework's own integer format.
    EXPECT_EQ(streamed(make<T>(200)), "200");
  }
}

TYPED_TEST(ValueIdentifierTest, ReadsADecimalNumberAndStopsAfterIt) {
  using T = TypeParam;
  struct Case {
    char const* text;
    unsigned value;
    std::size_t after;  // where the iterator stands afterwards
  };
  // The last number counts leading blanks as well: "  42 tail" has two blanks and two digits, so
  // the iterator stops at 4. "0012" is read as decimal 12, not as octal 10.
  for (Case c : {Case{"0", 0, 1}, Case{"  42 tail", 42, 4}, Case{"\t\n7,8", 7, 3}, Case{"0012", 12, 4},
                 Case{"127", 127, 3}, Case{"128", 128, 3}, Case{" 255)", 255, 4}}) {
    if (c.value > kLargest<T>) continue;
    Zel::String8 const text(c.text);
    Zel::String8::IteratorConst it = text.begin();
    // The constructor takes the iterator by reference and moves it, which the next check relies
    // on.
    EXPECT_EQ(T(it, text.end()).value(), c.value) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(it - text.begin()), c.after) << c.text;
  }
}

TYPED_TEST(ValueIdentifierTest, RefusesTextThatIsNoByte) {
  using T = TypeParam;
  auto parse = [](char const* source) {
    return rangeErrorOf([&] {
      // The text is a named object because the iterators refer to it and it must live until the
      // parse ends.
      Zel::String8 const text(source);
      Zel::String8::IteratorConst it = text.begin();
      T{it, text.end()};
    });
  };
  // Numbers outside 0..255 are refused as a bad "value", never truncated.
  std::string const prefix = valueErrorPrefix();
  // Truncation would turn several of these into valid bytes: 256 and 4294967296 into 0, and 300
  // into 44.
  for (char const* text : {"256", "-1", "300", " 1000", "-128", "4294967296"})
    EXPECT_TRUE(parse(text).starts_with(prefix)) << text << ": " << parse(text);
  // What the integer parser refuses reaches the caller as the parser's error
  // of the attribute "value".
  for (char const* text : {"", "   ", "abc", "x12", "-", "+", "99999999999999999999"}) {
    std::string const expected = parserErrorOfValue(text);
    // This guards the comparison below: if the parser accepted the text, both sides could agree
    // that nothing was raised and the test would prove nothing.
    ASSERT_NE(expected, kNothingRaised) << text;
    EXPECT_EQ(parse(text), expected) << text;
  }
  if constexpr (std::is_same_v<T, SmbusId>) {
    // These numbers pass the check for 0 to 255 and fail SmbusId's own rule, whose message arrives
    // without the prefix for the attribute "value".
    for (char const* text : {"128", " 200", "255"}) EXPECT_EQ(parse(text), kSmbusIdError) << text;
  }
}

// ---------------------------------------------------------------------------
// Enumerations

template <class E>
struct Row {
  E value;
  char const* name;
  std::int32_t number;
};

// A number that no enumerator has, with the text it must print as. Printing such a number does not
// raise, while converting it to the enumeration does.
template <class E>
struct Other {
  std::int32_t number;
  char const* text;
};

// Each such struct gives the generic tests below one enumeration: its tables, its expected errors
// and two adapters, needed because the conversion functions have a different name for each type.
struct SmbusDelayCase {
  using E = Hardware::SmbusDelay;
  static constexpr Row<E> enumerators[] = {{Hardware::delay0, "delay0", 0},
                                           {Hardware::delay1ms, "delay1ms", 1},
                                           {Hardware::delay10ms, "delay10ms", 10},
                                           {Hardware::delay50ms, "delay50ms", 50}};
  static constexpr char const* numberError = "SmbusDelay";
  static constexpr char const* nameError = "SmbusDelay";
  // The numbers next to valid ones catch a conversion that rounds or checks only the range;
  // 0xffffffff is -1 when seen as signed.
  static constexpr unsigned badNumbers[] = {2, 7, 9, 11, 49, 51, 100, 0xffffffffu};
  // The entry at index 1 is also read as a token in RefusesWhatIsNoEnumerator, so in each of these
  // tables it must exist, be non-empty and contain no blank.
  static constexpr char const* badNames[] = {"", "delay5ms", "Delay0", "delay0ms", "'delay0'", " delay0"};
  static constexpr Other<E> others[] = {{7, "SmbusDelay(7)"}, {-1, "SmbusDelay(-1)"}, {100000, "SmbusDelay(100000)"}};
  static E byNumber(unsigned n) { return Hardware::SmbusDelayInstance(n); }
  static E byName(Zel::String8 const& name) { return Hardware::SmbusDelayInstance(name); }
};

struct SmbusTimeoutCase {
  using E = Hardware::SmbusTimeout;
  // The number does not always follow from the name: busTimeout100us has the value 0, while the
  // others equal their milliseconds.
  static constexpr Row<E> enumerators[] = {
      {Hardware::busTimeout100us, "busTimeout100us", 0},   {Hardware::busTimeout35ms, "busTimeout35ms", 35},
      {Hardware::busTimeout100ms, "busTimeout100ms", 100}, {Hardware::busTimeout250ms, "busTimeout250ms", 250},
      {Hardware::busTimeout500ms, "busTimeout500ms", 500}, {Hardware::busTimeout1000ms, "busTimeout1000ms", 1000}};
  static constexpr char const* numberError = "SmbusTimeout";
  static constexpr char const* nameError = "SmbusTimeout";
  static constexpr unsigned badNumbers[] = {1, 34, 36, 99, 999, 1001, 0xffffffffu};
  static constexpr char const* badNames[] = {"", "busTimeout100", "busTimeout35MS", "busTimeout2000ms"};
  // The lowest 32-bit number is written as a subtraction because 2147483648 does not fit an int
  // before the minus sign is applied.
  static constexpr Other<E> others[] = {
      {-1, "SmbusTimeout(-1)"}, {1, "SmbusTimeout(1)"}, {-2147483647 - 1, "SmbusTimeout(-2147483648)"}};
  static E byNumber(unsigned n) { return Hardware::SmbusTimeoutInstance(n); }
  static E byName(Zel::String8 const& name) { return Hardware::SmbusTimeoutInstance(name); }
};

struct SmbusAddrSizeCase {
  using E = Hardware::SmbusAddrSize;
  static constexpr Row<E> enumerators[] = {{Hardware::addrSize1, "addrSize1", 1},
                                           {Hardware::addrSize2, "addrSize2", 2},
                                           {Hardware::addrSize4, "addrSize4", 4}};
  static constexpr char const* numberError = "SmbusAddrSize";
  static constexpr char const* nameError = "SmbusAddrSize";
  // Zero is no enumerator here, so a value-initialized number does not convert, unlike for the
  // delay and the timeout.
  static constexpr unsigned badNumbers[] = {0, 3, 5, 8, 0xffffffffu};
  static constexpr char const* badNames[] = {"", "addrSize3", "addrsize1", "addrSize"};
  static constexpr Other<E> others[] = {{0, "SmbusAddrSize(0)"}, {3, "SmbusAddrSize(3)"}, {-4, "SmbusAddrSize(-4)"}};
  static E byNumber(unsigned n) { return Hardware::SmbusAddrSizeInstance(n); }
  static E byName(Zel::String8 const& name) { return Hardware::SmbusAddrSizeInstance(name); }
};

struct VersionCase {
  using E = SmbusAccel::Version;
  static constexpr Row<E> enumerators[] = {{SmbusAccel::version1, "version1", 1},
                                           {SmbusAccel::version2, "version2", 2}};
  static constexpr char const* numberError = "SmbusAccel::Version";
  // The two errors differ for this nested type: a bad number is reported with the class name in
  // front, a bad name without it.
  static constexpr char const* nameError = "Version";
  static constexpr unsigned badNumbers[] = {0, 3, 0xffffffffu};
  // The qualified name is refused too, although the printed form of an unknown number carries the
  // class name.
  static constexpr char const* badNames[] = {"", "version3", "Version1", "SmbusAccel::version1"};
  static constexpr Other<E> others[] = {
      {3, "SmbusAccel::Version(3)"}, {0, "SmbusAccel::Version(0)"}, {-1, "SmbusAccel::Version(-1)"}};
  static E byNumber(unsigned n) { return SmbusAccel::VersionInstance(n); }
  static E byName(Zel::String8 const& name) { return SmbusAccel::VersionInstance(name); }
};

template <class Case>
class ValueEnumerationTest : public ::testing::Test {};
using Enumerations = ::testing::Types<SmbusDelayCase, SmbusTimeoutCase, SmbusAddrSizeCase, VersionCase>;
TYPED_TEST_SUITE(ValueEnumerationTest, Enumerations, ferrow_test::TypeName);

TYPED_TEST(ValueEnumerationTest, EveryEnumeratorPrintsAndConvertsBothWays) {
  using Case = TypeParam;
  for (auto const& row : Case::enumerators) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<std::int32_t>(row.value), row.number);
    EXPECT_EQ(Hardware::stringValue(row.value).string(), row.name);
    // valueToStrep puts the name in single quotes, while stringValue and the stream form leave it
    // bare.
    EXPECT_EQ(Hardware::valueToStrep(row.value).string(), std::string("'") + row.name + "'");
    EXPECT_EQ(streamed(row.value), row.name);
    EXPECT_EQ(Case::byNumber(static_cast<unsigned>(row.number)), row.value);
    EXPECT_EQ(Case::byName(row.name), row.value);
  }
}

TYPED_TEST(ValueEnumerationTest, SequenceToValueReadsOneName) {
  using Case = TypeParam;
  using E = typename Case::E;
  auto const& rows = Case::enumerators;
  std::size_t const count = std::size(rows);
  for (std::size_t i = 0; i < count; ++i) {
    // The modulo pairs the last enumerator with the first, so each name is read once in front and
    // once at the end of the text.
    char const* next = rows[(i + 1) % count].name;
    Zel::String8 const text = std::string("  ") + rows[i].name + "\t" + next;
    Zel::String8::IteratorConst it = text.begin();
    EXPECT_EQ(Hardware::sequenceToValue(it, text.end(), static_cast<E*>(nullptr)), rows[i].value);
    // The read skips the two blanks and stops right after the name: for "delay0" that is 2 + 6 =
    // 8, at the tab. The next read must skip the tab itself.
    EXPECT_EQ(static_cast<std::size_t>(it - text.begin()), 2 + std::strlen(rows[i].name)) << text;
    EXPECT_EQ(Hardware::sequenceToValue(it, text.end(), static_cast<E*>(nullptr)), rows[(i + 1) % count].value);
    // The second name ends the text, so the read must stop exactly at the end.
    EXPECT_TRUE(it == text.end());
  }
}

TYPED_TEST(ValueEnumerationTest, RefusesWhatIsNoEnumerator) {
  using Case = TypeParam;
  using E = typename Case::E;
  for (unsigned number : Case::badNumbers)
    EXPECT_EQ(rangeErrorOf([&] { Case::byNumber(number); }), Case::numberError) << number;
  for (char const* name : Case::badNames)
    EXPECT_EQ(rangeErrorOf([&] { Case::byName(name); }), Case::nameError) << '"' << name << '"';
  // A token that names no enumerator, read from text.
  Zel::String8 const text = std::string(" ") + Case::badNames[1] + " " + Case::enumerators[0].name;
  // A valid name follows the bad token. The read must raise at the first token and not go on to
  // the one that would convert.
  Zel::String8::IteratorConst it = text.begin();
  EXPECT_EQ(rangeErrorOf([&] { Hardware::sequenceToValue(it, text.end(), static_cast<E*>(nullptr)); }),
            Case::nameError);
}

TYPED_TEST(ValueEnumerationTest, PrintsANumberOfNoEnumeratorInTheTypesFormat) {
  using Case = TypeParam;
  using E = typename Case::E;
  for (auto const& other : Case::others) {
    // The cast bypasses the checked conversions, which would raise, and so produces a value
    // outside the enumerators for the printing functions.
    E const value = static_cast<E>(other.number);
    EXPECT_EQ(Hardware::stringValue(value).string(), other.text);
    EXPECT_EQ(Hardware::valueToStrep(value).string(), std::string("'") + other.text + "'");
    EXPECT_EQ(streamed(value), other.text);
  }
}

}  // namespace
