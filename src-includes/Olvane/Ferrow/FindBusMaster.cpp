#include "Ferrow/FindBusMaster.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopologyNode.h"

namespace Hardware {

namespace {

// `object` as a T, or null when it is none. Its exact type is compared first
// (a load and a comparison); only another type goes on to the dynamic_cast,
// which walks the class tree and compares type names.
template <class T, class Base>
T const* as(Base const* object) {
  if (object && &typeid(*object) == &typeid(T)) return static_cast<T const*>(object);
  return dynamic_cast<T const*>(object);
}

// The kinds of master, in the order they are tried.
enum class MasterKind { block, mux, isolator };

// The kind of `master`. The exact types are compared first; only a subclass
// of one of them goes on to the dynamic_casts. Any other kind, an empty
// master included, raises the internal error.
MasterKind kindOf(SmbusMaster const* master) {
  if (master) {
    std::type_info const* type = &typeid(*master);
    if (type == &typeid(SmbusAccelBlock)) return MasterKind::block;
    if (type == &typeid(SmbusMux)) return MasterKind::mux;
    if (type == &typeid(SmbusIsolator)) return MasterKind::isolator;
  }
  if (dynamic_cast<SmbusAccelBlock const*>(master)) return MasterKind::block;
  if (dynamic_cast<SmbusMux const*>(master)) return MasterKind::mux;
  if (dynamic_cast<SmbusIsolator const*>(master)) return MasterKind::isolator;
  throw Zel::InternalException("Unknown master type", Zel::ExceptionIdSet());
}

// Heap blocks of T that the lookups of a thread keep for its next ones, so
// that a deep lookup does not take fresh memory from the system, and fault its
// pages in, every time: block i holds First << (i + 1) members, and a lookup
// asks for them in order. At the end of a lookup that used them, the blocks
// beyond the first kKeptBytes go back to the heap.
template <class T, std::size_t First>
class KeptBlocks {
 public:
  static T* block(std::size_t i) {
    auto& blocks = threadBlocks();
    if (i == blocks.size()) blocks.push_back(std::make_unique_for_overwrite<T[]>(First << (i + 1)));
    return blocks[i].get();
  }

  static void trim() noexcept {
    auto& blocks = threadBlocks();
    std::size_t kept = 0;
    std::size_t bytes = 0;
    while (kept < blocks.size() && (bytes += (First << (kept + 1)) * sizeof(T)) <= kKeptBytes) ++kept;
    blocks.resize(kept);
  }

 private:
  static constexpr std::size_t kKeptBytes = 128 * 1024;

  static std::vector<std::unique_ptr<T[]>>& threadBlocks() noexcept {
    // A lookup calls out to no one, so no other lookup of its thread runs
    // while it uses them.
    thread_local std::vector<std::unique_ptr<T[]>> blocks;
    return blocks;
  }
};

// The buses one lookup has entered: an open-addressing table of their
// addresses, probed linearly, at most half full, doubled when it needs room.
// A small lookup keeps it in the object; only its first slots are cleared.
class VisitedBuses {
 public:
  VisitedBuses() noexcept = default;
  VisitedBuses(VisitedBuses const&) = delete;
  VisitedBuses& operator=(VisitedBuses const&) = delete;
  ~VisitedBuses() {
    if (level_ > 0) Tables::trim();
  }

  // Adds `bus`; false when it is there already.
  bool insert(Smbus const* bus) {
    Smbus const** slot = find(bus);
    if (*slot) return false;
    *slot = bus;
    if (2 * ++size_ > capacity_) grow();
    return true;
  }

 private:
  static constexpr std::size_t kFirstSlots = 32;
  using Tables = KeptBlocks<Smbus const*, kFirstSlots>;

  // The slot that holds `bus`, or else the empty slot where it goes.
  // Addresses are spread by a multiplicative hash, whose top bits index the
  // table.
  Smbus const** find(Smbus const* bus) {
    std::size_t const mask = capacity_ - 1;
    std::size_t i = (reinterpret_cast<std::uintptr_t>(bus) * std::uint64_t(0x9e3779b97f4a7c15)) >> shift_;
    while (slots_[i] && slots_[i] != bus) i = (i + 1) & mask;
    return &slots_[i];
  }

  void grow() {
    std::size_t const oldCapacity = capacity_;
    Smbus const** const old = slots_;
    slots_ = std::fill_n(Tables::block(level_++), 2 * oldCapacity, nullptr) - 2 * oldCapacity;
    capacity_ = 2 * oldCapacity;
    --shift_;
    for (std::size_t i = 0; i < oldCapacity; ++i)
      if (old[i]) *find(old[i]) = old[i];
  }

  Smbus const* first_[kFirstSlots] = {};
  Smbus const** slots_ = first_;
  std::size_t capacity_ = kFirstSlots;
  unsigned shift_ = 64 - static_cast<unsigned>(std::countr_zero(kFirstSlots));
  std::size_t level_ = 0;  // of the table in use: 0 the first, i the kept block i - 1
  std::size_t size_ = 0;
};

// A stack of trivially copyable T whose members never move: the first N live
// in the object, the rest in the thread's kept blocks, each twice the size of
// the one before.
template <class T, std::size_t N>
class BlockStack {
 public:
  BlockStack() noexcept = default;
  BlockStack(BlockStack const&) = delete;
  BlockStack& operator=(BlockStack const&) = delete;
  ~BlockStack() {
    if (grown_) Blocks::trim();
  }

