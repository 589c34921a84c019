// Range checks of one-byte values. An integer of a type wider than a byte can
// name a number that is no byte; it is checked whole and refused rather than
// cut to its low eight bits.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Zel/Exception.h"
#include "Zel/Text.h"

namespace Zel {

// An integer type wider than one byte. bool and the one-byte character types
// are not: every value they hold already stands for one byte.
template <class T>
concept WiderThanByte = std::integral<T> &&(sizeof(T) > 1);

// `value` as a byte; a number outside 0 to 255 raises the range error
// "<number> is not within 0 and 255".
template <WiderThanByte T>
constexpr std::uint8_t checkedByte(T value) {
  // Widened first: std::in_range takes no character types (char16_t ...).
  using Widest = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
  if (!std::in_range<std::uint8_t>(Widest{value}))
    throwRangeException(valueToStrep(value) + " is not within 0 and 255");
  return static_cast<std::uint8_t>(value);
}

// `value`, or the range error `message` when it is above `largest`.
constexpr std::uint8_t checkedAtMost(std::uint8_t value, std::uint8_t largest, char const* message) {
  if (value > largest) throwRangeException(message);
  return value;
}

}  // namespace Zel
