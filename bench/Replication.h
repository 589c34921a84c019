// The replication cases, shared by the benchmarks (ReplicationBench.cpp) and
// by the driver that counts their locked instructions under callgrind
// (CountMain.cpp). Every case carries the same topology from a source model to
// an empty peer model, or one change of it, and the peer is compared with the
// source by its canonical dump outside the measured part.
//
// - Ferrow: the attribute log over an in-memory pair (the root published and
//   flushed into memory, both ends pumped until the peer has applied it).
// - pb-live: what a user would build instead, with protobuf: on the source a
//   watcher per entity (the model's own X::Notifiee, registered on the
//   entity) that holds the entity's id and fills a fresh message per change;
//   entity ids in the messages; each message framed by its varint length in
//   a byte pipe; on the peer each frame parsed into a fresh message, applied
//   to the model through the typed operations, and every entity indexed by
//   its id in an std::unordered_map.
// - local: the same topology built directly in an empty model, no
//   replication: the floor of a full state.
//
// Each full state has prepare() (outside the timing: drops what the previous
// run made) and send() and receive() (timed): the source's part, then the
// peer's; after a run, releasePeer() lets the peer's end go (its model, its
// index or adapters and its buffers), so that the heap it frees is the
// copy's. Each change case has once(): one setter on the source carried to
// the peer and applied there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Ferrow/Attribute.h"
#include "Ferrow/SmbusTopology.h"

namespace Replication {

constexpr int kDevicesPerBus = 64;

// The texts the topology is built from: bus names and the device names of a
// bus (the same on every bus).
struct Names {
  explicit Names(int devices);
  std::vector<std::string> buses;
  std::vector<std::string> devices;
};

// One node of buses with 64 devices each, the six settings of every device
// varied by device (none all defaults), built from `names` by the typed
// operations.
Zel::Ptr<Hardware::SmbusTopology> build(Names const& names);

// The source model and its devices in order (the change cases go round them).
struct Source {
  explicit Source(int devices);
  Names names;
  Zel::Ptr<Hardware::SmbusTopology> topology;
  std::vector<Zel::Ptr<Hardware::SmbusDevice>> devices;
};

// Whether `peer` holds what the source holds (by canonical dump).
bool samePeer(Source const& source, Zel::Ptr<Hardware::SmbusTopology> const& peer);

// The setting the change cases toggle: readDelay, attribute 263.
constexpr Zel::AttributeId kReadDelay = Hardware::SmbusDevice::ZelAttributeReadDelay::number;
Hardware::SmbusDelay toggled(Hardware::SmbusDelay delay);

// Sets the settable attribute numbered `attribute` of `entity` to `value`
// through its setter, found in the type's attribute table; false when the
// type has no such attribute.
template <class S>
bool setByNumber(S& entity, Zel::AttributeId attribute, std::int64_t value) {
  bool found = false;
  Hardware::forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
    if constexpr (D::kind == Hardware::AttributeKind::settable)
      if (D::number == attribute) {
        (entity.*D::set())(static_cast<typename D::Value>(value));
        found = true;
      }
  });
  return found;
}

// A device's state into a protobuf message with the fields of
// `ferrow_bench::Device` (the name, the id and the six settings), and out of
// one onto a device.
template <class Message>
void fillDevice(Message& message, Hardware::SmbusDevice const& device) {
  message.set_name(std::string(device.name().text()));
  message.set_device_id(device.deviceId().value());
  message.set_addr_size(device.addrSize());
  message.set_write_no_stop_read_current(device.writeNoStopReadCurrent());
  message.set_bug30005_extra_delays(device.bug30005ExtraDelays());
  message.set_write_delay(device.writeDelay());
  message.set_read_delay(device.readDelay());
  message.set_bus_timeout(device.busTimeout());
}

template <class Message>
void applySettings(Hardware::SmbusDevice& device, Message const& message) {
  device.addrSizeIs(static_cast<Hardware::SmbusAddrSize>(message.addr_size()));
  device.writeNoStopReadCurrentIs(message.write_no_stop_read_current());
  device.bug30005ExtraDelaysIs(message.bug30005_extra_delays());
  device.writeDelayIs(static_cast<Hardware::SmbusDelay>(message.write_delay()));
  device.readDelayIs(static_cast<Hardware::SmbusDelay>(message.read_delay()));
  device.busTimeoutIs(static_cast<Hardware::SmbusTimeout>(message.bus_timeout()));
}

