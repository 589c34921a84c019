// The outbound records of the value collections, whose entries map a key to
// a value or to an entity that exists already (they create nothing):
// an entry present is [eid, A, 1, 0, 0, 0 | key, value], an entry absent
// (removed, or never there) [eid, -A, 1, 0, 0, 0 | key].
//
// Each collection has a change handler on<Name>(key), which reads the
// entry's current state and hands it to the single-entry writer
// zelHandle<Name>SerializeSing, which writes it behind the common gates
// (ScalarRecords.h) or owes it in the flow-out state. A collection keyed by
// entities (the masters of a bus) is owed as a whole, through one dirty bit;
// the others by key.
#pragma once

#include <type_traits>

#include "ScalarRecords.h"

namespace Hardware::replication {

// The key a single-entry writer takes: an entity key as a pointer to const.
template <class K>
struct EntryKeyOf {
  using Type = Param<K>;
};
template <class T>
struct EntryKeyOf<Zel::Ptr<T>> {
  using Type = Zel::Ptr<T const> const&;
};
template <class K>
using EntryKey = typename EntryKeyOf<K>::Type;

// The single-entry writer of collection D of adapter class A: the entry of
// `key` as a record (its removal when `deleted`), or owed in flow-out class
// F through `owe(f, owed, key)`.
template <class D, class F, class A, class Owe>
void entryWrite(A& sa, EntryKey<typename D::Key> key, Param<typename D::Value> value, bool deleted, Owe const& owe) {
  constexpr bool byKey = !IsPtr<typename D::Key>::value;
  GatedRecord<byKey ? RecordKind::keyedEntry : RecordKind::wholeEntry, !byKey || holdsEntity<D>, F>::run(
      sa, D::number, &cachedDescriptor<typename A::ZelEntity, D>,
      [&](Out const& out) {
        out->nextHeaderIs({sa.entityId(), deleted ? -D::number : D::number});
        out << Zel::Connection::Out::transactOpen;
        logWrite<false>(out, key);
        if (!deleted) logWrite<holdsEntity<D>>(out, value);
        out << Zel::Connection::Out::transactCommit;
      },
      [&](F& flowOut, bool owed) { owe(flowOut, owed, key); });
}

// The change handler of collection D: in message-channel mode 4 the change
// is written through with the key's address; then the entry of `key` as the
// entity holds it now goes to the writer: an entity value or null, else the
// value with its presence.
template <class D, class A, class Writer>
void entryChange(A& sa, Param<typename D::Key> key, Writer writer) {
  writeThrough(sa, D::number, const_cast<void*>(static_cast<void const*>(&key)));
  pattern::EntityInHand<typename A::ZelEntity> const entity(sa);
  if (!entity) return;  // an adapter that outlived its entity (a mount's) has nothing to send
  auto const* const entry = ((*entity).*D::field()).memberRaw(key);
  if constexpr (holdsEntity<D>)
    (sa.*writer)(key, entry ? entry->fwkValue() : typename D::Value());
  else
    (sa.*writer)(key, entry ? entry->fwkValue() : typename D::Value(), !entry);
}

}  // namespace Hardware::replication

// ---------------------------------------------------------------------------
// The handlers and writers of the value collections of S, spelled from S's
// attribute table. A collection whose values are entities takes the value
// alone (null: absent); the others take the value and its absence. The form
// is named per collection here, and checked against the row.

#define FERROW_ENTRY_FORM_upstreamBus ~, ENTITY
#define FERROW_ENTRY_FORM_smbus ~, ENTITY
#define FERROW_ENTRY_SECOND(...) FERROW_ENTRY_SECOND_(__VA_ARGS__)
#define FERROW_ENTRY_SECOND_(a, b, ...) b
#define FERROW_ENTRY_CAT(a, b) FERROW_ENTRY_CAT_(a, b)
#define FERROW_ENTRY_CAT_(a, b) a##b
#define FERROW_ENTRY_FORM(name) FERROW_ENTRY_SECOND(FERROW_ENTRY_FORM_##name, VALUE, ~)

#define FERROW_ENTRY_VALUE_PARAMETERS_ENTITY(Value) ::Hardware::Param<Value> value
#define FERROW_ENTRY_VALUE_PARAMETERS_VALUE(Value) ::Hardware::Param<Value> value, bool deleted
#define FERROW_ENTRY_DELETED_ENTITY !value
#define FERROW_ENTRY_DELETED_VALUE deleted
#define FERROW_ENTRY_IS_ENTITY_ENTITY true
#define FERROW_ENTRY_IS_ENTITY_VALUE false

