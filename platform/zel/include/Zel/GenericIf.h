// Zel::GenericIf: the base of the generic interfaces over a value or an
// entity. A generic interface made constant refuses every change.
#pragma once

#include "Zel/Ptr.h"

namespace Zel {

class GenericIf : public PtrInterface {
 public:
  explicit GenericIf(bool isConst) noexcept : isConst_(isConst) {}
  bool isConst() const noexcept { return isConst_; }

 protected:
  ~GenericIf() override = default;

 private:
  bool isConst_;
};

}  // namespace Zel
