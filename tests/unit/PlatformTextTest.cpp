// Names, strings, text forms, parsers and exceptions of the framework.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Partix/Partix.h"
#include "Zel/Exception.h"
#include "Zel/String.h"
#include "Zel/Text.h"

namespace {

using ferrow_test::rangeErrorOf;
using Zel::Name;
using Zel::String8;

TEST(PlatformName, EqualityOrderingAndHash) {
  std::string text = "smbus0";
  Name a("smbus0");
  Name b(text);  // built apart, so no shared block
  Name c(String8("smbus1"));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // A name's hash must equal the hash of its bare text, so that a value computed from either one
  // finds the same entry.
  EXPECT_EQ(a.hash(), Zel::rhash("smbus0"));
  EXPECT_EQ(Zel::rhash(a), a.hash());
  EXPECT_EQ(a.text(), "smbus0");
  EXPECT_EQ(a.size(), 6u);

  EXPECT_LT(Name("a"), Name("b"));
  EXPECT_LT(Name("a"), Name("ab"));
  // 'B' is 0x42 and 'a' is 0x61, so upper case sorts first whatever the locale.
  EXPECT_LT(Name("B"), Name("a"));  // byte order
  EXPECT_FALSE(Name("b") < Name("b"));

  Name copy = a;
  Name moved = std::move(copy);
  EXPECT_EQ(moved, a);
  // A moved-from name must be empty, which is more than std::string promises, and must still
  // accept the assignment below.
  EXPECT_TRUE(copy.empty());
  copy = moved;
  EXPECT_EQ(copy, a);
}

// Short names live in the object, longer ones in a shared block: copies,
// moves and assignments keep the text and hash on both sides of that limit.
TEST(PlatformName, CopiesKeepTextAndHashWhereverTheTextLives) {
  // The sizes sit just below, on and just above the inline limit, with one very short and one
  // clearly longer text at the ends.
  for (std::size_t size : {std::size_t{1}, Name::kInline - 1, Name::kInline, Name::kInline + 1, std::size_t{200}}) {
    SCOPED_TRACE(size);
    std::string const text(size, 'n');
    Name original(text);
    Name copy = original;
    Name assigned("other");
    assigned = copy;
    Name moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    for (Name const* name : {&original, &assigned, &moved}) {
      EXPECT_EQ(name->text(), text);
      EXPECT_EQ(name->hash(), Zel::rhash(text));
      EXPECT_EQ(*name, Name(text));
    }
    original = Name();  // the others keep a shared block alive
    EXPECT_EQ(moved.text(), text);
  }
}

TEST(PlatformName, EmptyName) {
  Name none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.text(), "");
  EXPECT_EQ(none, Name(""));
  // A null pointer counts as empty text here, whereas std::string does not allow one.
  EXPECT_EQ(none, Name(static_cast<char const*>(nullptr)));
  EXPECT_EQ(none.hash(), Zel::rhash(""));
  EXPECT_NE(none, Name("x"));
  EXPECT_LT(none, Name("x"));
}

TEST(PlatformName, HashSpreadsOverTheHighBits) {
  // A hash map picks its bucket from the top bits of the hash, so names that
  // differ in one character must not share them.
  std::vector<std::uint32_t> tops;
  // The shift keeps the top four bits, so each entry is a number from 0 to 15.
  for (int i = 0; i < 16; ++i) tops.push_back(Zel::rhash("bus" + std::to_string(i)) >> 28);
  std::sort(tops.begin(), tops.end());
  // Sixteen names must reach at least seven of the sixteen values. An even but random hash would
  // reach about ten, so the bound leaves room for ordinary collisions. The sort comes first
  // because std::unique drops adjacent duplicates only.
  EXPECT_GT(std::unique(tops.begin(), tops.end()) - tops.begin(), 6);
}

