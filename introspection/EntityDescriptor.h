// What the entity types' descriptors do for the attribute log: each makes
// an entity of its type from the constructor section of a root creation
// record, and the descriptor of a type with instantiating collections
// announces a child held in one of them through the parent's adapter.
#pragma once

#include "../replication/RootRecords.h"
#include "../replication/StateAdapter.h"
#include "Model.h"

namespace Hardware::introspection {

template <class X>
class EntityDescriptor : public Zel::ZelType {
 public:
  using Zel::ZelType::newEntity;
  using Zel::ZelType::ZelType;
  // Reads every value before the factory is called: a failing read makes
  // no entity. Only `in` is read.
  Zel::Ptr<Zel::Entity> newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in, Zel::PtrInterface::NotifieeConst::Zel_BitSet,
                                  unsigned, Zel::PtrInterface*) const override {
    return pattern::RootPattern::newEntity<X>(*in);
  }
};

template <class X>
class ParentDescriptor : public EntityDescriptor<X> {
 public:
  using EntityDescriptor<X>::EntityDescriptor;
  // A child of one of X's instantiating collections is announced by its
  // parent's adapter on `out`; any other attribute goes to the base type.
  void childAttrLogIs(Zel::Ptr<Zel::ZelAttr const> const& attr, Zel::Ptr<Zel::PtrInterface> const& child,
                      Zel::Ptr<Zel::NboAttrLog::Out> const& out) const override {
    if (attr && pattern::ChildPattern::childAttrLogIs<X>(Zel::String8(attr->name().text()), child, out)) return;
    if (Zel::ZelType const* const base = this->base()) base->childAttrLogIs(attr, child, out);
  }
  // The same by the collection's number, from X's attribute table, so that
  // it does not wait for X's attributes to be described.
  void childAttrLogIs(Zel::AttributeId attribute, Zel::Ptr<Zel::PtrInterface> const& child,
                      Zel::Ptr<Zel::NboAttrLog::Out> const& out) const override {
    if (!pattern::ChildPattern::childAttrLogIs<X>(attribute, child, out))
      Zel::ZelType::childAttrLogIs(attribute, child, out);
  }
};

template <class X>
inline constexpr bool hasChildCollections = [] {
  bool has = false;
  forEachAttribute(typename X::ZelAttributes{},
                   [&]<class D>() { has = has || D::kind == AttributeKind::childCollection; });
  return has;
}();

template <class X>
using DescriptorOf = std::conditional_t<hasChildCollections<X>, ParentDescriptor<X>, EntityDescriptor<X>>;

}  // namespace Hardware::introspection
