// Zel::ListRaw: a list of raw pointers that holds no reference on its
// members, and Zel::SnapshotIterator, a copy of such a list that stays safe to
// walk while the list changes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Zel {

template <class T>
class SnapshotIterator;

template <class T>
class ListRaw {
 public:
  ListRaw() noexcept = default;
  ListRaw(ListRaw const&) = delete;
  ListRaw& operator=(ListRaw const&) = delete;
  ~ListRaw();

  std::uint32_t size() const noexcept { return block_ ? block_->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  T* operator[](std::uint32_t i) const noexcept { return items()[i]; }
  T* const* begin() const noexcept { return items(); }
  T* const* end() const noexcept { return items() + size(); }

  void newHead(T* member) { insertAt(0, member); }
  void newMember(T* member) { insertAt(size(), member); }
  // Removes the first occurrence; false when the member is not in the list. A
  // snapshot being walked still visits it, and keeps it alive until then.
  bool deleteMember(T* member) noexcept {
    T** const list = items();
    for (std::uint32_t i = 0, n = size(); i < n; ++i) {
      if (list[i] != member) continue;
      std::memmove(list + i, list + i + 1, (n - i - 1) * sizeof(T*));
      --block_->size;
      for (SnapshotIterator<T>* s = snapshots_; s; s = s->outer_) s->memberLeft(member);
      return true;
    }
    return false;
  }
  // The member is being destroyed: the snapshots being walked forget it, and
  // it leaves the list when `leave` is set.
  void memberGone(T* member, bool leave) noexcept {
    for (SnapshotIterator<T>* s = snapshots_; s; s = s->outer_) s->memberGone(member);
    if (leave) deleteMember(member);
  }

 private:
  friend class SnapshotIterator<T>;

  // The members live in one heap block behind its size and capacity, so an
  // empty list is two pointers.
  struct Block {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  T** items() const noexcept { return block_ ? reinterpret_cast<T**>(block_ + 1) : nullptr; }

  void insertAt(std::uint32_t at, T* member) {
    std::uint32_t const n = size();
    if (!block_ || n == block_->capacity) {
      std::uint32_t capacity = n ? n * 2 : 2;
      void* grown = std::realloc(block_, sizeof(Block) + capacity * sizeof(T*));
      if (!grown) throw std::bad_alloc();
      block_ = static_cast<Block*>(grown);
      block_->size = n;
      block_->capacity = capacity;
    }
    T** const list = items();
    std::memmove(list + at + 1, list + at, (n - at) * sizeof(T*));
    list[at] = member;
    ++block_->size;
  }

  Block* block_ = nullptr;
  mutable SnapshotIterator<T>* snapshots_ = nullptr;  // the walks under way, innermost first
};

// A copy of a list of counted objects, walked in list order while members may
// join or leave the list. A member that joins meanwhile is not visited. One
// that leaves is still visited, and the snapshot holds a reference on it from
// then until the walk ends; it is skipped when the snapshot has become its only
// holder. One that is destroyed (its destructor tells the list) is skipped.
// So the walk costs no reference counting unless members leave during it.
template <class T>
class SnapshotIterator {
 public:
  explicit SnapshotIterator(ListRaw<T> const& list)
      : list_(&list),
        outer_(list.snapshots_),
        entries_(list.size() <= kInline ? inline_ : new Entry[list.size()]),
        size_(list.size()) {
    for (std::uint32_t i = 0; i < size_; ++i) entries_[i] = Entry{list[i], false};
    // The destructor unlinks it again; GCC cannot see that through a walk that
    // may throw.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    list.snapshots_ = this;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  }
  SnapshotIterator(SnapshotIterator const&) = delete;
  SnapshotIterator& operator=(SnapshotIterator const&) = delete;
  ~SnapshotIterator() {
    // Walks nest, so this one is the innermost.
    if (list_) list_->snapshots_ = outer_;
    for (std::uint32_t i = 0; i < size_; ++i)
      if (entries_[i].held) entries_[i].member->deleteRef();
    if (entries_ != inline_) delete[] entries_;
  }

  // The next member to visit; null at the end.
  T* next() noexcept {
    while (next_ < size_) {
      Entry const& entry = entries_[next_++];
      if (entry.member && (!entry.held || entry.member->references() > 1)) return entry.member;
    }
    return nullptr;
  }
  // The member last returned by next(), unless it was destroyed meanwhile.
  T* current() const noexcept { return next_ ? entries_[next_ - 1].member : nullptr; }

 private:
  friend class ListRaw<T>;
  struct Entry {
    T* member;
    bool held;  // the snapshot holds a reference on it
  };

  // The entries from the current one on, which the walk may still touch.
  void memberLeft(T* member) noexcept {
    for (std::uint32_t i = next_ ? next_ - 1 : 0; i < size_; ++i)
      if (entries_[i].member == member && !entries_[i].held) {
        member->newRef();
        entries_[i].held = true;
      }
  }
  void memberGone(T* member) noexcept {
    for (std::uint32_t i = next_ ? next_ - 1 : 0; i < size_; ++i)
      if (entries_[i].member == member) entries_[i].member = nullptr;
  }
  void listGone() noexcept { list_ = nullptr; }

  static constexpr std::uint32_t kInline = 8;
  ListRaw<T> const* list_;
  SnapshotIterator* outer_;
  Entry inline_[kInline];
  Entry* entries_;
  std::uint32_t size_;
  std::uint32_t next_ = 0;
};

template <class T>
ListRaw<T>::~ListRaw() {
  for (SnapshotIterator<T>* s = snapshots_; s; s = s->outer_) s->listGone();
  std::free(block_);
}

}  // namespace Zel
