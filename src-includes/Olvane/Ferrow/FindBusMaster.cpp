#include "Ferrow/FindBusMaster.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <utility>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopologyNode.h"

namespace Hardware {

namespace {

// The buses one lookup has entered: an open-addressing table of their
// addresses, probed linearly, at most half full, doubled when it needs room.
class VisitedBuses {
 public:
  explicit VisitedBuses(std::pmr::memory_resource* memory) : slots_(std::size_t(1) << kFirstBits, nullptr, memory) {}

  // Adds `bus`; false when it is there already.
  bool insert(Smbus const* bus) {
    Smbus const** slot = find(bus);
    if (*slot) return false;
    *slot = bus;
    if (2 * ++size_ > slots_.size()) grow();
    return true;
  }

 private:
  static constexpr unsigned kFirstBits = 6;

  // The slot that holds `bus`, or else the empty slot where it goes.
  // Addresses are spread by a multiplicative hash, whose top bits index the
  // table.
  Smbus const** find(Smbus const* bus) {
    std::size_t const mask = slots_.size() - 1;
    std::size_t i = (reinterpret_cast<std::uintptr_t>(bus) * std::uint64_t(0x9e3779b97f4a7c15)) >> shift_;
    while (slots_[i] && slots_[i] != bus) i = (i + 1) & mask;
    return &slots_[i];
  }

  void grow() {
    std::pmr::vector<Smbus const*> old(2 * slots_.size(), nullptr, slots_.get_allocator());
    old.swap(slots_);
    --shift_;
    for (Smbus const* bus : old)
      if (bus) *find(bus) = bus;
  }

  std::pmr::vector<Smbus const*> slots_;
  unsigned shift_ = 64 - kFirstBits;
  std::size_t size_ = 0;
};

// A stack whose members never move, so that they are made in place and never
// copied: it grows by blocks, each twice the size of the one before, and
// keeps the blocks it has emptied for when it grows again. The blocks are the
// memory resource's until it is released.
template <class T>
class BlockStack {
 public:
  BlockStack(std::pmr::memory_resource* memory, std::size_t firstBlock) : memory_(memory), blocks_(memory) {
    addBlock(firstBlock);
  }
  BlockStack(BlockStack const&) = delete;
  BlockStack& operator=(BlockStack const&) = delete;
  ~BlockStack() {
    while (!empty()) pop();
  }

  bool empty() const noexcept { return top_ == 0 && used_ == 0; }
  T& top() noexcept { return blocks_[top_].members[used_ - 1]; }

  // A member that fails to be made leaves the stack as it was.
  template <class... Args>
  void push(Args&&... args) {
    bool const nextBlock = used_ == blocks_[top_].capacity;
    if (nextBlock && top_ + 1 == blocks_.size()) addBlock(2 * blocks_[top_].capacity);
    T* const place = nextBlock ? blocks_[top_ + 1].members : blocks_[top_].members + used_;
    ::new (static_cast<void*>(place)) T(std::forward<Args>(args)...);
    if (nextBlock) {
      ++top_;
      used_ = 0;
    }
    ++used_;
  }
  void pop() noexcept {
    std::destroy_at(&top());
    if (--used_ == 0 && top_ > 0) used_ = blocks_[--top_].capacity;
  }

 private:
  struct Block {
    T* members;
    std::size_t capacity;
  };

  void addBlock(std::size_t capacity) {
    blocks_.push_back({static_cast<T*>(memory_->allocate(capacity * sizeof(T), alignof(T))), capacity});
  }

  std::pmr::memory_resource* memory_;
  std::pmr::vector<Block> blocks_;
  std::size_t top_ = 0;
  std::size_t used_ = 0;
};

// An iterator that is made in place from what an accessor returns (the
// framework's iterators are copied, not moved, and a copy costs a reference),
// or none; it reads false while there is none and once it is at its end.
template <class Iterator>
class IteratorSlot {
 public:
  IteratorSlot() noexcept = default;
  IteratorSlot(IteratorSlot const&) = delete;
  IteratorSlot& operator=(IteratorSlot const&) = delete;
  ~IteratorSlot() { reset(); }

  template <class Make>
  void make(Make const& make) {
    reset();
    ::new (static_cast<void*>(storage_)) Iterator(make());
    made_ = true;
  }

  bool made() const noexcept { return made_; }
  explicit operator bool() const noexcept { return made_ && bool(*get()); }
  Iterator& operator*() noexcept { return *get(); }

 private:
  Iterator* get() noexcept { return std::launder(reinterpret_cast<Iterator*>(storage_)); }
  Iterator const* get() const noexcept { return std::launder(reinterpret_cast<Iterator const*>(storage_)); }
  void reset() noexcept {
    if (made_) std::destroy_at(get());
    made_ = false;
  }

