#include "Zel/Entity.h"

#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Zel {

void EntityLinkBase::attach(Entity const* target) noexcept {
  Entity* next = const_cast<Entity*>(target);
  if (next == target_) return;
  if (target_) {
    if (prev_)
      prev_->next_ = next_;
    else
      target_->links_ = next_;
    if (next_) next_->prev_ = prev_;
    prev_ = next_ = nullptr;
  }
  target_ = next;
  if (next) {
    next_ = next->links_;
    if (next_) next_->prev_ = this;
    next->links_ = this;
  }
}

Entity::~Entity() {
  for (EntityLinkBase* link = links_; link;) {
    EntityLinkBase* next = link->next_;
    link->target_ = nullptr;
    link->prev_ = link->next_ = nullptr;
    link = next;
  }
  links_ = nullptr;
}

String8 Entity::fullName() const {
  String8 own(name_.text());
  return parent_ ? parent_->fullName() + "/" + own : "/" + own;
}

String8 Entity::attributeString(AttributeId id) const { return valueToStrep(id); }

Ptr<Entity::ZelNboAttrLogSa const> Entity::zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const&) const { return {}; }
bool Entity::zelHasAttrLogInterface() const { return false; }
Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const&) { return {}; }
Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaForMsgChannel(Ptr<ZelNboAttrLogSa> const&) const { return {}; }
ValidPtr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaIs(PtrInterface::NotifieeConst::Zel_BitSet, unsigned,
                                                            Ptr<NboAttrLog::Out> const&, PtrInterface*) {
  throwInternalException("entity has no attribute-log interface: " + fullName());
}
void Entity::zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const&) {}

ZelType* Entity::fwkType() const { return _fwkType(); }

ZelType* Entity::_fwkType() {
  static ZelType* const type = new ZelType("Entity", PtrInterface::_fwkType());
  return type;
}

void Entity::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  PtrInterface::NotifieeConst::notifierIs(notifier);
}

}  // namespace Zel
