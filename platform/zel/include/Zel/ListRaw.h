// Zel::ListRaw: a list of raw pointers that holds no reference on its
// members, and Zel::SnapshotIterator, a counted copy of such a list.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Zel {

template <class T>
class ListRaw {
 public:
  ListRaw() noexcept = default;
  ListRaw(ListRaw const&) = delete;
  ListRaw& operator=(ListRaw const&) = delete;
  ~ListRaw() { std::free(items_); }

  std::uint32_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T* operator[](std::uint32_t i) const noexcept { return items_[i]; }
  T* const* begin() const noexcept { return items_; }
  T* const* end() const noexcept { return items_ + size_; }

  void newHead(T* member) { insertAt(0, member); }
  void newMember(T* member) { insertAt(size_, member); }
  // Removes the first occurrence; false when the member is not in the list.
  bool deleteMember(T* member) noexcept {
    for (std::uint32_t i = 0; i < size_; ++i) {
      if (items_[i] != member) continue;
      std::memmove(items_ + i, items_ + i + 1, (size_ - i - 1) * sizeof(T*));
      --size_;
      return true;
    }
    return false;
  }
  void deleteAll() noexcept { size_ = 0; }

 private:
  void insertAt(std::uint32_t at, T* member) {
    if (size_ == capacity_) {
      std::uint32_t capacity = capacity_ ? capacity_ * 2 : 2;
      void* grown = std::realloc(items_, capacity * sizeof(T*));
      if (!grown) throw std::bad_alloc();
      items_ = static_cast<T**>(grown);
      capacity_ = capacity;
    }
    std::memmove(items_ + at + 1, items_ + at, (size_ - at) * sizeof(T*));
    items_[at] = member;
    ++size_;
  }

  T** items_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// A copy of a list of counted objects, holding one reference on each, in list
// order. Members may join or leave the list while the snapshot is walked: the
// walk sees the list as it was, and skips a member whose only remaining holder
// is the snapshot itself.
template <class T>
class SnapshotIterator {
 public:
  explicit SnapshotIterator(ListRaw<T> const& list)
      : items_(list.size() <= kInline ? inline_ : new T*[list.size()]), size_(list.size()) {
    for (std::uint32_t i = 0; i < size_; ++i) {
      items_[i] = list[i];
      items_[i]->newRef();
    }
  }
  SnapshotIterator(SnapshotIterator const&) = delete;
  SnapshotIterator& operator=(SnapshotIterator const&) = delete;
  ~SnapshotIterator() {
    for (std::uint32_t i = 0; i < size_; ++i) items_[i]->deleteRef();
    if (items_ != inline_) delete[] items_;
  }

  // The next member that someone besides the snapshot still holds; null at the
  // end.
  T* next() noexcept {
    while (next_ < size_) {
      T* member = items_[next_++];
      if (member->references() > 1) return member;
    }
    return nullptr;
  }

 private:
  static constexpr std::uint32_t kInline = 8;
  T* inline_[kInline];
  T** items_;
  std::uint32_t size_;
  std::uint32_t next_ = 0;
};

}  // namespace Zel
