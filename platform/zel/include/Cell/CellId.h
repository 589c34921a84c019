// The cell identity facility: the 16-bit identifier of a cell, and the cell of
// the running process.
#pragma once

#include <cstdint>

#include "Zel/String.h"

namespace Zel {
class ZelType;
}

namespace Cell {

class CellId {
 public:
  constexpr CellId() noexcept = default;
  constexpr CellId(std::uint16_t value) noexcept : value_(value) {}

  constexpr std::uint16_t value() const noexcept { return value_; }
  constexpr bool operator!() const noexcept { return value_ == 0; }
  friend constexpr bool operator==(CellId, CellId) noexcept = default;
  static Zel::ZelType* _fwkType();

 private:
  std::uint16_t value_ = 0;
};

// The decimal number of the cell.
Zel::String8 valueToStrep(CellId const& id);
// Reads a cell id from its text, a decimal number up to 65535.
CellId sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end, CellId*);

// The cell of the running process (1 unless set).
CellId cellId() noexcept;
// Sets the cell of the running process (for tests and tools).
void cellIdIs(CellId id) noexcept;

}  // namespace Cell
