// The generic interfaces of the framework's and the platform's built-in
// value types ("bool", "U8", "U32", "Zel::Name", "U2", "Cell::CellId", the
// accelerator ids), and of plain entities: their descriptors make them, over
// a value or entity, or from its text form.
//
// A value interface holds a copy of one value; its type check accepts its own
// descriptor only and otherwise raises the type error with the type's word.
// A plain entity interface holds its entity (counted) and accepts the
// entity's descriptor and those of Zel::Entity and Zel::PtrInterface.
#pragma once

#include <utility>

#include "Zel/Entity.h"
#include "Zel/GenericIf.h"
#include "Zel/Strep.h"
#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Zel {

// The text of a value: its own text form, or that of its number.
template <class T>
String8 zelValueStrep(T const& value) {
  if constexpr (requires { valueToStrep(value); })
    return valueToStrep(value);
  else
    return valueToStrep(value.value());
}

template <class T>
class ValueGenericIf final : public GenericIf {
 public:
  // `type` is the value's descriptor and lives for the whole process.
  static Ptr<GenericIf> ValueGenericIfIs(ZelType* type, char const* word, T const& value, bool isConst) {
    Ptr<GenericIf> created = newPtr<ValueGenericIf>(type, word, value, isConst);
    created->hasNotificationActiveIs(true);
    return created;
  }
  ValueGenericIf(ZelType* type, char const* word, T const& value, bool isConst)
      : GenericIf(isConst), type_(type), word_(word), value_(value) {}

  T const& value() const noexcept { return value_; }

  ZelType* typeOfValue() const override { return type_; }
  void const* checkedValuePtr(Ptr<ZelType const> const& type) const override {
    if (type.ptr() != type_) throwTypeException(word_);
    return &value_;
  }
  String8 strRep() const override { return zelValueStrep(value_); }
  Ptr<GenericIf> clone() const override { return ValueGenericIfIs(type_, word_, value_, isConst()); }

 private:
  ~ValueGenericIf() override = default;

  ZelType* const type_;
  char const* const word_;
  T const value_;
};

// The descriptor of a built-in value type: a nondestructing descriptor of
// the framework's that wraps values of T, type word `word`.
template <class T>
class ValueType final : public ZelType {
 public:
  ValueType(Name name, char const* word) : ZelType(std::move(name), nullptr), word_(word) {}
  using ZelType::genericIf;
  // A copy of the value at `value`, or of T's default when it is null.
  Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
    return ValueGenericIf<T>::ValueGenericIfIs(const_cast<ValueType*>(this), word_,
                                               value ? *static_cast<T const*>(value) : T{}, isConst);
  }
  // The value a text names, in the form valueToStrep writes (strepToValue:
  // its reader's errors, and the range error "junk at column %d deserializing
  // %s" for text left after the value).
  Ptr<GenericIf> genericIfFromStrep(String8 const& text, bool isConst) const override {
    return ValueGenericIf<T>::ValueGenericIfIs(const_cast<ValueType*>(this), word_, strepToValue<T>(text), isConst);
  }

 private:
  char const* const word_;
};

// The generic interface of an entity of type E that has no interface of its
// own: reads of it go to the framework's defaults.
template <class E>
class PlainEntityGenericIf final : public GenericIfEntity {
 public:
  static Ptr<GenericIf> PlainEntityGenericIfIs(E* entity, bool isConst) {
    Ptr<GenericIf> created = newPtr<PlainEntityGenericIf>(entity, isConst);
    created->hasNotificationActiveIs(true);
    return created;
  }
  PlainEntityGenericIf(E* entity, bool isConst) : GenericIfEntity(isConst) {
    notifierIs(Ptr<PtrInterface const>(entity));
  }

  ZelType* typeOfValue() const override { return E::_fwkType(); }
  void const* checkedValuePtr(Ptr<ZelType const> const& type) const override {
    ZelType const* t = type.ptr();
    if (t != E::_fwkType() && t != Entity::_fwkType() && t != PtrInterface::_fwkType())
      throwTypeException(E::kQualifiedName);
    return zelNotifierEntity();
  }
  Ptr<GenericIf> clone() const override {
    return PlainEntityGenericIfIs(dynamic_cast<E*>(const_cast<PlainEntityGenericIf*>(this)->zelNotifierEntity()),
                                  isConst());
  }

 private:
  ~PlainEntityGenericIf() override = default;
};

// The descriptor operation of such an entity type: an interface over the
// object when it is an E, over no entity otherwise.
template <class E>
Ptr<GenericIf> plainEntityGenericIf(PtrInterface* object, bool isConst) {
  return PlainEntityGenericIf<E>::PlainEntityGenericIfIs(dynamic_cast<E*>(object), isConst);
}

// And its reading from text: an interface over the E a reference names
// (sequenceToValueOfPtr), or over no entity when it names none.
template <class E>
Ptr<GenericIf> plainEntityGenericIfFromStrep(String8 const& text, bool isConst) {
  return PlainEntityGenericIf<E>::PlainEntityGenericIfIs(strepToValue<Ptr<E>>(text).ptr(), isConst);
}

}  // namespace Zel
