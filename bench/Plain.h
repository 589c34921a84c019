// The reference model the benchmarks compare the library with: the same
// topology held in plain structs, each collection a std::unordered_map of
// std::string to std::unique_ptr, each object with a std::vector of observer
// pointers whose virtual handlers hear of every change. The operations are
// defined out of line (in Plain.cpp) as the library's are, so neither side
// gets its calls inlined into the benchmark loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Ferrow/ValueTypes.h"

namespace Plain {

struct Bus;

struct DeviceObserver {
  virtual ~DeviceObserver();
  virtual void onAddrSize() {}
  virtual void onWriteNoStopReadCurrent() {}
  virtual void onBug30005ExtraDelays() {}
  virtual void onWriteDelay() {}
  virtual void onReadDelay() {}
  virtual void onBusTimeout() {}
};

struct Device {
  Device(std::uint8_t deviceId, Bus* bus) noexcept : deviceId(deviceId), bus(bus) {}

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
  Bus* bus;
  std::vector<DeviceObserver*> observers;
};

struct BusObserver {
  virtual ~BusObserver();
  virtual void onDevice(std::string const&) {}
};

struct Bus {
  // The device of that name, made when there is none; an existing one with
  // another id is refused.
  Device* deviceIs(std::string const& name, std::uint8_t deviceId);
  Device* device(std::string const& name) const;

  std::unordered_map<std::string, std::unique_ptr<Device>> devices;
  std::vector<BusObserver*> observers;
};

struct NodeObserver {
  virtual ~NodeObserver();
  virtual void onBus(std::string const&) {}
};

struct Node {
  explicit Node(std::uint16_t cellId) noexcept : cellId(cellId) {}
  Bus* smbusIs(std::string const& name);

  std::uint16_t const cellId;
  std::unordered_map<std::string, std::unique_ptr<Bus>> buses;
  std::vector<NodeObserver*> observers;
};

struct TopologyObserver {
  virtual ~TopologyObserver();
  virtual void onNode(std::string const&) {}
};

struct Topology {
  Node* nodeIs(std::string const& name, std::uint16_t cellId);

  std::unordered_map<std::string, std::unique_ptr<Node>> nodes;
  std::vector<TopologyObserver*> observers;
};

}  // namespace Plain
