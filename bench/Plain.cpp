/*
 * Implements the plain model's setters and its find-or-make operations, from the topology down to
 * the device. A setter goes through set, which compares, stores and then calls the observers in
 * turn. A maker goes through emplaced, which has one overload for each way of holding objects, and
 * tells the observers only when the object is new. Observers are held as raw pointers and not
 * owned, so each must outlive its place in the list.
 */
#include "Plain.h"

#include <stdexcept>

namespace Plain {

namespace {

// The setter of every attribute: a value that is already stored changes
// nothing; another is stored and every observer hears of it.
template <class Value, class Observer>
void set(Value& field, Value value, std::vector<Observer*> const& observers, void (Observer::*handler)()) {
  if (field == value) return;
  // Stored before the loop, so a handler that reads the field sees the new value. A handler must
  // not add to or remove from this same list, since that can invalidate the loop's iterators.
  field = value;
  for (Observer* observer : observers) (observer->*handler)();
}

// The object of that name in `map`, made from `args` when there is none, and
// whether it was made.
template <class T, class... Args>
std::pair<T*, bool> emplaced(std::unordered_map<std::string, Boxed<T>>& map, std::string const& name, Args&&... args) {
  // A new name first gets a null pointer, so one lookup serves both cases and the object is
  // allocated only when the name was absent.
  auto [it, inserted] = map.try_emplace(name);
  if (inserted) it->second = std::make_unique<T>(std::forward<Args>(args)...);
  return {it->second.get(), inserted};
}
template <class T, class... Args>
std::pair<T*, bool> emplaced(std::unordered_map<std::string, InNode<T>>& map, std::string const& name, Args&&... args) {
  // The object is built inside the map's node, and args stay unused when the name exists.
  // Rehashing does not move nodes, so the returned pointer holds until the entry is erased.
  auto [it, inserted] = map.try_emplace(name, std::forward<Args>(args)...);
  return {it->second.get(), inserted};
}

}  // namespace

DeviceObserver::~DeviceObserver() = default;
BusObserver::~BusObserver() = default;
NodeObserver::~NodeObserver() = default;
TopologyObserver::~TopologyObserver() = default;

template <template <class> class Hold>
void BasicDevice<Hold>::addrSizeIs(Hardware::SmbusAddrSize value) {
  set(addrSize, value, observers, &DeviceObserver::onAddrSize);
}
template <template <class> class Hold>
void BasicDevice<Hold>::writeNoStopReadCurrentIs(bool value) {
  set(writeNoStopReadCurrent, value, observers, &DeviceObserver::onWriteNoStopReadCurrent);
}
template <template <class> class Hold>
void BasicDevice<Hold>::bug30005ExtraDelaysIs(bool value) {
  set(bug30005ExtraDelays, value, observers, &DeviceObserver::onBug30005ExtraDelays);
}
template <template <class> class Hold>
void BasicDevice<Hold>::writeDelayIs(Hardware::SmbusDelay value) {
  set(writeDelay, value, observers, &DeviceObserver::onWriteDelay);
}
template <template <class> class Hold>
void BasicDevice<Hold>::readDelayIs(Hardware::SmbusDelay value) {
  set(readDelay, value, observers, &DeviceObserver::onReadDelay);
}
template <template <class> class Hold>
void BasicDevice<Hold>::busTimeoutIs(Hardware::SmbusTimeout value) {
  set(busTimeout, value, observers, &DeviceObserver::onBusTimeout);
}

template <template <class> class Hold>
BasicDevice<Hold>* BasicBus<Hold>::deviceIs(std::string const& name, std::uint8_t deviceId) {
  auto const [device, inserted] = emplaced(devices, name, deviceId, this);
  if (!inserted) {
    // A device stored with id 3 and asked for with id 4 ends here, with the stored device
    // unchanged and no observer called.
    if (device->deviceId != deviceId) throw std::invalid_argument("device " + name + " exists with another id");
    return device;
  }
  // The device is already in the map, so a handler can look it up by this name.
  for (BusObserver* observer : observers) observer->onDevice(name);
  return device;
}

template <template <class> class Hold>
BasicDevice<Hold> const* BasicBus<Hold>::device(std::string const& name) const {
  auto it = devices.find(name);
  return it == devices.end() ? nullptr : it->second.get();
}

template <template <class> class Hold>
BasicBus<Hold>* BasicNode<Hold>::smbusIs(std::string const& name) {
  auto const [bus, inserted] = emplaced(buses, name);
  if (inserted)
    for (NodeObserver* observer : observers) observer->onBus(name);
  return bus;
}

template <template <class> class Hold>
BasicNode<Hold>* BasicTopology<Hold>::nodeIs(std::string const& name, std::uint16_t cellId) {
  auto const [node, inserted] = emplaced(nodes, name, cellId);
  if (!inserted) {
    if (node->cellId != cellId) throw std::invalid_argument("node " + name + " exists with another cell");
    return node;
  }
  for (TopologyObserver* observer : observers) observer->onNode(name);
  return node;
}

// The member templates are defined only in this source file, so each way of holding objects that
// other sources use has to be instantiated here, or their calls fail to link.
template struct BasicDevice<Boxed>;
template struct BasicBus<Boxed>;
template struct BasicNode<Boxed>;
template struct BasicTopology<Boxed>;
template struct BasicDevice<InNode>;
template struct BasicBus<InNode>;
template struct BasicNode<InNode>;
template struct BasicTopology<InNode>;

}  // namespace Plain
