/*
 * Measures how a topology's state reaches a peer copy, by the attribute log over an in-memory
 * connection pair, by protobuf messages framed into a byte pipe, and by building the copy locally
 * with nothing sent. The full-state classes go through prepare, send and receive, where prepare
 * drops what the last round left. The change classes bring the peer up to date in their
 * constructor, so that once() carries a single toggled read delay. Both kinds take their byte
 * count before the receiving side drains it. The change classes' check() compares canonical dumps
 * of source and peer, and the protobuf route is compiled only when FERROW_BENCH_PROTOBUF is set.
 */
#include "Replication.h"

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include "Cell/CellId.h"
#include "ModelDump.h"
#include "Zel/Demuxer.h"
#include "Zel/NboAttrLog.h"
#include "Zel/NboAttrLogConnection.h"

#if FERROW_BENCH_PROTOBUF
#include "Replication.pb.h"
#endif

namespace Replication {

using namespace Hardware;

namespace {

// Pads to at least three digits: 7 gives "smb007", while 1000 gives "smb1000". Text beyond 15
// characters would be cut by snprintf.
std::string numbered(char const* prefix, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%03d", prefix, number);
  return text;
}

// Every device setting takes one of two values, none of them all defaults.
SmbusDelay delayOf(int n) { return n & 1 ? delay10ms : delay50ms; }

}  // namespace

Names::Names(int devices) {
  // Rounds the bus count up. If a bus took 16 devices, 17 devices would need two buses, since 1 *
  // 16 < 17 but 2 * 16 is not.
  for (int b = 0; b * kDevicesPerBus < devices; ++b) buses.push_back(numbered("smb", b));
  // One set of device names serves every bus, so build() fills each bus completely and the
  // topology can hold more devices than were asked for.
  for (int d = 0; d < kDevicesPerBus; ++d) this->devices.push_back(numbered("dev", d));
}

Zel::Ptr<SmbusTopology> build(Names const& names) {
  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("board");
  auto const node = topology->nodeIs("node0", Cell::CellId(1));
  node->initializedIs(true);
  for (std::string const& busName : names.buses) {
    auto const bus = node->smbusIs(busName);
    for (int d = 0; d < kDevicesPerBus; ++d) {
      auto const device = bus->deviceIs(names.devices[d], static_cast<unsigned char>(d));
      // The bits of d choose the settings, so neighbouring devices differ. For d = 5 (binary 0101)
      // that is addrSize2, no write-no-stop, extra delays on, a write delay of 10 ms, a read delay
      // of 50 ms and a 250 ms timeout.
      device->addrSizeIs(d & 1 ? addrSize2 : addrSize1);
      device->writeNoStopReadCurrentIs(d & 2);
      device->bug30005ExtraDelaysIs(d & 4);
      device->writeDelayIs(delayOf(d));
      device->readDelayIs(delayOf(d + 1));
      device->busTimeoutIs(d & 8 ? busTimeout35ms : busTimeout250ms);
    }
  }
  return topology;
}

// build() reads names, so the class must declare names ahead of topology, as members are
// initialized in declaration order. The devices end up in one flat list, bus by bus, which the
// change classes index by a running counter.
Source::Source(int devices) : names(devices), topology(build(names)) {
  auto const node = topology->node("node0");
  for (std::string const& busName : names.buses) {
    auto const bus = node->smbus(busName);
    for (std::string const& deviceName : names.devices) this->devices.push_back(bus->device(deviceName));
  }
}

// A null peer answers false before it is dereferenced, so a transfer that delivered no topology
// counts as a mismatch.
bool samePeer(Source const& source, Zel::Ptr<SmbusTopology> const& peer) {
  return peer && canonicalDump(*peer) == canonicalDump(*source.topology);
}

// The result differs from the argument whatever that is, so the setter is given a real change.
// build() uses just these two delays, so a second toggle restores the first value.
SmbusDelay toggled(SmbusDelay delay) { return delay == delay10ms ? delay50ms : delay10ms; }

// The attribute log.

class LogPair {
 public:
  LogPair() = default;
  LogPair(LogPair const&) = delete;
  LogPair& operator=(LogPair const&) = delete;
  ~LogPair() {
    ends.first->close();
    ends.second->close();
  }

