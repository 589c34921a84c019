// Zel::U2: an unsigned two-bit number (0 to 3).
#pragma once

#include <cstdint>

#include "Zel/Exception.h"

namespace Zel {

class ZelType;

class U2 {
 public:
  constexpr U2() noexcept = default;
  // Checks the int before it is narrowed: 256 cast first would become 0 and pass as valid, while
  // here it is refused, as -1 and 4 are.
  U2(int value) : value_(checked(value)) {}

  constexpr std::uint8_t value() const noexcept { return value_; }
  friend constexpr bool operator==(U2, U2) noexcept = default;
  static ZelType* _fwkType();

 private:
  static std::uint8_t checked(int value) {
    if (value < 0 || value > 3) throwRangeException("U2::value < 0 or > 0x03 not allowed");
    return static_cast<std::uint8_t>(value);
  }
  std::uint8_t value_ = 0;
};

// Reads a U2 from its text, a decimal number; above 3 raises the range error
// of the constructor.
U2 sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, U2*);

}  // namespace Zel
