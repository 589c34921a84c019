// Finding a device by name on a bus of 4096 devices, against
// std::unordered_map<std::string, ...>::find over the same names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/SmbusTopology.h"
#include "Plain.h"

namespace {

using namespace Hardware;

constexpr int kKeys = 4096;

// The device names, in the order in which they are looked up: shuffled, so
// that neither map is walked in its own order.
std::vector<std::string> const& texts() {
  static std::vector<std::string> const names = [] {
    std::vector<std::string> result;
    for (int i = 0; i < kKeys; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "dev%04d", i);
      result.push_back(text);
    }
    std::shuffle(result.begin(), result.end(), std::mt19937(4096));
    return result;
  }();
  return names;
}

benchmark::Counter perLookup() {
  return benchmark::Counter(kKeys, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void lookupFerrow(benchmark::State& state) {
  auto const topology = SmbusTopology::SmbusTopologyIs("board");
  auto const bus = topology->nodeIs("node0", Cell::cellId())->smbusIs("smb0");
  for (std::string const& name : texts()) bus->deviceIs(name, 1);
  // Keys of their own, as a caller holds them: no key shares its text with
  // the device's name.
  std::vector<Zel::Name> const keys(texts().begin(), texts().end());
  for (Zel::Name const& key : keys)
    if (!bus->device(key)) return state.SkipWithError("a device is missing");
  Smbus const& lookedUp = *bus;
  for (auto _ : state) {
    for (Zel::Name const& key : keys) {
      Zel::Ptr<SmbusDevice const> device = lookedUp.device(key);
      benchmark::DoNotOptimize(device.ptr());
    }
  }
  state.counters["per_lookup"] = perLookup();
}

void lookupPlain(benchmark::State& state) {
  Plain::Bus bus;
  for (std::string const& name : texts()) bus.deviceIs(name, 1);
  std::vector<std::string> const keys(texts());
  for (std::string const& key : keys)
    if (bus.devices.find(key) == bus.devices.end()) return state.SkipWithError("a device is missing");
  auto const& map = bus.devices;
  for (auto _ : state) {
    for (std::string const& key : keys) {
      auto const found = map.find(key);
      benchmark::DoNotOptimize(found->second.get());
    }
  }
  state.counters["per_lookup"] = perLookup();
}

}  // namespace

BENCHMARK(lookupFerrow)->Name("lookup/Ferrow");
BENCHMARK(lookupPlain)->Name("lookup/baseline");
