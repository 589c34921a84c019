// What the model's enumerations share: a table of enumerators per type, and
// the conversions and text forms built on it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

#include "Zel/String.h"

namespace Hardware {

struct Enumerator {
  char const* name;
  std::int32_t value;
};

struct EnumerationInfo {
  char const* numberError;                  // the message when no enumerator has a number
  char const* nameError;                    // the message when no enumerator has a name
  char const* format;                       // the text of a number that is no enumerator
  std::span<Enumerator const> enumerators;  // ascending by number
};

// The enumerator's name, or the type's format filled with the number.
Zel::String8 enumerationString(EnumerationInfo const& info, std::int32_t value);
// The enumerator with that number; any other number raises the range error.
std::int32_t enumerationByNumber(EnumerationInfo const& info, unsigned number);
// The first enumerator with that name; any other text raises the range error.
std::int32_t enumerationByName(EnumerationInfo const& info, Zel::String8 const& name);
// Reads one token and converts it by name.
std::int32_t enumerationFromText(EnumerationInfo const& info, Zel::String8::IteratorConst& it,
                                 Zel::String8::IteratorConst const& end);

}  // namespace Hardware

// An enumerator of an enumeration's list, in the enumeration and in its table.
#define FERROW_ENUMERATOR(name, value) name = value,
#define FERROW_ENUMERATOR_ENTRY(name, value) {#name, name},

// The text forms and the parser of an enumeration E (in namespace Hardware).
#define FERROW_ENUMERATION_TEXT_FORMS(E)                       \
  Zel::String8 stringValue(E value);                           \
  Zel::String8 valueToStrep(E const& value);                   \
  std::ostream& operator<<(std::ostream& out, E const& value); \
  E sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end, E*)

// Their definitions, given the enumeration's table.
#define FERROW_ENUMERATION_TEXT_FORMS_DEFINITION(E, info)                                           \
  Zel::String8 stringValue(E value) { return enumerationString(info, value); }                      \
  Zel::String8 valueToStrep(E const& value) { return "'" + stringValue(value) + "'"; }              \
  std::ostream& operator<<(std::ostream& out, E const& value) { return out << stringValue(value); } \
  E sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end, E*) {  \
    return static_cast<E>(enumerationFromText(info, it, end));                                      \
  }
