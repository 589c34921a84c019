// Counted objects and the pointers that hold them.
//
// A PtrInterface is created with one reference (the creation reference); a
// factory's Ptr takes that reference over, so the returned pointer is its
// only holder. When the last reference goes the
// framework first calls zeroReferencesIs(true); if a handler of it took a new
// reference the object lives on, otherwise it is destroyed, once. A
// nondestructing object is never destroyed by the framework. An object that
// watches its releases also hears of each release that leaves references
// (zelReferenceReleased): the entities that may close rings of holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "Zel/Exception.h"

namespace Zel {

using AttributeId = std::int32_t;

class ZelType;

// An allocator that counts its live allocations, so tests can see that a
// structure freed everything it made. Each Tag has its own count, kept per
// thread: liveAllocations() answers what the calling thread allocated less
// what it freed.
template <class Tag>
class CountingAllocator {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
  static std::int64_t liveAllocations() noexcept;

 protected:
  CountingAllocator() noexcept = default;
  ~CountingAllocator() = default;
};

// The allocator of counted objects.
class VFPtrInterface : public CountingAllocator<VFPtrInterface> {
 protected:
  VFPtrInterface() noexcept = default;
  ~VFPtrInterface() = default;
};

// Pooled allocation for iterators made on the heap.
class ZelMemPool : public CountingAllocator<ZelMemPool> {
 protected:
  ZelMemPool() noexcept = default;
  ~ZelMemPool() = default;
};

class PtrInterface : public VFPtrInterface {
 public:
  class NotifieeConst;

  PtrInterface(PtrInterface const&) = delete;
  PtrInterface& operator=(PtrInterface const&) = delete;

  void newRef() const noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  void deleteRef() const noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      lastReferenceGone();
    else if (releasesWatched_)
      zelReferenceReleased();
  }
  std::uint32_t references() const noexcept { return references_.load(std::memory_order_acquire); }

  // Drops the creation reference without destroying: used by factories right
  // after the first Ptr holds the new object.
  void zelCreationReferenceDel() noexcept { references_.fetch_sub(1, std::memory_order_relaxed); }

  // Keeps the object from being destroyed while a caller works with it,
  // without counting a reference: if its last reference goes meanwhile, the
  // object hears of it and is destroyed when the last hold ends. Holds are
  // taken and ended by one thread at a time.
  void zelHoldIs(bool hold) const noexcept {
    if (hold) {
      ++holds_;
    } else if (--holds_ == 0 && releasedWhileHeld_) {
      releasedWhileHeld_ = false;
      if (references() == 0) lastReferenceGone();
    }
  }

  // Whether the last reference has gone while the object was held: it waits
  // for the last hold to end to be destroyed, unless a reference comes back.
  bool zelAwaitsDestruction() const noexcept { return references() == 0 && releasedWhileHeld_; }
  // Whether the object is held, hears of its last reference, or is being
  // destroyed: its count says nothing of who holds it.
  bool zelIsReleasing() const noexcept { return holds_ != 0 || zeroing_ || dying_; }
  bool zelReleasesWatched() const noexcept { return releasesWatched_; }
  bool isNondestructing() const noexcept { return nondestructing_; }
  bool zelMarkedForDeletion() const noexcept { return markedForDeletion_; }
  void zelMarkedForDeletionIs(bool marked) noexcept { markedForDeletion_ = marked; }

  virtual void hasNotificationActiveIs(bool) {}
  virtual void isNondestructingIs(bool nondestructing) { nondestructing_ = nondestructing; }
  // Called when the last reference has gone, before the object is destroyed.
  virtual void zeroReferencesIs(bool) {}
  // Called when the last reference has gone, before anything else: an object
  // that a walk still has to pass (a member of a list being walked) takes a
  // hold here, so that it is destroyed only when that walk is over.
  virtual void zelHoldIfWalked() const noexcept {}
  virtual ZelType* fwkType() const;
  static ZelType* _fwkType();

 protected:
  PtrInterface() noexcept = default;
  virtual ~PtrInterface() = default;

  // Asks for zelReferenceReleased after each release that leaves references.
  void zelReleasesWatchedIs(bool watched) noexcept { releasesWatched_ = watched; }
  // A reference has gone and others are left, on an object that watches its
  // releases.
  virtual void zelReferenceReleased() const noexcept {}

 private:
  void lastReferenceGone() const noexcept;

  mutable std::atomic<std::uint32_t> references_{1};
  mutable std::uint16_t holds_ = 0;
  bool nondestructing_ : 1 = false;
  bool markedForDeletion_ : 1 = false;
  mutable bool zeroing_ : 1 = false;
  mutable bool dying_ : 1 = false;
  mutable bool releasedWhileHeld_ : 1 = false;
  bool releasesWatched_ : 1 = false;
};

// Keeps an object alive while it lives, without counting a reference (see
// PtrInterface::zelHoldIs): for a caller that works with an object an owner
// holds, where a handler it calls may let the last reference go. Null holds
// nothing.
class Hold {
 public:
  explicit Hold(PtrInterface const* object) noexcept : object_(object) {
    if (object_) object_->zelHoldIs(true);
  }
  Hold(Hold const&) = delete;
  Hold& operator=(Hold const&) = delete;
  ~Hold() {
    if (object_) object_->zelHoldIs(false);
  }

