// Zel::IdMap: a map from nonzero 64-bit ids to values, in one array.
//
// The demuxer finds the adapter of every record it reads by its entity id, and
// registers one for every entity announced: an open-addressing table with
// linear probing (a power-of-two size, at most half full, ids spread by a
// multiplicative hash) needs no allocation per entry and no division per
// lookup. Removal shifts the entries after it back, so there are no
// tombstones. The order of a walk is the table's; it is unspecified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Zel/Exception.h"

namespace Zel {

template <class V>
class IdMap {
 public:
  struct Entry {
    std::uint64_t id = 0;  // 0: a free slot
    V value{};
  };

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The value of `id`, or null.
  V* find(std::uint64_t id) noexcept {
    if (size_ == 0) return nullptr;
    for (std::size_t i = slotOf(id);; i = (i + 1) & mask_) {
      Entry& entry = slots_[i];
      if (entry.id == id) return &entry.value;
      if (entry.id == 0) return nullptr;
    }
  }
  V const* find(std::uint64_t id) const noexcept { return const_cast<IdMap*>(this)->find(id); }

  // Stores `value` under `id` (0 is no id), replacing a value held there.
  void assign(std::uint64_t id, V&& value) {
    if (id == 0) throwInternalException("Zel::IdMap: id 0 is no id");
    if (2 * (size_ + 1) > slots_.size()) grow();
    for (std::size_t i = slotOf(id);; i = (i + 1) & mask_) {
      Entry& entry = slots_[i];
      if (entry.id == id) {
        std::swap(entry.value, value);
        return;
      }
      if (entry.id == 0) {
        entry.id = id;
        entry.value = std::move(value);
        ++size_;
        return;
      }
    }
  }

  // Takes the value of `id` out; a default value when there is none.
  V take(std::uint64_t id) noexcept {
    if (size_ == 0) return V{};
    for (std::size_t i = slotOf(id);; i = (i + 1) & mask_) {
      if (slots_[i].id == 0) return V{};
      if (slots_[i].id != id) continue;
      V value = std::move(slots_[i].value);
      removeAt(i);
      return value;
    }
  }

  // Calls visit(id, value) on every entry.
  template <class Visit>
  void forEach(Visit const& visit) const {
    for (Entry const& entry : slots_)
      if (entry.id != 0) visit(entry.id, entry.value);
  }
  // Whether pred(id, value) holds for any entry.
  template <class Pred>
  bool any(Pred const& pred) const {
    for (Entry const& entry : slots_)
      if (entry.id != 0 && pred(entry.id, entry.value)) return true;
    return false;
  }

  // Gives up the whole table, leaving the map empty.
  std::vector<Entry> release() noexcept {
    std::vector<Entry> slots = std::move(slots_);
    slots_.clear();
    mask_ = 0;
    size_ = 0;
    return slots;
  }

 private:
  std::size_t slotOf(std::uint64_t id) const noexcept {
    // Ids count up in steps of four (their low two bits are the side and the
    // unified mark): the product spreads them over the high bits.
    return static_cast<std::size_t>(((id >> 2) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }

  void grow() {
    std::vector<Entry> old = std::move(slots_);
    slots_ = std::vector<Entry>(old.empty() ? 16 : 2 * old.size());
    mask_ = slots_.size() - 1;
    for (Entry& entry : old) {
      if (entry.id == 0) continue;
      std::size_t i = slotOf(entry.id);
      while (slots_[i].id != 0) i = (i + 1) & mask_;
      slots_[i] = std::move(entry);
    }
  }

  // Empties slot `hole`, moving back each entry after it that would not be
  // found past the hole.
  void removeAt(std::size_t hole) noexcept {
    --size_;
    for (std::size_t i = (hole + 1) & mask_; slots_[i].id != 0; i = (i + 1) & mask_) {
      std::size_t const home = slotOf(slots_[i].id);
      // The entry may stay when its home lies in (hole, i], cyclically.
      bool const stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
      if (stays) continue;
      slots_[hole] = std::move(slots_[i]);
      hole = i;
    }
    slots_[hole].id = 0;
    slots_[hole].value = V{};
  }

  std::vector<Entry> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace Zel
