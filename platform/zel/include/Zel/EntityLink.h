// Zel::EntityLink: an uncounted link to an entity that reads null once the
// entity is destroyed.
#pragma once

namespace Zel {

class Entity;

// An uncounted link to an entity that reads null once the entity is
// destroyed. The entity keeps the links to it in an intrusive list.
class EntityLinkBase {
 public:
  EntityLinkBase(EntityLinkBase const&) = delete;
  EntityLinkBase& operator=(EntityLinkBase const&) = delete;

 protected:
  EntityLinkBase() noexcept = default;
  virtual ~EntityLinkBase() { attach(nullptr); }

  // Called once the target is destroyed, the link reading null already (from
  // the target's destructor: it may not touch other links to that target).
  virtual void onTargetDestroyed() noexcept {}

  Entity* target() const noexcept { return target_; }
  void attach(Entity const* target) noexcept;

 private:
  friend class Entity;
  Entity* target_ = nullptr;
  EntityLinkBase* prev_ = nullptr;
  EntityLinkBase* next_ = nullptr;
};

template <class T>
class EntityLink : private EntityLinkBase {
 public:
  EntityLink() noexcept = default;
  EntityLink(T* target) noexcept { attach(target); }
  EntityLink(EntityLink const& other) noexcept : EntityLinkBase() { attach(other.ptr()); }
  EntityLink& operator=(EntityLink const& other) noexcept {
    attach(other.ptr());
    return *this;
  }
  EntityLink& operator=(T* target) noexcept {
    attach(target);
    return *this;
  }

  T* ptr() const noexcept { return static_cast<T*>(target()); }
  T* operator->() const noexcept { return ptr(); }
  explicit operator bool() const noexcept { return target() != nullptr; }
};

}  // namespace Zel
