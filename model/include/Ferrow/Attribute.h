// The typed description of an attribute row. Each row of a type's attribute
// table is read once (by Ferrow/PatternMacros.h) into one small struct that
// names its kind, number, name and C++ types and reaches its storage, accessor
// and setter through member pointers; the rows of a type form the list
// `X::ZelAttributes`. Everything that walks a type's attributes a second time
// (the introspection, the attribute names) is a template over that list.
#pragma once

#include <type_traits>

#include "Ferrow/Pattern.h"
#include "Zel/RbTreeMap.h"

namespace Hardware {

// The framework's own attribute numbers, and the first number of a type's own
// attributes.
inline constexpr Zel::AttributeId fwkKeyAttribute = 0;
inline constexpr Zel::AttributeId valueAttribute = 2;
inline constexpr Zel::AttributeId hashAttribute = 3;
inline constexpr Zel::AttributeId zeroReferencesAttribute = 5;
inline constexpr Zel::AttributeId isNondestructingAttribute = 6;
inline constexpr Zel::AttributeId zelHasAttrLogInterfaceAttribute = 154;
inline constexpr Zel::AttributeId firstOwnAttribute = 258;

enum class AttributeKind {
  constructor,      // fixed at construction
  settable,         // a value with its setter
  reference,        // a counted entity pointer with its setter
  backPointer,      // an uncounted pointer to the owner
  valueCollection,  // keyed values or entity pointers
  childCollection,  // keyed children the entity makes and owns
};

template <class... T>
struct TypeList {};

// What every description holds: its kind, number and types. `Key` is void
// for the scalar kinds, `Arguments` lists a child's other constructor
// arguments. The traits a row implies are named members of the description
// (`ordered`: the collection keeps its keys in order).
template <AttributeKind K, Zel::AttributeId N, class KeyType, class ValueType, bool Ordered = false, class... Args>
struct AttributeDescription {
  static constexpr AttributeKind kind = K;
  static constexpr Zel::AttributeId number = N;
  static constexpr bool ordered = Ordered;
  using Key = KeyType;
  using Value = ValueType;
  using Arguments = TypeList<Args...>;
};

template <template <class, class> class Map>
inline constexpr bool isOrderedMap = false;
template <>
inline constexpr bool isOrderedMap<Zel::RbTreeMap> = true;

// A row list written as `void, A, B, ...` (so that every row can add
// ", Description") without its leading void.
template <class Void, class... D>
struct AttributeListOf {
  using Type = TypeList<D...>;
};

// Calls `f.template operator()<D>()` for every description D of the list, in
// declaration order.
template <class F, class... D>
constexpr void forEachAttribute(TypeList<D...>, F&& f) {
  (f.template operator()<D>(), ...);
}

// Own attributes are numbered from 258 upward in declaration order.
template <class... D>
consteval bool numberedInDeclarationOrder(TypeList<D...>) {
  Zel::AttributeId expected = firstOwnAttribute;
  return ((D::number == expected++) && ...);
}

// True when the attribute holds an entity (a pointer) rather than a value.
template <class D>
inline constexpr bool holdsEntity = IsPtr<typename D::Value>::value || std::is_pointer_v<typename D::Value>;

namespace pattern __attribute__((visibility("hidden"))) {

  // Empties the children's collections from a destructor, in declaration
  // order (see deleteAllContained).
  template <class S>
  void deleteAllChildren(S & entity) noexcept {
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::childCollection)
        deleteAllContained(entity.*D::field(), [&] { (entity.*D::delAll())(); });
    });
  }

  // Marks the entity as one whose attributes hold others (it may close a
  // ring of holds) when the row D can hold an entity.
  template <class D, class S>
  void holdsEntitiesIs(S & entity) noexcept {
    if constexpr (IsPtr<typename D::Key>::value || IsPtr<typename D::Value>::value) entity.zelHoldsEntitiesIs();
  }

  // Visits the holds of an entity's reference attributes and of the entries
  // of its value collections that name entities; an entry that something
  // else holds too is not the entity's alone. It counts nothing while it
  // walks (no pointer is taken).
  template <class S>
  void visitHolds(S const& entity, Zel::Entity::HoldVisitor& visit) {
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::reference) {
        if (auto const* held = (entity.*D::field()).ptr()) visit(*held, true);
      } else if constexpr (D::kind == AttributeKind::valueCollection) {
        if constexpr (IsPtr<typename D::Key>::value || IsPtr<typename D::Value>::value) {
          auto const& map = entity.*D::field();
          for (auto const* entry = map.first(); entry; entry = map.next(*entry)) {
            bool const alone = entry->references() == 1;
            if constexpr (IsPtr<typename D::Key>::value)
              if (auto const* held = entry->fwkKey().ptr()) visit(*held, alone);
            if constexpr (IsPtr<typename D::Value>::value)
              if (auto const* held = entry->fwkValue().ptr()) visit(*held, alone);
          }
        }
      }
    });
  }

  // Releases, without telling anyone, the references an entity holds through
  // its reference attributes and value collections.
  template <class S>
  void releaseReferences(S & entity) noexcept {
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::reference)
        entity.*D::field() = nullptr;
      else if constexpr (D::kind == AttributeKind::valueCollection)
        (entity.*D::field()).clear();
    });
  }

}  // namespace )

}  // namespace Hardware
