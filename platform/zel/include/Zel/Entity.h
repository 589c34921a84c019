// Zel::Entity: a named, counted object with a parent, and the framework
// pieces that every entity carries (its notifiee base, the attribute-log
// adapter base, uncounted links that clear when the entity dies).
#pragma once

#include "Zel/Notifiee.h"
#include "Zel/String.h"

namespace Zel {

class Entity;

// The framework's attribute log (Zel/NboAttrLog.h).
namespace NboAttrLog {
class In;
class Out;
}  // namespace NboAttrLog

// The base of stream adapters: notifiees that carry an entity to a stream.
class StreamAdapter : public PtrInterface::NotifieeConst {
 protected:
  StreamAdapter() noexcept = default;
};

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

class Entity : public PtrInterface {
 public:
  class NotifieeConst;
  class ZelNboAttrLogSa;

  virtual Name const& name() const noexcept { return name_; }
  virtual Entity const* parent() const noexcept { return parent_; }
  virtual Entity* parent() noexcept { return parent_; }
  // Records the parent, uncounted (a parent holds its children); notifies
  // nothing.
  virtual void parentIs(Entity* parent) noexcept { parent_ = parent; }
  virtual AttributeId parentAttrId() const noexcept { return parentAttrId_; }
  virtual void parentAttrIdIs(AttributeId id) noexcept { parentAttrId_ = id; }
  // The names from the root down, joined by '/'.
  virtual String8 fullName() const;
  // The name of an attribute number; the framework knows only the number.
  virtual String8 attributeString(AttributeId id) const;

  // The attribute-log slots; replication supplies them per entity type.
  virtual Ptr<ZelNboAttrLogSa const> zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const;
  virtual bool zelHasAttrLogInterface() const;
  virtual Ptr<ZelNboAttrLogSa> zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out);
  virtual Ptr<ZelNboAttrLogSa> zelNboAttrLogSaForMsgChannel(Ptr<ZelNboAttrLogSa> const& sa) const;
  virtual ValidPtr<ZelNboAttrLogSa> zelNboAttrLogSaIs(PtrInterface::NotifieeConst::Zel_BitSet flags,
                                                      unsigned number,
                                                      Ptr<NboAttrLog::Out> const& out,
                                                      PtrInterface* msgChannel);
  virtual void zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out);

  ZelType* fwkType() const override;
  static ZelType* _fwkType();

 protected:
  explicit Entity(Name name) noexcept : name_(std::move(name)) {}
  // Clears every link that still names this entity.
  ~Entity() override;

 private:
  friend class EntityLinkBase;

  Name name_;
  Entity* parent_ = nullptr;
  AttributeId parentAttrId_ = 0;
  mutable EntityLinkBase* links_ = nullptr;
};

class Entity::NotifieeConst : public PtrInterface::NotifieeConst {
 public:
  void notifierIs(Ptr<PtrInterface const> const& notifier) override;
  virtual void onParent() {}
  virtual void onVersion() {}

 protected:
  NotifieeConst() noexcept = default;
};

// The base of every attribute-log state adapter.
class Entity::ZelNboAttrLogSa : public StreamAdapter {
 protected:
  ZelNboAttrLogSa() noexcept = default;
};

}  // namespace Zel