 private:
  PtrInterface const* object_;
};

// A pointer to an object that the caller works with for its scope, held
// without a count (a Hold); null holds nothing.
template <class T>
class InHand {
 public:
  explicit InHand(T* object) noexcept : object_(object), hold_(object) {}
  T* ptr() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_;
  Hold hold_;
};

// One counted reference to T (which may be const), or null. Pointers compare
// by identity.
template <class T>
class Ptr {
 public:
  using Element = T;

  constexpr Ptr() noexcept = default;
  constexpr Ptr(std::nullptr_t) noexcept {}
  Ptr(T* p) noexcept : p_(p) { retain(); }
  Ptr(Ptr const& other) noexcept : p_(other.p_) { retain(); }
  Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(Ptr<U> const& other) noexcept : p_(other.ptr()) {
    retain();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(Ptr<U>&& other) noexcept : p_(other.zelRelease()) {}
  ~Ptr() { release(); }

  Ptr& operator=(Ptr const& other) noexcept {
    Ptr(other).swap(*this);
    return *this;
  }
  Ptr& operator=(Ptr&& other) noexcept {
    Ptr(std::move(other)).swap(*this);
    return *this;
  }
  Ptr& operator=(std::nullptr_t) noexcept {
    Ptr().swap(*this);
    return *this;
  }

  T* ptr() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator!() const noexcept { return p_ == nullptr; }

  void swap(Ptr& other) noexcept { std::swap(p_, other.p_); }

  // Gives up the reference without releasing it.
  T* zelRelease() noexcept { return std::exchange(p_, nullptr); }
  // Holds `p`'s creation reference without counting another (newPtr).
  static Ptr zelAdopt(T* p) noexcept {
    Ptr held;
    held.p_ = p;
    return held;
  }

  // When one type derives from the other the pointers compare as the base, so
  // that a base which does not start at the object's address still finds the
  // same object.
  template <class U>
  friend bool operator==(Ptr const& a, Ptr<U> const& b) noexcept {
    if constexpr (std::is_convertible_v<U*, T const*>)
      return a.ptr() == static_cast<T const*>(b.ptr());
    else if constexpr (std::is_convertible_v<T*, U const*>)
      return static_cast<U const*>(a.ptr()) == b.ptr();
    else
      return static_cast<void const*>(a.ptr()) == static_cast<void const*>(b.ptr());
  }
  friend bool operator==(Ptr const& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  void retain() const noexcept {
    if (p_) p_->newRef();
  }
  void release() noexcept {
    if (p_) p_->deleteRef();
  }

  T* p_ = nullptr;
};

// A Ptr to an object that the caller holds, made and dropped without a
// count: for an operation that takes a Ptr const& and keeps no reference of
// its own past the call (a copy it makes counts as usual).
template <class T>
class Borrowed {
 public:
  explicit Borrowed(T* object) noexcept : ptr_(Ptr<T>::zelAdopt(object)) {}
  Borrowed(Borrowed const&) = delete;
  Borrowed& operator=(Borrowed const&) = delete;
  ~Borrowed() { ptr_.zelRelease(); }
  Ptr<T> const& ptr() const noexcept { return ptr_; }
  operator Ptr<T> const&() const noexcept { return ptr_; }

 private:
  Ptr<T> ptr_;
};

// A Ptr that is never null: making one from a null pointer raises the range
// error "null ValidPtr".
template <class T>
class ValidPtr : public Ptr<T> {
 public:
  ValidPtr& operator=(std::nullptr_t) = delete;
  ValidPtr(T* p) : Ptr<T>(p) { check(); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ValidPtr(Ptr<U> const& p) : Ptr<T>(p) {
    check();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ValidPtr(Ptr<U>&& p) : Ptr<T>(std::move(p)) {
    check();
  }

 private:
  void check() const {
    if (!this->ptr()) throwRangeException("null ValidPtr");
  }
};

// dynamic_cast<T*>(p), answered by one comparison when the object is
// exactly a T (its type_info is T's): the framework's casts mostly name the
// object's own class, and the full cast walks the class hierarchy.
template <class T, class U>
T* dynamicCast(U* p) noexcept {
  if constexpr (std::is_polymorphic_v<U> && requires { static_cast<T*>(p); })
    if (p && &typeid(*p) == &typeid(T)) return static_cast<T*>(p);
  return dynamic_cast<T*>(p);
}

template <class T, class U>
Ptr<T> dynamicPtrCast(Ptr<U> const& p) noexcept {
  return Ptr<T>(dynamicCast<T>(p.ptr()));
}

// The creation idiom of every factory: allocate and construct (one creation
// reference) and hold that reference in a Ptr, with no count taken and
// dropped. If the constructor throws, the memory goes back to the allocator.
template <class T, class... Args>
Ptr<T> newPtr(Args&&... args) {
  return Ptr<T>::zelAdopt(new T(std::forward<Args>(args)...));
}

}  // namespace Zel