  alignas(Iterator) std::byte storage_[sizeof(Iterator)];
  bool made_ = false;
};

// The depth-first walk, on a stack of its own: each frame is a bus being
// searched, the last one the deepest. A frame goes through its bus's masters
// (through the upstream buses of a multiplexer among them before the next
// master), then through its endpoints; a bus not entered before becomes the
// next frame, and the frame goes on where it stood once that one is done.
class Walk {
 public:
  Walk(OlvaneAccelId* accelId, SmbusId* smbusId, OlvaneAgentId* agentId)
      : accelId_(accelId), smbusId_(smbusId), agentId_(agentId) {}

  // The caller holds `start` for the length of the call.
  bool find(Smbus const* start) {
    if (!firstVisit(start)) return false;
    stack_.push(start);
    while (!stack_.empty()) {
      if (Smbus const* next = nextBus(stack_.top()))
        stack_.push(next);
      else if (found_)
        return true;
      else
        stack_.pop();
    }
    return false;
  }

 private:
  static constexpr std::size_t kFirstFrames = 16;

  // A bus being searched, held while it is, and where its search stands. The
  // iterators hold the entries they stand on, and so the masters and, through
  // an isolator, its device. The lookup changes nothing and calls out to no
  // one, so nothing it reads goes away meanwhile.
  struct Frame {
    explicit Frame(Smbus const* searched) : bus(searched), master(searched->smbusIdIteratorConst()) {}

    Smbus::PtrConst bus;
    Smbus::SmbusIdIteratorConst master;
    IteratorSlot<SmbusMux::UpstreamBusIteratorConst> upstream;  // of the multiplexer last met
    IteratorSlot<Smbus::ConnectionEndpointIteratorConst> endpoint;  // once the masters are done
  };

  // A bus visited before answered false then, and would again.
  bool firstVisit(Smbus const* bus) { return bus && visited_.insert(bus); }

  // Moves the search of `frame` on to the next bus to enter; null when the
  // frame is done: at a hit (found_), at a block of another cell, or at the
  // end of its masters and endpoints.
  Smbus const* nextBus(Frame& frame) {
    for (;;) {
      if (frame.upstream) {
        Smbus const* bus = (*frame.upstream)->fwkValue().ptr();
        ++*frame.upstream;
        if (firstVisit(bus)) return bus;
      } else if (frame.master) {
        SmbusMaster const* master = frame.master->fwkKey().ptr();
        if (auto const* block = dynamic_cast<SmbusAccelBlock const*>(master)) {
          if (Zel::Ptr<SmbusTopologyNode const> node = block->node()) {
            Cell::CellId cell = node->cellId();
            if (cell != Cell::cellId() && cell != Cell::CellId(0)) return nullptr;
            accelId_->valueIs(block->id().accelId());
            smbusId_->valueIs(frame.master->fwkValue().value());
            if (agentId_) agentId_->valueIs(block->id().agentId());
            found_ = true;
            return nullptr;
          }
          ++frame.master;
        } else if (auto const* mux = dynamic_cast<SmbusMux const*>(master)) {
          frame.upstream.make([mux] { return mux->upstreamBusIteratorConst(); });
          ++frame.master;
        } else if (auto const* isolator = dynamic_cast<SmbusIsolator const*>(master)) {
          Zel::Ptr<SmbusDevice> device = isolator->device();
          Smbus const* bus = device ? device->upstreamBus() : nullptr;
          ++frame.master;
          if (firstVisit(bus)) return bus;
        } else {
          throw Zel::InternalException("Unknown master type", Zel::ExceptionIdSet());
        }
      } else if (!frame.endpoint.made()) {
        frame.endpoint.make([&frame] { return frame.bus->connectionEndpointIteratorConst(); });
      } else if (frame.endpoint) {
        Zel::Ptr<Zel::Entity> farEnd = (*frame.endpoint)->otherEndConnectedTo();
        ++*frame.endpoint;
        auto const* bus = dynamic_cast<Smbus const*>(farEnd.ptr());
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
  // Small lookups keep their stack and their visited buses in this buffer;
  // larger ones go on in memory from the heap.
  std::array<std::byte, 4096> buffer_;
  std::pmr::monotonic_buffer_resource memory_{buffer_.data(), buffer_.size()};
  VisitedBuses visited_{&memory_};
  BlockStack<Frame> stack_{&memory_, kFirstFrames};
};

}  // namespace

bool findBusMaster(OlvaneAccelId* accelId, SmbusId* smbusId, OlvaneAgentId* agentId, Smbus::PtrConst bus) {
  if (!smbusId || !accelId) return false;
  return Walk(accelId, smbusId, agentId).find(bus.ptr());
}

}  // namespace Hardware