// Names in the object compare word by word; the order and equality must
// still be those of their bytes, wherever two texts differ (in the first,
// a middle or the last word, in the overlapping last word of a long inline
// name, in a NUL or a high byte), whatever their lengths, and also between a
// name in the object and one in a shared block.
TEST(PlatformName, OrderAndEqualityAreThoseOfTheBytes) {
  std::vector<std::string> texts = {"",     "a",       "\x01",     "a\0",      "a\0b",
                                    "\xff", "dev0000", "dev00000", "dev00001", "dev0000\x80"};
  for (std::size_t size : {Name::kInline - 1, Name::kInline, Name::kInline + 1, std::size_t{40}})
    for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{19}, std::size_t{23},
                           std::size_t{24}, size - 1}) {
      // Each position gives four texts: the plain one, one that sorts lower there ('m'), one that
      // sorts higher (0xf0), and the prefix that ends just before it.
      std::string text(size, 'n');
      texts.push_back(text);
      text[at] = 'm';
      texts.push_back(text);
      // As a signed char this byte is negative, so a signed comparison would put it before 'n'
      // instead of after it.
      text[at] = '\xf0';
      texts.push_back(text);
      texts.push_back(text.substr(0, at));
    }
  // Every ordered pair is compared, so each text also meets itself and both a < b and b < a are
  // checked.
  for (std::string const& x : texts)
    for (std::string const& y : texts) {
      SCOPED_TRACE(::testing::PrintToString(x) + " vs " + ::testing::PrintToString(y));
      Name const a(x), b(y);
      EXPECT_EQ(a == b, x == y);
      // std::string_view orders bytes as unsigned values and puts a prefix first, which makes it
      // the reference for Name.
      EXPECT_EQ(a < b, std::string_view(x) < std::string_view(y));
      EXPECT_EQ(a.text(), x);
    }
}

// The hash is the same whether it is computed by the compiler or at run
// time, for every length its computation treats apart.
TEST(PlatformName, HashIsTheSameAtCompileAndRunTime) {
  static constexpr char kText[] = "0123456789abcdefghijklmnopqrstuvwxyz0123456789";
  // Being constexpr, the table has to be filled during compilation: if rhash could not run there,
  // the test would not build.
  constexpr auto compiled = [] {
    // sizeof counts the closing NUL, so the 46 characters give 47 slots, one for each prefix
    // length from 0 to 46.
    std::array<std::uint32_t, sizeof kText> hashes{};
    for (std::size_t n = 0; n < hashes.size(); ++n) hashes[n] = Zel::rhash(std::string_view(kText, n));
    return hashes;
  }();
  std::vector<std::uint32_t> seen;
  for (std::size_t n = 0; n < compiled.size(); ++n) {
    std::string const text(kText, n);
    EXPECT_EQ(Zel::rhash(text), compiled[n]) << n;
    EXPECT_EQ(Name(text).hash(), compiled[n]) << n;
    seen.push_back(compiled[n]);
  }
  std::sort(seen.begin(), seen.end());
  // No two of the 47 prefixes may share a hash, so a length or tail byte left out of the
  // computation would show up here.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST(PlatformString, ConcatenationAndEquality) {
  String8 s = "ab";
  s += "cd";
  EXPECT_EQ(s, String8("abcd"));
  EXPECT_EQ("x" + s + "y", String8("xabcdy"));
  EXPECT_TRUE(s == "abcd");
  EXPECT_FALSE(s == "abc");
  EXPECT_EQ(String8(static_cast<char const*>(nullptr)), String8());
  // With an explicit length the NUL is an ordinary character; measured as a C string, the text
  // would have size 1.
  EXPECT_EQ(String8("a\0b", 3).size(), 3u);
}

TEST(PlatformText, Format) {
  EXPECT_EQ(Zel::format("SmbusDelay(%d)", -1), String8("SmbusDelay(-1)"));
  EXPECT_EQ(Zel::format("%s=%u", "n", 7u), String8("n=7"));
  EXPECT_EQ(Zel::format("%s", ""), String8());
  std::string const longText(5000, 'q');
  // The result has 5002 characters, so a formatter with a small fixed buffer would cut it short.
  EXPECT_EQ(Zel::format("<%s>", longText.c_str()), String8("<" + longText + ">"));
}

TEST(PlatformText, IntegersPrintAsPlainDecimal) {
  EXPECT_EQ(Zel::valueToStrep(0), String8("0"));
  EXPECT_EQ(Zel::valueToStrep(-260), String8("-260"));
  // An unsigned char must print as a number, not as the character with that code.
  EXPECT_EQ(Zel::valueToStrep(static_cast<unsigned char>(200)), String8("200"));
  EXPECT_EQ(Zel::valueToStrep(static_cast<std::uint8_t>(73)), String8("73"));
  // All 32 bits are set, so a detour through a signed int would print -1.
  EXPECT_EQ(Zel::valueToStrep(4294967295u), String8("4294967295"));
  EXPECT_EQ(Zel::valueToStrep(UINT64_MAX), String8("18446744073709551615"));
  // The smallest value has no positive counterpart, so negating it before printing its digits
  // would overflow.
  EXPECT_EQ(Zel::valueToStrep(LLONG_MIN), String8("-9223372036854775808"));
  EXPECT_EQ(Zel::valueToStrep(true), String8("true"));
}

