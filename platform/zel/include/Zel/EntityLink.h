// Zel::EntityLink: an uncounted link to an entity that reads null once the
// entity is destroyed.
#pragma once

#include <cstdint>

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
  ~EntityLinkBase() { attach(nullptr); }

  Entity* target() const noexcept { return target_; }
  void attach(Entity const* target) noexcept;

 private:
  friend class Entity;
  friend class EntityWatch;
  // The previous link in the target's list, its lowest bit marking a link
  // that is an EntityWatch (links are aligned: the bit is free). A plain
  // link carries no table of virtual functions: most entities hold two.
  static constexpr std::uintptr_t kWatch = 1;
  EntityLinkBase* prev() const noexcept { return reinterpret_cast<EntityLinkBase*>(prev_ & ~kWatch); }
  void prevIs(EntityLinkBase* prev) noexcept { prev_ = reinterpret_cast<std::uintptr_t>(prev) | (prev_ & kWatch); }
  bool isWatch() const noexcept { return prev_ & kWatch; }
  // Called by the target's destructor for a watching link.
  void targetDestroyed() noexcept;

  Entity* target_ = nullptr;
  std::uintptr_t prev_ = 0;
  EntityLinkBase* next_ = nullptr;
};

// A link that hears when its target is destroyed: onTargetDestroyed runs
// once the link reads null already (from the target's destructor: it may not
// touch other links to that target).
class EntityWatch : public EntityLinkBase {
 protected:
  EntityWatch() noexcept { prev_ = kWatch; }
  virtual ~EntityWatch() = default;
  virtual void onTargetDestroyed() noexcept = 0;

 private:
  friend class EntityLinkBase;
};

inline void EntityLinkBase::targetDestroyed() noexcept { static_cast<EntityWatch*>(this)->onTargetDestroyed(); }

// `Base` is EntityLinkBase, or EntityWatch for a link that hears of its
// target's destruction.
template <class T, class Base = EntityLinkBase>
class EntityLink : private Base {
 public:
  EntityLink() noexcept = default;
  EntityLink(T* target) noexcept { this->attach(target); }
  EntityLink(EntityLink const& other) noexcept : Base() { this->attach(other.ptr()); }
  EntityLink& operator=(EntityLink const& other) noexcept {
    this->attach(other.ptr());
    return *this;
  }
  EntityLink& operator=(T* target) noexcept {
    this->attach(target);
    return *this;
  }

  T* ptr() const noexcept { return static_cast<T*>(this->target()); }
  T* operator->() const noexcept { return ptr(); }
  explicit operator bool() const noexcept { return this->target() != nullptr; }
};

}  // namespace Zel
