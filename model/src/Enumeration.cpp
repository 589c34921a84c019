/*
 * Translates between an enumeration's numbers and names by scanning the table in its
 * EnumerationInfo; an unknown number can still be printed, but an unknown number or name looked up
 * raises a range error.
 */
#include "Ferrow/Enumeration.h"

#include "Zel/Exception.h"
#include "Zel/Text.h"

namespace Hardware {

Zel::String8 enumerationString(EnumerationInfo const& info, std::int32_t value) {
  for (Enumerator const& e : info.enumerators)
    if (e.value == value) return e.name;
  // An unlisted number prints through the table's own format.
  return Zel::format(info.format, static_cast<int>(value));
}

std::int32_t enumerationByNumber(EnumerationInfo const& info, unsigned number) {
  // With SmbusDelay's table, 10 is found and 11 falls through to the error.
  for (Enumerator const& e : info.enumerators)
    if (static_cast<unsigned>(e.value) == number) return e.value;
  Zel::throwRangeException(info.numberError);
}

std::int32_t enumerationByName(EnumerationInfo const& info, Zel::String8 const& name) {
  for (Enumerator const& e : info.enumerators)
    if (name == Zel::String8(e.name)) return e.value;
  Zel::throwRangeException(info.nameError);
}

std::int32_t enumerationFromText(EnumerationInfo const& info, Zel::String8::IteratorConst& it,
                                 Zel::String8::IteratorConst const& end) {
  // Digits are matched as a name too, with no fallback to enumerationByNumber.
  return enumerationByName(info, Zel::sequenceToValue(it, end, static_cast<Zel::String8*>(nullptr)));
}

}  // namespace Hardware
