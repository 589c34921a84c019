// What the generic interfaces of the model's values and entities share: the
// word that names a type in their errors, the constant rule, and the generic
// value of a key or a value.
#pragma once

#include "Model.h"
#include "Zel/GenericIf.h"

namespace Hardware::generic {

using introspection::fwkTypeOf;

template <class D>
inline constexpr bool isCollection =
    D::kind == AttributeKind::valueCollection || D::kind == AttributeKind::childCollection;

// The short name of a model type: the word of its type errors (the
// descriptor's name: "SmbusId", "Version", "SmbusDevice").
template <class T>
inline constexpr char const* typeWord = nullptr;
#define FERROW_IDENTIFIER_TYPE(Type, ShortName) \
  template <>                                   \
  inline constexpr char const* typeWord<Type> = #ShortName;
#define FERROW_ENUMERATION_TYPE(Type, Owner, Descriptor, accessor, ShortName) FERROW_IDENTIFIER_TYPE(Type, ShortName)
#define FERROW_ENTITY_TYPE(Type, ShortName, Base) FERROW_IDENTIFIER_TYPE(Type, ShortName)
#include "Types.def"

// A constant interface refuses every change, before it looks at anything
// else.
inline void checkConstRule(Zel::GenericIf const& g, Zel::AttributeOp const& op) {
  if (op.isChange() && g.isConst()) Zel::GenericIf::throwConstException("attempting to modify a const instance");
}

// A new generic interface over a copy of `value`: an entity through its own
// type, any other value through the descriptor of its type.
template <class T>
Zel::Ptr<Zel::GenericIf> genericValue(T const& value, bool isConst) {
  if constexpr (IsPtr<T>::value) {
    return Zel::ZelType::genericIf(static_cast<Zel::PtrInterface*>(value.ptr()), isConst);
  } else {
    T const copy = value;
    return fwkTypeOf<T>()->genericIf(static_cast<void const*>(&copy), isConst);
  }
}

}  // namespace Hardware::generic
