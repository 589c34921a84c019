#include "Zel/IntrospectionReactor.h"

namespace Zel {

namespace {
// The framework's own reactor, ready from the start: the framework's consumer
// is attached to it before anyone can ask for it, so every library that
// describes its types while it loads gives it the description.
Ptr<IntrospectionReactor>& globalReactor() {
  static IntrospectionReactor::Consumer consumer{.attached = true};
  static Ptr<IntrospectionReactor> reactor = [] {
    Ptr<IntrospectionReactor> made = newPtr<IntrospectionReactor>();
    made->consumerIs(&consumer);
    return made;
  }();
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
