// The flow-out state of an attribute-log state adapter: what the adapter
// still owes its output log, and the scheduled flush that sends it.
//
// Everything here is read from a type's typed attribute rows
// (X::ZelAttributes). Each row that can be owed gets one bit of the type's
// dirty word, in declaration order from bit 0 (a type whose flow-out derives
// from the framework's directly has isNondestructing first):
//   - a settable value or a reference: a dirty bit (send it again);
//   - a collection keyed by an entity (the masters of a bus): one dirty bit
//     for the whole collection;
//   - any other collection: a has-synced bit (sent in full) and a map of the
//     keys still owed.
// Constructor attributes and back pointers are never owed. The flush walks
// the same rows in the same order.
//
// The per-type classes X::ZelNboAttrLogSa::FlowOut derive from FlowOutState
// and only spell their names (FERROW_FLOW_OUT, expanded in
// replication/FlowOuts.h); the adapters' flow-out operations forward to the
// templates here (FERROW_FLOW_OUT_OPERATIONS).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>

#include "Ferrow/Attribute.h"
#include "Zel/Demuxer.h"
#include "Zel/HashMap.h"
#include "Zel/RbTreeMap.h"

namespace Hardware::replication {

// The framework attribute that every flow-out of a root class owes first.
struct IsNondestructingAttribute
    : AttributeDescription<AttributeKind::settable, isNondestructingAttribute, void, bool> {
  static constexpr char const* attributeName = "isNondestructing";
};

// The framework's own flush handles the attributes up to 5; the masters'
// flush those up to 257.
inline constexpr Zel::AttributeId frameworkFlushLimit = zeroReferencesAttribute;
inline constexpr Zel::AttributeId masterFlushLimit = firstOwnAttribute - 1;

enum class Owed {
  nothing,  // fixed at construction, or a back pointer
  value,    // a scalar: one dirty bit
  whole,    // a collection keyed by entities: one dirty bit for all of it
  keyed,    // a collection: a has-synced bit and a map of dirty keys
};

template <class D>
consteval Owed owedOf() {
  switch (D::kind) {
    case AttributeKind::settable:
    case AttributeKind::reference:
      return Owed::value;
    case AttributeKind::valueCollection:
    case AttributeKind::childCollection:
      return IsPtr<typename D::Key>::value ? Owed::whole : Owed::keyed;
    default:
      return Owed::nothing;
  }
}

template <class D>
inline constexpr Owed owed = owedOf<D>();
// A collection: the flush learns from its writer whether it went out whole.
template <class D>
inline constexpr bool isCollection = owed<D> == Owed::whole || owed<D> == Owed::keyed;

template <class... A, class... B>
constexpr TypeList<A..., B...> operator+(TypeList<A...>, TypeList<B...>) {
  return {};
}

// The rows of a list that can be owed, in order.
template <class... D>
constexpr auto owedRows(TypeList<D...>) {
  return (TypeList<>{} + ... + std::conditional_t<owed<D> == Owed::nothing, TypeList<>, TypeList<D>>{});
}
template <class... D>
constexpr auto keyedRows(TypeList<D...>) {
  return (TypeList<>{} + ... + std::conditional_t<owed<D> == Owed::keyed, TypeList<D>, TypeList<>>{});
}

// The bit of row D in a word of the rows R (32: none).
template <class D, class... R>
consteval unsigned bitOf(TypeList<R...>) {
  unsigned bit = 0, found = 32;
  ((std::is_same_v<D, R> ? found = bit : ++bit), ...);
  return found;
}

// One dirty word: a bit per row of Rows, the rest 0. A dirty bit set: the
// row is owed; a has-synced bit set: the collection counts as sent in full.
template <class Rows>
class DirtyBitSet {
  template <class D>
  static constexpr std::uint32_t mask() noexcept {
    constexpr unsigned bit = bitOf<D>(Rows{});
    static_assert(bit < 32, "the row has no bit in this word");
    return std::uint32_t{1} << bit;
  }

 public:
  constexpr DirtyBitSet() noexcept = default;
  constexpr explicit DirtyBitSet(std::uint32_t value) noexcept : value_(value) {}

