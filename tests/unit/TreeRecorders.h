// Recording notifiees for the bus masters and the topology tree (and the bus
// and device levels below them, for whole-tree teardowns). Every handler call
// is written, with its key, into a log shared by all recorders of a test, as
// "<label>.<handler>(<key>)", so a test compares whole sequences of calls.
#pragma once

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMaster.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "HwOlvane/OlvaneId.h"
#include "Zel/Ptr.h"

namespace treerec {

using Log = std::vector<std::string>;

inline std::string text(Zel::Name const& name) { return std::string(name.text()); }
inline std::string text(Hardware::MuxBusId id) { return std::to_string(id.value()); }
inline std::string text(Hardware::SmbusId id) { return std::to_string(id.value()); }
inline std::string text(unsigned int number) { return std::to_string(number); }
inline std::string text(Hardware::OlvaneGlobalAccelId id) { return Hardware::valueToStrep(id).string(); }

// The part every recorder shares, over the notifiee class Base: the label,
// the log, the handlers that every entity type has, and two test hooks.
template <class Base>
class Recorder : public Base {
 public:
  using Base::onNotificationException;

  Recorder(Log& log, std::string label) : log_(&log), label_(std::move(label)) {}

  // Registers with `entity`. A weak recorder holds no reference on it, so it
  // can hear the entity's own teardown.
  template <class E>
  void watch(Zel::Ptr<E> const& entity, bool weak = true) {
    this->isWeakReferenceIs(weak);
    this->notifierIs(Zel::Ptr<Zel::PtrInterface const>(entity));
    this->isRegisteredNotifieeIs(true);
  }

  // The handler call `event` (as logged, without the label) throws after it
  // has been logged; each call adds one such event.
  void throwOn(std::string event) { throwOn_.push_back(std::move(event)); }
  // Runs after every logged call, with the event; lets a test look at the
  // entity's state at the moment of the notification.
  void probeIs(std::function<void(std::string const&)> probe) { probe_ = std::move(probe); }

  void onIsNondestructing() override { record("onIsNondestructing()"); }
  void onZeroReferences() override { record("onZeroReferences()"); }
  void onNotificationException(Zel::AttributeId attribute) override {
    record("onNotificationException(" + std::to_string(attribute) + ")");
  }

 protected:
  void record(std::string const& event) {
    log_->push_back(label_ + "." + event);
    if (probe_) probe_(event);
    if (std::find(throwOn_.begin(), throwOn_.end(), event) != throwOn_.end())
      throw std::runtime_error("recorder throws on " + event);
  }
  template <class Key>
  void recordKeyed(char const* handler, Key const& key) {
    record(std::string(handler) + "(" + text(key) + ")");
  }

 private:
  Log* log_;
  std::string label_;
  std::vector<std::string> throwOn_;
  std::function<void(std::string const&)> probe_;
};

// Hears only what every master hears: onIsNondestructing and the framework's
// notifications.
class MasterRecorder : public Recorder<Hardware::SmbusMaster::Notifiee> {
 public:
  using Recorder::Recorder;
};

class MuxRecorder : public Recorder<Hardware::SmbusMux::Notifiee> {
 public:
  using Recorder::onUpstreamBus;
  using Recorder::Recorder;
  void onUpstreamBus(Hardware::MuxBusId key) override { recordKeyed("onUpstreamBus", key); }
};

class IsolatorRecorder : public Recorder<Hardware::SmbusIsolator::Notifiee> {
 public:
  using Recorder::onSmbus;
  using Recorder::Recorder;
  void onDevice() override { record("onDevice()"); }
  void onSmbus(Hardware::SmbusId key) override { recordKeyed("onSmbus", key); }
};

class AccelBlockRecorder : public Recorder<Hardware::SmbusAccelBlock::Notifiee> {
 public:
  using Recorder::Recorder;
  void onNode() override { record("onNode()"); }
};

class NodeRecorder : public Recorder<Hardware::SmbusTopologyNode::Notifiee> {
 public:
  using Recorder::onAccelBlock;
  using Recorder::onIsolator;
  using Recorder::onMux;
  using Recorder::onSmbus;
  using Recorder::Recorder;
  void onSmbus(Zel::Name key) override { recordKeyed("onSmbus", key); }
  void onMux(Zel::Name key) override { recordKeyed("onMux", key); }
  void onIsolator(Zel::Name key) override { recordKeyed("onIsolator", key); }
  void onAccelBlock(Hardware::OlvaneGlobalAccelId key) override { recordKeyed("onAccelBlock", key); }
  void onInitialized() override { record("onInitialized()"); }
};

class TopologyRecorder : public Recorder<Hardware::SmbusTopology::Notifiee> {
 public:
  using Recorder::onNode;
  using Recorder::Recorder;
  void onNode(Zel::Name key) override { recordKeyed("onNode", key); }
};

class BusRecorder : public Recorder<Hardware::Smbus::Notifiee> {
 public:
  using Recorder::onConnectionEndpoint;
  using Recorder::onDevice;
  using Recorder::onSmbusId;
  using Recorder::Recorder;
  void onSmbusId(Zel::Ptr<Hardware::SmbusMaster> const& key) override {
    record("onSmbusId(" + (key ? text(key->name()) : std::string("null")) + ")");
  }
  void onConnectionEndpoint(unsigned int key) override { recordKeyed("onConnectionEndpoint", key); }
  void onDevice(Zel::Name key) override { recordKeyed("onDevice", key); }
};

class DeviceRecorder : public Recorder<Hardware::SmbusDevice::Notifiee> {
 public:
  using Recorder::Recorder;
};

// A recorder of type R, labelled `label`, watching `entity` (weakly unless
// `weak` is false).
template <class R, class E>
Zel::Ptr<R> recorderOf(Log& log, std::string label, Zel::Ptr<E> const& entity, bool weak = true) {
  Zel::Ptr<R> recorder = Zel::newPtr<R>(log, std::move(label));
  recorder->watch(entity, weak);
  return recorder;
}

}  // namespace treerec