#define FERROW_ENTRY_WRITER_PARAMETERS(name, Key, Value) \
  ::Hardware::replication::EntryKey<Key> key,            \
      FERROW_ENTRY_CAT(FERROW_ENTRY_VALUE_PARAMETERS_, FERROW_ENTRY_FORM(name))(Value)

// In the adapter class: the single-entry writer of each value collection.
#define FERROW_SA_ENTRY_WRITERS(S, KIND, number, name, Name, ...) \
  FERROW_SA_ENTRY_WRITERS_##KIND(S, name, Name, __VA_ARGS__)
#define FERROW_SA_ENTRY_WRITERS_CTOR(S, ...)
#define FERROW_SA_ENTRY_WRITERS_SETTABLE(S, ...)
#define FERROW_SA_ENTRY_WRITERS_REFERENCE(S, ...)
#define FERROW_SA_ENTRY_WRITERS_BACK_POINTER(S, ...)
#define FERROW_SA_ENTRY_WRITERS_CHILD_COLLECTION(S, ...)
#define FERROW_SA_ENTRY_WRITERS_VALUE_COLLECTION(S, name, Name, Map, Key, Value) \
  void zelHandle##Name##SerializeSing(FERROW_ENTRY_WRITER_PARAMETERS(name, Key, Value));

// Out of the class: the change handler and the writer.
#define FERROW_SA_ENTRY_RECORDS(S, KIND, number, name, Name, ...) \
  FERROW_SA_ENTRY_RECORDS_##KIND(S, name, Name, __VA_ARGS__)
#define FERROW_SA_ENTRY_RECORDS_CTOR(S, ...)
#define FERROW_SA_ENTRY_RECORDS_SETTABLE(S, ...)
#define FERROW_SA_ENTRY_RECORDS_REFERENCE(S, ...)
#define FERROW_SA_ENTRY_RECORDS_BACK_POINTER(S, ...)
#define FERROW_SA_ENTRY_RECORDS_CHILD_COLLECTION(S, ...)
#define FERROW_SA_ENTRY_RECORDS_VALUE_COLLECTION(S, name, Name, Map, Key, Value)                                   \
  static_assert(::Hardware::holdsEntity<S::ZelAttribute##Name> ==                                                  \
                    FERROW_ENTRY_CAT(FERROW_ENTRY_IS_ENTITY_, FERROW_ENTRY_FORM(name)),                            \
                "the writer's form of " #name " does not fit its values");                                         \
  void S::ZelNboAttrLogSa::on##Name(::Hardware::Param<Key> key) {                                                  \
    ::Hardware::replication::entryChange<S::ZelAttribute##Name>(*this, key,                                        \
                                                                &ZelNboAttrLogSa::zelHandle##Name##SerializeSing); \
  }                                                                                                                \
  void S::ZelNboAttrLogSa::zelHandle##Name##SerializeSing(FERROW_ENTRY_WRITER_PARAMETERS(name, Key, Value)) {      \
    ::Hardware::replication::entryWrite<S::ZelAttribute##Name, FlowOut>(                                           \
        *this, key, value, FERROW_ENTRY_CAT(FERROW_ENTRY_DELETED_, FERROW_ENTRY_FORM(name)),                       \
        [](auto& flowOut, bool owed, auto const& owedKey) {                                                        \
          if constexpr (::Hardware::IsPtr<Key>::value) {                                                           \
            if (owed) flowOut.zelIs##Name##DirtyIs(true);                                                          \
          } else if (owed) {                                                                                       \
            flowOut.zelIs##Name##DirtyIs(owedKey, true);                                                           \
          } else {                                                                                                 \
            flowOut.zelIs##Name##DirtyDel(owedKey);                                                                \
          }                                                                                                        \
        });                                                                                                        \
  }

// Every outbound record handler of S's adapter that this file and
// ScalarRecords.h define: the scalars' and the value collections'.
#define FERROW_SA_RECORD_HANDLERS(S, ...) \
  FERROW_SA_SCALAR_RECORDS(S, __VA_ARGS__) FERROW_SA_ENTRY_RECORDS(S, __VA_ARGS__)
