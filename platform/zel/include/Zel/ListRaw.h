// Zel::ListRaw: a list of raw pointers to counted objects that holds no
// reference on its members, and Zel::SnapshotIterator, the list as it was when
// the snapshot was taken, safe to walk while the list changes.
//
// The members sit in one array, in list order, with room at both ends. A
// snapshot walks that array in place, and copies the part it walks only
// before the list changes it (joining at either end changes none of it).
// Every member carries a ListRawHook that knows each place the member has in
// a list and that place's slot in the array, so joining (amortised), leaving
// and the member's destruction (which takes it out of every list) cost O(1)
// per place: leaving leaves a gap, and the members close up, in order, once
// the gaps outnumber them. A destroyed list leaves its members knowing
// nothing of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>

#include "Zel/Ptr.h"

namespace Zel {

class ListRawBase;
class ListRawHook;
class SnapshotBase;

// A member in one word, marked in the low bit (free since members are
// aligned). A marked word without a member is a gap; in a snapshot the mark
// also tells that the snapshot holds the member.
class ListRawEntry {
 public:
  ListRawEntry() noexcept = default;
  explicit ListRawEntry(PtrInterface* member) noexcept : bits_(reinterpret_cast<std::uintptr_t>(member)) {}
  static ListRawEntry gone() noexcept {
    ListRawEntry entry;
    entry.bits_ = 1;
    return entry;
  }
  PtrInterface* member() const noexcept { return reinterpret_cast<PtrInterface*>(bits_ & ~std::uintptr_t(1)); }
  bool marked() const noexcept { return bits_ & 1; }
  void markedIs() noexcept { bits_ |= 1; }

 private:
  static_assert(alignof(PtrInterface) > 1);
  std::uintptr_t bits_;
};
static_assert(sizeof(ListRawEntry) == sizeof(void*), "an entry is one word");

// One place of a member in a list: the list, the slot it has there, and a
// link of the member's chain of places.
struct ListRawPlace {
  PtrInterface* member = nullptr;
  ListRawHook* hook = nullptr;
  ListRawBase* list = nullptr;  // null while the place is unused
  std::uint32_t slot = 0;
  ListRawPlace* nextOfMember = nullptr;
};

// The array of a list: a header, then `capacity` entries, then as many
// places (null for a gap). The slots in use are [begin, end).
struct ListRawArray {
  std::uint32_t capacity;
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t gaps;

  static ListRawArray* make(std::uint32_t capacity) {
    void* raw = ::operator new(sizeof(ListRawArray) + capacity * (sizeof(ListRawEntry) + sizeof(ListRawPlace*)));
    return new (raw) ListRawArray{capacity, 0, 0, 0};
  }
  static void free(ListRawArray* array) noexcept { ::operator delete(array); }

  ListRawEntry* entries() noexcept { return reinterpret_cast<ListRawEntry*>(this + 1); }
  ListRawEntry const* entries() const noexcept { return reinterpret_cast<ListRawEntry const*>(this + 1); }
  ListRawPlace** places() noexcept { return reinterpret_cast<ListRawPlace**>(entries() + capacity); }
  std::uint32_t members() const noexcept { return end - begin - gaps; }

  void put(std::uint32_t slot, ListRawPlace* place) noexcept {
    entries()[slot] = ListRawEntry(place->member);
    places()[slot] = place;
    place->slot = slot;
  }
  // Appends the members of from's slots [first, last) after this array's
  // last slot, leaving the gaps out; `from` may be this array when its slots
  // from `first` on are already given up.
  void append(ListRawArray& from, std::uint32_t first, std::uint32_t last) noexcept {
    for (std::uint32_t i = first; i < last; ++i)
      if (ListRawPlace* place = from.places()[i]) put(end++, place);
  }
};
static_assert(sizeof(ListRawArray) % alignof(ListRawPlace*) == 0);

// What a member of lists carries. Its first place lives inline (a member is
// nearly always in one list); further places are allocated. Destroying the
// hook takes the member out of every list it is still in.
class ListRawHook {
 public:
  ListRawHook() noexcept = default;
  ListRawHook(ListRawHook const&) = delete;
  ListRawHook& operator=(ListRawHook const&) = delete;
  ~ListRawHook() { leaveAll(); }

