#include "Zel/ZelType.h"

#include "Zel/U2.h"

namespace Zel {

ZelType::ZelType(Name name, ZelType* base) noexcept : Entity(std::move(name)), base_(base) {
  isNondestructingIs(true);
}

bool ZelType::isA(ZelType const* type) const noexcept {
  for (ZelType const* t = this; t; t = t->base_)
    if (t == type) return true;
  return false;
}

ZelType* U2::_fwkType() {
  static ZelType* const type = new ZelType("U2", nullptr);
  return type;
}

}  // namespace Zel