  constexpr std::uint32_t value() const noexcept { return value_; }
  template <class D>
  constexpr bool flag() const noexcept {
    return value_ & mask<D>();
  }
  template <class D>
  constexpr void flagIs(bool on) noexcept {
    value_ = on ? value_ | mask<D>() : value_ & ~mask<D>();
  }

  // The word a flow-out starts with: the values from `start` upward are
  // owed, the collections below it count as synced; compared unsigned, so a
  // negative start owes nothing.
  static constexpr DirtyBitSet fromStart(Zel::AttributeId start) noexcept {
    auto const s = static_cast<std::uint32_t>(start);
    DirtyBitSet word;
    forEachAttribute(Rows{}, [&]<class D>() {
      auto const n = static_cast<std::uint32_t>(D::number);
      word.template flagIs<D>(owed<D> == Owed::keyed ? s > n : s <= n);
    });
    return word;
  }

  // The bits that say something is owed when set, and when clear.
  static constexpr std::uint32_t dirtyMask = [] {
    std::uint32_t m = 0;
    forEachAttribute(Rows{}, [&]<class D>() {
      if constexpr (owed<D> != Owed::keyed) m |= mask<D>();
    });
    return m;
  }();
  static constexpr std::uint32_t syncedMask = [] {
    std::uint32_t m = 0;
    forEachAttribute(Rows{}, [&]<class D>() {
      if constexpr (owed<D> == Owed::keyed) m |= mask<D>();
    });
    return m;
  }();

 private:
  std::uint32_t value_ = 0;
};

// An owed key of collection D; the flag is set while the key is owed.
template <class D>
class DirtyKey : public Zel::PtrInterface {
 public:
  using Row = D;
  using Key = typename D::Key;
  DirtyKey(Param<Key> key, bool flag) : key_(key), flag_(flag) {}

  Key const& fwkKey() const noexcept { return key_; }
  bool flag() const noexcept { return flag_; }
  void flagIs(bool flag) noexcept { flag_ = flag; }

 private:
  template <class, class>
  friend class Zel::HashMap;
  struct NoLink {};
  // The hash chain; the ordered map keeps its own nodes.
  [[no_unique_address]] std::conditional_t<D::ordered, NoLink, Zel::Ptr<DirtyKey>> fwkHmNext;
  Key const key_;
  bool flag_;
};

// The map of D's owed keys: ordered for an ordered collection, else hashed.
template <class D>
using DirtyKeyMap = std::conditional_t<D::ordered, Zel::RbTreeMap<DirtyKey<D>, typename D::Key>,
                                       Zel::HashMap<DirtyKey<D>, typename D::Key>>;

// Walks D's owed keys in the map's order; it keeps its flow-out alive, and a
// key it takes out is just gone.
template <class D>
class DirtyKeyIterator : public DirtyKeyMap<D>::Iterator {
 public:
  using Row = D;
  DirtyKeyIterator(Zel::Ptr<Zel::NboAttrLog::FlowOut> flowOut, DirtyKeyMap<D>* map)
      : DirtyKeyMap<D>::Iterator(map), flowOut_(std::move(flowOut)) {}
  using DirtyKeyMap<D>::Iterator::deleteNotify;
  void deleteNotify(Zel::Ptr<DirtyKey<D>> const&) const override {}
  // The key the iterator stands on; the key type's default on none.
  typename D::Key key() const { return pattern::iteratorKey(*this); }

 private:
  Zel::Ptr<Zel::NboAttrLog::FlowOut> flowOut_;
};

template <class... D>
std::tuple<DirtyKeyMap<D>...> dirtyKeyMaps(TypeList<D...>);

// The flow-out state of a type whose owed rows are Rows, on Base: the
// framework's flow-out, or the master's for the masters' subclasses. It adds
// one dirty word and a dirty-key map per keyed collection.
template <class Rows_, class Base>
class FlowOutState : public Base {
 public:
  using Rows = Rows_;
  using Word = DirtyBitSet<Rows>;
  using KeyedRows = decltype(keyedRows(Rows{}));
  static constexpr bool isRoot = std::is_same_v<Base, Zel::NboAttrLog::FlowOut>;
  // The attributes below the first of Rows go to the base's flush.
  static constexpr Zel::AttributeId baseFlushLimit = isRoot ? frameworkFlushLimit : masterFlushLimit;

