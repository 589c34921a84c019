// The framework's notifiee: an object that watches one notifier.
//
// A notifiee names its notifier and, unless it is a weak reference, holds one
// reference on it. What registration means (the notifier's list of notifiees)
// belongs to the notifier's own notification interface; the framework part
// keeps the flags, the pointer and the notifiee's places in lists. Neither
// pointer outlives its target: a notifier that is an entity clears itself
// from every notifiee that names it when it dies, and a notifiee leaves every
// list it is in when it dies.
#pragma once

#include <cstdint>

#include "Zel/BitSetFlags.h"
#include "Zel/EntityLink.h"
#include "Zel/ListRaw.h"
#include "Zel/Ptr.h"

namespace Zel {

class PtrInterface::NotifieeConst : public PtrInterface {
 public:
  // The framework's flag word of a notifiee.
  class Zel_BitSet {
   public:
    constexpr Zel_BitSet() noexcept = default;
    constexpr explicit Zel_BitSet(std::uint32_t bits) noexcept : bits_(bits) {}
    constexpr std::uint32_t bits() const noexcept { return bits_; }
    constexpr bool bit(unsigned n) const noexcept { return (bits_ >> n) & 1; }
    constexpr void bitIs(unsigned n, bool on) noexcept { bits_ = on ? bits_ | (1u << n) : bits_ & ~(1u << n); }
    ZEL_BITSET_FLAGS(ZEL_BITSET_ACCESSORS)
    friend constexpr bool operator==(Zel_BitSet, Zel_BitSet) noexcept = default;

   private:
    std::uint32_t bits_ = 0;
  };

  void hasNotificationActiveIs(bool active) override { notificationActive_ = active; }
  bool hasNotificationActive() const noexcept { return notificationActive_; }

  // The reactor this notifiee serves, if any.
  virtual Ptr<NotifieeConst> zelReactor() const { return {}; }
  // The reactor when it is an attribute-log adapter (an
  // Entity::ZelNboAttrLogSa), uncounted; null otherwise. An adapter's own
  // notifiee answers without a cast.
  virtual NotifieeConst* zelAttrLogReactor() const;
  // The framework part records the wish only.
  virtual void isRegisteredNotifieeIs(bool registered) const { isRegisteredNotifiee_ = registered; }
  virtual String8 name() const { return {}; }
  // Replaces the notifier, moving one reference from the old one to the new
  // one.
  virtual void notifierIs(Ptr<PtrInterface const> const& notifier);
  virtual void onNotificationException() {}
  virtual void onNotificationException(AttributeId) {}
  virtual void onZeroReferences() {}

  Ptr<PtrInterface const> notifier() const noexcept { return Ptr<PtrInterface const>(zelNotifierRaw()); }
  PtrInterface const* zelNotifierRaw() const noexcept;
  // The notifier when it is an entity, else null.
  Entity const* zelNotifierEntityRaw() const noexcept { return entityNotifier_.ptr(); }

  bool isRegisteredNotifiee() const noexcept { return isRegisteredNotifiee_; }
  bool isWeakReference() const noexcept { return isWeakReference_; }
  // A weak notifiee holds no reference on its notifier: turning weak releases
  // the one it held, turning strong takes one.
  void isWeakReferenceIs(bool weak) noexcept;

  // The notifiee's places in lists (Zel::ListRaw).
  ListRawHook& zelListHook() const noexcept { return listHook_; }
  // Takes the notifiee out of every list it is in, whatever its marks.
  void zelListsLeave() const noexcept { listHook_.leaveAll(); }
  void zelHoldIfWalked() const noexcept override { listHook_.holdForWalks(); }

 protected:
  NotifieeConst() noexcept = default;
  // Releases the notifier when the notifiee holds a reference on it, and
  // leaves every list.
  ~NotifieeConst() override;

 private:
  void notifierRawIs(PtrInterface const* notifier) noexcept;

  mutable ListRawHook listHook_;
  // The notifier: an entity through a link that clears when it dies, any
  // other object directly.
  EntityLink<Entity const> entityNotifier_;
  PtrInterface const* otherNotifier_ = nullptr;
  mutable bool isRegisteredNotifiee_ = false;
  bool isWeakReference_ = false;
  bool notificationActive_ = true;
};

}  // namespace Zel
