#include "Zel/Entity.h"

#include "Zel/Demuxer.h"
#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Zel {

void EntityLinkBase::attach(Entity const* target) noexcept {
  Entity* next = const_cast<Entity*>(target);
  if (next == target_) return;
  if (target_) {
    if (EntityLinkBase* const prev = this->prev())
      prev->next_ = next_;
    else
      target_->links_ = next_;
    if (next_) next_->prevIs(this->prev());
    prevIs(nullptr);
    next_ = nullptr;
  }
  target_ = next;
  if (next) {
    next_ = next->links_;
    if (next_) next_->prevIs(this);
    next->links_ = this;
  }
}

Entity::~Entity() {
  ++departures_;
  for (EntityLinkBase* link = links_; link;) {
    EntityLinkBase* next = link->next_;
    link->target_ = nullptr;
    link->prevIs(nullptr);
    link->next_ = nullptr;
    if (link->isWatch()) link->targetDestroyed();
    link = next;
  }
  links_ = nullptr;
}

String8 Entity::fullName() const {
  String8 own(name_.text());
  return parent_ ? parent_->fullName() + "/" + own : "/" + own;
}

String8 Entity::attributeString(AttributeId id) const { return valueToStrep(id); }

namespace {
Ptr<NboAttrLog::Demuxer> demuxerOf(NboAttrLog::Out const* out) {
  Connection* const connection = out ? out->connection() : nullptr;
  return connection ? connection->demuxer() : Ptr<NboAttrLog::Demuxer>();
}
}  // namespace

Ptr<Entity::ZelNboAttrLogSa const> Entity::zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const {
  return const_cast<Entity*>(this)->zelNboAttrLogSa(out);
}
bool Entity::zelHasAttrLogInterface() const { return false; }
// An entity without a notifiee list of its own: its adapter on `out` is the
// one registered for it in the log's demuxer. With no log, as for the
// model's entities, the adapter that has a unified id on an open connection
// (the one of the lowest id in the demuxer made first, when there are
// several): the one a remount with no log releases.
Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) {
  if (!out) {
    for (auto demuxers = globalNboAttrLogDemuxerManager()->nboDemuxerIterator(); demuxers; ++demuxers) {
      Ptr<ZelNboAttrLogSa> found;
      for (Ptr<StreamAdapter> const& sa : demuxers.ptr()->reactorsFor(this))
        if (sa->hasUnifiedEntityId() && sa->hasOpenInput() && (!found || sa->entityId() < found->entityId()))
          if (Ptr<ZelNboAttrLogSa> const own = dynamicPtrCast<ZelNboAttrLogSa>(sa)) found = own;
      if (found) return found;
    }
    return {};
  }
  Ptr<NboAttrLog::Demuxer> const demuxer = demuxerOf(out.ptr());
  return demuxer ? dynamicPtrCast<ZelNboAttrLogSa>(demuxer->reactorFor(this, out.ptr())) : Ptr<ZelNboAttrLogSa>();
}
Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaForMsgChannel(Ptr<ZelNboAttrLogSa> const&) const { return {}; }
ValidPtr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaIs(PtrInterface::NotifieeConst::Zel_BitSet, unsigned,
                                                            Ptr<NboAttrLog::Out> const&, PtrInterface*) {
  throwInternalException("entity has no attribute-log interface: " + fullName());
}
Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out) {
  Ptr<NboAttrLog::Demuxer> const demuxer = demuxerOf(out.ptr());
  if (!demuxer) return {};
  Ptr<ZelNboAttrLogSa> sa = zelNboAttrLogSa(out);
  if (sa && demuxer->holds(sa->entityId(), sa.ptr())) demuxer->reactorDel(sa->entityId());
  return sa;
}

EntityId Entity::entityId(Ptr<NboAttrLog::Out> const& out, bool create, bool, bool) const {
  if (!out) throwInternalException("attribute log: no output log to give an entity id on");
  if (Ptr<NboAttrLog::Demuxer> const demuxer = demuxerOf(out.ptr()); demuxer && demuxer->entityIdsExhausted())
    throw EntityIdUnavailableException("attribute log: entity ids exhausted");
  Entity* const self = const_cast<Entity*>(this);
  Ptr<ZelNboAttrLogSa> const sa = self->zelNboAttrLogSa(out);
  // A child that left its parent (held in a parent's attribute, no parent
  // now) is announced again, as a root under its id: the peer removes the
  // child that id names, and keeps it as that root when it is still there.
  if (sa && sa->isEnabled() && (parent() || !parentAttrId() || sa->isRootOnLog())) return sa->entityId();
  Entity* published = nullptr;
  for (Entity* up = self->parent(); up && !published; up = up->parent())
    if (Ptr<ZelNboAttrLogSa> const upSa = up->zelNboAttrLogSa(out); upSa && upSa->isEnabled()) published = up;
  String8 const announced = "attribute log: " + fullName() + " announced first";
  if (published) {
    NboAttrLog::TypeRegistry const* const registry = NboAttrLog::typeRegistry();
    // Only the parent can announce its child, and only when asked to.
    if (!create || published != self->parent() || !registry)
      throw EntityIdUnavailableException("attribute log: no entity id yet for " + fullName());
    out->stagedRecordDel();
    registry->childAttrLogIs(*published, parentAttrId(), Ptr<Entity>(self), out);
    throw AttrLogRecordException(announced);
  }
  // An orphan on this log: announced as a root, and one of this end's roots
  // from then on. Its peer keeps it as a root; so does this end, while the
  // connection lasts, since no record could tell the peer when to let it go.
  out->stagedRecordDel();
  Ptr<NboAttrLog::Demuxer> const demuxer = demuxerOf(out.ptr());
  if (demuxer) demuxer->rootIs(Ptr<Entity>(self));
  StreamAdapter::Zel_BitSet const flags = demuxer ? demuxer->publishingFlags() : StreamAdapter::publishingFlags();
  Ptr<ZelNboAttrLogSa> const root = sa ? sa : Ptr<ZelNboAttrLogSa>(self->zelNboAttrLogSaIs(flags, 1, out, nullptr));
  root->isRootOnLogIs(true);
  root->doSerializeOrphan();
  root->isEnabledIs(true);
  throw AttrLogRecordException(announced);
}

ZelType* Entity::fwkType() const { return _fwkType(); }

ZelType* Entity::_fwkType() {
  static ZelType* const type = new ZelType("Entity", PtrInterface::_fwkType());
  return type;
}

PtrInterface::NotifieeConst* PtrInterface::NotifieeConst::zelAttrLogReactor() const {
  return dynamic_cast<Entity::ZelNboAttrLogSa*>(zelReactor().ptr());
}

void Entity::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  PtrInterface::NotifieeConst::notifierIs(notifier);
}

}  // namespace Zel
