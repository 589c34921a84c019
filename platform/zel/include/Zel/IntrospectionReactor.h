// Zel::IntrospectionReactor: the process-wide receiver of the descriptions
// that libraries give of their types. A library describes its types only when
// the reactor is ready (a consumer of the description is attached to it).
// The framework's own global reactor is ready from the start; a tool or a test
// that installs another one (globalIs) before a library loads decides what
// that library's load finds.
#pragma once

#include "Zel/ZelType.h"

namespace Zel {

class IntrospectionReactor : public PtrInterface {
 public:
  // What a ready reactor hands the description on to.
  struct Consumer {
    bool attached = false;
  };

  // The process-wide reactor: the framework's own, ready, until replaced.
  static Ptr<IntrospectionReactor> global();
  // Replaces the process-wide reactor (tools and tests install their own).
  static void globalIs(Ptr<IntrospectionReactor> const& reactor) noexcept;

  IntrospectionReactor() noexcept = default;

  bool isReady() const noexcept { return consumer_ && consumer_->attached; }
  // Attaches a consumer to the reactor, or detaches it.
  void consumerIs(Consumer* consumer) noexcept { consumer_ = consumer; }

  virtual void handleNameSpace(char const* name);
  virtual void handleType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base);
  virtual void handleScopeExit();
  // Defines an attribute of `type` in its attribute node and its attribute
  // queue, and announces it.
  virtual Ptr<ZelAttr> defNoninstantiatingAttr(Ptr<ZelType> const& type, Name name, Ptr<ZelType> const& attrType,
                                               Ptr<ZelType> const& keyType, ZelAttr::AttrFlags const& flags,
                                               ZelAttr::ZelAttrIntrospectionFlags introspectionFlags, AttributeId id);
  virtual void handleAttr(Ptr<ZelAttr> const& attr);
  virtual void handleAttrContextExit();

 protected:
  ~IntrospectionReactor() override = default;

 private:
  Consumer* consumer_ = nullptr;
};

// Keeps a member function's code reachable.
void forcePointerAccessH(void const* member) noexcept;
template <class M>
void forcePointerAccess(M member) noexcept {
  forcePointerAccessH(&member);
}

}  // namespace Zel