  FlowOutState(Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const& sa,
               Zel::ConnectDesc const& desc, bool flag, Zel::AttributeId start)
      : Base(out, adapterOf(sa), desc, flag, start), word_(Word::fromStart(start)) {}

  Word word() const noexcept { return word_; }

 private:
  // The adapter as the base takes it; the framework's takes a stream
  // adapter, passed on without a count.
  static auto adapterOf(Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const& sa) noexcept {
    if constexpr (isRoot)
      return Zel::Borrowed<Zel::StreamAdapter>(sa.ptr());
    else
      return std::cref(sa);
  }

 public:
  template <class D>
  bool flag() const noexcept {
    return word_.template flag<D>();
  }
  template <class D>
  void flagIs(bool on) noexcept {
    word_.template flagIs<D>(on);
  }

  // Anything owed: the base's, a dirty bit, a collection not synced, a
  // dirty key.
  bool hasDirtyAttributes() const override {
    if (Base::hasDirtyAttributes()) return true;
    std::uint32_t const w = word_.value();
    if ((w & Word::dirtyMask) || (~w & Word::syncedMask)) return true;
    return std::apply([](auto const&... map) { return (!map.empty() || ...); }, maps_);
  }

  template <class D>
  DirtyKeyMap<D>& dirtyKeys() noexcept {
    return std::get<DirtyKeyMap<D>>(maps_);
  }
  template <class D>
  DirtyKeyMap<D> const& dirtyKeys() const noexcept {
    return std::get<DirtyKeyMap<D>>(maps_);
  }

  // A new entry of class Entry (a DirtyKey) for a key not yet in its map.
  template <class Entry>
  Zel::Ptr<Entry> newDirtyKey(Param<typename Entry::Key> key, bool flag) {
    Zel::Ptr<Entry> entry = Zel::newPtr<Entry>(key, flag);
    dirtyKeys<typename Entry::Row>().memberIs(entry);
    return entry;
  }
  // The key's entry gets `flag`; a key without one gets a new entry.
  template <class Entry>
  void dirtyKeyIs(Param<typename Entry::Key> key, bool flag) {
    if (auto* entry = dirtyKeys<typename Entry::Row>().memberRaw(key))
      entry->flagIs(flag);
    else
      newDirtyKey<Entry>(key, flag);
  }
  // Takes the key's entry out and answers its flag; false without one.
  template <class D>
  bool dirtyKeyDel(Param<typename D::Key> key) {
    Zel::Ptr<DirtyKey<D>> const removed = dirtyKeys<D>().deleteMember(key);
    return removed && removed->flag();
  }
  template <class Iterator>
  Iterator dirtyKeyIterator() {
    return Iterator(Zel::Ptr<Zel::NboAttrLog::FlowOut>(this), &dirtyKeys<typename Iterator::Row>());
  }

