#include "Plain.h"

#include <stdexcept>

namespace Plain {

namespace {

// The setter of every attribute: a value that is already stored changes
// nothing; another is stored and every observer hears of it.
template <class Value, class Observer>
void set(Value& field, Value value, std::vector<Observer*> const& observers, void (Observer::*handler)()) {
  if (field == value) return;
  field = value;
  for (Observer* observer : observers) (observer->*handler)();
}

}  // namespace

DeviceObserver::~DeviceObserver() = default;
BusObserver::~BusObserver() = default;
NodeObserver::~NodeObserver() = default;
TopologyObserver::~TopologyObserver() = default;

void Device::addrSizeIs(Hardware::SmbusAddrSize value) {
  set(addrSize, value, observers, &DeviceObserver::onAddrSize);
}
void Device::writeNoStopReadCurrentIs(bool value) {
  set(writeNoStopReadCurrent, value, observers, &DeviceObserver::onWriteNoStopReadCurrent);
}
void Device::bug30005ExtraDelaysIs(bool value) {
  set(bug30005ExtraDelays, value, observers, &DeviceObserver::onBug30005ExtraDelays);
}
void Device::writeDelayIs(Hardware::SmbusDelay value) {
  set(writeDelay, value, observers, &DeviceObserver::onWriteDelay);
}
void Device::readDelayIs(Hardware::SmbusDelay value) { set(readDelay, value, observers, &DeviceObserver::onReadDelay); }
void Device::busTimeoutIs(Hardware::SmbusTimeout value) {
  set(busTimeout, value, observers, &DeviceObserver::onBusTimeout);
}

Device* Bus::deviceIs(std::string const& name, std::uint8_t deviceId) {
  auto [it, inserted] = devices.try_emplace(name);
  if (!inserted) {
    if (it->second->deviceId != deviceId) throw std::invalid_argument("device " + name + " exists with another id");
    return it->second.get();
  }
  it->second = std::make_unique<Device>(deviceId, this);
  for (BusObserver* observer : observers) observer->onDevice(name);
  return it->second.get();
}

Device* Bus::device(std::string const& name) const {
  auto it = devices.find(name);
  return it == devices.end() ? nullptr : it->second.get();
}

Bus* Node::smbusIs(std::string const& name) {
  auto [it, inserted] = buses.try_emplace(name);
  if (!inserted) return it->second.get();
  it->second = std::make_unique<Bus>();
  for (NodeObserver* observer : observers) observer->onBus(name);
  return it->second.get();
}

Node* Topology::nodeIs(std::string const& name, std::uint16_t cellId) {
  auto [it, inserted] = nodes.try_emplace(name);
  if (!inserted) {
    if (it->second->cellId != cellId) throw std::invalid_argument("node " + name + " exists with another cell");
    return it->second.get();
  }
  it->second = std::make_unique<Node>(cellId);
  for (TopologyObserver* observer : observers) observer->onNode(name);
  return it->second.get();
}

}  // namespace Plain
