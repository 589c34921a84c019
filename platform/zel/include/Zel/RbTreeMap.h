// Zel::RbTreeMap: an ordered map of counted members, ascending by key (a
// signed key orders as a signed number). Its interface is that of HashMap.
#pragma once

#include <functional>
#include <map>

#include "Zel/Exception.h"
#include "Zel/MapIterator.h"
#include "Zel/Ptr.h"
#include "Zel/Text.h"

namespace Zel {

template <class T, class K>
class RbTreeMap {
 public:
  using Member = T;
  using Key = K;

  class IteratorConst : public MapIteratorConst<RbTreeMap> {
   public:
    using MapIteratorConst<RbTreeMap>::MapIteratorConst;
  };
  class Iterator : public MapIterator<RbTreeMap> {
   public:
    using MapIterator<RbTreeMap>::MapIterator;
  };

  RbTreeMap() = default;
  RbTreeMap(RbTreeMap const&) = delete;
  RbTreeMap& operator=(RbTreeMap const&) = delete;

  std::uint32_t members() const noexcept { return static_cast<std::uint32_t>(members_.size()); }
  bool empty() const noexcept { return members_.empty(); }
  std::uint32_t version() const noexcept { return version_; }

  T* memberRaw(K const& key) const noexcept {
    auto it = members_.find(key);
    return it == members_.end() ? nullptr : it->second.ptr();
  }
  Ptr<T> member(K const& key) const noexcept { return Ptr<T>(memberRaw(key)); }

  // A key that is already in the map raises the name-in-use error and leaves
  // the map unchanged.
  void memberIs(Ptr<T> const& member) {
    if (!member) throwInternalException("Zel::RbTreeMap: null member");
    if (!members_.emplace(member->fwkKey(), member).second)
      throwNameInUseException("Zel::RbTreeMap: key " + keyText(member->fwkKey()) + " already in the map");
    ++version_;
  }

  Ptr<T> deleteMember(K const& key) noexcept {
    auto it = members_.find(key);
    if (it == members_.end()) return {};
    Ptr<T> removed = std::move(it->second);
    members_.erase(it);
    ++version_;
    return removed;
  }

  // Takes the first member out of the map; null when it is empty.
  Ptr<T> deleteFirst() noexcept {
    if (members_.empty()) return {};
    auto const it = members_.begin();
    Ptr<T> removed = std::move(it->second);
    members_.erase(it);
    ++version_;
    return removed;
  }

  // Releases every member, telling no one.
  void clear() noexcept {
    Members gone;
    gone.swap(members_);
    ++version_;
  }

  T* first() const noexcept { return members_.empty() ? nullptr : members_.begin()->second.ptr(); }
  T* after(T const& m) const noexcept { return at(members_.upper_bound(m.fwkKey())); }
  // The member after `m`, as Zel::HashMap names it.
  T* next(T const& m) const noexcept { return after(m); }
  T* atOrAfter(K const& key) const noexcept { return at(members_.lower_bound(key)); }
  // Where a non-const iterator positioned at `key` starts: at the first member
  // whose key is not below it.
  T* startAt(K const& key) const noexcept { return atOrAfter(key); }

 private:
  using Members = std::map<K, Ptr<T>, std::less<K>>;
  T* at(typename Members::const_iterator it) const noexcept {
    return it == members_.end() ? nullptr : it->second.ptr();
  }

  Members members_;
  std::uint32_t version_ = 0;
};

}  // namespace Zel