TEST(PlatformText, NamesPrintQuotedAndEscaped) {
  EXPECT_EQ(Zel::valueToStrep(Name("dev0")), String8("\"dev0\""));
  EXPECT_EQ(Zel::valueToStrep(Name()), String8("\"\""));
  // The five characters a"b\c become nine: the quote and the backslash each gain a backslash, and
  // two quotes enclose the whole.
  EXPECT_EQ(Zel::valueToStrep(Name("a\"b\\c")), String8("\"a\\\"b\\\\c\""));
  EXPECT_EQ(Zel::valueToStrep(String8("x y")), String8("\"x y\""));
}

TEST(PlatformText, EntityPointersShowTypeAndFullName) {
  Zel::Ptr<Partix::Ham> root = Partix::Ham::HamIs("top");
  Zel::Ptr<Partix::IntCtrl> child = Partix::IntCtrl::IntCtrlIs("ic0");
  // The full name follows the parent link, so the child prints as /top/ic0 only once it has its
  // parent.
  child->parentIs(root.ptr());
  EXPECT_EQ(Zel::valueToStrep(root), String8("<Ham /top>"));
  EXPECT_EQ(Zel::valueToStrep(child), String8("<IntCtrl /top/ic0>"));
  EXPECT_EQ(Zel::valueToStrep(Zel::Ptr<Partix::IntCtrl const>(child)), String8("<IntCtrl /top/ic0>"));
  EXPECT_EQ(Zel::valueToStrep(Zel::Ptr<Partix::IntCtrl>()), String8("<null>"));
}

TEST(PlatformText, ReadsSignedIntegers) {
  struct Case {
    char const* text;
    long long value;
    // Offset from the start of the text at which the iterator must rest after the read.
    std::ptrdiff_t stop;
  };
  // Leading blanks are skipped but count towards the stop: two blanks, a sign and two digits put
  // it at 5. Reading ends at the first character that is no digit, and leading zeros do not mean
  // octal. The last two rows are the exact limits of long long.
  for (Case const& c : std::vector<Case>{
           {"42", 42, 2},
           {"  -17 rest", -17, 5},
           {"+8", 8, 2},
           {"007x", 7, 3},
           {"9223372036854775807", LLONG_MAX, 19},
           {"-9223372036854775808", LLONG_MIN, 20},
       }) {
    SCOPED_TRACE(c.text);
    String8 text(c.text);
    String8::IteratorConst it = text.begin();
    // The null pointer carries no value; its type selects which kind of value is read. The
    // iterator is advanced in place, which the next check relies on.
    EXPECT_EQ(Zel::sequenceToValue(it, text.end(), static_cast<long long*>(nullptr)), c.value);
    EXPECT_EQ(it - text.begin(), c.stop);
  }
}

