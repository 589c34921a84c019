// Replication (the cases are in Replication.h): a full state of 4096 or 16384
// devices carried from a source model to an empty peer model, and one change
// carried and applied, by the attribute log (Ferrow), by pb-live, and, for
// the full state, the floor of building the same topology locally.
//
// Beside them, protobuf_reused: the state filled into nested messages that
// are reused from run to run, serialized, parsed and applied; no entity ids,
// no framing, no watcher on the source; its one change finds the peer's
// device by its index in a vector.
//
// The peer is compared with the source (by its canonical dump) outside the
// timing; bytes per device and per change are reported, and, for the full
// state, the heap per device of one more run outside the timing: what the
// whole sync grew it by, and what the copy holds (freed when the peer's end
// lets go of its model, its index or adapters and its buffers).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Cell/CellId.h"
#include "HeapCounter.h"
#include "Replication.h"

#if FERROW_BENCH_PROTOBUF
#include "Replication.pb.h"
#endif

namespace {

using namespace Hardware;
using namespace Replication;

void countPer(benchmark::State& state, char const* name, double perIteration) {
  state.counters[name] =
      benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every byte malloc has handed out and not got back, in its arena or in
// mappings of their own.
std::int64_t heapInUse() {
  HeapCounter::Use const use = HeapCounter::now();
  return use.arenaBytes + use.mappedBytes;
}

template <class Case>
void fullState(benchmark::State& state) {
  Source const source(static_cast<int>(state.range(0)));
  Case carried(source);
  for (auto _ : state) {
    state.PauseTiming();
    carried.prepare();
    state.ResumeTiming();
    carried.send();
    carried.receive();
  }
  if (!samePeer(source, carried.peer())) return state.SkipWithError("the peer differs from the source");
  // The heap of one more run: what the whole sync grew it by (both ends,
  // the bytes in transit included), and what the peer's end frees.
  carried.prepare();
  std::int64_t const before = heapInUse();
  carried.send();
  carried.receive();
  std::int64_t const held = heapInUse();
  carried.releasePeer();
  double const devices = static_cast<double>(source.devices.size());
  countPer(state, "per_device", devices);
  state.counters["bytes_per_device"] = static_cast<double>(carried.bytes()) / devices;
  state.counters["sync_heap_per_device"] = static_cast<double>(held - before) / devices;
  state.counters["copy_heap_per_device"] = static_cast<double>(held - heapInUse()) / devices;
}

template <class Case>
void change(benchmark::State& state) {
  Source const source(kDevicesPerBus);
  Case carried(source);
  for (auto _ : state) carried.once();
  if (!carried.check()) state.SkipWithError("the peer missed a change");
  countPer(state, "per_change", 1);
  state.counters["bytes_per_change"] = static_cast<double>(carried.bytes());
}

#if FERROW_BENCH_PROTOBUF

// protobuf_reused: messages filled from the source model and applied to the
// peer model by the typed operations.

void fill(ferrow_bench::Topology& message, SmbusTopology const& topology) {
  message.Clear();
  message.set_name(std::string(topology.name().text()));
  for (auto node = topology.nodeIteratorConst(); node; ++node) {
    ferrow_bench::Node& n = *message.add_nodes();
    n.set_name(std::string(node->name().text()));
    n.set_cell_id(node->cellId().value());
    n.set_initialized(node->initialized());
    for (auto bus = node->smbusIteratorConst(); bus; ++bus) {
      ferrow_bench::Bus& b = *n.add_buses();
      b.set_name(std::string(bus->name().text()));
      for (auto device = bus->deviceIteratorConst(); device; ++device) {
        fillDevice(*b.add_devices(), *device);
      }
    }
  }
}

Zel::Ptr<SmbusTopology> apply(ferrow_bench::Topology const& message) {
  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs(message.name());
  for (auto const& n : message.nodes()) {
    auto const node = topology->nodeIs(n.name(), Cell::CellId(static_cast<std::uint16_t>(n.cell_id())));
    node->initializedIs(n.initialized());
    for (auto const& b : n.buses()) {
      auto const bus = node->smbusIs(b.name());
      for (auto const& d : b.devices()) {
        applySettings(*bus->deviceIs(d.name(), static_cast<unsigned char>(d.device_id())), d);
      }
    }
  }
  return topology;
}

// The peer's devices in the source's order, found by their names.
std::vector<Zel::Ptr<SmbusDevice>> devicesOf(SmbusTopology& peer, Source const& source) {
  std::vector<Zel::Ptr<SmbusDevice>> devices;
  for (auto const& device : source.devices) {
    auto const bus = device->upstreamBus();
    auto const* const node = static_cast<SmbusTopologyNode const*>(bus->parent());
    devices.push_back(peer.node(node->name())->smbus(bus->name())->device(device->name()));
  }
  return devices;
}

void fullStateProtobufReused(benchmark::State& state) {
  Source const source(static_cast<int>(state.range(0)));
  ferrow_bench::Topology sent;
  ferrow_bench::Topology received;
  std::string bytes;
  Zel::Ptr<SmbusTopology> peer;
  for (auto _ : state) {
    state.PauseTiming();
    peer = {};
    state.ResumeTiming();
    fill(sent, *source.topology);
    sent.SerializeToString(&bytes);
    received.ParseFromString(bytes);
    peer = apply(received);
  }
  if (!samePeer(source, peer)) return state.SkipWithError("the peer differs from the source");
  countPer(state, "per_device", static_cast<double>(source.devices.size()));
  state.counters["bytes_per_device"] = static_cast<double>(bytes.size()) / static_cast<double>(source.devices.size());
}

void changeProtobufReused(benchmark::State& state) {
  Source const source(kDevicesPerBus);
  ferrow_bench::Topology whole;
  fill(whole, *source.topology);
  Zel::Ptr<SmbusTopology> const peer = apply(whole);
  auto const peerDevices = devicesOf(*peer, source);
  ferrow_bench::Change sent;
  ferrow_bench::Change received;
  std::string bytes;
  std::uint64_t n = 0;
  for (auto _ : state) {
    std::uint64_t const id = n++ % source.devices.size();
    SmbusDevice& device = *source.devices[id];
    device.readDelayIs(toggled(device.readDelay()));
    sent.set_entity_id(id);
    sent.set_attribute(kReadDelay);
    sent.set_value(device.readDelay());
    sent.SerializeToString(&bytes);
    received.ParseFromString(bytes);
    setByNumber(*peerDevices[received.entity_id()], received.attribute(), received.value());
  }
  if (!samePeer(source, peer)) return state.SkipWithError("the peer differs from the source");
  countPer(state, "per_change", 1);
  state.counters["bytes_per_change"] = static_cast<double>(bytes.size());
}

void fullStatePbLive(benchmark::State& state) { fullState<PbLiveFullState>(state); }
void changePbLive(benchmark::State& state) { change<PbLiveChange>(state); }

#else

void protobufMissing(benchmark::State& state) {
  state.SkipWithError("built without protobuf (Debian: apt-get install libprotobuf-dev protobuf-compiler)");
}
void fullStateProtobufReused(benchmark::State& state) { protobufMissing(state); }
void changeProtobufReused(benchmark::State& state) { protobufMissing(state); }
void fullStatePbLive(benchmark::State& state) { protobufMissing(state); }
void changePbLive(benchmark::State& state) { protobufMissing(state); }

#endif

void sizes(benchmark::internal::Benchmark* b) { b->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond); }

}  // namespace

BENCHMARK(fullState<FerrowFullState>)->Name("replication/full_state/Ferrow")->Apply(sizes);
BENCHMARK(fullStatePbLive)->Name("replication/full_state/pb-live")->Apply(sizes);
BENCHMARK(fullState<LocalBuild>)->Name("replication/full_state/local")->Apply(sizes);
BENCHMARK(fullStateProtobufReused)->Name("replication/full_state/protobuf_reused")->Apply(sizes);
BENCHMARK(change<FerrowChange>)->Name("replication/change/Ferrow");
BENCHMARK(changePbLive)->Name("replication/change/pb-live");
BENCHMARK(changeProtobufReused)->Name("replication/change/protobuf_reused");
