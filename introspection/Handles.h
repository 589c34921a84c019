// The cached attribute descriptors: one handle per entity type and attribute
// name, fetched at load (in the order below) and held until exit. The
// attribute-log code reads them to name an attribute that a read-only copy
// refuses to change.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "Model.h"

namespace Hardware::introspection {

template <class... D>
constexpr std::size_t countOf(TypeList<D...>) {
  return sizeof...(D);
}

// The attributes the registration declares for the type itself, with
// zelNboAttrLogSaForMsgChannel after isNondestructing (first where there is
// none), in this order.
template <class X>
constexpr auto handleNames = [] {
  constexpr std::size_t count = declaresNondestructing<X> + 2 + countOf(typename X::ZelAttributes{}) + isKeyed<X>;
  std::array<char const*, count> names{};
  std::size_t next = 0;
  if (declaresNondestructing<X>) names[next++] = "isNondestructing";
  names[next++] = "zelNboAttrLogSaForMsgChannel";
  names[next++] = "zelHasAttrLogInterface";
  forEachAttribute(typename X::ZelAttributes{}, [&]<class D>() { names[next++] = D::attributeName; });
  if (isKeyed<X>) names[next++] = "fwkKey";
  return names;
}();

template <class T>
constexpr std::size_t handleCountOf() {
  if constexpr (kindOf<T> == TypeKind::entity)
    return handleNames<T>.size();
  else
    return 0;
}

template <class... T>
constexpr std::size_t handleCountOf(TypeList<T...>) {
  return (handleCountOf<T>() + ...);
}

inline constexpr std::size_t handleCount = handleCountOf(LoadOrder{});

// The place of X's handle of `name` among all handles.
template <class X>
consteval std::size_t handleIndex(std::string_view name) {
  std::size_t index = 0;
  bool before = true;
  forEachType(LoadOrder{}, [&]<class T>() {
    if (std::is_same_v<T, X>) before = false;
    if (before) index += handleCountOf<T>();
  });
  for (char const* candidate : handleNames<X>) {
    if (name == candidate) return index;
    ++index;
  }
  throw "no such handle";
}

// The handle at `index`: null until it is fetched, or when the type has no
// attribute of that name.
[[gnu::visibility("hidden")]] Zel::ZelAttr* cachedAttribute(std::size_t index) noexcept;

}  // namespace Hardware::introspection