 private:
  Word word_;
  decltype(dirtyKeyMaps(KeyedRows{})) maps_;
};

// The flow-out state of entity type S on Base: a root class owes
// isNondestructing before S's own rows; the masters' subclasses add S's rows
// to the master's flow-out.
template <class S, class Base>
using FlowOutOf = FlowOutState<
    std::conditional_t<std::is_same_v<Base, Zel::NboAttrLog::FlowOut>,
                       decltype(TypeList<IsNondestructingAttribute>{} + owedRows(typename S::ZelAttributes{})),
                       decltype(owedRows(typename S::ZelAttributes{}))>,
    Base>;

// The index of `attribute` among the numbers, or the size when absent.
template <std::size_t N>
constexpr std::size_t indexOf(std::array<Zel::AttributeId, N> const& numbers, Zel::AttributeId attribute) noexcept {
  std::size_t i = 0;
  while (i < N && numbers[i] != attribute) ++i;
  return i;
}

template <class... D>
constexpr std::array<Zel::AttributeId, sizeof...(D)> numbersOf(TypeList<D...>) {
  return {D::number...};
}

// Takes the resume point of collection `attribute` of Rows, if it is one and
// the bookmark is that collection's: its key is discarded. Any other
// attribute releases nothing.
template <class Rows>
void freeResyncState(Zel::NboAttrLog::FlowOut* flowOut) {
  if (!flowOut) return;
  Zel::AttributeId const attribute = flowOut->attrId();
  if (attribute == 0) return;
  forEachAttribute(Rows{}, [&]<class D>() {
    if constexpr (isCollection<D>)
      if (attribute == D::number) Zel::NboAttrLog::zelFlowOutBookmarkDeq<typename D::Key>(flowOut, attribute);
  });
}

// Calls the adapter's writer of row D: a value's change handler (through
// the adapter's virtual table, so that an override runs), a collection's
// resynchronisation, which answers whether nothing of it is left to send.
template <class D, class Sa>
auto writeRow(Sa& sa) {
  if constexpr (std::is_same_v<D, IsNondestructingAttribute>)
    return sa.onIsNondestructing();
  else if constexpr (isCollection<D>)
    return (sa.*Sa::zelResyncOf(D{}))();
  else
    return (sa.*Sa::zelHandlerOf(D{}))();
}

// The scheduled flush of adapter `sa` (whose flow-out class is F) from
// `start`: the base's flush (baseFlush) for the attributes up to F's base
// limit, then F's rows in order. For each row it names the attribute in the
// flow-out, then writes a dirty value, every keyed collection, and a whole
// collection that is dirty (whose bit then says whether it is still owed).
// It answers the attribute to resume at, or 0 when nothing is left: it stops
// where entity ids ran out (there again), and where the output takes no
// more: at the next row after a value or a finished collection (0 when
// nothing is owed any more), at the same row after an unfinished collection.
template <class F, class Sa, class BaseFlush>
Zel::AttributeId scheduledFlush(Sa& sa, Zel::AttributeId start, BaseFlush const& baseFlush) {
  using Rows = typename F::Rows;
  static constexpr auto numbers = numbersOf(Rows{});
  // Held for the flush: a handler may replace the adapter's flow-out.
  Zel::InHand<F> const flowOut(Zel::dynamicCast<F>(sa.Zel::StreamAdapter::flowOut().ptr()));
  Zel::Entity::ZelNboAttrLogSa::HandlingScheduledFlowOutAnchor const anchor(&sa, static_cast<bool>(flowOut));
  if (flowOut) {
    flowOut->eidsExhaustedIs(false);
    flowOut->pendingAbortsSend();
  }
  std::size_t first = 0;
  if (start <= F::baseFlushLimit) {
    if (Zel::AttributeId const resume = baseFlush(start)) return resume;
    if (!sa.continueFlowOut()) return numbers[0];
  } else {
    first = indexOf(numbers, start);
    if (first == numbers.size()) return 0;
  }
  if (!flowOut) return 0;
  F& f = *flowOut;
  Zel::AttributeId resume = 0;
  bool stopped = false;
  std::size_t at = 0;
  forEachAttribute(Rows{}, [&]<class D>() {
    std::size_t const i = at++;
    if (stopped || i < first) return;
    f.attrIdIs(D::number);
    bool done = true;
    if constexpr (owed<D> == Owed::value) {
      if (f.template flag<D>()) writeRow<D>(sa);
    } else if constexpr (owed<D> == Owed::whole) {
      if (f.template flag<D>()) {
        done = writeRow<D>(sa);
        f.template flagIs<D>(!done);
      }
    } else {
      done = writeRow<D>(sa);
    }
    stopped = true;
    if (f.eidsExhausted())
      resume = D::number;
    else if (i + 1 == numbers.size())
      resume = done ? 0 : D::number;
    else if (sa.continueFlowOut())
      stopped = false;
    else if (!done)
      resume = D::number;
    else if (isCollection<D> && !f.hasDirtyAttributes())
      resume = 0;
    else
      resume = numbers[i + 1];
  });
  return resume;
}

}  // namespace Hardware::replication

// ---------------------------------------------------------------------------
// The names of X::ZelNboAttrLogSa::FlowOut, spelled by expanding the type's
// attribute table; each forwards to FlowOutState.