TEST(PlatformText, RefusesTextThatIsNoInteger) {
  // A sign needs a digit directly after it. The two 19-digit numbers lie one past each limit, and
  // the last would not fit even an unsigned 64-bit integer.
  for (char const* bad :
       {"", "   ", "-", "+ 1", "abc", "9223372036854775808", "-9223372036854775809", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    String8 text(bad);
    String8::IteratorConst it = text.begin();
    EXPECT_THROW(Zel::sequenceToValue(it, text.end(), static_cast<long long*>(nullptr)), Zel::RangeException);
  }
}

TEST(PlatformText, ReadsOneToken) {
  struct Case {
    char const* text;
    char const* token;
    std::ptrdiff_t stop;
  };
  // A bare word ends at a blank, while a quoted one may contain blanks and ends after its closing
  // quote. The quotes count towards the stop but are not part of the token: 'delay10ms' yields
  // nine characters and stops at 11. An escaped quote does not end the token.
  for (Case const& c : std::vector<Case>{
           {"word", "word", 4},
           {"  word next", "word", 6},
           {"'delay10ms' x", "delay10ms", 11},
           {"'a b'", "a b", 5},
           {"\"q\\\"x\"", "q\"x", 6},
           {"\"\"", "", 2},
       }) {
    SCOPED_TRACE(c.text);
    String8 text(c.text);
    String8::IteratorConst it = text.begin();
    EXPECT_EQ(Zel::sequenceToValue(it, text.end(), static_cast<String8*>(nullptr)), String8(c.token));
    EXPECT_EQ(it - text.begin(), c.stop);
  }
  // Blank text holds no token, unlike a pair of quotes, which holds an empty one. A quote left
  // open is refused rather than read to the end.
  for (char const* bad : {"", "  ", "'open", "\"open"}) {
    SCOPED_TRACE(bad);
    String8 text(bad);
    String8::IteratorConst it = text.begin();
    EXPECT_THROW(Zel::sequenceToValue(it, text.end(), static_cast<String8*>(nullptr)), Zel::RangeException);
  }
}

TEST(PlatformText, QuotedNameReadsBack) {
  for (char const* raw : {"plain", "with space", "q\"uote", "back\\slash", ""}) {
    SCOPED_TRACE(raw);
    String8 text = Zel::valueToStrep(Name(raw));
    // The empty name survives because it is written as two quotes, which still read as a token.
    EXPECT_EQ(Zel::strepToValue<String8>(text), String8(raw));
  }
}

TEST(PlatformText, WholeTextMustBeRead) {
  EXPECT_EQ(Zel::strepToValue<long long>("12"), 12);
  EXPECT_EQ(Zel::strepToValue<long long>("  -3"), -3);
  EXPECT_EQ(rangeErrorOf([] { Zel::strepToValue<long long>("12x"); }), "junk at column 2 deserializing 12x");
  // Columns count from 0 and include the leading blank, so the junk starts at the blank after the
  // 5, not at the 7. The message repeats the text unchanged, hence its two spaces.
  EXPECT_EQ(rangeErrorOf([] { Zel::strepToValue<long long>(" 5 7"); }), "junk at column 2 deserializing  5 7");
  EXPECT_EQ(rangeErrorOf([] { Zel::strepToValue<String8>("a b"); }), "junk at column 1 deserializing a b");
}

TEST(PlatformText, RethrowFromDeserializeAttrRaisesARangeErrorNamingTheAttribute) {
  Zel::RangeException original("integer out of range");
  std::string const message = rangeErrorOf([&] { Zel::rethrowFromDeserializeAttr(original, "value"); });
  // Two searches instead of one full comparison leave the rest of the wording free.
  EXPECT_NE(message.find("value"), std::string::npos) << message;
  EXPECT_NE(message.find("integer out of range"), std::string::npos) << message;
}

TEST(PlatformException, EveryKindIsAFrameworkExceptionWithItsMessage) {
  struct Case {
    void (*raise)(String8 const&);
    Zel::ExceptionId id;
  };
  for (Case const& c : std::vector<Case>{{Zel::throwRangeException, Zel::RangeException::kId},
                                         {Zel::throwNameInUseException, Zel::NameInUseException::kId},
                                         {Zel::throwInternalException, Zel::InternalException::kId}}) {
    SCOPED_TRACE(c.id);
    try {
      c.raise("SmbusId::value > 0x7f not allowed");
      // Reached only if the function returns instead of throwing.
      ADD_FAILURE() << "returned";
    } catch (std::exception const& error) {
      EXPECT_STREQ(error.what(), "SmbusId::value > 0x7f not allowed");
      // The object is caught as std::exception, so the cast shows that it is also a framework
      // exception. The assertion after it ends the test before a null result could be used.
      auto const* framework = dynamic_cast<Zel::Exception const*>(&error);
      ASSERT_NE(framework, nullptr);
      EXPECT_TRUE(framework->ids().contains(c.id));
    }
  }
  // The loop above catches by base class and looks at ids; these lines check the concrete type
  // thrown.
  EXPECT_THROW(Zel::throwRangeException("r"), Zel::RangeException);
  EXPECT_THROW(Zel::throwNameInUseException("n"), Zel::NameInUseException);
  EXPECT_THROW(Zel::throwInternalException("i"), Zel::InternalException);
}

TEST(PlatformException, KindAddsItsIdToTheSetItIsGiven) {
  Zel::ExceptionIdSet ids;
  ids += 3;
  Zel::InternalException error("entity reactor is already active", ids);
  EXPECT_TRUE(error.ids().contains(3));
  EXPECT_TRUE(error.ids().contains(Zel::InternalException::kId));
  // Guards against a set that would claim to contain every id.
  EXPECT_FALSE(error.ids().contains(Zel::RangeException::kId));
  EXPECT_STREQ(error.what(), "entity reactor is already active");
  EXPECT_STREQ(Zel::Exception("").what(), "");
}

}  // namespace
