// Hardware::heard::Watchers: notifiees that tell, one line each, every change
// they hear of the entities they watch, by the attribute's name: a setting
// with its new value, an entry of a collection with its key and what the
// entity holds under it now ("added" or "removed" for a member, the value or
// "removed" for a value). Watching an entity watches what it holds, and each
// member it comes to hold from then on.
//
// There is one notifiee class per entity type, WatcherOf<S>; each is spelled
// from its type's attribute table (FERROW_..._ATTRIBUTES), and its handlers
// all forward to the templates of Watcher<S>, which read the change through
// the attribute's row (S::ZelAttributes). A connection endpoint is not
// watched: it is no type of this library.
#pragma once

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "ModelDump.h"

namespace Hardware::heard {

class Watchers;

// A value as the example prints it: enumerators and ids by their text, an
// entity by its full name, a byte or a two-bit value as a number.
template <class T>
std::string shown(T const& value) {
  if constexpr (IsPtr<T>::value || std::is_pointer_v<T>) {
    if (!value) return "none";
    // A block has no name of its own: its id names it in its node.
    if (auto const* block = dynamic_cast<SmbusAccelBlock const*>(&*value))
      return dump::text(valueToStrep(block->id())) + " of " +
             dump::text(static_cast<Zel::Entity const*>(block->node()));
    return dump::text(value->fullName());
  } else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, Zel::U2>) {
    return dump::text(value);
  } else if constexpr (requires(std::ostream & out) { out << value; }) {
    std::ostringstream out;
    out << std::boolalpha << value;
    return out.str();
  } else {
    return dump::text(value);
  }
}

// What the watchers of every type share: their entity, and the lines they
// tell.
template <class S>
class Watcher : public S::NotifieeConst {
 public:
  explicit Watcher(Watchers& watchers) noexcept : watchers_(watchers) {}

 protected:
  S const& entity() const noexcept { return *static_cast<S const*>(this->zelNotifierRaw()); }

  // A setting or a reference, with the value it has now.
  template <class D>
  void heard();
  // An entry of a collection: a member added or removed, or a value set or
  // removed.
  template <class D>
  void heard(Param<typename D::Key> key);

 private:
  Watchers& watchers_;
};

// The notifiee class of entity type S (spelled below for each type).
template <class S>
class WatcherOf;
template <class S>
inline constexpr bool isWatched = false;

// Every watcher, held until it is let go of; each one watches weakly, so
// that an entity goes as the model lets go of it.
class Watchers {
 public:
  using Tell = std::function<void(std::string const&)>;
  explicit Watchers(Tell tell) : tell_(std::move(tell)) {}
  Watchers(Watchers const&) = delete;
  Watchers& operator=(Watchers const&) = delete;
  ~Watchers() { clear(); }

  // Watches `entity`, unless it is watched already, and what it holds.
  template <class S>
  void watch(S const& entity) {
    if constexpr (isWatched<S>) {
      if (!watches(entity)) {
        Zel::Ptr<WatcherOf<S>> const watcher = Zel::newPtr<WatcherOf<S>>(*this);
        watcher->notifierIs(Zel::Ptr<S const>(&entity));
        watcher->isRegisteredNotifieeIs(true);
        watcher->isWeakReferenceIs(true);
        watchers_.push_back(watcher);
      }
      forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
        if constexpr (D::kind == AttributeKind::childCollection)
          for (auto it =
                   typename std::remove_cvref_t<decltype(entity.*D::field())>::IteratorConst(&(entity.*D::field()));
               it; ++it)
            watch(*it.ptr());
      });
    }
  }
  // Lets go of the watchers whose entity is gone.
  void prune() {
    std::erase_if(watchers_, [](auto const& watcher) { return !watcher->notifier(); });
  }
  // Stops watching.
  void clear() {
    for (auto const& watcher : watchers_) watcher->isRegisteredNotifieeIs(false);
    watchers_.clear();
  }

  void tell(std::string const& line) const { tell_(line); }

 private:
  bool watches(Zel::Entity const& entity) const {
    for (auto const& watcher : watchers_)
      if (watcher->notifier().ptr() == &entity) return true;
    return false;
  }

  Tell tell_;
  std::vector<Zel::Ptr<Zel::Entity::NotifieeConst>> watchers_;
};

template <class S>
template <class D>
void Watcher<S>::heard() {
  watchers_.tell(dump::text(entity().fullName()) + ": " + D::attributeName + ' ' + shown((entity().*D::get())()));
}

template <class S>
template <class D>
void Watcher<S>::heard(Param<typename D::Key> key) {
  auto const* const entry = (entity().*D::field()).memberRaw(key);
  std::string what;
  if constexpr (D::kind == AttributeKind::childCollection) {
    what = entry ? "added" : "removed";
    if (entry) watchers_.watch(*entry);
  } else {
    what = entry ? "= " + shown(entry->fwkValue()) : "removed";
  }
  watchers_.tell(dump::text(entity().fullName()) + ": " + D::attributeName + ' ' + shown(key) + ' ' + what);
}

}  // namespace Hardware::heard

// ---------------------------------------------------------------------------
// The watcher classes, one handler per changeable attribute of the type's
// table (constructor arguments and back pointers are never notified).

#define FERROW_HEARD_HANDLER(S, KIND, number, name, Name, ...) FERROW_HEARD_##KIND(S, Name, __VA_ARGS__)
#define FERROW_HEARD_CTOR(S, Name, ...)
#define FERROW_HEARD_BACK_POINTER(S, Name, ...)
#define FERROW_HEARD_SETTABLE(S, Name, ...) \
  void on##Name() override { heard<S::ZelAttribute##Name>(); }
#define FERROW_HEARD_REFERENCE FERROW_HEARD_SETTABLE
#define FERROW_HEARD_VALUE_COLLECTION(S, Name, Map, Key, Value) \
  void on##Name(::Hardware::Param<Key> key) override { heard<S::ZelAttribute##Name>(key); }
#define FERROW_HEARD_CHILD_COLLECTION(S, Name, Key, ...) \
  void on##Name(::Hardware::Param<Key> key) override { heard<S::ZelAttribute##Name>(key); }

#define FERROW_HEARD_WATCHER(S, ATTRIBUTES)      \
  namespace Hardware::heard {                    \
  template <>                                    \
  inline constexpr bool isWatched<S> = true;     \
  template <>                                    \
  class WatcherOf<S> final : public Watcher<S> { \
   public:                                       \
    using Watcher<S>::Watcher;                   \
    ATTRIBUTES(FERROW_HEARD_HANDLER, S)          \
  };                                             \
  }

FERROW_HEARD_WATCHER(Hardware::SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES)
FERROW_HEARD_WATCHER(Hardware::SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES)
FERROW_HEARD_WATCHER(Hardware::Smbus, FERROW_SMBUS_ATTRIBUTES)
FERROW_HEARD_WATCHER(Hardware::SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES)
FERROW_HEARD_WATCHER(Hardware::SmbusMux, FERROW_SMBUS_MUX_ATTRIBUTES)
FERROW_HEARD_WATCHER(Hardware::SmbusIsolator, FERROW_SMBUS_ISOLATOR_ATTRIBUTES)
FERROW_HEARD_WATCHER(Hardware::SmbusAccelBlock, FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES)
FERROW_HEARD_WATCHER(Hardware::SmbusEngine, FERROW_SMBUS_ENGINE_ATTRIBUTES)
FERROW_HEARD_WATCHER(Hardware::SmbusAccel, FERROW_SMBUS_ACCEL_ATTRIBUTES)