// A collection keyed by entities is owed whole; its row is marked here by
// name, and the typed row must agree.
#define FERROW_FLOW_OUT_OWED_WHOLE_smbusId ~, WHOLE
#define FERROW_FLOW_OUT_SECOND(...) FERROW_FLOW_OUT_SECOND_(__VA_ARGS__)
#define FERROW_FLOW_OUT_SECOND_(a, b, ...) b
#define FERROW_FLOW_OUT_CAT(a, b) FERROW_FLOW_OUT_CAT_(a, b)
#define FERROW_FLOW_OUT_CAT_(a, b) a##b
#define FERROW_FLOW_OUT_COLLECTION(name) FERROW_FLOW_OUT_SECOND(FERROW_FLOW_OUT_OWED_WHOLE_##name, KEYED, ~)

#define FERROW_FLOW_OUT_SETTER(S, Row, setter) \
  void setter(bool on) noexcept { this->template flagIs<S::Row>(on); }

// The setter of the row's flag (on the word class and on the flow-out).
#define FERROW_FLOW_OUT_FLAG(S, KIND, number, name, Name, ...) FERROW_FLOW_OUT_FLAG_##KIND(S, name, Name)
#define FERROW_FLOW_OUT_FLAG_CTOR(S, name, Name)
#define FERROW_FLOW_OUT_FLAG_BACK_POINTER(S, name, Name)
#define FERROW_FLOW_OUT_FLAG_SETTABLE(S, name, Name) FERROW_FLOW_OUT_SETTER(S, ZelAttribute##Name, zelIs##Name##DirtyIs)
#define FERROW_FLOW_OUT_FLAG_REFERENCE FERROW_FLOW_OUT_FLAG_SETTABLE
#define FERROW_FLOW_OUT_FLAG_VALUE_COLLECTION(S, name, Name) \
  FERROW_FLOW_OUT_CAT(FERROW_FLOW_OUT_FLAG_, FERROW_FLOW_OUT_COLLECTION(name))(S, name, Name)
#define FERROW_FLOW_OUT_FLAG_CHILD_COLLECTION FERROW_FLOW_OUT_FLAG_KEYED
#define FERROW_FLOW_OUT_FLAG_WHOLE(S, name, Name)                                                              \
  static_assert(::Hardware::replication::owed<S::ZelAttribute##Name> == ::Hardware::replication::Owed::whole); \
  FERROW_FLOW_OUT_SETTER(S, ZelAttribute##Name, zelIs##Name##DirtyIs)
#define FERROW_FLOW_OUT_FLAG_KEYED(S, name, Name)                                                              \
  static_assert(::Hardware::replication::owed<S::ZelAttribute##Name> == ::Hardware::replication::Owed::keyed); \
  FERROW_FLOW_OUT_SETTER(S, ZelAttribute##Name, zel##Name##HasSyncedIs)

// A keyed collection's entry and iterator classes and map operations.
#define FERROW_FLOW_OUT_KEYS(S, KIND, number, name, Name, ...) FERROW_FLOW_OUT_KEYS_##KIND(S, name, Name)
#define FERROW_FLOW_OUT_KEYS_CTOR(S, name, Name)
#define FERROW_FLOW_OUT_KEYS_BACK_POINTER(S, name, Name)
#define FERROW_FLOW_OUT_KEYS_SETTABLE(S, name, Name)
#define FERROW_FLOW_OUT_KEYS_REFERENCE(S, name, Name)
#define FERROW_FLOW_OUT_KEYS_VALUE_COLLECTION(S, name, Name) \
  FERROW_FLOW_OUT_CAT(FERROW_FLOW_OUT_KEYS_, FERROW_FLOW_OUT_COLLECTION(name))(S, name, Name)
#define FERROW_FLOW_OUT_KEYS_CHILD_COLLECTION FERROW_FLOW_OUT_KEYS_KEYED
#define FERROW_FLOW_OUT_KEYS_WHOLE(S, name, Name)
#define FERROW_FLOW_OUT_KEYS_KEYED(S, name, Name)                                                              \
  class ZelZelIs##Name##Dirty : public ::Hardware::replication::DirtyKey<S::ZelAttribute##Name> {              \
   public:                                                                                                     \
    using DirtyKey::DirtyKey;                                                                                  \
    static ::Zel::Ptr<ZelZelIs##Name##Dirty> ZelZelIs##Name##DirtyIs(::Hardware::Param<Key> key, bool flag) {  \
      return ::Zel::newPtr<ZelZelIs##Name##Dirty>(key, flag);                                                  \
    }                                                                                                          \
  };                                                                                                           \
  class ZelIs##Name##DirtyIterator : public ::Hardware::replication::DirtyKeyIterator<S::ZelAttribute##Name> { \
   public:                                                                                                     \
    using DirtyKeyIterator::DirtyKeyIterator;                                                                  \
  };                                                                                                           \
  ::Zel::Ptr<ZelZelIs##Name##Dirty> newZelIs##Name##Dirty(::Hardware::Param<ZelZelIs##Name##Dirty::Key> key,   \
                                                          bool flag) {                                         \
    return newDirtyKey<ZelZelIs##Name##Dirty>(key, flag);                                                      \
  }                                                                                                            \
  void zelIs##Name##DirtyIs(::Hardware::Param<ZelZelIs##Name##Dirty::Key> key, bool flag) {                    \
    dirtyKeyIs<ZelZelIs##Name##Dirty>(key, flag);                                                              \
  }                                                                                                            \
  bool zelIs##Name##DirtyDel(::Hardware::Param<ZelZelIs##Name##Dirty::Key> key) {                              \
    return dirtyKeyDel<S::ZelAttribute##Name>(key);                                                            \
  }                                                                                                            \
  ZelIs##Name##DirtyIterator zelIs##Name##DirtyIterator() { return dirtyKeyIterator<ZelIs##Name##DirtyIterator>(); }

