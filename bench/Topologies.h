// The topology every whole-model case works on: one node of 64 buses, 64
// devices on each, every device with six settings changed from their
// defaults; built in the library's model and, with the same data, in the
// plain reference model (objects in blocks of their own, or in the nodes of
// their maps).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Ferrow/SmbusTopology.h"
#include "Plain.h"

namespace Topologies {

constexpr int kBuses = 64;
constexpr int kDevicesPerBus = 64;
constexpr int kDevices = kBuses * kDevicesPerBus;

// The texts a caller builds from: bus names and the device names of a bus.
struct Names {
  Names();
  std::vector<std::string> buses;
  std::vector<std::string> devices;
};

Zel::Ptr<Hardware::SmbusTopology> buildFerrow(Names const& names);
std::unique_ptr<Plain::Topology> buildPlain(Names const& names);
std::unique_ptr<Plain::FlatTopology> buildFlat(Names const& names);

// Whether the model holds what a build put in it.
bool complete(Hardware::SmbusTopology const& topology, Names const& names);
template <template <class> class Hold>
bool complete(Plain::BasicTopology<Hold> const& topology, Names const& names);

}  // namespace Topologies
