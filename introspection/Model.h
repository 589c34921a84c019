// The model's types as the introspection sees them: every type of the type
// list with its kind, and the framework's descriptor and type name of every
// C++ type an attribute, a key or a constructor argument has.
#pragma once

#include <string_view>
#include <type_traits>

#include "Ferrow/Introspection.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMaster.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Ferrow/ValueTypes.h"
#include "Zel/Builtin.h"
#include "Zel/Dir.h"
#include "Zel/IntrospectionReactor.h"
#include "Zel/U2.h"
#include "Zel/ZelType.h"

namespace Hardware::introspection {

enum class TypeKind { identifier, enumeration, entity };

// ModelType<T>: kind, qualified name, the entity type an enumeration is
// nested in (or void) and an entity's base type.
template <class T>
struct ModelType;

#define FERROW_IDENTIFIER_TYPE(Type, ShortName)            \
  template <>                                              \
  struct ModelType<Type> {                                 \
    static constexpr TypeKind kind = TypeKind::identifier; \
    static constexpr char const* qualifiedName = #Type;    \
  };
#define FERROW_ENUMERATION_TYPE(Type, Owner_, Descriptor, accessor, ShortName) \
  template <>                                                                  \
  struct ModelType<Type> {                                                     \
    static constexpr TypeKind kind = TypeKind::enumeration;                    \
    static constexpr char const* qualifiedName = #Type;                        \
    using Owner = Owner_;                                                      \
    static Zel::ZelType* descriptor() { return Hardware::accessor(); }         \
  };
#define FERROW_ENTITY_TYPE(Type, ShortName, Base_)      \
  template <>                                           \
  struct ModelType<Type> {                              \
    static constexpr TypeKind kind = TypeKind::entity;  \
    static constexpr char const* qualifiedName = #Type; \
    using Base = Base_;                                 \
  };
#include "Types.def"

// The seventeen types in load order.
#define FERROW_IDENTIFIER_TYPE(Type, ShortName) , Type
#define FERROW_ENUMERATION_TYPE(Type, Owner, Descriptor, accessor, ShortName) , Type
#define FERROW_ENTITY_TYPE(Type, ShortName, Base) , Type
using LoadOrder = AttributeListOf<void
#include "Types.def"
                                  >::Type;

template <class F, class... T>
constexpr void forEachType(TypeList<T...>, F&& f) {
  (f.template operator()<T>(), ...);
}

template <class T>
inline constexpr TypeKind kindOf = ModelType<T>::kind;

// The descriptor of a C++ type: the type's own accessor, an enumeration's
// accessor, the framework's built-in descriptors; a pointer stands for the
// entity type it points to.
template <class T>
Zel::ZelType* fwkTypeOf() {
  if constexpr (IsPtr<T>::value)
    return fwkTypeOf<typename T::Element>();
  else if constexpr (std::is_pointer_v<T>)
    return fwkTypeOf<std::remove_pointer_t<T>>();
  else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned int>)
    return Zel::Builtin<T>::_fwkType();
  else if constexpr (std::is_enum_v<T>)
    return ModelType<T>::descriptor();
  else
    return T::_fwkType();
}

// The name under which the framework knows a type: the qualified name, "U8"
// and "U32" for the unsigned integers.
template <class T>
constexpr char const* typeName() {
  if constexpr (IsPtr<T>::value)
    return typeName<typename T::Element>();
  else if constexpr (std::is_pointer_v<T>)
    return typeName<std::remove_pointer_t<T>>();
  else if constexpr (std::is_same_v<T, unsigned char>)
    return "U8";
  else if constexpr (std::is_same_v<T, unsigned int>)
    return "U32";
  else if constexpr (std::is_same_v<T, Zel::Name>)
    return "Zel::Name";
  else if constexpr (std::is_same_v<T, Cell::CellId>)
    return "Cell::CellId";
  else if constexpr (std::is_same_v<T, OlvaneAccelId>)
    return "Hardware::OlvaneAccelId";
  else if constexpr (std::is_same_v<T, OlvaneGlobalAccelId>)
    return "Hardware::OlvaneGlobalAccelId";
  else if constexpr (std::is_same_v<T, Partix::IntCtrl>)
    return "Partix::IntCtrl";
  else
    return ModelType<T>::qualifiedName;
}

// The key of an entity that lives in a collection, or void.
template <class X>
struct KeyOf {
  using Type = void;
};
template <class X>
requires requires(X const& x) { x.fwkKey(); }
struct KeyOf<X> {
  using Type = std::remove_cvref_t<decltype(std::declval<X const&>().fwkKey())>;
};

template <class X>
inline constexpr bool isKeyed = !std::is_void_v<typename KeyOf<X>::Type>;

// The types derived directly from the framework's entity declare
// isNondestructing; those derived from another model type take it over.
template <class X>
inline constexpr bool declaresNondestructing = std::is_same_v<typename ModelType<X>::Base, Zel::Entity>;

// The attribute a key is known by: a name, or an id.
template <class Key>
constexpr char const* keyAttributeName() {
  return std::is_same_v<Key, Zel::Name> ? "name" : "id";
}

}  // namespace Hardware::introspection
