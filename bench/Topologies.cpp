/*
 * Builds one fixed topology in three forms and checks the result. The fill template drives the
 * library and both plain models through the same sequence of calls, so the builders differ only in
 * how they make the root and pass the cell id. The complete functions look up the same names and
 * compare with the same constants that fill used, so a setting changed in one has to be changed in
 * the other.
 */
#include "Topologies.h"

#include <cstdio>

#include "Cell/CellId.h"

namespace Topologies {

using namespace Hardware;

namespace {

std::string numbered(char const* prefix, int number) {
  char text[16];
  // Pads to two digits, so 7 with the prefix "smb" gives "smb07"; snprintf cuts the text at 15
  // characters to fit the buffer.
  std::snprintf(text, sizeof text, "%s%02d", prefix, number);
  return text;
}

// The settings every device gets, none of them a default.
constexpr SmbusAddrSize kAddrSize = addrSize2;
constexpr SmbusDelay kWriteDelay = delay10ms;
constexpr SmbusDelay kReadDelay = delay1ms;
constexpr SmbusTimeout kBusTimeout = busTimeout35ms;

}  // namespace

Names::Names() {
  for (int b = 0; b < kBuses; ++b) buses.push_back(numbered("smb", b));
  for (int d = 0; d < kDevicesPerBus; ++d) devices.push_back(numbered("dev", d));
}

namespace {
// Fills a node of either model with the buses, the devices and their
// settings, by the operations both models name alike.
template <class Node>
void fill(Node const& node, Names const& names) {
  for (std::string const& busName : names.buses) {
    auto const bus = node->smbusIs(busName);
    for (int d = 0; d < kDevicesPerBus; ++d) {
      // The index serves as both name position and device id, so ids restart at 0 on each bus.
      auto const device = bus->deviceIs(names.devices[d], static_cast<unsigned char>(d));
      // A plain setter returns early on an equal value. These six differ from the plain device's
      // initial values, so each call does its store.
      device->addrSizeIs(kAddrSize);
      device->writeNoStopReadCurrentIs(true);
      device->bug30005ExtraDelaysIs(true);
      device->writeDelayIs(kWriteDelay);
      device->readDelayIs(kReadDelay);
      device->busTimeoutIs(kBusTimeout);
    }
  }
}
}  // namespace

Zel::Ptr<SmbusTopology> buildFerrow(Names const& names) {
  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("board");
  fill(topology->nodeIs("node0", Cell::cellId()), names);
  return topology;
}

namespace {
template <class Topology>
std::unique_ptr<Topology> buildPlainModel(Names const& names) {
  auto topology = std::make_unique<Topology>();
  // The node pointer belongs to the topology's map. Returning the unique_ptr moves ownership and
  // not the model, so the bus pointers kept in the devices stay valid.
  fill(topology->nodeIs("node0", Cell::cellId().value()), names);
  return topology;
}
}  // namespace

std::unique_ptr<Plain::Topology> buildPlain(Names const& names) { return buildPlainModel<Plain::Topology>(names); }

std::unique_ptr<Plain::FlatTopology> buildFlat(Names const& names) {
  return buildPlainModel<Plain::FlatTopology>(names);
}

bool complete(SmbusTopology const& topology, Names const& names) {
  // Uses the lookup and not nodeIs, so a missing node is reported as false instead of being made
  // by the check.
  auto const node = topology.node("node0");
  if (!node) return false;
  for (std::string const& busName : names.buses) {
    auto const bus = node->smbus(busName);
    if (!bus) return false;
    for (int d = 0; d < kDevicesPerBus; ++d) {
      auto const device = bus->device(names.devices[d]);
      if (!device || device->deviceId() != SmbusDeviceId(static_cast<unsigned char>(d)) ||
          device->addrSize() != kAddrSize || !device->writeNoStopReadCurrent() || !device->bug30005ExtraDelays() ||
          device->writeDelay() != kWriteDelay || device->readDelay() != kReadDelay ||
          device->busTimeout() != kBusTimeout || device->upstreamBus() != bus.ptr())
        return false;
    }
  }
  return true;
}

template <template <class> class Hold>
bool complete(Plain::BasicTopology<Hold> const& topology, Names const& names) {
  auto const node = topology.nodes.find("node0");
  if (node == topology.nodes.end()) return false;
  for (std::string const& busName : names.buses) {
    auto const bus = node->second->buses.find(busName);
    if (bus == node->second->buses.end()) return false;
    for (int d = 0; d < kDevicesPerBus; ++d) {
      auto const* device = bus->second->device(names.devices[d]);
      // The id is compared with d as an int, so one changed by narrowing would fail: 256 is stored
      // as 0. The last test wants the device's back pointer to be this very bus object, not merely
      // one with the same name.
      if (!device || device->deviceId != d || device->addrSize != kAddrSize || !device->writeNoStopReadCurrent ||
          !device->bug30005ExtraDelays || device->writeDelay != kWriteDelay || device->readDelay != kReadDelay ||
          device->busTimeout != kBusTimeout || device->bus != bus->second.get())
        return false;
    }
  }
  return true;
}

// The template's body is visible only here, so both plain models are instantiated for callers in
// other sources.
template bool complete(Plain::Topology const&, Names const&);
template bool complete(Plain::FlatTopology const&, Names const&);

}  // namespace Topologies