  // Publishes the root and runs the flush until nothing is scheduled; the
  // whole state is then committed in memory. Answers its size.
  std::size_t publish(Zel::Ptr<SmbusTopology> const& root) const {
    auto const& demuxer = ends.first->demuxer();
    // Nothing pumps the connection inside this method, so the whole state has to pile up unsent;
    // the mark is raised before the root is published.
    ends.first->out()->highWaterIs(std::numeric_limits<std::size_t>::max());
    demuxer->rootPublish(root);
    while (demuxer->scheduledCount() != 0) demuxer->runFlowOuts();
    return ends.first->out()->unsentBytes();
  }
  // Pumps both ends until the peer end has seen checkpoint `n`.
  void carry(std::uint64_t n) const {
    ends.first->out()->checkpointIs(n, 0);
    // Also stops when either end closes, so returning does not prove arrival. The number must
    // differ from the last checkpoint the peer saw, or the loop ends at once; the callers use 1
    // once per LogPair.
    while (ends.first->isOpen() && ends.second->isOpen() &&
           (!ends.second->lastCheckpoint() || ends.second->lastCheckpoint()->number != n)) {
      ends.first->pump();
      ends.second->pump();
    }
  }
  // Answers the first root of the topology type, or null when none has arrived.
  Zel::Ptr<SmbusTopology> peer() const {
    for (auto const& root : ends.second->demuxer()->roots())
      if (auto topology = Zel::dynamicPtrCast<SmbusTopology>(root)) return topology;
    return {};
  }