  // Takes the member out of every list; the walks under way forget it.
  inline void leaveAll() noexcept;
  // The member's last reference has gone: every walk under way that has yet
  // to pass it (or is calling it) holds it until the walk is over. A member
  // type calls this from its PtrInterface::zelHoldIfWalked.
  inline void holdForWalks() const noexcept;

 private:
  friend class ListRawBase;

  ListRawPlace* newPlace() {
    if (!inline_.list) return &inline_;
    return new ListRawPlace;
  }
  void placeDel(ListRawPlace* place) noexcept {
    ListRawPlace** link = &places_;
    while (*link != place) link = &(*link)->nextOfMember;
    *link = place->nextOfMember;
    if (place == &inline_)
      inline_ = ListRawPlace{};
    else
      delete place;
  }

  ListRawPlace inline_;
  ListRawPlace* places_ = nullptr;  // the member's places, the latest first
};

// The list proper, of PtrInterface members; ListRaw<T> types it.
class ListRawBase {
 public:
  ListRawBase(ListRawBase const&) = delete;
  ListRawBase& operator=(ListRawBase const&) = delete;

  bool empty() const noexcept { return !array_ || array_->begin == array_->end; }
  std::uint32_t size() const noexcept { return array_ ? array_->members() : 0; }

 protected:
  ListRawBase() noexcept = default;
  inline ~ListRawBase();

  // The slots in use, gaps included.
  ListRawEntry const* first() const noexcept { return array_ ? array_->entries() + array_->begin : nullptr; }
  ListRawEntry const* last() const noexcept { return array_ ? array_->entries() + array_->end : nullptr; }

  void insert(PtrInterface* member, ListRawHook& hook, bool atHead) {
    if (!array_ || (atHead ? array_->begin == 0 : array_->end == array_->capacity)) regrow(atHead);
    ListRawPlace* place = hook.newPlace();
    place->member = member;
    place->hook = &hook;
    place->list = this;
    place->nextOfMember = hook.places_;
    hook.places_ = place;
    array_->put(atHead ? --array_->begin : array_->end++, place);
  }

  // Removes the member's first place in this list; false when it has none.
  // The walks under way that have yet to pass it hold it, since it can no
  // longer tell them when it goes.
  bool remove(ListRawHook& hook) noexcept {
    ListRawPlace* found = nullptr;
    for (ListRawPlace* p = hook.places_; p; p = p->nextOfMember)
      if (p->list == this && (!found || p->slot < found->slot)) found = p;
    if (!found) return false;
    PtrInterface* const member = found->member;
    vacate(found);
    holdForWalks(member);
    return true;
  }

 private:
  friend class ListRawHook;
  friend class SnapshotBase;

  // Moves the members to a new array, leaving the gaps behind, with at least
  // half of its free room at the end that is full: of the same size while
  // the members fill at most half of it, else of twice the size. The array
  // keeps the room the list once needed.
  void regrow(bool atHead) {
    detachWalks();
    ListRawArray* const old = array_;
    std::uint32_t const n = size();
    std::uint32_t const capacity = !old ? 8 : n * 2 <= old->capacity ? old->capacity : old->capacity * 2;
    std::uint32_t const room = capacity - n;
    std::uint32_t const front = atHead ? room - std::min(old ? old->capacity - old->end : 0, room / 2)
                                       : std::min(old ? old->begin : 0, room / 2);
    ListRawArray* const array = ListRawArray::make(capacity);
    array->begin = array->end = front;
    if (old) {
      array->append(*old, old->begin, old->end);
      ListRawArray::free(old);
    }
    array_ = array;
  }
  // Leaves a gap in the place's slot and forgets the place. Gaps at either
  // end become room (all of it starts at the head once the last member has
  // gone); once the other gaps outnumber the members the members close up
  // (in order, so each gap is paid for once).
  void vacate(ListRawPlace* place) noexcept {
    detachWalks();
    ListRawArray& array = *array_;
    array.entries()[place->slot] = ListRawEntry::gone();
    array.places()[place->slot] = nullptr;
    ++array.gaps;
    place->hook->placeDel(place);
    for (; array.begin < array.end && !array.places()[array.begin]; --array.gaps) ++array.begin;
    for (; array.begin < array.end && !array.places()[array.end - 1]; --array.gaps) --array.end;
    if (array.begin == array.end) array.begin = array.end = 0;
    if (array.gaps <= array.members()) return;
    std::uint32_t const end = array.end;
    array.end = array.begin;
    array.gaps = 0;
    array.append(array, array.begin, end);
  }
  inline void detachWalks() const noexcept;
  inline void memberGone(PtrInterface const* member) const noexcept;
  inline void holdForWalks(PtrInterface* member) const noexcept;

