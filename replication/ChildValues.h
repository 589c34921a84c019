// The values of creation records (keys and constructor arguments) through
// the attribute log's codecs: an entity a constructor takes by plain pointer
// goes as the entity (its id on the log, 0 for none), and is held while the
// record's other values are read.
#pragma once

#include <type_traits>

#include "Codec.h"
#include "Ferrow/Pattern.h"

namespace Hardware::pattern {

// The codec's type of a value of type T.
template <class T>
struct LogTypeOf {
  using Type = std::remove_cvref_t<T>;
};
template <class T>
struct LogTypeOf<T*> {
  using Type = Zel::Ptr<T>;
};
template <class T>
using LogType = typename LogTypeOf<std::remove_cvref_t<T>>::Type;

template <class T>
inline constexpr bool isEntityValue = IsPtr<LogType<T>>::value;

template <class T>
void logValueWrite(Zel::Ptr<Zel::NboAttrLog::Out> const& out, T const& value) {
  replication::Codec<LogType<T>>::write(out, LogType<T>(value));
}

template <class T>
LogType<T> logValueRead(Zel::NboAttrLog::In& in) {
  return replication::Codec<LogType<T>>::read(in);
}

// A value read as the parameter of type T takes it.
template <class T>
decltype(auto) logValueArgument(LogType<T> const& value) {
  if constexpr (std::is_pointer_v<std::remove_cvref_t<T>>)
    return value.ptr();
  else
    return (value);
}

}  // namespace Hardware::pattern
