// The values of creation records (keys and constructor arguments) as the
// attribute log carries them, one writer and one reader per C++ type: an
// enumeration as its signed number, an entity as its id on the log (0 for
// none), every other value in its own log form.
#pragma once

#include <type_traits>

#include "Ferrow/Enumeration.h"
#include "Ferrow/Pattern.h"
#include "Ferrow/ValueTypes.h"
#include "HwOlvane/OlvaneId.h"
#include "Zel/Demuxer.h"
#include "Zel/Entity.h"

namespace Hardware::pattern {

template <class T>
struct EntityOf {
  using Type = void;
};
template <class T>
struct EntityOf<Zel::Ptr<T>> {
  using Type = T;
};
template <class T>
struct EntityOf<T*> {
  using Type = T;
};
template <class T>
inline constexpr bool isEntityValue = !std::is_void_v<typename EntityOf<std::remove_cvref_t<T>>::Type>;

// An entity's id on `out`: 0 for none; an entity the log does not know yet
// is announced first (and the record is begun again).
template <class T>
Zel::EntityId entityIdOn(Zel::Ptr<Zel::NboAttrLog::Out> const& out, T const& entity) {
  return entity ? entity->entityId(out, true, true, true) : Zel::EntityId();
}

template <class T>
void logValueWrite(Zel::Ptr<Zel::NboAttrLog::Out> const& out, T const& value) {
  if constexpr (isEntityValue<T>)
    out << entityIdOn(out, value);
  else if constexpr (std::is_enum_v<T>)
    out << static_cast<int>(value);
  else
    out << value;
}

// What a reader gives for a value of type T: an entity is held while the
// record's other values are read.
template <class T>
using LogValue = std::conditional_t<isEntityValue<T>, Zel::Ptr<typename EntityOf<std::remove_cvref_t<T>>::Type>,
                                    std::remove_cvref_t<T>>;

template <class T>
LogValue<T> logValueRead(Zel::NboAttrLog::In& in) {
  using V = std::remove_cvref_t<T>;
  if constexpr (isEntityValue<V>)
    return in.nextEntity<typename EntityOf<V>::Type>();
  else if constexpr (std::is_enum_v<V>)
    return static_cast<V>(enumerationByNumber(enumerationInfo(V{}), in.nextU32()));
  else if constexpr (std::is_same_v<V, Zel::Name>)
    return Zel::Name(in.nextString());
  else if constexpr (std::is_same_v<V, unsigned int>)
    return in.nextU32();
  else if constexpr (std::is_same_v<V, Cell::CellId>)
    return Cell::CellId(in.nextU16());
  else if constexpr (std::is_constructible_v<V, Zel::NboAttrLog::In*, Zel::StreamBogon> &&
                     !std::is_constructible_v<V, unsigned char>)
    return V(&in, Zel::StreamBogon{});
  else
    // The identifiers from their byte, through their range rule.
    return V(in.nextU8());
}

// A value read as the parameter of type T takes it.
template <class T>
decltype(auto) logValueArgument(LogValue<T> const& value) {
  if constexpr (std::is_pointer_v<std::remove_cvref_t<T>>)
    return value.ptr();
  else
    return (value);
}

}  // namespace Hardware::pattern