  ListRawArray* array_ = nullptr;
  mutable SnapshotBase* snapshots_ = nullptr;  // the walks under way, innermost first
};

template <class T>
class ListRaw : public ListRawBase {
 public:
  class Iterator {
   public:
    Iterator(ListRawEntry const* at, ListRawEntry const* end) noexcept : at_(at), end_(end) { skipGaps(); }
    T* operator*() const noexcept { return static_cast<T*>(at_->member()); }
    Iterator& operator++() noexcept {
      ++at_;
      skipGaps();
      return *this;
    }
    friend bool operator==(Iterator, Iterator) noexcept = default;

   private:
    void skipGaps() noexcept {
      while (at_ != end_ && !at_->member()) ++at_;
    }
    ListRawEntry const* at_;
    ListRawEntry const* end_;
  };

  ListRaw() noexcept = default;

  Iterator begin() const noexcept { return Iterator(first(), last()); }
  Iterator end() const noexcept { return Iterator(last(), last()); }

  void newHead(T* member) { insert(member, member->zelListHook(), true); }
  void newMember(T* member) { insert(member, member->zelListHook(), false); }
  // Removes the first occurrence; false when the member is not in the list. A
  // snapshot being walked still visits it.
  bool deleteMember(T* member) noexcept { return remove(member->zelListHook()); }
};

static_assert(sizeof(ListRaw<PtrInterface>) == 2 * sizeof(void*), "an empty list is two pointers");

// A list of counted objects as it was, walked in list order while members
// may join or leave the list. A member that joins meanwhile is not visited; one
// that leaves is still visited. A member whose last reference goes during the
// walk, before or while the walk passes it, is skipped when its turn comes and
// destroyed when the walk ends: only then does the snapshot hold it (see
// PtrInterface::zelHoldIs), so a walk in which nobody goes costs no count and
// no hold. A member destroyed outright (its hook tells the list) is
// forgotten.
class SnapshotBase {
 public:
  SnapshotBase(SnapshotBase const&) = delete;
  SnapshotBase& operator=(SnapshotBase const&) = delete;

 protected:
  using Entry = ListRawEntry;