// The class X::ZelNboAttrLogSa::FlowOut (declared in the adapter), on Base,
// with its word class WordClass, a copy of which wordOf() answers. FIRST
// spells the flags that come before the type's own rows.
#define FERROW_FLOW_OUT_CLASS(S, ATTRIBUTES, Base, WordClass, wordOf, FIRST)                                    \
  class S::ZelNboAttrLogSa::FlowOut : public ::Hardware::replication::FlowOutOf<S, Base> {                      \
    using State = ::Hardware::replication::FlowOutOf<S, Base>;                                                  \
                                                                                                                \
   public:                                                                                                      \
    class WordClass : public State::Word {                                                                      \
     public:                                                                                                    \
      using State::Word::Word;                                                                                  \
      FIRST(FERROW_FLOW_OUT_FIRST_FLAG)                                                                         \
      ATTRIBUTES(FERROW_FLOW_OUT_FLAG, S)                                                                       \
    };                                                                                                          \
    using State::State;                                                                                         \
    ~FlowOut() override = default;                                                                              \
    static ::Zel::Ptr<FlowOut> FlowOutIs(::Zel::Ptr<::Zel::NboAttrLog::Out> const& out,                         \
                                         ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa> const& sa,                  \
                                         ::Zel::ConnectDesc const& desc, bool flag, ::Zel::AttributeId start) { \
      return ::Zel::newPtr<FlowOut>(out, sa, desc, flag, start);                                                \
    }                                                                                                           \
    WordClass wordOf() const noexcept { return WordClass(State::word().value()); }                              \
    FIRST(FERROW_FLOW_OUT_FIRST_FLAG)                                                                           \
    ATTRIBUTES(FERROW_FLOW_OUT_FLAG, S)                                                                         \
    ATTRIBUTES(FERROW_FLOW_OUT_KEYS, S)                                                                         \
  };

// What a root class's flow-out owes before its own rows: isNondestructing.
#define FERROW_FLOW_OUT_NONDESTRUCTING(M) M(::Hardware::replication::IsNondestructingAttribute)
#define FERROW_FLOW_OUT_NOTHING_FIRST(M)
#define FERROW_FLOW_OUT_FIRST_FLAG(Row) \
  void zelIsIsNondestructingDirtyIs(bool on) noexcept { this->template flagIs<Row>(on); }

// A type whose flow-out derives from the framework's, and a master's
// subclass, whose flow-out derives from the master's.
#define FERROW_FLOW_OUT(S, ATTRIBUTES)                                                               \
  FERROW_FLOW_OUT_CLASS(S, ATTRIBUTES, ::Zel::NboAttrLog::FlowOut, ZelDirtyBitSet0, zelDirtyBitSet0, \
                        FERROW_FLOW_OUT_NONDESTRUCTING)
