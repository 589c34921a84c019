// Zel::HashMap: a hash map of counted members, chained through each member's
// own link `fwkHmNext` (so the map holds each member through one Ptr and
// needs no node of its own).
//
// Members iterate in ascending (hash, key) order whatever the number of
// buckets: a bucket holds the hashes that share its top bits, and each chain
// is kept sorted. A member type provides `fwkKey()` and declares its link with
// ZEL_HASH_MAP_LINK.
#pragma once

#include <cstdint>
#include <memory>

#include "Zel/Exception.h"
#include "Zel/KeyTraits.h"
#include "Zel/MapIterator.h"
#include "Zel/Ptr.h"
#include "Zel/Text.h"

// Declares the chain link of a hash-map member type (in a private section).
#define ZEL_HASH_MAP_LINK(Self) \
  template <class, class>       \
  friend class ::Zel::HashMap;  \
  ::Zel::Ptr<Self> fwkHmNext

namespace Zel {

template <class T, class K>
class HashMap {
 public:
  using Member = T;
  using Key = K;
  using Traits = KeyTraits<K>;

  class IteratorConst : public MapIteratorConst<HashMap> {
   public:
    using MapIteratorConst<HashMap>::MapIteratorConst;
  };
  class Iterator : public MapIterator<HashMap> {
   public:
    using MapIterator<HashMap>::MapIterator;
  };

  explicit HashMap(std::uint32_t buckets = 1) {
    std::uint32_t n = 1;
    while (n < buckets) n *= 2;
    if (n > 1) resize(n);
  }
  HashMap(HashMap const&) = delete;
  HashMap& operator=(HashMap const&) = delete;
  ~HashMap() { clear(); }

  std::uint32_t members() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Counts every insertion and removal.
  std::uint32_t version() const noexcept { return version_; }

  T* memberRaw(K const& key) const noexcept {
    std::uint32_t h = Traits::hash(key);
    for (T* m = buckets_[index(h)].ptr(); m; m = m->fwkHmNext.ptr()) {
      std::uint32_t mh = Traits::hash(m->fwkKey());
      if (mh > h) return nullptr;
      if (mh == h) {
        if (Traits::less(m->fwkKey(), key)) continue;
        return Traits::less(key, m->fwkKey()) ? nullptr : m;
      }
    }
    return nullptr;
  }
  Ptr<T> member(K const& key) const noexcept { return Ptr<T>(memberRaw(key)); }

  // Inserts a member; a key that is already in the map raises the name-in-use
  // error "Zel::HashMap: key KEY already in the map" (the key's text form) and
  // leaves the map unchanged. The table grows to keep at most one
  // member per two buckets, so that a lookup seldom walks past a member.
  void memberIs(Ptr<T> const& member) {
    if (!member) throwInternalException("Zel::HashMap: null member");
    K const& key = member->fwkKey();
    std::uint32_t const h = Traits::hash(key);
    Ptr<T>* link = placeOf(h, key);
    if (T* m = link->ptr(); m && !before(h, key, *m))
      throwNameInUseException("Zel::HashMap: key " + keyText(key) + " already in the map");
    if (2 * (size_ + 1) > bucketCount_) {
      resize(bucketCount_ * 2);
      link = placeOf(h, key);
    }
    member->fwkHmNext = std::move(*link);
    *link = member;
    ++size_;
    ++version_;
    if (index(h) < lowest_) lowest_ = index(h);
  }

  // Takes the member with `key` out of the map; null when there is none.
  Ptr<T> deleteMember(K const& key) noexcept {
    std::uint32_t const h = Traits::hash(key);
    Ptr<T>* link = placeOf(h, key);
    T* m = link->ptr();
    if (!m || before(h, key, *m)) return {};
    Ptr<T> removed = std::move(*link);
    *link = std::move(removed->fwkHmNext);
    --size_;
    ++version_;
    return removed;
  }

  // Takes the first member (in the walking order) out of the map; null when
  // it is empty. It heads the lowest bucket that holds any.
  Ptr<T> deleteFirst() noexcept {
    if (!first()) return {};
    Ptr<T>& head = buckets_[lowest_];
    Ptr<T> removed = std::move(head);
    head = std::move(removed->fwkHmNext);
    --size_;
    ++version_;
    return removed;
  }

  // Releases every member, telling no one, one at a time (not through a
  // recursion along the chains), in the walking order. The scan of the buckets
  // ends with the last member: a map emptied by delete-all (as a destructor
  // leaves it) costs no walk of its table.
  void clear() noexcept {
    std::uint32_t left = size_;
    size_ = 0;
    ++version_;
    lowest_ = 0;
    for (std::uint32_t i = 0; left && i < bucketCount_; ++i) {
      Ptr<T> m = std::move(buckets_[i]);
      while (m) {
        Ptr<T> next = std::move(m->fwkHmNext);
        m = std::move(next);
        --left;
      }
    }
  }

