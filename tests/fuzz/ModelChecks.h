// What the fuzz targets check of a model that a peer's records built or
// changed: each child names its owner as parent, and the value collections
// hold entities and keys and values in range.
#pragma once

#include <string>
#include <type_traits>

#include "Ferrow/Attribute.h"
#include "Ferrow/Enumeration.h"
#include "Zel/MapIterator.h"

namespace fuzz {

inline void check(bool sound) {
  if (!sound) __builtin_trap();
}

using namespace Hardware;

// Calls `visit` on `entity` and on every child below it, checking that
// each child names its owner as parent.
template <class S, class F>
void walk(S& entity, F const& visit) {
  visit(entity);
  if constexpr (requires { typename S::ZelAttributes; }) {
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::childCollection) {
        for (Zel::MapIterator<std::remove_reference_t<decltype(entity.*D::field())>> it(&(entity.*D::field())); it;
             ++it) {
          check(it->parent() == &entity);
          walk(*it.ptr(), visit);
        }
      }
    });
  }
}

// The value collections hold entities, and keys and values in range.
template <class S>
void valuesHold(S const& entity) {
  if constexpr (requires { typename S::ZelAttributes; }) {
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::valueCollection) {
        for (Zel::MapIteratorConst<std::remove_cvref_t<decltype(entity.*D::field())>> it(&(entity.*D::field())); it;
             ++it) {
          if constexpr (holdsEntity<D>) check(static_cast<bool>(it->fwkValue()));
          if constexpr (std::is_same_v<typename D::Value, SmbusId>) check(it->fwkValue().value() <= 0x7f);
          if constexpr (std::is_enum_v<typename D::Key>)
            check(enumerationString(enumerationInfo(typename D::Key{}), it->fwkKey()).string().find('(') ==
                  std::string::npos);
        }
      }
    });
  }
}

}  // namespace fuzz