// The attribute log.

class LogPair;

class FerrowFullState {
 public:
  explicit FerrowFullState(Source const& source);
  ~FerrowFullState();
  void prepare();
  void send();
  void receive();
  void releasePeer();
  Zel::Ptr<Hardware::SmbusTopology> const& peer() const noexcept { return peer_; }
  // The bytes of the whole state on the log.
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  Source const& source_;
  std::unique_ptr<LogPair> log_;
  Zel::Ptr<Hardware::SmbusTopology> peer_;
  std::size_t bytes_ = 0;
};

class FerrowChange {
 public:
  // Publishes the source to a peer (its full state) first.
  explicit FerrowChange(Source const& source);
  ~FerrowChange();
  void once();
  // Whether every change wrote a record and the peer holds the source's
  // state, the last change included.
  bool check() const;
  // The bytes of the last change on the log.
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  Source const& source_;
  std::unique_ptr<LogPair> log_;
  Zel::Ptr<Hardware::SmbusTopology> peer_;
  std::uint64_t changes_ = 0;
  std::size_t bytes_ = 0;
  bool missed_ = false;
};

// pb-live.

// A byte pipe: framed messages appended at its end and read from its front;
// emptied when everything written has been read.
struct BytePipe {
  std::vector<unsigned char> bytes;
  std::size_t read = 0;
  std::size_t unread() const noexcept { return bytes.size() - read; }
};

// The peer's entities, by the id the source gave them.
using PeerEntity = std::variant<Zel::Ptr<Hardware::SmbusTopology>, Zel::Ptr<Hardware::SmbusTopologyNode>,
                                Zel::Ptr<Hardware::Smbus>, Zel::Ptr<Hardware::SmbusDevice>>;

// Both ends of pb-live: the source's watchers and the peer's model and index.
class PbLive {
 public:
  explicit PbLive(Zel::Ptr<Hardware::SmbusTopology> source);
  ~PbLive();
  // The source's part of a full state: registers a watcher holding a fresh
  // id on every entity and writes each entity's state.
  void watch();
  // The peer's part: applies every frame in the pipe.
  void receive();
  // Drops the watchers, the peer's model and its index, and the pipe.
  void clear();
  // Drops the peer's model and its index.
  void releasePeer();
  Zel::Ptr<Hardware::SmbusTopology> const& peer() const noexcept { return peer_; }
  BytePipe const& pipe() const noexcept { return pipe_; }
  // Frames a message into the pipe (the watchers write through it).
  template <class Message>
  void write(Message const& message);

 private:
  template <class Message>
  void apply(Message const& message);

  Zel::Ptr<Hardware::SmbusTopology> source_;
  BytePipe pipe_;
  std::vector<Zel::Ptr<Zel::PtrInterface::NotifieeConst>> watchers_;
  std::uint64_t nextId_ = 1;
  std::unordered_map<std::uint64_t, PeerEntity> index_;
  Zel::Ptr<Hardware::SmbusTopology> peer_;
};

class PbLiveFullState {
 public:
  explicit PbLiveFullState(Source const& source);
  void prepare();
  void send();
  void receive();
  void releasePeer() { live_.releasePeer(); }
  Zel::Ptr<Hardware::SmbusTopology> const& peer() const noexcept { return live_.peer(); }
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  PbLive live_;
  std::size_t bytes_ = 0;
};

class PbLiveChange {
 public:
  explicit PbLiveChange(Source const& source);
  void once();
  bool check() const;
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  Source const& source_;
  PbLive live_;
  std::uint64_t changes_ = 0;
  std::size_t bytes_ = 0;
  bool missed_ = false;
};

// The floor: the same topology built locally.

class LocalBuild {
 public:
  explicit LocalBuild(Source const& source) : source_(source) {}
  void prepare();
  void send() {}
  void receive();
  void releasePeer() { peer_ = {}; }
  Zel::Ptr<Hardware::SmbusTopology> const& peer() const noexcept { return peer_; }
  std::size_t bytes() const noexcept { return 0; }

 private:
  Source const& source_;
  Zel::Ptr<Hardware::SmbusTopology> peer_;
};

}  // namespace Replication
