#include "Zel/Notifiee.h"

namespace Zel {

void PtrInterface::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  PtrInterface const* next = notifier.ptr();
  PtrInterface const* old = notifier_;
  if (next == old) return;
  if (next && !isWeakReference_) next->newRef();
  notifier_ = next;
  if (old && !isWeakReference_) old->deleteRef();
}

void PtrInterface::NotifieeConst::isWeakReferenceIs(bool weak) noexcept {
  if (weak == isWeakReference_) return;
  isWeakReference_ = weak;
  PtrInterface const* notifier = notifier_;
  if (!notifier) return;
  if (!weak) {
    notifier->newRef();
    return;
  }
  // Releasing the last reference destroys the notifier: forget it first. A
  // nondestructing notifier outlives the release and stays named.
  if (notifier->references() == 1 && !notifier->isNondestructing()) notifier_ = nullptr;
  notifier->deleteRef();
}

PtrInterface::NotifieeConst::~NotifieeConst() {
  if (notifier_ && !isWeakReference_) notifier_->deleteRef();
}

}  // namespace Zel