  // The list's slots as they are, gaps (marked, so skipped) included.
  explicit SnapshotBase(ListRawBase const& list) : list_(&list), outer_(list.snapshots_) {
    if (ListRawArray* array = list.array_) {
      entries_ = array->entries() + array->begin;
      size_ = array->end - array->begin;
      shared_ = true;
    }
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
  ~SnapshotBase() {
    // Walks nest, so this one is the innermost. It leaves the list before it
    // lets its members go, since a member may be destroyed then.
    if (list_) list_->snapshots_ = outer_;
    if (holds_)
      for (std::uint32_t i = 0; i < size_; ++i)
        if (PtrInterface* member = entries_[i].member(); member && entries_[i].marked()) member->zelHoldIs(false);
    if (!shared_ && entries_ != inline_) delete[] entries_;
  }

  // Whether the walk passes an entry by: one held since its last reference
  // went unless one came back; always a gone one; an unmarked one only when
  // its member waits for another walk to end to be destroyed (a walk nested in
  // that one's handlers must not call it).
  static bool skipped(Entry entry) noexcept {
    PtrInterface const* member = entry.member();
    if (!entry.marked()) return member->zelAwaitsDestruction();
    return !member || member->references() == 0;
  }

  PtrInterface* nextMember() noexcept {
    while (next_ < size_) {
      Entry const entry = entries_[next_++];
      if (!skipped(entry)) return entry.member();
    }
    return nullptr;
  }
  PtrInterface* currentMember() const noexcept { return next_ ? entries_[next_ - 1].member() : nullptr; }

  // Walks the whole snapshot, calling visit(member) on each member to visit,
  // in order. The walk's place stays in a register between the calls (the
  // entries stay as many; a visit may move them into the snapshot's own copy
  // and change their marks).
  template <class Visit>
  void visitAll(Visit const& visit) {
    std::uint32_t const size = size_;
    for (std::uint32_t i = 0; i < size; ++i) {
      next_ = i + 1;
      Entry const entry = entries_[i];
      if (!skipped(entry)) visit(entry.member());
    }
  }

 private:
  friend class ListRawBase;

  // Copies the entries that it still shares with the list, before the list or
  // the snapshot changes them.
  void detach() noexcept {
    if (!shared_) return;
    Entry* const copy = size_ > kInline ? new Entry[size_] : inline_;
    std::copy_n(entries_, size_, copy);
    entries_ = copy;
    shared_ = false;
  }
  // The entries from the current one on are the ones the walk still uses.
  void holdIfAhead(PtrInterface* member) noexcept {
    for (std::uint32_t i = next_ ? next_ - 1 : 0; i < size_; ++i) {
      if (entries_[i].member() != member) continue;
      if (entries_[i].marked()) return;
      detach();
      member->zelHoldIs(true);
      entries_[i].markedIs();
      ++holds_;
      return;
    }
  }
  void memberGone(PtrInterface const* member) noexcept {
    detach();
    for (std::uint32_t i = 0; i < size_; ++i)
      if (entries_[i].member() == member) entries_[i] = Entry::gone();
  }

  static constexpr std::uint32_t kInline = 8;
  ListRawBase const* list_;
  SnapshotBase* outer_;
  Entry inline_[kInline];
  Entry* entries_ = inline_;
  bool shared_ = false;      // entries_ points into the list's array
  std::uint32_t holds_ = 0;  // how many members it holds
  std::uint32_t size_ = 0;
  std::uint32_t next_ = 0;
};

template <class T>
class SnapshotIterator : public SnapshotBase {
 public:
  explicit SnapshotIterator(ListRaw<T> const& list) : SnapshotBase(list) {}

  // The next member to visit; null at the end.
  T* next() noexcept { return static_cast<T*>(nextMember()); }
  // Calls visit(member) on each member to visit, in order, from the start:
  // the walk of a notify loop.
  template <class Visit>
  void forEach(Visit const& visit) {
    visitAll([&](PtrInterface* member) { visit(static_cast<T*>(member)); });
  }
  // The member last visited, unless it was destroyed meanwhile.
  T* current() const noexcept { return static_cast<T*>(currentMember()); }
};

void ListRawHook::leaveAll() noexcept {
  while (ListRawPlace* place = places_) {
    ListRawBase* list = place->list;
    PtrInterface const* member = place->member;
    list->vacate(place);
    list->memberGone(member);
  }
}

void ListRawHook::holdForWalks() const noexcept {
  for (ListRawPlace const* place = places_; place; place = place->nextOfMember)
    place->list->holdForWalks(place->member);
}

void ListRawBase::detachWalks() const noexcept {
  for (SnapshotBase* s = snapshots_; s; s = s->outer_) s->detach();
}

void ListRawBase::memberGone(PtrInterface const* member) const noexcept {
  for (SnapshotBase* s = snapshots_; s; s = s->outer_) s->memberGone(member);
}

void ListRawBase::holdForWalks(PtrInterface* member) const noexcept {
  for (SnapshotBase* s = snapshots_; s; s = s->outer_) s->holdIfAhead(member);
}

ListRawBase::~ListRawBase() {
  for (SnapshotBase* s = snapshots_; s; s = s->outer_) {
    s->detach();
    s->list_ = nullptr;
  }
  if (!array_) return;
  for (std::uint32_t i = array_->begin; i < array_->end; ++i)
    if (ListRawPlace* place = array_->places()[i]) place->hook->placeDel(place);
  ListRawArray::free(array_);
}

}  // namespace Zel
