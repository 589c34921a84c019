// Zel::ListRaw: a list of raw pointers to counted objects that holds no
// reference on its members, and Zel::SnapshotIterator, a copy of such a list
// that stays safe to walk while the list changes.
//
// The list is intrusive: every member carries a ListRawHook that knows each
// place the member has in a list, so joining, leaving and the member's
// destruction (which takes it out of every list) cost O(1) per place, and a
// destroyed list leaves its members knowing nothing of it.
#pragma once

#include <cstdint>

#include "Zel/Ptr.h"

namespace Zel {

class ListRawBase;
class ListRawHook;
class SnapshotBase;

// One place of a member in a list: a link of the list's ring and a link of
// the member's chain of places.
struct ListRawPlace {
  PtrInterface* member = nullptr;
  ListRawHook* hook = nullptr;
  ListRawBase* list = nullptr;  // null while the place is unused
  ListRawPlace* prev = nullptr;
  ListRawPlace* next = nullptr;
  ListRawPlace* nextOfMember = nullptr;
};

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

  bool empty() const noexcept { return head_ == nullptr; }
  // Counts the members (a walk of the list).
  std::uint32_t size() const noexcept {
    std::uint32_t n = 0;
    for (ListRawPlace const* p = head_; p; p = p->next) ++n;
    return n;
  }

 protected:
  ListRawBase() noexcept = default;
  inline ~ListRawBase();

  ListRawPlace const* head() const noexcept { return head_; }

  // The ring is open at the tail: head_->prev is the tail, the tail's next
  // is null.
  void insert(PtrInterface* member, ListRawHook& hook, bool atHead) {
    ListRawPlace* place = hook.newPlace();
    place->member = member;
    place->hook = &hook;
    place->list = this;
    place->nextOfMember = hook.places_;
    hook.places_ = place;
    if (!head_) {
      place->prev = place;
      place->next = nullptr;
      head_ = place;
    } else if (atHead) {
      place->prev = head_->prev;
      place->next = head_;
      head_->prev = place;
      head_ = place;
    } else {
      ListRawPlace* tail = head_->prev;
      place->prev = tail;
      place->next = nullptr;
      tail->next = place;
      head_->prev = place;
    }
  }

  // Removes the member's first place in this list; false when it has none.
  // The walks under way that have yet to pass it hold it, since it can no
  // longer tell them when it goes.
  bool remove(ListRawHook& hook) noexcept {
    ListRawPlace* found = nullptr;
    bool several = false;
    PtrInterface* const member = hook.places_ ? hook.places_->member : nullptr;
    for (ListRawPlace* p = hook.places_; p; p = p->nextOfMember) {
      if (p->list != this) continue;
      several = found != nullptr;
      found = p;
    }
    if (!found) return false;
    if (several) {
      // The member is in this list more than once: the first in list order goes.
      found = head_;
      while (found->hook != &hook) found = found->next;
    }
    unlink(found);
    hook.placeDel(found);
    holdForWalks(member);
    return true;
  }

 private:
  friend class ListRawHook;
  friend class SnapshotBase;

  void unlink(ListRawPlace* place) noexcept {
    ListRawPlace* next = place->next;
    if (place == head_)
      head_ = next;
    else
      place->prev->next = next;
    if (next)
      next->prev = place->prev;
    else if (head_)
      head_->prev = place->prev;
  }
  inline void memberGone(PtrInterface const* member) const noexcept;
  inline void holdForWalks(PtrInterface* member) const noexcept;

  ListRawPlace* head_ = nullptr;
  mutable SnapshotBase* snapshots_ = nullptr;  // the walks under way, innermost first
};

template <class T>
class ListRaw : public ListRawBase {
 public:
  class Iterator {
   public:
    explicit Iterator(ListRawPlace const* place) noexcept : place_(place) {}
    T* operator*() const noexcept { return static_cast<T*>(place_->member); }
    Iterator& operator++() noexcept {
      place_ = place_->next;
      return *this;
    }
    friend bool operator==(Iterator, Iterator) noexcept = default;

   private:
    ListRawPlace const* place_;
  };

  ListRaw() noexcept = default;

  Iterator begin() const noexcept { return Iterator(head()); }
  Iterator end() const noexcept { return Iterator(nullptr); }

