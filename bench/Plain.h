// The reference model the benchmarks compare the library with: the same
// topology held in plain structs, each collection a std::unordered_map of
// std::string, each object with a std::vector of observer pointers whose
// virtual handlers hear of every change. A collection holds its objects
// either each in a block of its own (std::unique_ptr, the usual way to keep
// objects at a fixed address) or in the map's own nodes (no allocation but
// the node's). The operations are defined out of line (in Plain.cpp) as the
// library's are, so neither side gets its calls inlined into the benchmark
// loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Ferrow/ValueTypes.h"

namespace Plain {

// The two ways a collection holds its objects.
template <class T>
using Boxed = std::unique_ptr<T>;

template <class T>
class InNode {
 public:
  template <class... Args>
  explicit InNode(Args&&... args) : value_(std::forward<Args>(args)...) {}
  T* get() noexcept { return &value_; }
  T const* get() const noexcept { return &value_; }
  T* operator->() noexcept { return &value_; }
  T const* operator->() const noexcept { return &value_; }

 private:
  T value_;
};

template <template <class> class Hold>
struct BasicBus;

struct DeviceObserver {
  virtual ~DeviceObserver();
  virtual void onAddrSize() {}
  virtual void onWriteNoStopReadCurrent() {}
  virtual void onBug30005ExtraDelays() {}
  virtual void onWriteDelay() {}
  virtual void onReadDelay() {}
  virtual void onBusTimeout() {}
};

template <template <class> class Hold>
struct BasicDevice {
  BasicDevice(std::uint8_t deviceId, BasicBus<Hold>* bus) noexcept : deviceId(deviceId), bus(bus) {}

  void addrSizeIs(Hardware::SmbusAddrSize value);
  void writeNoStopReadCurrentIs(bool value);
  void bug30005ExtraDelaysIs(bool value);
  void writeDelayIs(Hardware::SmbusDelay value);
  void readDelayIs(Hardware::SmbusDelay value);
  void busTimeoutIs(Hardware::SmbusTimeout value);

  std::uint8_t const deviceId;
  bool writeNoStopReadCurrent = false;
  bool bug30005ExtraDelays = false;
  Hardware::SmbusAddrSize addrSize = Hardware::addrSize1;
  Hardware::SmbusDelay writeDelay = Hardware::delay0;
  Hardware::SmbusDelay readDelay = Hardware::delay0;
  Hardware::SmbusTimeout busTimeout = Hardware::busTimeout100us;
  BasicBus<Hold>* bus;
  std::vector<DeviceObserver*> observers;
};

struct BusObserver {
  virtual ~BusObserver();
  virtual void onDevice(std::string const&) {}
};

template <template <class> class Hold>
struct BasicBus {
  // The device of that name, made when there is none; an existing one with
  // another id is refused.
  BasicDevice<Hold>* deviceIs(std::string const& name, std::uint8_t deviceId);
  BasicDevice<Hold> const* device(std::string const& name) const;

  std::unordered_map<std::string, Hold<BasicDevice<Hold>>> devices;
  std::vector<BusObserver*> observers;
};

struct NodeObserver {
  virtual ~NodeObserver();
  virtual void onBus(std::string const&) {}
};

template <template <class> class Hold>
struct BasicNode {
  explicit BasicNode(std::uint16_t cellId) noexcept : cellId(cellId) {}
  BasicBus<Hold>* smbusIs(std::string const& name);

  std::uint16_t const cellId;
  std::unordered_map<std::string, Hold<BasicBus<Hold>>> buses;
  std::vector<NodeObserver*> observers;
};

struct TopologyObserver {
  virtual ~TopologyObserver();
  virtual void onNode(std::string const&) {}
};

template <template <class> class Hold>
struct BasicTopology {
  BasicNode<Hold>* nodeIs(std::string const& name, std::uint16_t cellId);

  std::unordered_map<std::string, Hold<BasicNode<Hold>>> nodes;
  std::vector<TopologyObserver*> observers;
};

// Each object in a block of its own.
using Device = BasicDevice<Boxed>;
using Bus = BasicBus<Boxed>;
using Topology = BasicTopology<Boxed>;

// Each object in its map's node.
using FlatTopology = BasicTopology<InNode>;

}  // namespace Plain
