// The runtime of the entity pattern: what every entity type of the model does
// the same way, written once. The per-type code (declared from each type's
// attribute table by Ferrow/PatternMacros.h) only forwards to these pieces.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "Zel/Entity.h"
#include "Zel/Exception.h"
#include "Zel/HashMap.h"
#include "Zel/ListRaw.h"
#include "Zel/Ptr.h"
#include "Zel/Text.h"

namespace Hardware {

template <class T>
struct IsPtr : std::false_type {};
template <class T>
struct IsPtr<Zel::Ptr<T>> : std::true_type {};

// How operations take keys and values: counted pointers by reference, every
// other type by value.
template <class T>
using Param = std::conditional_t<IsPtr<T>::value, T const&, T>;

// What a constant accessor gives of a stored value: a pointer to a constant
// entity for an entity, the value itself otherwise.
template <class T>
struct ConstViewOf {
  using Type = T;
};
template <class T>
struct ConstViewOf<Zel::Ptr<T>> {
  using Type = Zel::Ptr<T const>;
};
template <class T>
using ConstView = typename ConstViewOf<T>::Type;

// A change of a keyed collection that a notifiee keeps for later: the key of
// the change and how many changes there were (0 none, 1 that key, more than 1
// several). Notifiees only construct and destroy it; the generic interface
// fills and reads it.
template <class Key>
struct PendingSlot {
  Key key{};
  std::uint8_t count = 0;
};

// The notifiee list of an entity. It holds no reference on its members.
// Attribute-log adapters go to the head (the one registered last first), every
// other notifiee to the end. A notifiee leaves it when it is destroyed; when
// the entity is destroyed the list's members lose their place in it, and the
// notifiees that name the entity lose their notifier (Zel::Entity does that).
template <class N>
class NotifieeList {
 public:
  NotifieeList() noexcept = default;
  NotifieeList(NotifieeList const&) = delete;
  NotifieeList& operator=(NotifieeList const&) = delete;

  bool empty() const noexcept { return list_.empty(); }
  Zel::ListRaw<N> const& members() const noexcept { return list_; }

  void insert(N* notifiee) {
    if (notifiee->zelAttrLogReactor())
      list_.newHead(notifiee);
    else
      list_.newMember(notifiee);
  }
  // The notifiee withdraws (a walk under way still calls it).
  void remove(N* notifiee) noexcept { list_.deleteMember(notifiee); }

 private:
  Zel::ListRaw<N> list_;
};

// One entry of a value collection: its key, fixed, and its value. An entry
// that names an entity watches its releases: when a hold on it goes (an
// iterator moving on, a program letting go of it), the entity it names may be
// left to a ring of entities outside the model that nothing else holds.
template <class Self, class Key, class Value>
class ValueRecord : public Zel::PtrInterface {
 public:
  ValueRecord(Param<Key> key, Param<Value> value) : key_(key), value_(value) {
    if constexpr (namesEntity) zelReleasesWatchedIs(true);
  }

  Key const& fwkKey() const noexcept { return key_; }
  Key const& zel_index() const noexcept { return key_; }
  Value const& fwkValue() const noexcept { return value_; }
  void zelValueIs(Param<Value> value) { value_ = value; }

 protected:
  void zelReferenceReleased() const noexcept override {
    if constexpr (IsPtr<Key>::value)
      if (key_) key_->zelRingCheck();
    if constexpr (IsPtr<Value>::value)
      if (value_) value_->zelRingCheck();
  }

 private:
  static constexpr bool namesEntity = IsPtr<Key>::value || IsPtr<Value>::value;
  Key const key_;
  Value value_;
  ZEL_HASH_MAP_LINK(Self);
};

// The pattern's algorithms, for the members that the pattern's macros
// declare and define; nothing outside the pattern calls them.
namespace pattern __attribute__((visibility("hidden"))) {

  // The notify loop over a list that has members: calls `handler` on every
  // notifiee of a snapshot of the list, in list order, skipping those that are
  // not of class N (the masters' subclasses share one list) and those released
  // meanwhile; the snapshot keeps every notifiee it holds alive until the loop
  // is over. A handler that throws is reported to its own notifiee's
  // onNotificationException with the attribute's number, and the loop goes on;
  // an exception from that report ends the loop. GCC would guard each handler
  // call with a test for the empty default handler (the one it sees in the
  // library), which the notifiees that register override: the test costs more
  // than the call it could save, so the loop is compiled without that
  // speculation (and so is not inlined into its callers).
  template <class N, class L, class Handler>
#if defined(__GNUC__) && !defined(__clang__)
  [[gnu::optimize("no-devirtualize-speculatively")]]
#endif
  void
  notifyEach(NotifieeList<L> const& list, Zel::AttributeId attribute, Handler const& handler) {
    Zel::SnapshotIterator<L> snapshot(list.members());
    snapshot.forEach([&](L* member) {
      N* notifiee;
      if constexpr (std::is_same_v<N, L>) {
        notifiee = member;
      } else {
        notifiee = dynamic_cast<N*>(member);
        if (!notifiee) return;
      }
      Zel::Expect expect(0);
      try {
        handler(*notifiee);
      } catch (...) {
        notifiee->onNotificationException(attribute);
      }
    });
  }