  bool empty() const noexcept { return used_ == 0; }
  T& top() noexcept { return block_[used_ - 1]; }

  void push(T const& member) {
    if (used_ == capacity_) nextBlock();
    block_[used_++] = member;
  }
  void pop() noexcept {
    if (--used_ > 0 || level_ == 0) return;
    --level_;
    block_ = level_ == 0 ? first_ : Blocks::block(level_ - 1);
    capacity_ = used_ = N << level_;
  }

 private:
  using Blocks = KeptBlocks<T, N>;

  void nextBlock() {
    block_ = Blocks::block(level_++);
    grown_ = true;
    capacity_ *= 2;
    used_ = 0;
  }

  T first_[N];
  T* block_ = first_;
  std::size_t level_ = 0;  // of the block in use: 0 the first, i the kept block i - 1
  std::size_t capacity_ = N;
  std::size_t used_ = 0;
  bool grown_ = false;
};

// The depth-first walk, on a stack of its own: each frame is a bus being
// searched, the last one the deepest. A frame goes through its bus's masters
// (through the upstream buses of a multiplexer among them before the next
// master), then through its endpoints; a bus not entered before becomes the
// next frame, and the frame goes on where it stood once that one is done.
//
// The lookup changes nothing and calls out to no one, so nothing it reads
// goes away meanwhile: the frames point at their buses, and walk the
// collections, without counting references.
class Walk {
 public:
  Walk(OlvaneAccelId* accelId, SmbusId* smbusId, OlvaneAgentId* agentId)
      : accelId_(accelId), smbusId_(smbusId), agentId_(agentId) {}

  bool find(Smbus const* start) {
    if (!firstVisit(start)) return false;
    push(start);
    while (!frames_.empty()) {
      if (Smbus const* next = nextBus(frames_.top()))
        push(next);
      else if (found_)
        return true;
      else
        frames_.pop();
    }
    return false;
  }

 private:
  static constexpr std::size_t kFirstFrames = 16;

  // A bus being searched and where its search stands.
  struct Frame {
    Smbus const* bus;
    Smbus::SmbusIdIteratorConst::Walk master;
    SmbusMux::UpstreamBusIteratorConst::Walk upstream;      // of the multiplexer last met
    Smbus::ConnectionEndpointIteratorConst::Walk endpoint;  // once the masters are done
    bool endpointsMade;
  };

  // A bus visited before answered false then, and would again.
  bool firstVisit(Smbus const* bus) { return bus && visited_.insert(bus); }

  void push(Smbus const* bus) {
    frames_.push(Frame{bus, Smbus::SmbusIdIteratorConst::Walk(bus->smbusIdIteratorConst()), {}, {}, false});
  }

  // Moves the search of `frame` on to the next bus to enter; null when the
  // frame is done: at a hit (found_), at a block of another cell, or at the
  // end of its masters and endpoints.
  Smbus const* nextBus(Frame& frame) {
    for (;;) {
      if (frame.upstream) {
        Smbus const* bus = frame.upstream->fwkValue().ptr();
        ++frame.upstream;
        if (firstVisit(bus)) return bus;
      } else if (frame.master) {
        auto const* entry = frame.master.ptr();
        ++frame.master;
        SmbusMaster const* master = entry->fwkKey().ptr();
        switch (kindOf(master)) {
          case MasterKind::block: {
            auto const* block = static_cast<SmbusAccelBlock const*>(master);
            SmbusTopologyNode const* node = block->node();
            if (!node) break;
            Cell::CellId cell = node->cellId();
            if (cell != Cell::cellId() && cell != Cell::CellId(0)) return nullptr;
            accelId_->valueIs(block->id().accelId());
            smbusId_->valueIs(entry->fwkValue().value());
            if (agentId_) agentId_->valueIs(block->id().agentId());
            found_ = true;
            return nullptr;
          }
          case MasterKind::mux: {
            auto const* mux = static_cast<SmbusMux const*>(master);
            frame.upstream = SmbusMux::UpstreamBusIteratorConst::Walk(mux->upstreamBusIteratorConst());
            break;
          }
          case MasterKind::isolator: {
            Zel::Ptr<SmbusDevice> device = static_cast<SmbusIsolator const*>(master)->device();
            Smbus const* bus = device ? device->upstreamBus() : nullptr;
            if (firstVisit(bus)) return bus;
            break;
          }
        }
      } else if (!frame.endpointsMade) {
        frame.endpoint = Smbus::ConnectionEndpointIteratorConst::Walk(frame.bus->connectionEndpointIteratorConst());
        frame.endpointsMade = true;
      } else if (frame.endpoint) {
        Zel::Ptr<Zel::Entity> farEnd = frame.endpoint->otherEndConnectedTo();
        ++frame.endpoint;
        Smbus const* bus = as<Smbus>(farEnd.ptr());
        if (firstVisit(bus)) return bus;
      } else {
        return nullptr;
      }
    }
  }

  OlvaneAccelId* accelId_;
  SmbusId* smbusId_;
  OlvaneAgentId* agentId_;
  bool found_ = false;
  VisitedBuses visited_;
  BlockStack<Frame, kFirstFrames> frames_;
};

}  // namespace

bool findBusMaster(OlvaneAccelId* accelId, SmbusId* smbusId, OlvaneAgentId* agentId, Smbus::PtrConst bus) {
  if (!smbusId || !accelId) return false;
  return Walk(accelId, smbusId, agentId).find(bus.ptr());
}

}  // namespace Hardware
