/*
 * Holds the process's cell id in one atomic number and gives CellId its text form, parser and type
 * descriptor.
 */
#include "Cell/CellId.h"

#include <atomic>

#include "Zel/GenericIfValue.h"
#include "Zel/Strep.h"
#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Cell {

namespace {
// Cell 1 until cellIdIs stores another; the relaxed accesses keep the number whole but order no
// other memory.
std::atomic<std::uint16_t> processCell{1};
}

Zel::String8 valueToStrep(CellId const& id) { return Zel::valueToStrep(id.value()); }

CellId sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end, CellId*) {
  // 0xffff is the largest uint16_t, so the cast loses nothing of a number within that limit.
  return CellId(static_cast<std::uint16_t>(Zel::sequenceToUnsigned(it, end, 0xffff, CellId::_fwkType())));
}

CellId cellId() noexcept { return CellId(processCell.load(std::memory_order_relaxed)); }

void cellIdIs(CellId id) noexcept { processCell.store(id.value(), std::memory_order_relaxed); }

Zel::ZelType* CellId::_fwkType() {
  // Made once, on the first call, even if threads race, and never deleted, so the pointer stays
  // valid during exit.
  static Zel::ZelType* const type = new Zel::ValueType<CellId>("CellId", "Cell::CellId");
  return type;
}

}  // namespace Cell
