// Recording notifiees, one for each entity type of the model.
//
// A recorder writes every handler call, with its key, into one log that all
// recorders of a test share: "onDevice(d1)", "onReadDelay",
// "onZeroReferences", "exception(260)" (a call of onNotificationException
// with that number). A recorder made with a tag writes "tag:onDevice(d1)", so
// a test with several notifiees compares one whole sequence.
//
// The handlers are those of the type's attribute table, so a recorder hears
// every handler its type has, and those of the framework (onParent and
// onVersion included, which the model never calls: a log that shows them
// shows a fault).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMaster.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "HwOlvane/OlvaneId.h"
#include "Zel/Entity.h"
#include "Zel/Ptr.h"

namespace ferrow_test {

using Log = std::vector<std::string>;

// What a recorder throws when a test wants a handler to fail.
struct HandlerFailure : std::runtime_error {
  HandlerFailure() : std::runtime_error("handler failed") {}
};

// The text of a key in a log entry.
inline std::string keyText(Zel::Name const& name) { return std::string(name.text()); }
inline std::string keyText(unsigned int number) { return std::to_string(number); }
inline std::string keyText(Hardware::SmbusTimeout timeout) { return Hardware::stringValue(timeout).string(); }
// The identifiers (SmbusId, MuxBusId, OlvaneAccelId, OlvaneGlobalAccelId).
template <class Id>
std::string keyText(Id const& id) {
  return Hardware::valueToStrep(id).string();
}
// An entity by its name; an accelerator block, which has none, by its id.
template <class T>
std::string keyText(Zel::Ptr<T> const& entity) {
  if (!entity) return "null";
  if (auto const* block = dynamic_cast<Hardware::SmbusAccelBlock const*>(entity.ptr())) return keyText(block->id());
  return std::string(entity->name().text());
}

// An attribute-log state adapter in name only: a notifiee whose zelReactor()
// answers one of these is placed at the head of an entity's notifiee list.
class AttrLogAdapterStandIn : public Zel::Entity::ZelNboAttrLogSa {
 public:
  AttrLogAdapterStandIn() noexcept = default;
};

// The part every recorder shares, over the notifiee class Base.
template <class Base>
class Recorder : public Base {
 public:
  explicit Recorder(Log& log, std::string tag = {}) : log_(&log), tag_(std::move(tag)) {}

  // Runs after every logged handler call (not after an exception report),
  // with the entry as logged but without the tag. It may throw, or register,
  // release or change anything.
  std::function<void(std::string const&)> reaction;
  // What zelReactor() answers; an AttrLogAdapterStandIn makes this recorder
  // count as an attribute-log adapter.
  Zel::Ptr<Zel::PtrInterface::NotifieeConst> reactor;

  // Makes the recorder throw HandlerFailure once it has logged `entry`
  // (written without the tag), after the reaction: a handler call such as
  // "onSmbus(b1)" or an exception report such as "exception(259)". A
  // trailing '*' matches any rest: "on*" is every handler call, "exception*"
  // every report.
  void throwOn(std::string entry) { throwOn_.push_back(std::move(entry)); }

  Zel::Ptr<Zel::PtrInterface::NotifieeConst> zelReactor() const override { return reactor; }

  void onIsNondestructing() override { record("onIsNondestructing"); }
  void onZeroReferences() override { record("onZeroReferences"); }
  void onParent() override { record("onParent"); }
  void onVersion() override { record("onVersion"); }
  void onNotificationException(Zel::AttributeId number) override {
    report("exception(" + std::to_string(number) + ")");
  }
  void onNotificationException() override { report("exception()"); }

 protected:
  void record(std::string const& entry) {
    write(entry);
    if (reaction) reaction(entry);
    throwIfListed(entry);
  }
  template <class Key>
  void recordKeyed(char const* handler, Key const& key) {
    record(std::string(handler) + "(" + keyText(key) + ")");
  }

 private:
  void report(std::string const& entry) {
    write(entry);
    throwIfListed(entry);
  }
  void write(std::string const& entry) { log_->push_back(tag_.empty() ? entry : tag_ + ":" + entry); }
  void throwIfListed(std::string const& entry) const {
    for (std::string const& listed : throwOn_) {
      bool const prefix = !listed.empty() && listed.back() == '*';
      if (prefix ? entry.starts_with(std::string_view(listed).substr(0, listed.size() - 1)) : entry == listed)
        throw HandlerFailure();
    }
  }

