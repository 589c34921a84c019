// Recording notifiees for the entity types of the model, and the small
// fixtures the entity tests share.
//
// A recorder writes every handler call, with its key, into one log that all
// recorders of a test share: "onDevice(d1)", "onIsNondestructing",
// "onZeroReferences", "exception(260)" (a call of onNotificationException with
// that number). A recorder made with a tag writes "tag:onDevice(d1)", so a test
// with several notifiees compares one whole sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

// What a recorder's reaction throws when a test wants a handler to fail.
struct HandlerFailure : std::runtime_error {
  HandlerFailure() : std::runtime_error("handler failed") {}
};

// The text of a key in a log entry.
inline std::string keyText(Zel::Name const& name) { return std::string(name.text()); }
inline std::string keyText(unsigned int number) { return std::to_string(number); }
inline std::string keyText(Hardware::SmbusTimeout timeout) { return Hardware::stringValue(timeout).string(); }
template <class T>
std::string keyText(Zel::Ptr<T> const& entity) {
  return entity ? std::string(entity->name().text()) : std::string("null");
}
// The identifiers (SmbusId, MuxBusId, OlvaneAccelId, OlvaneGlobalAccelId).
template <class Id>
std::string keyText(Id const& id) {
  return Hardware::valueToStrep(id).string();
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

  // Runs after every logged handler call (not after onNotificationException),
  // with the entry as logged but without the tag. It may throw, or register,
  // release or change anything.
  std::function<void(std::string const&)> reaction;
  // Runs after a logged onNotificationException(number); it may throw.
  std::function<void(Zel::AttributeId)> exceptionReaction;
  // What zelReactor() answers; an AttrLogAdapterStandIn makes this recorder
  // count as an attribute-log adapter.
  Zel::Ptr<Zel::PtrInterface::NotifieeConst> reactor;

  Zel::Ptr<Zel::PtrInterface::NotifieeConst> zelReactor() const override { return reactor; }

  void onIsNondestructing() override { record("onIsNondestructing"); }
  void onZeroReferences() override { record("onZeroReferences"); }
  void onNotificationException(Zel::AttributeId number) override {
    write("exception(" + std::to_string(number) + ")");
    if (exceptionReaction) exceptionReaction(number);
  }
  void onNotificationException() override { write("exception()"); }

 protected:
  void record(std::string const& entry) {
    write(entry);
    if (reaction) reaction(entry);
  }
  template <class Key>
  void recordKeyed(char const* handler, Key const& key) {
    record(std::string(handler) + "(" + keyText(key) + ")");
  }

 private:
  void write(std::string const& entry) { log_->push_back(tag_.empty() ? entry : tag_ + ":" + entry); }

  Log* log_;
  std::string tag_;
};

// The handlers of one changeable attribute, and the three of a keyed
// collection (the two without a key are never called by the model; logging
// them shows it if they are).
#define FERROW_TEST_RECORD(Name) \
  void on##Name() override { record("on" #Name); }
#define FERROW_TEST_RECORD_KEYED(Name, KeyParam)                             \
  void on##Name(KeyParam key) override { recordKeyed("on" #Name, key); }     \
  void on##Name##zelImmediate() override { record("on" #Name "zelImmediate"); } \
  void on##Name() override { record("on" #Name "()"); }

class SmbusMasterRecorder : public Recorder<Hardware::SmbusMaster::Notifiee> {
 public:
  using Recorder::Recorder;
};

class SmbusMuxRecorder : public Recorder<Hardware::SmbusMux::Notifiee> {
 public:
  using Recorder::Recorder;
  FERROW_TEST_RECORD_KEYED(UpstreamBus, Hardware::MuxBusId)
};

class SmbusIsolatorRecorder : public Recorder<Hardware::SmbusIsolator::Notifiee> {
 public:
  using Recorder::Recorder;
  FERROW_TEST_RECORD(Device)
  FERROW_TEST_RECORD_KEYED(Smbus, Hardware::SmbusId)
};