  // Notifies the list's members, as notifyEach does. A change that no notifiee
  // hears (most entities have none) costs the test of the list, inline, and no
  // call.
  template <class N, class L, class Handler>
  inline void notifyAll(NotifieeList<L> const& list, Zel::AttributeId attribute, Handler const& handler) {
    if (!list.empty()) notifyEach<N>(list, attribute, handler);
  }

  // Registration of a notifiee with an entity of type Owner, for every
  // X::NotifieeConst.
  struct NotifieeRegistration {
    template <class Owner, class N>
    static Owner const* notifier(N const& notifiee) noexcept {
      return dynamic_cast<Owner const*>(notifiee.zelNotifierRaw());
    }

    template <class Owner, class N>
    static void registeredIs(N const& notifiee, bool registered) {
      if (registered == notifiee.isRegisteredNotifiee()) return;
      notifiee.Zel::PtrInterface::NotifieeConst::isRegisteredNotifieeIs(registered);
      Owner const* owner = notifier<Owner>(notifiee);
      if (!owner) return;
      N* self = const_cast<N*>(&notifiee);
      if (registered)
        owner->newNotifiee(self);
      else
        owner->zelNotifiees().remove(self);
    }

    // Names the entity to watch: another type counts as none. A registered
    // notifiee moves from the old entity's list to the new one's.
    template <class Owner, class N>
    static void notifierIs(N& notifiee, Zel::Ptr<Zel::PtrInterface const> const& p) {
      Owner const* next = dynamic_cast<Owner const*>(p.ptr());
      if (next == notifiee.zelNotifierRaw()) return;
      Zel::Ptr<Owner const> old(notifier<Owner>(notifiee));
      notifiee.Zel::Entity::NotifieeConst::notifierIs(Zel::Ptr<Zel::PtrInterface const>(next));
      if (!notifiee.isRegisteredNotifiee()) return;
      if (old) old->zelNotifiees().remove(&notifiee);
      if (next) next->newNotifiee(&notifiee);
    }

    template <class N>
    static Zel::String8 name(N const& notifiee) {
      auto const* entity = dynamic_cast<Zel::Entity const*>(notifiee.zelNotifierRaw());
      return entity ? Zel::String8(entity->name().text()) : Zel::String8();
    }
  };

  // Attribute values compare by value, entity pointers by identity.
  template <class T>
  bool sameValue(T const& a, T const& b) noexcept {
    return a == b;
  }
  template <class T>
  bool sameValue(Zel::EntityLink<T> const& a, T* b) noexcept {
    return a.ptr() == b;
  }

  // A setter: nothing happens when the value is the one stored; otherwise it is
  // stored and the notifiees hear of it.
  template <class Field, class Value, class Announce>
  void setAttribute(Field & field, Value const& value, Announce const& announce) {
    if (sameValue(field, value)) return;
    field = value;
    announce();
  }

  // A key that a collection holds already is refused with the name-in-use
  // error naming the collection ("Owner::attribute") and the key.
  template <class Map>
  void expectKeyFree(Map const& map, typename Map::Key const& key, char const* collection) {
    if (map.memberRaw(key))
      Zel::throwNameInUseException(Zel::String8(collection) + ": key " + Zel::keyText(key) +
                                   " already in the collection");
  }

  // The child of an instantiating collection: its parent attribute number, its
  // place in the parent's map, then its parent.
  template <class Owner, class Map, class Child>
  Zel::Ptr<Child> insertChild(Owner & owner, Map & map, Zel::AttributeId attribute, Zel::Ptr<Child> child,
                              char const* collection) {
    expectKeyFree(map, child->fwkKey(), collection);
    child->parentAttrIdIs(attribute);
    map.memberIs(child);
    child->parentIs(&owner);
    return child;
  }

  // Takes one child out of its parent's map; the notifiees hear of it after the
  // child has lost its parent.
  template <class Map, class Announce>
  Zel::Ptr<typename Map::Member> deleteChild(Map & map, typename Map::Key const& key, Announce const& announce) {
    Zel::Ptr<typename Map::Member> removed = map.deleteMember(key);
    if (!removed) return {};
    removed->parentIs(nullptr);
    announce();
    return removed;
  }