  Log* log_;
  std::string tag_;
  std::vector<std::string> throwOn_;
};

// The handlers of one row of an attribute table (the X of the table macro).
// A collection has three: the keyed one the model calls, and two without a
// key that it never calls (logged without parentheses, so that a key with an
// empty text still reads apart from them).
#define FERROW_TEST_HANDLERS(S, KIND, ...) FERROW_TEST_HANDLERS_##KIND(S, __VA_ARGS__)
#define FERROW_TEST_HANDLERS_CTOR(S, ...)
#define FERROW_TEST_HANDLERS_SETTABLE(S, number, name, Name, ...) \
  void on##Name() override { record("on" #Name); }
#define FERROW_TEST_HANDLERS_REFERENCE(...) FERROW_TEST_HANDLERS_SETTABLE(__VA_ARGS__)
#define FERROW_TEST_HANDLERS_BACK_POINTER(...) FERROW_TEST_HANDLERS_SETTABLE(__VA_ARGS__)
#define FERROW_TEST_HANDLERS_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value) \
  FERROW_TEST_KEYED_HANDLERS(Name, Key)
#define FERROW_TEST_HANDLERS_CHILD_COLLECTION(S, number, name, Name, Key, ...) FERROW_TEST_KEYED_HANDLERS(Name, Key)
#define FERROW_TEST_KEYED_HANDLERS(Name, Key)                                          \
  void on##Name(::Hardware::Param<Key> key) override { recordKeyed("on" #Name, key); } \
  void on##Name##zelImmediate() override { record("on" #Name "zelImmediate"); }        \
  void on##Name() override { record("on" #Name); }
#define FERROW_TEST_RECORDER(S, TABLE)               \
  class S##Recorder : public Recorder<S::Notifiee> { \
   public:                                           \
    using Recorder::Recorder;                        \
    TABLE(FERROW_TEST_HANDLERS, S)                   \
  };

// The tables name their types as the model's namespace sees them.
namespace from_tables {
using namespace ::Hardware;
FERROW_TEST_RECORDER(SmbusMaster, FERROW_SMBUS_MASTER_ATTRIBUTES)
FERROW_TEST_RECORDER(SmbusMux, FERROW_SMBUS_MUX_ATTRIBUTES)
FERROW_TEST_RECORDER(SmbusIsolator, FERROW_SMBUS_ISOLATOR_ATTRIBUTES)
FERROW_TEST_RECORDER(SmbusAccelBlock, FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES)
FERROW_TEST_RECORDER(SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES)
FERROW_TEST_RECORDER(Smbus, FERROW_SMBUS_ATTRIBUTES)
FERROW_TEST_RECORDER(SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES)
FERROW_TEST_RECORDER(SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES)
FERROW_TEST_RECORDER(SmbusAccel, FERROW_SMBUS_ACCEL_ATTRIBUTES)
FERROW_TEST_RECORDER(SmbusEngine, FERROW_SMBUS_ENGINE_ATTRIBUTES)
}  // namespace from_tables

using from_tables::SmbusAccelBlockRecorder;
using from_tables::SmbusAccelRecorder;
using from_tables::SmbusDeviceRecorder;
using from_tables::SmbusEngineRecorder;
using from_tables::SmbusIsolatorRecorder;
using from_tables::SmbusMasterRecorder;
using from_tables::SmbusMuxRecorder;
using from_tables::SmbusRecorder;
using from_tables::SmbusTopologyNodeRecorder;
using from_tables::SmbusTopologyRecorder;

#undef FERROW_TEST_HANDLERS
#undef FERROW_TEST_HANDLERS_CTOR
#undef FERROW_TEST_HANDLERS_SETTABLE
#undef FERROW_TEST_HANDLERS_REFERENCE
#undef FERROW_TEST_HANDLERS_BACK_POINTER
#undef FERROW_TEST_HANDLERS_VALUE_COLLECTION
#undef FERROW_TEST_HANDLERS_CHILD_COLLECTION
#undef FERROW_TEST_KEYED_HANDLERS
#undef FERROW_TEST_RECORDER

enum class Hold { strong, weak };

// Registers `recorder` with `entity` the way the system's adapters do:
// registration first, then the notifier, then (for a weak recorder, which
// holds no reference on the entity and so can hear its teardown) the weak
// flag. The caller holds the entity, so turning weak cannot release it.
template <class R, class E>
void watch(R& recorder, Zel::Ptr<E> const& entity, Hold hold = Hold::strong) {
  recorder.isRegisteredNotifieeIs(true);
  recorder.notifierIs(Zel::Ptr<Zel::PtrInterface const>(entity));
  if (hold == Hold::weak) recorder.isWeakReferenceIs(true);
}

// A new recorder of type R writing into `log`, registered with `entity`.
template <class R, class E>
Zel::Ptr<R> recorderOf(Log& log, Zel::Ptr<E> const& entity, Hold hold = Hold::strong, std::string tag = {}) {
  Zel::Ptr<R> recorder = Zel::newPtr<R>(log, std::move(tag));
  watch(*recorder, entity, hold);
  return recorder;
}

// The same, weak and tagged: for tests that watch whole trees being taken
// down.
template <class R, class E>
Zel::Ptr<R> weakRecorderOf(Log& log, Zel::Ptr<E> const& entity, std::string tag) {
  return recorderOf<R>(log, entity, Hold::weak, std::move(tag));
}

}  // namespace ferrow_test
