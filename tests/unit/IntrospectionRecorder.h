// A recording introspection reactor: it logs every call it gets and, as the
// framework's trace observer, every call on descriptors and attribute
// descriptors, one line each, in the order they happen.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Zel/IntrospectionReactor.h"
#include "Zel/ZelType.h"

namespace ferrow_test {

// Gives the descriptor's own name, without the qualified form used in the test tables, and the
// word "null" for a null pointer. Expected lines are built with the same function, so both sides
// agree.
inline std::string nameOf(Zel::Entity const* entity) {
  return entity ? std::string(entity->name().text()) : std::string("null");
}

// Upper-case digits without padding: 0 gives "0x0" and 0x8a20143 gives "0x8A20143". The buffer has
// room for the prefix, eight digits and the terminator of a 32-bit value.
inline std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

class RecordingReactor : public Zel::IntrospectionReactor, public Zel::IntrospectionTrace {
 public:
  // Ready when made; the global reactor and the trace observer until
  // destroyed.
  static Zel::Ptr<RecordingReactor> installed() {
    Zel::Ptr<RecordingReactor> reactor = Zel::newPtr<RecordingReactor>();
    // The global is replaced before the observer is set. If this drops the last reference to an
    // earlier recorder, that one's destructor clears the observer, and the other order would leave
    // the new recorder without its trace.
    Zel::IntrospectionReactor::globalIs(reactor);
    Zel::IntrospectionTrace::observerIs(reactor.ptr());
    return reactor;
  }

  RecordingReactor() noexcept {
    consumer_.attached = true;
    consumerIs(&consumer_);
  }
  // The observer is a plain pointer to this object, so it must be cleared before the object goes.
  ~RecordingReactor() override { Zel::IntrospectionTrace::observerIs(nullptr); }

  void readyIs(bool ready) noexcept { consumer_.attached = ready; }
  std::vector<std::string> const& log() const noexcept { return log_; }
  void clear() noexcept { log_.clear(); }
  // Matches the whole operation word, followed by a space or by the end of the line. Thus
  // "handleAttr" does not count "handleAttrContextExit", while "handleScopeExit", which has no
  // arguments, still counts.
  std::size_t count(std::string const& operation) const {
    std::size_t n = 0;
    for (std::string const& line : log_)
      if (line.compare(0, operation.size() + 1, operation + " ") == 0 || line == operation) ++n;
    return n;
  }

  void onCall(Zel::String8 const& call) override { log_.emplace_back(std::string_view(call)); }

  void handleNameSpace(char const* name) override { log_.push_back(std::string("handleNameSpace ") + name); }
  void handleType(Zel::Ptr<Zel::ZelType const> const& type, Zel::Ptr<Zel::ZelType const> const& base) override {
    log_.push_back("handleType " + nameOf(type.ptr()) + " " + nameOf(base.ptr()));
  }
  void handleScopeExit() override { log_.emplace_back("handleScopeExit"); }
  Zel::Ptr<Zel::ZelAttr> defNoninstantiatingAttr(Zel::Ptr<Zel::ZelType> const& type, Zel::Name name,
                                                 Zel::Ptr<Zel::ZelType> const& attrType,
                                                 Zel::Ptr<Zel::ZelType> const& keyType,
                                                 Zel::ZelAttr::AttrFlags const& flags,
                                                 Zel::ZelAttr::ZelAttrIntrospectionFlags introspectionFlags,
                                                 Zel::AttributeId id) override {
    // The line is built before the call below because that call moves the name away.
    log_.push_back("defNoninstantiatingAttr " + nameOf(type.ptr()) + " " + std::string(name.text()) + " " +
                   nameOf(attrType.ptr()) + " " + nameOf(keyType.ptr()) + " " + hex(flags.first) + " " +
                   hex(flags.second) + " " + hex(introspectionFlags) + " " + std::to_string(id));
    // Unlike the other handlers, this one passes the call on: the attribute has to exist, since
    // the registration looks up "value" afterwards and the tests read the descriptors.
    return Zel::IntrospectionReactor::defNoninstantiatingAttr(type, std::move(name), attrType, keyType, flags,
                                                              introspectionFlags, id);
  }
  void handleAttr(Zel::Ptr<Zel::ZelAttr> const& attr) override {
    log_.push_back("handleAttr " + nameOf(attr->owner()) + " " + nameOf(attr.ptr()));
  }
  void handleAttrContextExit() override { log_.emplace_back("handleAttrContextExit"); }

 private:
  Consumer consumer_;
  std::vector<std::string> log_;
};

}  // namespace ferrow_test
