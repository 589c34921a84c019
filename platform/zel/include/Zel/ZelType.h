// Zel::ZelType: a type descriptor. Descriptors are entities that live for the
// whole process (they are made nondestructing).
#pragma once

#include "Zel/Entity.h"

namespace Zel {

class ZelType : public Entity {
 public:
  ZelType(Name name, ZelType* base) noexcept;

  ZelType* base() const noexcept { return base_; }
  // True when this descriptor is `type` or derives from it.
  bool isA(ZelType const* type) const noexcept;

 private:
  ZelType* base_;
};

}  // namespace Zel