#define FERROW_MASTER_FLOW_OUT(S, ATTRIBUTES)                                                              \
  FERROW_FLOW_OUT_CLASS(S, ATTRIBUTES, ::Hardware::SmbusMaster::ZelNboAttrLogSa::FlowOut, ZelDirtyBitSet1, \
                        zelDirtyBitSet1, FERROW_FLOW_OUT_NOTHING_FIRST)

// The flow-out members of an adapter class (in it): the three operations
// the framework calls, its current flow-out, and the resynchronisation of
// each collection, virtual, with its tag overload zelResyncOf(description),
// which the flush reads.
#define FERROW_FLOW_OUT_ADAPTER_MEMBERS(S, ATTRIBUTES)                                            \
  class FlowOut;                                                                                  \
  ::Zel::AttributeId handleAttrFlowOut(::Zel::AttributeId start) override;                        \
  void freeResyncState(::Zel::Ptr<::Zel::NboAttrLog::FlowOut> const& flowOut) override;           \
  ::Zel::Ptr<::Zel::NboAttrLog::FlowOut> flowOutIs(::Zel::Ptr<::Zel::NboAttrLog::Out> const& out, \
                                                   ::Zel::ConnectDesc const& desc, bool flag,     \
                                                   ::Zel::AttributeId start) override;            \
  /* The current flow-out; null when there is none or it is of another class. */                  \
  ::Zel::Ptr<FlowOut> flowOut() const;                                                            \
  ATTRIBUTES(FERROW_FLOW_OUT_RESYNC, S)

#define FERROW_FLOW_OUT_RESYNC(S, KIND, number, name, Name, ...) FERROW_FLOW_OUT_RESYNC_##KIND(S, Name)
#define FERROW_FLOW_OUT_RESYNC_CTOR(S, Name)
#define FERROW_FLOW_OUT_RESYNC_BACK_POINTER(S, Name)
#define FERROW_FLOW_OUT_RESYNC_SETTABLE(S, Name)
#define FERROW_FLOW_OUT_RESYNC_REFERENCE(S, Name)
#define FERROW_FLOW_OUT_RESYNC_VALUE_COLLECTION(S, Name)              \
  virtual bool zelHandle##Name##SerializeColl();                      \
  static constexpr auto zelResyncOf(S::ZelAttribute##Name) noexcept { \
    return &ZelNboAttrLogSa::zelHandle##Name##SerializeColl;          \
  }
#define FERROW_FLOW_OUT_RESYNC_CHILD_COLLECTION FERROW_FLOW_OUT_RESYNC_VALUE_COLLECTION

// Each collection's resynchronisation is defined with the single-entry
// writers (replication/ChildRecords.cpp).

// The adapter's flow-out operations: a new flow-out of its class, its
// current one, the release of a resume point, and the scheduled flush over
// its base's flush.
#define FERROW_FLOW_OUT_OPERATIONS(S, ATTRIBUTES)                                                                     \
  ::Zel::Ptr<::Zel::NboAttrLog::FlowOut> S::ZelNboAttrLogSa::flowOutIs(::Zel::Ptr<::Zel::NboAttrLog::Out> const& out, \
                                                                       ::Zel::ConnectDesc const& desc, bool flag,     \
                                                                       ::Zel::AttributeId start) {                    \
    return FlowOut::FlowOutIs(out, ::Zel::Borrowed<::Zel::Entity::ZelNboAttrLogSa>(this), desc, flag, start);         \
  }                                                                                                                   \
  ::Zel::Ptr<S::ZelNboAttrLogSa::FlowOut> S::ZelNboAttrLogSa::flowOut() const {                                       \
    return ::Zel::dynamicPtrCast<FlowOut>(::Zel::StreamAdapter::flowOut());                                           \
  }                                                                                                                   \
  void S::ZelNboAttrLogSa::freeResyncState(::Zel::Ptr<::Zel::NboAttrLog::FlowOut> const& flowOut) {                   \
    ::Hardware::replication::freeResyncState<FlowOut::Rows>(flowOut.ptr());                                           \
  }                                                                                                                   \
  ::Zel::AttributeId S::ZelNboAttrLogSa::handleAttrFlowOut(::Zel::AttributeId start) {                                \
    return ::Hardware::replication::scheduledFlush<FlowOut>(                                                          \
        *this, start, [this](::Zel::AttributeId from) { return ZelBase::handleAttrFlowOut(from); });                  \
  }