  // The first end publishes and the second receives; both are closed by the destructor.
  Zel::Connection::Pair ends = Zel::Connection::memoryPair();
};

FerrowFullState::FerrowFullState(Source const& source) : source_(source) {}
// Defined here because destroying the unique_ptr needs the complete LogPair, which only this file
// defines.
FerrowFullState::~FerrowFullState() = default;

// A new pair each time means that no earlier state or checkpoint is there, so receive() can use
// checkpoint 1 again. It has to run before send(), which dereferences log_.
void FerrowFullState::prepare() {
  log_.reset();
  peer_ = {};
  log_ = std::make_unique<LogPair>();
}

void FerrowFullState::send() { bytes_ = log_->publish(source_.topology); }

void FerrowFullState::receive() {
  log_->carry(1);
  peer_ = log_->peer();
}

// The receiving demuxer lists the topology among its roots too, so that end is closed before the
// reference here is dropped. The LogPair destructor closes it again later.
void FerrowFullState::releasePeer() {
  log_->ends.second->close();
  peer_ = {};
}

FerrowChange::FerrowChange(Source const& source) : source_(source), log_(std::make_unique<LogPair>()) {
  log_->publish(source.topology);
  log_->carry(1);
  peer_ = log_->peer();
}
FerrowChange::~FerrowChange() = default;

void FerrowChange::once() {
  LogPair const& log = *log_;
  // Goes round the devices: with three of them the calls take 0, 1, 2, 0 and so on.
  SmbusDevice& device = *source_.devices[changes_++ % source_.devices.size()];
  device.readDelayIs(toggled(device.readDelay()));
  // Read before anything is pumped, so that the loop below can tell the frame of this change from
  // those received earlier.
  std::uint64_t const applied = log.ends.second->framesReceived();
  log.ends.first->demuxer()->runFlowOuts();
  bytes_ = log.ends.first->out()->unsentBytes();
  // Stays set for good, so one change that produced no bytes makes check() fail at the end even if
  // the dumps agree.
  if (bytes_ == 0) missed_ = true;
  while (log.ends.second->framesReceived() == applied && log.ends.second->isOpen()) {
    log.ends.first->pump();
    log.ends.second->pump();
  }
}

bool FerrowChange::check() const { return !missed_ && samePeer(source_, peer_); }

// pb-live.

#if FERROW_BENCH_PROTOBUF

namespace {

using ferrow_bench::LiveUpdate;

// Seven bits go in a byte: 0 and 127 take one byte, 300 takes two, and a full 64-bit value takes
// ten.
std::size_t varintSize(std::uint64_t value) noexcept {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// A watcher of one entity: holds the entity's id and, on every change of a
// settable attribute, fills a fresh change message and frames it into the
// pipe. Its handlers are the attribute table's settable rows.
template <class S>
class WatcherBase : public S::Notifiee {
 public:
  WatcherBase(PbLive& live, S const& entity, std::uint64_t id) noexcept : live_(live), entity_(entity), id_(id) {}

 protected:
  // D describes one attribute: its number goes into the message and its getter, a member pointer,
  // is called on the entity. The cast lets flags and enumerators travel in the same integer field.
  template <class D>
  void changed() {
    LiveUpdate update;
    update.set_entity_id(id_);
    update.set_attribute(D::number);
    update.set_value(static_cast<std::int64_t>((entity_.*D::get())()));
    live_.write(update);
  }

 private:
  PbLive& live_;
  // A plain reference, which does not keep the entity alive by itself.
  S const& entity_;
  std::uint64_t const id_;
};

// Pastes the row's KIND onto the macro name. A SETTABLE row named ReadDelay becomes an onReadDelay
// override that calls changed(); the other kinds expand to nothing, so children added after
// watch() are not sent. A row of a kind with no macro here would not compile.
#define PB_LIVE_HANDLER(S, KIND, ...) PB_LIVE_HANDLER_##KIND(S, __VA_ARGS__)
#define PB_LIVE_HANDLER_SETTABLE(S, number, name, Name, ...) \
  void on##Name() override { this->template changed<S::ZelAttribute##Name>(); }
#define PB_LIVE_HANDLER_CTOR(...)
#define PB_LIVE_HANDLER_REFERENCE(...)
#define PB_LIVE_HANDLER_BACK_POINTER(...)
#define PB_LIVE_HANDLER_VALUE_COLLECTION(...)
#define PB_LIVE_HANDLER_CHILD_COLLECTION(...)

// Declared without a body, so watching an entity type that has no PB_LIVE_WATCHER line fails to
// compile.
template <class S>
class Watcher;

#define PB_LIVE_WATCHER(S, ATTRIBUTES)             \
  template <>                                      \
  class Watcher<S> final : public WatcherBase<S> { \
   public:                                         \
    using WatcherBase<S>::WatcherBase;             \
                                                   \
   private:                                        \
    ATTRIBUTES(PB_LIVE_HANDLER, S)                 \
  };

PB_LIVE_WATCHER(SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES)
PB_LIVE_WATCHER(SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES)
PB_LIVE_WATCHER(Smbus, FERROW_SMBUS_ATTRIBUTES)
PB_LIVE_WATCHER(SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES)

// A registered watcher of `entity` with the next id; answers the id.
template <class S>
std::uint64_t watched(S const& entity, PbLive& live, std::uint64_t& nextId,
                      std::vector<Zel::Ptr<Zel::PtrInterface::NotifieeConst>>& watchers) {
  std::uint64_t const id = nextId++;
  auto watcher = Zel::newPtr<Watcher<S>>(live, entity, id);
  watcher->notifierIs(Zel::Ptr<Zel::PtrInterface const>(&entity));
  watcher->isRegisteredNotifieeIs(true);
  // The caller's vector keeps the watcher after this call; PbLive::clear() drops it from there.
  watchers.push_back(std::move(watcher));
  return id;
}

// The peer's entity of that id and type.
template <class S>
S& entityOf(std::unordered_map<std::uint64_t, PeerEntity> const& index, std::uint64_t id) {
  auto const found = index.find(id);
  if (found == index.end()) throw std::runtime_error("pb-live: an update names an unknown entity");
  // The variant remembers the type the entity was entered with, so an id of the wrong kind is
  // caught here and not cast.
  auto const* entity = std::get_if<Zel::Ptr<S>>(&found->second);
  if (!entity) throw std::runtime_error("pb-live: an update names an entity of another type");
  return **entity;
}

template <class S>
void indexed(std::unordered_map<std::uint64_t, PeerEntity>& index, std::uint64_t id, Zel::Ptr<S> entity) {
  // try_emplace leaves an existing entry untouched and reports false, so a repeated id throws and
  // does not replace the entity.
  if (!index.try_emplace(id, std::in_place_type<Zel::Ptr<S>>, std::move(entity)).second)
    throw std::runtime_error("pb-live: an update makes an entity under an id in use");
}

}  // namespace

template <class Message>
void PbLive::write(Message const& message) {
  // This call also caches the sizes that SerializeWithCachedSizesToArray relies on, so it must
  // come first, with the message unchanged in between.
  std::size_t const size = message.ByteSizeLong();
  std::size_t const at = pipe_.bytes.size();
  pipe_.bytes.resize(at + varintSize(size) + size);
  // Taken after the resize, which may move the buffer.
  unsigned char* p = pipe_.bytes.data() + at;
  std::uint64_t rest = size;
  // Low seven bits first, with the top bit set while more follow: a size of 300 is written as 0xAC
  // 0x02.
  for (; rest >= 0x80; rest >>= 7) *p++ = static_cast<unsigned char>((rest & 0x7f) | 0x80);
  *p++ = static_cast<unsigned char>(rest);
  message.SerializeWithCachedSizesToArray(p);
}

PbLive::PbLive(Zel::Ptr<SmbusTopology> source) : source_(std::move(source)) {}
PbLive::~PbLive() = default;

// Writes parents before their children, because apply() looks up the parent's id in the index to
// make the child. Each entity gets its watcher along the way, so later setter calls add change
// frames to the same pipe.
void PbLive::watch() {
  SmbusTopology const& topology = *source_;
  std::uint64_t const topologyId = watched(topology, *this, nextId_, watchers_);
  {
    LiveUpdate update;
    ferrow_bench::LiveTopology& m = *update.mutable_topology();
    m.set_id(topologyId);
    m.set_name(std::string(topology.name().text()));
    write(update);
  }
  for (auto node = topology.nodeIteratorConst(); node; ++node) {
    std::uint64_t const nodeId = watched(*node, *this, nextId_, watchers_);
    {
      LiveUpdate update;
      ferrow_bench::LiveNode& m = *update.mutable_node();
      m.set_id(nodeId);
      m.set_topology(topologyId);
      m.set_name(std::string(node->name().text()));
      m.set_cell_id(node->cellId().value());
      m.set_initialized(node->initialized());
      write(update);
    }
    for (auto bus = node->smbusIteratorConst(); bus; ++bus) {
      std::uint64_t const busId = watched(*bus, *this, nextId_, watchers_);
      {
        LiveUpdate update;
        ferrow_bench::LiveBus& m = *update.mutable_bus();
        m.set_id(busId);
        m.set_node(nodeId);
        m.set_name(std::string(bus->name().text()));
        write(update);
      }
      for (auto device = bus->deviceIteratorConst(); device; ++device) {
        LiveUpdate update;
        ferrow_bench::LiveDevice& m = *update.mutable_device();
        m.set_id(watched(*device, *this, nextId_, watchers_));
        m.set_bus(busId);
        fillDevice(m, *device);
        write(update);
      }
    }
  }
}

// An update with one of the four entity states makes that entity under its parent and indexes it.
// changed() fills no state, so STATE_NOT_SET marks an attribute change, which is applied to the
// entity by attribute number.
template <class Message>
void PbLive::apply(Message const& update) {
  switch (update.state_case()) {
    case LiveUpdate::kTopology: {
      auto const& m = update.topology();
      peer_ = SmbusTopology::SmbusTopologyIs(m.name());
      indexed(index_, m.id(), peer_);
      break;
    }
    case LiveUpdate::kNode: {
      auto const& m = update.node();
      Zel::Ptr<SmbusTopologyNode> node = entityOf<SmbusTopology>(index_, m.topology())
                                             .nodeIs(m.name(), Cell::CellId(static_cast<std::uint16_t>(m.cell_id())));
      node->initializedIs(m.initialized());
      indexed(index_, m.id(), std::move(node));
      break;
    }
    case LiveUpdate::kBus: {
      auto const& m = update.bus();
      indexed(index_, m.id(), Zel::Ptr<Smbus>(entityOf<SmbusTopologyNode>(index_, m.node()).smbusIs(m.name())));
      break;
    }
    case LiveUpdate::kDevice: {
      auto const& m = update.device();
      Zel::Ptr<SmbusDevice> device =
          entityOf<Smbus>(index_, m.bus()).deviceIs(m.name(), static_cast<unsigned char>(m.device_id()));
      applySettings(*device, m);
      indexed(index_, m.id(), std::move(device));
      break;
    }
    case LiveUpdate::STATE_NOT_SET: {
      auto const found = index_.find(update.entity_id());
      if (found == index_.end()) throw std::runtime_error("pb-live: a change names an unknown entity");
      if (!std::visit([&](auto const& entity) { return setByNumber(*entity, update.attribute(), update.value()); },
                      found->second))
        throw std::runtime_error("pb-live: a change names an attribute the entity has not");
      break;
    }
  }
}

void PbLive::receive() {
  while (pipe_.unread() != 0) {
    std::uint64_t size = 0;
    for (unsigned shift = 0;; shift += 7) {
      // Shifts run from 0 to 63 in sevens, which allows ten length bytes; an eleventh is refused,
      // as is a pipe that ends within the length.
      if (pipe_.read == pipe_.bytes.size() || shift > 63) throw std::runtime_error("pb-live: a frame length is cut");
      unsigned char const byte = pipe_.bytes[pipe_.read++];
      size |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) break;
    }
    if (size > pipe_.unread()) throw std::runtime_error("pb-live: a frame is cut");
    LiveUpdate update;
    if (!update.ParseFromArray(pipe_.bytes.data() + pipe_.read, static_cast<int>(size)))
      throw std::runtime_error("pb-live: a frame does not parse");
    pipe_.read += size;
    apply(update);
  }
  // The bytes and the read offset are reset together, as a leftover offset would skip the start of
  // the next frames.
  pipe_.bytes.clear();
  pipe_.read = 0;
}

// Ids restart at 1, so the index must be emptied as well: indexed() would otherwise throw on the
// first id of the next round.
void PbLive::clear() {
  watchers_ = {};
  nextId_ = 1;
  releasePeer();
  pipe_ = {};
}

// The index holds a pointer to each peer entity, the topology included, so dropping peer_ alone
// would not free the peer.
void PbLive::releasePeer() {
  index_ = {};
  peer_ = {};
}

PbLiveFullState::PbLiveFullState(Source const& source) : live_(source.topology) {}

void PbLiveFullState::prepare() { live_.clear(); }

void PbLiveFullState::send() {
  live_.watch();
  bytes_ = live_.pipe().unread();
}

void PbLiveFullState::receive() { live_.receive(); }

// Sends and applies the full state once; the watchers stay registered and write the later changes.
PbLiveChange::PbLiveChange(Source const& source) : source_(source), live_(source.topology) {
  live_.watch();
  live_.receive();
}

void PbLiveChange::once() {
  SmbusDevice& device = *source_.devices[changes_++ % source_.devices.size()];
  device.readDelayIs(toggled(device.readDelay()));
  // The watcher has written its frame during the setter call, so there is no flush step. The count
  // includes the length prefix and must be read before receive() empties the pipe.
  bytes_ = live_.pipe().unread();
  if (bytes_ == 0) missed_ = true;
  live_.receive();
}

bool PbLiveChange::check() const { return !missed_ && samePeer(source_, live_.peer()); }

#endif

// The floor.

void LocalBuild::prepare() { peer_ = {}; }

// Uses the source's names and the same build(), so the time is that of making the peer's objects
// and setting them, without any encoding or transport.
void LocalBuild::receive() { peer_ = build(source_.names); }

}  // namespace Replication
