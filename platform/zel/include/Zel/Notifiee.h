// The framework's notifiee: an object that watches one notifier.
//
// A notifiee names its notifier and, unless it is a weak reference, holds one
// reference on it. What registration means (the notifier's list of notifiees)
// belongs to the notifier's own notification interface; the framework part
// keeps only the flags and the pointer.
#pragma once

#include <cstdint>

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
    constexpr void bitIs(unsigned n, bool on) noexcept {
      bits_ = on ? bits_ | (1u << n) : bits_ & ~(1u << n);
    }
    friend constexpr bool operator==(Zel_BitSet, Zel_BitSet) noexcept = default;

   private:
    std::uint32_t bits_ = 0;
  };

  void hasNotificationActiveIs(bool active) override { notificationActive_ = active; }
  bool hasNotificationActive() const noexcept { return notificationActive_; }

  // The reactor this notifiee serves, if any.
  virtual Ptr<NotifieeConst> zelReactor() const { return {}; }
  // The framework part records the wish only.
  virtual void isRegisteredNotifieeIs(bool registered) const { isRegisteredNotifiee_ = registered; }
  virtual String8 name() const { return {}; }
  // Replaces the notifier, moving one reference from the old one to the new
  // one.
  virtual void notifierIs(Ptr<PtrInterface const> const& notifier);
  virtual void onNotificationException() {}
  virtual void onNotificationException(AttributeId) {}
  virtual void onZeroReferences() {}

  Ptr<PtrInterface const> notifier() const noexcept { return Ptr<PtrInterface const>(notifier_); }
  PtrInterface const* zelNotifierRaw() const noexcept { return notifier_; }

  bool isRegisteredNotifiee() const noexcept { return isRegisteredNotifiee_; }
  bool isWeakReference() const noexcept { return isWeakReference_; }
  // A weak notifiee holds no reference on its notifier: turning weak releases
  // the one it held, turning strong takes one.
  void isWeakReferenceIs(bool weak) noexcept;

  // The notifier is being destroyed: forget it without touching its count.
  void zelNotifierGone() noexcept { notifier_ = nullptr; }

 protected:
  NotifieeConst() noexcept = default;
  // Releases the notifier when the notifiee holds a reference on it.
  ~NotifieeConst() override;

 private:
  PtrInterface const* notifier_ = nullptr;
  mutable bool isRegisteredNotifiee_ = false;
  bool isWeakReference_ = false;
  bool notificationActive_ = true;
};

}  // namespace Zel
