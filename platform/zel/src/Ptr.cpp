#include "Zel/Ptr.h"

#include <new>

#include "Zel/ZelType.h"

namespace Zel {

// The last reference has gone. The object hears of it first; a handler that
// takes a new reference keeps it alive. A count that returns to zero while
// this runs, or while the object is being destroyed, starts nothing new; one
// that reaches zero while the object is held (also by a walk that has yet to
// pass it) waits for the last hold to end.
void PtrInterface::lastReferenceGone() const noexcept {
  if (nondestructing_ || zeroing_ || dying_) return;
  zelHoldIfWalked();
  if (holds_) {
    releasedWhileHeld_ = true;
    return;
  }
  auto* self = const_cast<PtrInterface*>(this);
  zeroing_ = true;
  try {
    self->zeroReferencesIs(true);
  } catch (...) {
    // A release cannot report a failure; the handlers have had their say.
  }
  zeroing_ = false;
  if (references() != 0 || nondestructing_) return;
  dying_ = true;
  delete self;
}

ZelType* PtrInterface::fwkType() const { return _fwkType(); }

ZelType* PtrInterface::_fwkType() {
  static ZelType* const type = new ZelType("PtrInterface", nullptr);
  return type;
}

}  // namespace Zel
