// The framework's text forms of values (valueToStrep) and its parsers
// (sequenceToValue reads one value and advances; strepToValue reads a whole
// text and refuses anything left over).
#pragma once

#include <concepts>
#include <cstdarg>

#include "Zel/Ptr.h"
#include "Zel/String.h"

namespace Zel {

// printf-like formatting into a String8.
[[gnu::format(printf, 1, 2)]] String8 format(char const* fmt, ...);

String8 valueToStrepOfSigned(long long value);
String8 valueToStrepOfUnsigned(unsigned long long value);

inline String8 valueToStrep(bool value) { return value ? "true" : "false"; }
template <std::integral T>
requires(!std::same_as<T, bool>) String8 valueToStrep(T value) {
  if constexpr (std::is_signed_v<T>)
    return valueToStrepOfSigned(value);
  else
    return valueToStrepOfUnsigned(value);
}
// A name or a string: the text in double quotes, with '"' and '\' escaped.
String8 valueToStrep(Name const& name);
String8 valueToStrep(String8 const& text);

// An entity pointer: its type's name and the entity's full name, as
// <Type /root/child>; a null pointer is <null>.
String8 valueToStrepOfRawPtr(PtrInterface const* object, ZelType const* type);
template <class T>
String8 valueToStrep(Ptr<T> const& object) {
  return valueToStrepOfRawPtr(object.ptr(), T::_fwkType());
}

// The text form of a key in an error: its valueToStrep, or "?" for a type
// that has none.
template <class K>
String8 keyText(K const& key) {
  if constexpr (requires { valueToStrep(key); })
    return valueToStrep(key);
  else
    return "?";
}

// Reads one signed integer: optional white space, an optional sign, decimal
// digits. No digits, or a number outside long long, raise the range error.
long long sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, long long*);
// Reads one token: optional white space, then a text in single or double
// quotes, or else the longest run of characters other than white space. An
// empty token raises the range error.
String8 sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, String8*);

// Raises the range error of a value that failed to parse as the attribute
// `attribute`: the attribute's name, ": ", the original message.
[[noreturn]] void rethrowFromDeserializeAttr(RangeException const& error, String8 const& attribute);

}  // namespace Zel

// strepToValue, which reads a whole text as one value.
#include "Zel/Strep.h"