  // Walking in (hash, key) order.
  T* first() const noexcept {
    std::uint32_t i = lowest_;
    while (i < bucketCount_ && !buckets_[i]) ++i;
    lowest_ = i;
    return i < bucketCount_ ? buckets_[i].ptr() : nullptr;
  }
  // The first member ordered after `m` (which need not be in the map).
  T* after(T const& m) const noexcept {
    std::uint32_t h = Traits::hash(m.fwkKey());
    std::uint32_t i = index(h);
    for (T* c = buckets_[i].ptr(); c; c = c->fwkHmNext.ptr())
      if (before(h, m.fwkKey(), *c)) return c;
    return fromBucket(i + 1);
  }
  // The member after `m`, which must be in the map: the next of its chain or
  // else the head of the next bucket that holds any. It compares no keys.
  T* next(T const& m) const noexcept {
    if (T* n = m.fwkHmNext.ptr()) return n;
    return fromBucket(index(Traits::hash(m.fwkKey())) + 1);
  }
  // Where a non-const iterator positioned at `key` starts: at the member with
  // that key, or else at the end.
  T* startAt(K const& key) const noexcept { return memberRaw(key); }
  // The member with `key`, or else the first one ordered after it.
  T* atOrAfter(K const& key) const noexcept {
    std::uint32_t h = Traits::hash(key);
    std::uint32_t i = index(h);
    for (T* c = buckets_[i].ptr(); c; c = c->fwkHmNext.ptr())
      if (!before(*c, h, key)) return c;
    return fromBucket(i + 1);
  }

 private:
  static bool before(std::uint32_t h, K const& key, T const& m) noexcept {
    std::uint32_t mh = Traits::hash(m.fwkKey());
    return h < mh || (h == mh && Traits::less(key, m.fwkKey()));
  }
  static bool before(T const& m, std::uint32_t h, K const& key) noexcept {
    std::uint32_t mh = Traits::hash(m.fwkKey());
    return mh < h || (mh == h && Traits::less(m.fwkKey(), key));
  }

  std::uint32_t index(std::uint32_t h) const noexcept { return shift_ >= 32 ? 0 : h >> shift_; }

  // The link in the chain of hash h at which the member with `key` stands or
  // would stand.
  Ptr<T>* placeOf(std::uint32_t h, K const& key) noexcept {
    Ptr<T>* link = &buckets_[index(h)];
    while (T* m = link->ptr()) {
      if (!before(*m, h, key)) break;
      link = &m->fwkHmNext;
    }
    return link;
  }

  T* fromBucket(std::uint32_t i) const noexcept {
    for (; i < bucketCount_; ++i)
      if (T* m = buckets_[i].ptr()) return m;
    return nullptr;
  }

  // Moves every member into a table of n buckets. Members are taken in order
  // and appended, so every new chain stays sorted.
  void resize(std::uint32_t n) {
    auto table = std::make_unique<Ptr<T>[]>(n);
    std::uint32_t shift = 32;
    for (std::uint32_t b = n; b > 1; b /= 2) --shift;
    auto tails = std::make_unique<Ptr<T>*[]>(n);
    for (std::uint32_t i = 0; i < n; ++i) tails[i] = &table[i];
    for (std::uint32_t i = 0; i < bucketCount_; ++i) {
      Ptr<T> m = std::move(buckets_[i]);
      while (m) {
        Ptr<T> next = std::move(m->fwkHmNext);
        std::uint32_t j = shift >= 32 ? 0 : Traits::hash(m->fwkKey()) >> shift;
        *tails[j] = std::move(m);
        tails[j] = &tails[j]->ptr()->fwkHmNext;
        m = std::move(next);
      }
    }
    table_ = std::move(table);
    buckets_ = table_.get();
    bucketCount_ = n;
    shift_ = shift;
    lowest_ = 0;
  }

  Ptr<T> inline_;
  std::unique_ptr<Ptr<T>[]> table_;
  Ptr<T>* buckets_ = &inline_;
  std::uint32_t bucketCount_ = 1;
  std::uint32_t shift_ = 32;
  std::uint32_t size_ = 0;
  std::uint32_t version_ = 0;
  // Every bucket below this one is empty: delete-all takes the first member
  // again and again, and must not scan the emptied buckets each time.
  mutable std::uint32_t lowest_ = 0;
};

}  // namespace Zel
