// Replication against protobuf. Full state: a topology of 4096 or 16384
// devices carried from a source model to an empty peer model; on the
// attribute log the root is published and flushed into memory, then the
// peer end applies the records; with protobuf the same data is filled into
// messages from the source model, serialized, parsed and applied to an empty
// peer model through the same typed operations. One change: a device setter
// on the source, carried to the peer and applied there; with protobuf a
// change message (entity id, attribute number, value) is filled, serialized,
// parsed and applied. Both sides reuse their buffers; the peer is compared
// with the source (by its canonical dump) outside the timing; bytes per
// device and per change are reported as counters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/SmbusTopology.h"
#include "ModelDump.h"
#include "Zel/Demuxer.h"
#include "Zel/NboAttrLog.h"
#include "Zel/NboAttrLogConnection.h"

#if FERROW_BENCH_PROTOBUF
#include "Replication.pb.h"
#endif

namespace {

using namespace Hardware;

constexpr int kDevicesPerBus = 64;

std::string numbered(char const* prefix, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%03d", prefix, number);
  return text;
}

// Every device setting takes one of two values, none of them all defaults.
SmbusDelay delayOf(int n) { return n & 1 ? delay10ms : delay50ms; }
// The change cases toggle a device's readDelay between them.
SmbusDelay toggled(SmbusDelay delay) { return delay == delay10ms ? delay50ms : delay10ms; }

// The source model: one node of buses with 64 devices each, the settings
// varied by device; and its devices in order (the change case's entity ids).
struct Source {
  explicit Source(int devices) : topology(SmbusTopology::SmbusTopologyIs("board")) {
    auto const node = topology->nodeIs("node0", Cell::CellId(1));
    node->initializedIs(true);
    for (int b = 0; b * kDevicesPerBus < devices; ++b) {
      auto const bus = node->smbusIs(numbered("smb", b));
      for (int d = 0; d < kDevicesPerBus; ++d) {
        auto const device = bus->deviceIs(numbered("dev", d), static_cast<unsigned char>(d));
        device->addrSizeIs(d & 1 ? addrSize2 : addrSize1);
        device->writeNoStopReadCurrentIs(d & 2);
        device->bug30005ExtraDelaysIs(d & 4);
        device->writeDelayIs(delayOf(d));
        device->readDelayIs(delayOf(d + 1));
        device->busTimeoutIs(d & 8 ? busTimeout35ms : busTimeout250ms);
        this->devices.push_back(device);
      }
    }
  }
  Zel::Ptr<SmbusTopology> topology;
  std::vector<Zel::Ptr<SmbusDevice>> devices;
};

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

void countPer(benchmark::State& state, char const* name, double perIteration) {
  state.counters[name] =
      benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void check(benchmark::State& state, Source const& source, Zel::Ptr<SmbusTopology> const& peer) {
  if (!peer || canonicalDump(*peer) != canonicalDump(*source.topology))
    state.SkipWithError("the peer differs from the source");
}

// A setting on every device of the change cases: readDelay, attribute 263.
constexpr Zel::AttributeId kReadDelay = SmbusDevice::ZelAttributeReadDelay::number;

// The attribute log.

struct LogPair {
  Zel::Connection::Pair ends = Zel::Connection::memoryPair();
  ~LogPair() {
    ends.first->close();
    ends.second->close();
  }
  // Pumps both ends until the peer end has seen checkpoint `n`.
  void carry(std::uint64_t n) const {
    ends.first->out()->checkpointIs(n, 0);
    while (ends.first->isOpen() && ends.second->isOpen() &&
           (!ends.second->lastCheckpoint() || ends.second->lastCheckpoint()->number != n)) {
      ends.first->pump();
      ends.second->pump();
    }
  }
  // Publishes the root and runs the flush until nothing is scheduled; the
  // whole state is then committed in memory. Answers its size.
  std::size_t publish(Zel::Ptr<SmbusTopology> const& root) const {
    auto const& demuxer = ends.first->demuxer();
    ends.first->out()->highWaterIs(std::numeric_limits<std::size_t>::max());
    demuxer->rootPublish(root);
    while (demuxer->scheduledCount() != 0) demuxer->runFlowOuts();
    return ends.first->out()->unsentBytes();
  }
  Zel::Ptr<SmbusTopology> peer() const {
    for (auto const& root : ends.second->demuxer()->roots())
      if (auto topology = Zel::dynamicPtrCast<SmbusTopology>(root)) return topology;
    return {};
  }
};

void fullStateFerrow(benchmark::State& state) {
  Source const source(static_cast<int>(state.range(0)));
  Zel::Ptr<SmbusTopology> peer;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    peer = {};
    {
      LogPair const log;
      state.ResumeTiming();
      bytes = log.publish(source.topology);
      log.carry(1);
      peer = log.peer();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  check(state, source, peer);
  countPer(state, "per_device", static_cast<double>(source.devices.size()));
  state.counters["bytes_per_device"] = static_cast<double>(bytes) / static_cast<double>(source.devices.size());
}

void changeFerrow(benchmark::State& state) {
  Source const source(kDevicesPerBus);
  LogPair const log;
  log.publish(source.topology);
  log.carry(1);
  Zel::Ptr<SmbusTopology> const peer = log.peer();
  if (!peer) return state.SkipWithError("the peer has no topology");
  auto const peerDevices = devicesOf(*peer, source);
  auto const& out = log.ends.first->out();
  std::uint64_t n = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    SmbusDevice& device = *source.devices[n++ % source.devices.size()];
    device.readDelayIs(toggled(device.readDelay()));
    std::uint64_t const applied = log.ends.second->framesReceived();
    log.ends.first->demuxer()->runFlowOuts();
    bytes = out->unsentBytes();
    if (bytes == 0) return state.SkipWithError("the setter wrote no record");
    while (log.ends.second->framesReceived() == applied && log.ends.second->isOpen()) {
      log.ends.first->pump();
      log.ends.second->pump();
    }
  }
  SmbusDevice const& last = *peerDevices[(n - 1) % peerDevices.size()];
  if (last.readDelay() != source.devices[(n - 1) % source.devices.size()]->readDelay())
    state.SkipWithError("the peer missed a change");
  check(state, source, peer);
  countPer(state, "per_change", 1);
  state.counters["bytes_per_change"] = static_cast<double>(bytes);
}

#if FERROW_BENCH_PROTOBUF

// Protobuf: messages filled from the source model and applied to the peer
// model by the typed operations.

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
        ferrow_bench::Device& d = *b.add_devices();
        d.set_name(std::string(device->name().text()));
        d.set_device_id(device->deviceId().value());
        d.set_addr_size(device->addrSize());
        d.set_write_no_stop_read_current(device->writeNoStopReadCurrent());
        d.set_bug30005_extra_delays(device->bug30005ExtraDelays());
        d.set_write_delay(device->writeDelay());
        d.set_read_delay(device->readDelay());
        d.set_bus_timeout(device->busTimeout());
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
        auto const device = bus->deviceIs(d.name(), static_cast<unsigned char>(d.device_id()));
        device->addrSizeIs(static_cast<SmbusAddrSize>(d.addr_size()));
        device->writeNoStopReadCurrentIs(d.write_no_stop_read_current());
        device->bug30005ExtraDelaysIs(d.bug30005_extra_delays());
        device->writeDelayIs(static_cast<SmbusDelay>(d.write_delay()));
        device->readDelayIs(static_cast<SmbusDelay>(d.read_delay()));
        device->busTimeoutIs(static_cast<SmbusTimeout>(d.bus_timeout()));
      }
    }
  }
  return topology;
}