  void newHead(T* member) { insert(member, member->zelListHook(), true); }
  void newMember(T* member) { insert(member, member->zelListHook(), false); }
  // Removes the first occurrence; false when the member is not in the list. A
  // snapshot being walked still visits it.
  bool deleteMember(T* member) noexcept { return remove(member->zelListHook()); }
};

static_assert(sizeof(ListRaw<PtrInterface>) == 2 * sizeof(void*), "an empty list is two pointers");

// A copy of a list of counted objects, walked in list order while members may
// join or leave the list. A member that joins meanwhile is not visited; one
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
  // A member in one word, marked (in the low bit, free since members are
  // aligned) when the snapshot holds it or when it is gone (a null member):
  // the walk visits an unmarked member without looking at it.
  class Entry {
   public:
    Entry() noexcept = default;
    explicit Entry(PtrInterface* member) noexcept : bits_(reinterpret_cast<std::uintptr_t>(member)) {}
    static Entry gone() noexcept {
      Entry entry;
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
  static_assert(sizeof(Entry) == sizeof(void*), "an entry is one word");

  explicit SnapshotBase(ListRawBase const& list) : list_(&list), outer_(list.snapshots_) {
    std::uint32_t n = 0;
    ListRawPlace const* p = list.head_;
    for (; p && n < kInline; p = p->next) inline_[n++] = Entry(p->member);
    if (p) {
      // Beyond the inline room: count the rest and copy it all to the heap.
      std::uint32_t total = n;
      for (ListRawPlace const* q = p; q; q = q->next) ++total;
      entries_ = new Entry[total];
      for (std::uint32_t i = 0; i < n; ++i) entries_[i] = inline_[i];
      for (; p; p = p->next) entries_[n++] = Entry(p->member);
    }
    size_ = n;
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
    if (entries_ != inline_) delete[] entries_;
  }

  // Whether the walk passes an entry by: never an unmarked one; one held
  // since its last reference went unless one came back; always a gone one.
  static bool skipped(Entry entry) noexcept {
    if (!entry.marked()) return false;
    PtrInterface const* member = entry.member();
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
  // entries stay where they are and as many; only their marks change).
  template <class Visit>
  void visitAll(Visit const& visit) {
    Entry* const entries = entries_;
    std::uint32_t const size = size_;
    for (std::uint32_t i = 0; i < size; ++i) {
      next_ = i + 1;
      Entry const entry = entries[i];
      if (!skipped(entry)) visit(entry.member());
    }
  }

 private:
  friend class ListRawBase;

  // The entries from the current one on are the ones the walk still uses.
  void holdIfAhead(PtrInterface* member) noexcept {
    for (std::uint32_t i = next_ ? next_ - 1 : 0; i < size_; ++i) {
      if (entries_[i].member() != member) continue;
      if (entries_[i].marked()) return;
      member->zelHoldIs(true);
      entries_[i].markedIs();
      ++holds_;
      return;
    }
  }
  void memberGone(PtrInterface const* member) noexcept {
    for (std::uint32_t i = 0; i < size_; ++i)
      if (entries_[i].member() == member) entries_[i] = Entry::gone();
  }

  static constexpr std::uint32_t kInline = 8;
  ListRawBase const* list_;
  SnapshotBase* outer_;
  Entry inline_[kInline];
  Entry* entries_ = inline_;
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
    list->unlink(place);
    list->memberGone(place->member);
    placeDel(place);
  }
}

void ListRawHook::holdForWalks() const noexcept {
  for (ListRawPlace const* place = places_; place; place = place->nextOfMember)
    place->list->holdForWalks(place->member);
}

void ListRawBase::memberGone(PtrInterface const* member) const noexcept {
  for (SnapshotBase* s = snapshots_; s; s = s->outer_) s->memberGone(member);
}

void ListRawBase::holdForWalks(PtrInterface* member) const noexcept {
  for (SnapshotBase* s = snapshots_; s; s = s->outer_) s->holdIfAhead(member);
}

ListRawBase::~ListRawBase() {
  for (SnapshotBase* s = snapshots_; s; s = s->outer_) s->list_ = nullptr;
  while (ListRawPlace* place = head_) {
    head_ = place->next;
    place->hook->placeDel(place);
  }
}

}  // namespace Zel
