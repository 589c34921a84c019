/*
 * Ties a notifiee to the object it listens to and keeps that object's reference count in step: the
 * notifiee holds one reference unless it is weak. The notifier sits in one of two fields,
 * depending on whether it is an Entity, and notifierRawIs sets both without touching the count.
 */
#include "Zel/Notifiee.h"

#include "Zel/Entity.h"

namespace Zel {

PtrInterface const* PtrInterface::NotifieeConst::zelNotifierRaw() const noexcept {
  if (Entity const* entity = entityNotifier_.ptr()) return entity;
  return otherNotifier_;
}

void PtrInterface::NotifieeConst::notifierRawIs(PtrInterface const* notifier) noexcept {
  Entity const* entity = dynamic_cast<Entity const*>(notifier);
  entityNotifier_ = entity;
  otherNotifier_ = entity ? nullptr : notifier;
}

void PtrInterface::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  PtrInterface const* next = notifier.ptr();
  PtrInterface const* old = zelNotifierRaw();
  if (next == old) return;
  // The new reference is taken before the old one is released, because that release may destroy
  // the old notifier and whatever it alone kept alive.
  if (next && !isWeakReference_) next->newRef();
  notifierRawIs(next);
  if (old && !isWeakReference_) old->deleteRef();
}

void PtrInterface::NotifieeConst::isWeakReferenceIs(bool weak) noexcept {
  if (weak == isWeakReference_) return;
  isWeakReference_ = weak;
  PtrInterface const* notifier = zelNotifierRaw();
  if (!notifier) return;
  if (!weak) {
    notifier->newRef();
    return;
  }
  // Releasing the last reference destroys the notifier: forget it first. A
  // nondestructing notifier outlives the release and stays named.
  if (notifier->references() == 1 && !notifier->isNondestructing()) notifierRawIs(nullptr);
  notifier->deleteRef();
}

PtrInterface::NotifieeConst::~NotifieeConst() {
  zelListsLeave();
  PtrInterface const* notifier = zelNotifierRaw();
  if (notifier && !isWeakReference_) notifier->deleteRef();
}

}  // namespace Zel
