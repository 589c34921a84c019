// Reading a whole text as one value (strepToValue), and the framework's
// reading of a reference to an existing entity (sequenceToValueOfPtr).
#pragma once

#include <concepts>
#include <string_view>

#include "Zel/Exception.h"
#include "Zel/Ptr.h"
#include "Zel/String.h"
#include "Zel/Text.h"

namespace Zel {

class Dir;

// A text that names a value of another type than the one asked for.
ZEL_EXCEPTION_KIND(ConversionException, Exception, 0x26);

// The directory that entity references in text are looked up in; none until
// one is set, and then every reference reads as no entity.
Ptr<Dir> const& strepDir() noexcept;
void strepDirIs(Ptr<Dir> dir) noexcept;

// Reads a reference to an existing entity: optional white space, then
// "<null>", or "<Type fullName>" as valueToStrep writes an entity pointer, or
// a bare full name. Answers the entity of that full name: one entered in
// strepDir(), or one below an entered entity, found by walking down from it
// through the collections of children its type describes (each step of the
// name is a child's name). Null when there is none. A '<' without its '>' or
// no text at all raise the range error; so does a full name that more than
// one entity has (the members of a collection keyed by something else than
// their name can share one: accelerator blocks all have the empty name), as
// "entity reference "NAME" names more than one entity".
Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& it, String8::IteratorConst const& end, PtrInterface*);

// The conversion error: the text from `it` to `end` is no value of `type`.
[[noreturn]] void cannotConvert(String8::IteratorConst const& it, String8::IteratorConst const& end,
                                ZelType const* type);

// The readers of the framework's own values, in the forms valueToStrep
// writes: "true" or "false"; an unsigned decimal number; a name in double
// quotes (as valueToStrep writes it, '"' and '\\' escaped) or in single
// quotes, or a bare word. Each first skips white space and stops after the
// value. Text that is no such value raises the conversion error with the text
// and the type; a number too large for the type, the range error "<number>
// is not within 0 and <largest>".
bool sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, bool*);
unsigned char sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, unsigned char*);
unsigned int sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, unsigned int*);
Name sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, Name*);

// Reads an unsigned decimal number of at most `largest` (the readers above,
// and those of the platform's identifiers, build on it), with their errors;
// `type` names the type in the conversion error.
unsigned long long sequenceToUnsigned(String8::IteratorConst& it, String8::IteratorConst const& end,
                                      unsigned long long largest, ZelType const* type);

// Reads a reference to an existing E; an entity of another class raises the
// conversion error.
template <class E>
Ptr<E> sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, Ptr<E>*) {
  String8::IteratorConst const start = it;
  Ptr<PtrInterface> const found = sequenceToValueOfPtr(it, end, nullptr);
  if (!found) return {};
  E* entity = dynamic_cast<E*>(found.ptr());
  if (!entity) cannotConvert(start, end, E::_fwkType());
  return Ptr<E>(entity);
}

// Reads one T: with its sequenceToValue, or else with its constructor from
// the text's iterators.
template <class T>
T readValue(String8::IteratorConst& it, String8::IteratorConst const& end) {
  if constexpr (requires { sequenceToValue(it, end, static_cast<T*>(nullptr)); })
    return sequenceToValue(it, end, static_cast<T*>(nullptr));
  else
    return T(it, end);
}

// Raises the range error "junk at column %d deserializing %s" unless `it` is at
// the end of `text`.
void expectEndOfText(String8 const& text, String8::IteratorConst const& it);

// Reads a whole text as one T; characters left after it raise the range
// error "junk at column %d deserializing %s" with their column (from 0) and
// the text.
template <class T>
T strepToValue(String8 const& text) {
  String8::IteratorConst it = text.begin();
  T value = readValue<T>(it, text.end());
  expectEndOfText(text, it);
  return value;
}

}  // namespace Zel
