// Zel::Entity: a named, counted object with a parent, and the framework
// pieces that every entity carries (its notifiee base, the attribute-log
// adapter base; the uncounted links that clear when the entity dies are in
// Zel/EntityLink.h).
#pragma once

#include "Zel/Notifiee.h"
#include "Zel/String.h"

namespace Zel {

class Entity;
class EntityId;

// The framework's attribute log (Zel/NboAttrLog.h).
namespace NboAttrLog {
class In;
class Out;
}  // namespace NboAttrLog

class Entity : public PtrInterface {
 public:
  class NotifieeConst;
  class ZelNboAttrLogSa;

  virtual Name const& name() const noexcept { return name_; }
  virtual Entity const* parent() const noexcept { return parent_.ptr(); }
  virtual Entity* parent() noexcept { return parent_.ptr(); }
  // Records the parent, uncounted (a parent holds its children); notifies
  // nothing. The parent reads null once it is destroyed.
  virtual void parentIs(Entity* parent) noexcept {
    if (!parent) ++departures_;
    parent_ = parent;
    zelReleasesWatchedIs(holdsEntities_ && !parent);
  }
  // Counts the events by which an entity may have left the model: a parent
  // cleared, an entity destroyed (its children and notifiees lose it).
  // Unchanged, nothing has left since it was read.
  static std::uint64_t departures() noexcept { return departures_; }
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
  virtual ValidPtr<ZelNboAttrLogSa> zelNboAttrLogSaIs(PtrInterface::NotifieeConst::Zel_BitSet flags, unsigned number,
                                                      Ptr<NboAttrLog::Out> const& out, PtrInterface* msgChannel);
  // Takes the entity's adapter on `out` from the log's demuxer and answers
  // it (null for a null log or when there is none).
  virtual Ptr<ZelNboAttrLogSa> zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out);

  // The entity's id on `out`: its enabled adapter's. An entity the peer does
  // not know yet is announced first, and the record being written is given
  // up with the record error so that its writer writes it again: a child of
  // an entity published on `out` through its parent's descriptor (when
  // `create` is set; otherwise the entity-id-unavailable error), any other
  // entity as a root. Exhausted ids raise the entity-id-unavailable error.
  EntityId entityId(Ptr<NboAttrLog::Out> const& out, bool create, bool, bool) const;

  // Rings. An entity's own attributes (not its children) may hold other
  // entities; entities outside the model (without a parent) may then hold
  // each other in a ring that nothing else holds. Such a ring is released as
  // a whole once the last hold from outside it goes: an entity whose
  // attributes hold others watches its releases while it has no parent, and
  // looks for that ring at each one (as does an entry that names it when a
  // hold on the entry goes). Only entities outside the model are taken for
  // members of a ring, and every hold that the entities' attributes do not
  // account for keeps the ring, and all that it holds, as it is.

  // Visits the holds of the entity's own attributes: each entity held, and
  // whether the hold is the entity's alone (false for an entry of a
  // collection that something else holds too).
  class HoldVisitor {
   public:
    virtual void operator()(Entity const& held, bool alone) = 0;

   protected:
    ~HoldVisitor() = default;
  };
  virtual void zelHoldsVisit(HoldVisitor& visitor) const;
  // Releases those holds, telling no one.
  virtual void zelReleaseReferences() noexcept;
  // The entity's attributes hold others: from now on it watches its
  // releases while it has no parent.
  void zelHoldsEntitiesIs() noexcept;
  // A hold on the entity has gone: releases the ring it is part of if
  // nothing outside the ring holds any member of it.
  void zelRingCheck() const noexcept;
  // Holds that may go, counted per entity.
  class HoldCount {
   public:
    virtual std::uint32_t operator()(Entity const& entity) const = 0;

   protected:
    ~HoldCount() = default;
  };
  // Whether the entity would be freed if the holds that `releasable` counts
  // went: nothing else holds it, or only a ring of entities outside the
  // model that nothing else holds either.
  bool zelFreedWithout(HoldCount const& releasable) const noexcept;

  ZelType* fwkType() const override;
  static ZelType* _fwkType();

 protected:
  explicit Entity(Name name) noexcept : name_(std::move(name)) {}
  // Clears every link that still names this entity, among them the
  // notifier of every notifiee that names it.
  ~Entity() override;
  void zelReferenceReleased() const noexcept override { zelRingCheck(); }

 private:
  friend class EntityLinkBase;

  Name name_;
  EntityLink<Entity> parent_;
  AttributeId parentAttrId_ = 0;
  bool holdsEntities_ = false;
  mutable EntityLinkBase* links_ = nullptr;
  static inline std::uint64_t departures_ = 0;
};

class Entity::NotifieeConst : public PtrInterface::NotifieeConst {
 public:
  void notifierIs(Ptr<PtrInterface const> const& notifier) override;
  virtual void onParent() {}
  virtual void onVersion() {}

 protected:
  NotifieeConst() noexcept = default;
};

}  // namespace Zel

// The attribute-log adapter bases (Entity::ZelNboAttrLogSa).
#include "Zel/StreamAdapter.h"
