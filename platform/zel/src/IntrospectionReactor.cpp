/*
 * Keeps one replaceable reactor for the whole process, whose handlers here do nothing, so a
 * derived reactor need override just the events it wants. It also defines attributes on a type
 * that carry a description but no accessors.
 */
#include "Zel/IntrospectionReactor.h"

namespace Zel {

namespace {
Ptr<IntrospectionReactor>& globalReactor() {
  // Created on first use, so callers do not depend on the order in which static objects are
  // initialized.
  static Ptr<IntrospectionReactor> reactor = newPtr<IntrospectionReactor>();
  return reactor;
}
}  // namespace

Ptr<IntrospectionReactor> IntrospectionReactor::global() {
  // The trace hears of each read before the reactor is returned; globalIs reports nothing.
  if (IntrospectionTrace* observer = IntrospectionTrace::observer()) observer->onCall("IntrospectionReactor::global");
  return globalReactor();
}
void IntrospectionReactor::globalIs(Ptr<IntrospectionReactor> const& reactor) noexcept { globalReactor() = reactor; }

void IntrospectionReactor::handleNameSpace(char const*) {}
void IntrospectionReactor::handleType(Ptr<ZelType const> const&, Ptr<ZelType const> const&) {}
void IntrospectionReactor::handleScopeExit() {}
void IntrospectionReactor::handleAttr(Ptr<ZelAttr> const&) {}
void IntrospectionReactor::handleAttrContextExit() {}

Ptr<ZelAttr> IntrospectionReactor::defNoninstantiatingAttr(Ptr<ZelType> const& type, Name name,
                                                           Ptr<ZelType> const& attrType, Ptr<ZelType> const& keyType,
                                                           ZelAttr::AttrFlags const& flags,
                                                           ZelAttr::ZelAttrIntrospectionFlags introspectionFlags,
                                                           AttributeId id) {
  if (!type) throwRangeException("defNoninstantiatingAttr: null type");
  Ptr<ZelAttr> attr = type->attrNode()->define(std::move(name), attrType.ptr(), nullptr, nullptr, flags, id);
  // define takes neither the key type nor these flags, so they are filled in before the attribute
  // joins the type's queue.
  attr->keyType_ = keyType.ptr();
  attr->introspectionFlags_ = introspectionFlags;
  type->attributeQAppend(attr.ptr());
  return attr;
}

void forcePointerAccessH(void const*) noexcept {}

}  // namespace Zel