  // Announces a child that an iterator has already taken out of the map. The
  // child is held for the call without a count: its caller holds it already
  // (the iterator's current member), and the hold keeps it should a handler
  // drop the reference the caller passed.
  template <class Child, class Announce>
  void childRemoved(Zel::Ptr<Child> const& member, Announce const& announce) {
    Zel::InHand<Child> const held(member.ptr());
    if (held) held->parentIs(nullptr);
    announce();
  }

  // Create-or-refind: the child under `key`, after `check` has compared it
  // with the arguments given; or a new child, made by `make` and announced.
  template <class Map, class Check, class Make, class Announce>
  Zel::ValidPtr<typename Map::Member> childIs(Map & map, typename Map::Key const& key, Check const& check,
                                              Make const& make, Announce const& announce) {
    if (auto* existing = map.memberRaw(key)) {
      check(*existing);
      return Zel::ValidPtr<typename Map::Member>(existing);
    }
    Zel::ValidPtr<typename Map::Member> created = make();
    announce();
    return created;
  }

  // Puts a new member into a map and hands it back.
  template <class Map, class Member>
  Member inserted(Map & map, Member member, char const* collection) {
    expectKeyFree(map, member->fwkKey(), collection);
    map.memberIs(member);
    return member;
  }

  // Create-or-refind compares each constructor argument of an existing child
  // with the one given; the first that differs is refused with the name-in-use
  // error.
  template <class Child, class Value, class Current>
  void checkConstructorArgument(Child const& child, char const* parameter, Value const& value, Current const& current) {
    if (value == current) return;
    using Zel::valueToStrep;
    Zel::throwNameInUseException("Reinstantiating the entity with name " + Zel::valueToStrep(child.name()) +
                                 " where constructor parameter attribute " + parameter + " has a different value of " +
                                 valueToStrep(value) + " than the current value of " + valueToStrep(current) +
                                 " not allowed");
  }

  // Empties a collection from a destructor: an exception that a notifiee lets
  // out of the announcement of one child is contained, and the rest of the
  // children are still taken out and announced.
  template <class Map, class DeleteAll>
  void deleteAllContained(Map const& map, DeleteAll const& deleteAll) noexcept {
    while (!map.empty()) {
      try {
        deleteAll();
      } catch (...) {
      }
    }
  }

  // Sets the entry of a value collection. A value type: the same value changes
  // nothing; another is stored in the existing entry or a new one. An entity
  // pointer: the same entity changes nothing; null removes the entry, or does
  // nothing when there is none. Every change is announced.
  template <class Record, class Map, class Value, class Announce>
  void setValueEntry(Map & map, typename Map::Key const& key, Value const& value, Announce const& announce) {
    Record* entry = map.memberRaw(key);
    if (entry) {
      if (sameValue(entry->fwkValue(), value)) return;
      if constexpr (IsPtr<Value>::value) {
        if (!value) {
          // The entry goes; what it named lives until the announcement is over.
          auto removed = map.deleteMember(key);
          announce();
          return;
        }
      }
      entry->zelValueIs(value);
    } else {
      if constexpr (IsPtr<Value>::value) {
        if (!value) return;
      }
      map.memberIs(Zel::newPtr<Record>(key, value));
    }
    announce();
  }

  // Deletes the entry of a value collection; the default value when there is
  // none.
  template <class Value, class Map, class Announce>
  Value deleteValueEntry(Map & map, typename Map::Key const& key, Announce const& announce) {
    auto removed = map.deleteMember(key);
    if (!removed) return Value{};
    announce();
    return removed->fwkValue();
  }

  // Announces an entry that an iterator has already taken out of the map; the
  // entity the entry named is held for the length of the call.
  template <class Record, class Announce>
  void valueEntryRemoved(Zel::Ptr<Record> const& record, Announce const& announce) {
    using Value = std::decay_t<decltype(record->fwkValue())>;
    Value held = record ? record->fwkValue() : Value{};
    (void)held;
    announce();
  }

  template <class Map>
  auto lookupValue(Map const& map, typename Map::Key const& key) {
    auto const* entry = map.memberRaw(key);
    using Value = std::decay_t<decltype(entry->fwkValue())>;
    return entry ? entry->fwkValue() : Value{};
  }

  // The key of the member an iterator stands on; the default key when it
  // stands on none.
  template <class Iterator>
  auto iteratorKey(Iterator const& it) {
    using Key = typename Iterator::Key;
    return it.ptr() ? Key(it.ptr()->fwkKey()) : Key{};
  }

}  // namespace )

}  // namespace Hardware
