// Iterators over the framework's maps (HashMap and RbTreeMap share them).
//
// An iterator holds a reference to the member it stands on and finds the next
// one from that member's key in the live map, so members may come and go
// while it walks (even the one it stands on). A non-const iterator can take
// its member out of the map; until it moves on it then stands on no member.
#pragma once

#include "Zel/Ptr.h"

namespace Zel {

template <class Map>
class MapWalkConst;

template <class Map>
class MapIteratorConst : public ZelMemPool {
 public:
  using Member = typename Map::Member;
  using Key = typename Map::Key;
  using Walk = MapWalkConst<Map>;

  MapIteratorConst() noexcept = default;
  // At the first member.
  explicit MapIteratorConst(Map const* map) : map_(map), current_(map ? map->first() : nullptr) {}
  // At the member with `key` or else the first one after the key's place.
  MapIteratorConst(Map const* map, Key const& key) : map_(map), current_(map ? map->atOrAfter(key) : nullptr) {}
  virtual bool hasBookmark() const { return false; }
  virtual ~MapIteratorConst() = default;

  Member const* ptr() const noexcept { return current_.ptr(); }
  Member const* operator->() const noexcept { return current_.ptr(); }
  Member const& operator*() const noexcept { return *current_; }
  explicit operator bool() const noexcept { return current_.ptr() != nullptr; }

  MapIteratorConst& operator++() {
    if (current_) current_ = map_->after(*current_);
    return *this;
  }

 private:
  friend class MapWalkConst<Map>;

  Map const* map_ = nullptr;
  Ptr<Member const> current_;
};

// Walks a map in the order of its const iterator, from where one stands, but
// holds no reference to the member it stands on, and so costs no counting;
// it steps by the map's next(member). It is for a reader that changes nothing
// and calls out to no one while it walks, so that no member can leave the map
// meanwhile.
template <class Map>
class MapWalkConst {
 public:
  using Member = typename Map::Member;

  MapWalkConst() noexcept = default;
  explicit MapWalkConst(MapIteratorConst<Map> const& from) noexcept : map_(from.map_), current_(from.ptr()) {}

  Member const* ptr() const noexcept { return current_; }
  Member const* operator->() const noexcept { return current_; }
  explicit operator bool() const noexcept { return current_ != nullptr; }

  MapWalkConst& operator++() noexcept {
    if (current_) current_ = map_->next(*current_);
    return *this;
  }

 private:
  Map const* map_ = nullptr;
  Member const* current_ = nullptr;
};

template <class Map>
class MapIterator : public ZelMemPool {
 public:
  using Member = typename Map::Member;
  using Key = typename Map::Key;

  // At the first member.
  explicit MapIterator(Map* map) : map_(map), current_(map->first()) {}
  // Where the map starts an iterator positioned at `key` (see its startAt).
  MapIterator(Map* map, Key const& key) : map_(map), current_(map->startAt(key)) {}
  virtual bool hasBookmark() const { return false; }
  virtual ~MapIterator() = default;
  // Called after a member has been taken out of the map through this
  // iterator.
  virtual void deleteNotify(Ptr<Member> const&) const {}
  virtual void deleteNotify(Ptr<Member const> const&) const {}

  // The current member; null at the end and right after a deletion.
  Member* ptr() const noexcept { return deleted_ ? nullptr : current_.ptr(); }
  Member* operator->() const noexcept { return ptr(); }
  // False at the end only: after a deletion the iterator keeps its place.
  explicit operator bool() const noexcept { return current_.ptr() != nullptr; }

  MapIterator& operator++() {
    if (current_) current_ = map_->after(*current_);
    deleted_ = false;
    return *this;
  }

  // Takes the current member out of the map, then calls deleteNotify for it.
  // A member that has already left the map is not looked up by its key: a
  // newer member of that key may stand in its place, and stays.
  void memberDel() {
    if (!current_ || deleted_) return;
    Ptr<Member> removed;
    if (map_->memberRaw(current_->fwkKey()) == current_.ptr()) removed = map_->deleteMember(current_->fwkKey());
    deleted_ = true;
    if (removed) deleteNotify(removed);
  }

  // Takes the members out of the map one at a time, first in the map's order,
  // calling deleteNotify after each removal, until the map is empty.
  // The iterator stands on each member, holding the reference that the map
  // gave up, until its deleteNotify is over.
  void deleteAll() {
    while ((current_ = map_->deleteFirst())) {
      deleted_ = true;
      deleteNotify(current_);
      current_ = nullptr;
    }
    deleted_ = false;
  }

 private:
  Map* map_;
  Ptr<Member> current_;
  bool deleted_ = false;
};

}  // namespace Zel
