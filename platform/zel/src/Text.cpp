/*
 * Converts values to text and back. The parsers skip leading white space, then work on a copy of
 * the iterator and store it back only on success, so after an error the caller still stands at the
 * start of the bad token. A caller that wants the whole text used up follows a parser with
 * expectEndOfText.
 */
#include "Zel/Text.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "Zel/Entity.h"
#include "Zel/ZelType.h"

namespace Zel {

String8 format(char const* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  // The measuring call uses up args, so the writing call needs its own copy.
  std::va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // The extra byte is for the closing zero, which lands on the string's own terminator. A negative
  // size, meaning a formatting error, gives empty text.
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  return String8(std::move(text));
}

String8 valueToStrepOfSigned(long long value) { return format("%lld", value); }
String8 valueToStrepOfUnsigned(unsigned long long value) { return format("%llu", value); }

namespace {
// Escapes quotes and backslashes, so a"b becomes "a\"b"; the String8 parser below undoes this.
String8 quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return String8(std::move(out));
}

void skipSpace(String8::IteratorConst& it, String8::IteratorConst const& end) {
  while (it != end && std::isspace(static_cast<unsigned char>(*it))) ++it;
}
}  // namespace

String8 valueToStrep(Name const& name) { return quoted(name.text()); }
String8 valueToStrep(String8 const& text) { return quoted(text); }

String8 valueToStrepOfRawPtr(PtrInterface const* object, ZelType const* type) {
  if (!object) return "<null>";
  String8 typeName = type ? String8(type->name().text()) : String8("?");
  if (auto const* entity = dynamic_cast<Entity const*>(object)) return "<" + typeName + " " + entity->fullName() + ">";
  return format("<%s @%p>", typeName.c_str(), static_cast<void const*>(object));
}

long long sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, long long*) {
  skipSpace(it, end);
  auto at = it;
  bool negative = false;
  if (at != end && (*at == '-' || *at == '+')) negative = *at++ == '-';
  if (at == end || !std::isdigit(static_cast<unsigned char>(*at))) throwRangeException("expected an integer");
  unsigned long long magnitude = 0;
  // The smallest long long is one further from zero than the largest, so a negative number may
  // have a magnitude of one more.
  unsigned long long const limit = negative ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1
                                            : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  for (; at != end && std::isdigit(static_cast<unsigned char>(*at)); ++at) {
    unsigned digit = static_cast<unsigned>(*at - '0');
    // Tested before multiplying, so magnitude cannot wrap. For a positive number at
    // 922337203685477580, the digit 7 gives a bound of that same value and passes; the digit 8
    // lowers the bound by one and is refused.
    if (magnitude > (limit - digit) / 10) throwRangeException("integer out of range");
    magnitude = magnitude * 10 + digit;
  }
  it = at;
  // Negated while unsigned, because the smallest long long has no positive counterpart and a
  // signed negation would overflow.
  return negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
}

String8 sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, String8*) {
  skipSpace(it, end);
  auto at = it;
  std::string token;
  if (at != end && (*at == '\'' || *at == '"')) {
    char quote = *at++;
    for (;; ++at) {
      if (at == end) throwRangeException("unterminated quoted text");
      if (*at == quote) break;
      // Backslash escapes only inside double quotes; in single quotes it is plain text. The look
      // at at + 1 stops the step from reaching end, so the loop still finds the missing quote.
      if (quote == '"' && *at == '\\' && at + 1 != end) ++at;
      token += *at;
    }
    ++at;
  } else {
    for (; at != end && !std::isspace(static_cast<unsigned char>(*at)); ++at) token += *at;
    // Only an unquoted token must have content; a pair of quotes with nothing between them is
    // valid empty text.
    if (token.empty()) throwRangeException("expected a token");
  }
  it = at;
  return String8(std::move(token));
}

void expectEndOfText(String8 const& text, String8::IteratorConst const& it) {
  if (it != text.end())
    throwRangeException(
        format("junk at column %d deserializing %s", static_cast<int>(it - text.begin()), text.c_str()));
}

void rethrowFromDeserializeAttr(RangeException const& error, String8 const& attribute) {
  throw RangeException(attribute + ": " + error.message());
}

}  // namespace Zel