// A change message applied through the setter of its attribute number.
template <class S>
void apply(S& entity, ferrow_bench::Change const& change) {
  forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
    if constexpr (D::kind == AttributeKind::settable)
      if (D::number == change.attribute()) (entity.*D::set())(static_cast<typename D::Value>(change.value()));
  });
}

void fullStateProtobuf(benchmark::State& state) {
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
  check(state, source, peer);
  countPer(state, "per_device", static_cast<double>(source.devices.size()));
  state.counters["bytes_per_device"] = static_cast<double>(bytes.size()) / static_cast<double>(source.devices.size());
}

void changeProtobuf(benchmark::State& state) {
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
    apply(*peerDevices[received.entity_id()], received);
  }
  check(state, source, peer);
  countPer(state, "per_change", 1);
  state.counters["bytes_per_change"] = static_cast<double>(bytes.size());
}

#else

void protobufMissing(benchmark::State& state) {
  state.SkipWithError("built without protobuf (Debian: apt-get install libprotobuf-dev protobuf-compiler)");
}
auto const fullStateProtobuf = protobufMissing;
auto const changeProtobuf = protobufMissing;

#endif

}  // namespace

BENCHMARK(fullStateFerrow)->Name("replication/full_state/Ferrow")->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(fullStateProtobuf)
    ->Name("replication/full_state/protobuf")
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(changeFerrow)->Name("replication/change/Ferrow");
BENCHMARK(changeProtobuf)->Name("replication/change/protobuf");