class SmbusAccelBlockRecorder : public Recorder<Hardware::SmbusAccelBlock::Notifiee> {
 public:
  using Recorder::Recorder;
  FERROW_TEST_RECORD(Node)
};

class SmbusDeviceRecorder : public Recorder<Hardware::SmbusDevice::Notifiee> {
 public:
  using Recorder::Recorder;
  FERROW_TEST_RECORD(AddrSize)
  FERROW_TEST_RECORD(WriteNoStopReadCurrent)
  FERROW_TEST_RECORD(Bug30005ExtraDelays)
  FERROW_TEST_RECORD(WriteDelay)
  FERROW_TEST_RECORD(ReadDelay)
  FERROW_TEST_RECORD(BusTimeout)
  FERROW_TEST_RECORD(UpstreamBus)
};

class SmbusRecorder : public Recorder<Hardware::Smbus::Notifiee> {
 public:
  using Recorder::Recorder;
  FERROW_TEST_RECORD_KEYED(SmbusId, Zel::Ptr<Hardware::SmbusMaster> const&)
  FERROW_TEST_RECORD_KEYED(ConnectionEndpoint, unsigned int)
  FERROW_TEST_RECORD_KEYED(Device, Zel::Name)
};

class SmbusTopologyNodeRecorder : public Recorder<Hardware::SmbusTopologyNode::Notifiee> {
 public:
  using Recorder::Recorder;
  FERROW_TEST_RECORD_KEYED(Smbus, Zel::Name)
  FERROW_TEST_RECORD_KEYED(Mux, Zel::Name)
  FERROW_TEST_RECORD_KEYED(Isolator, Zel::Name)
  FERROW_TEST_RECORD_KEYED(AccelBlock, Hardware::OlvaneGlobalAccelId)
  FERROW_TEST_RECORD(Initialized)
};

class SmbusTopologyRecorder : public Recorder<Hardware::SmbusTopology::Notifiee> {
 public:
  using Recorder::Recorder;
  FERROW_TEST_RECORD_KEYED(Node, Zel::Name)
};

class SmbusAccelRecorder : public Recorder<Hardware::SmbusAccel::Notifiee> {
 public:
  using Recorder::Recorder;
  FERROW_TEST_RECORD(Ham)
  FERROW_TEST_RECORD_KEYED(BusTimeoutToBits, Hardware::SmbusTimeout)
  FERROW_TEST_RECORD(Transient)
};

class SmbusEngineRecorder : public Recorder<Hardware::SmbusEngine::Notifiee> {
 public:
  using Recorder::Recorder;
  FERROW_TEST_RECORD(AgentId)
  FERROW_TEST_RECORD_KEYED(Accel, Hardware::OlvaneAccelId)
  FERROW_TEST_RECORD(Ready)
};

#undef FERROW_TEST_RECORD
#undef FERROW_TEST_RECORD_KEYED

enum class Hold { strong, weak };

// Registers `recorder` with `entity` the way the system's adapters do:
// registration first, then the notifier, then (for a weak recorder, which
// holds no reference on the entity and so can hear its teardown) the weak
// flag.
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

// Declared as a fixture's first member (so it is destroyed last): fails the
// test when counted objects or pooled iterators made during it are still
// allocated once the fixture is gone.
class LeakCheck {
 public:
  ~LeakCheck() {
    EXPECT_EQ(Zel::VFPtrInterface::liveAllocations(), objects_) << "counted objects left allocated";
    EXPECT_EQ(Zel::ZelMemPool::liveAllocations(), pooled_) << "pooled iterators left allocated";
  }

 private:
  std::int64_t objects_ = Zel::VFPtrInterface::liveAllocations();
  std::int64_t pooled_ = Zel::ZelMemPool::liveAllocations();
};

}  // namespace ferrow_test
