// The outbound records of an adapter's own attributes: the gates that every
// change handler and single-entry writer runs before it writes, and the
// scalar attribute record [eid, A, 1, 0, 0, 0 | value].
//
// A handler never receives the new value: it reads the entity's value when
// it runs, so several changes made before a flush travel as one record with
// the latest value. A record the log does not take now is owed in the
// adapter's flow-out state (its dirty bit or dirty key), and the scheduled
// flush calls the same handler again.
//
// Everything here is a template over a row description; the per-type
// handlers are one-line forwarders that FERROW_SA_RECORD_HANDLERS spells
// from the types' attribute tables.
#pragma once

#include <cstdint>

#include "../introspection/Handles.h"
#include "Codec.h"
#include "Ferrow/Attribute.h"
#include "FlowOut.h"
#include "StateAdapterPattern.h"
#include "Zel/Demuxer.h"
#include "Zel/Exception.h"
#include "Zel/StreamAdapter.h"

namespace Hardware::replication {

// The framework attribute isNondestructing, read from the entity's count.
struct NondestructingRow : IsNondestructingAttribute {
  static constexpr auto get() noexcept { return &Zel::PtrInterface::isNondestructing; }
};

// The attribute descriptor of X's attribute `name` cached at load (null
// while it is not there), which the read-only error names.
template <class X, class D>
Zel::ZelAttr const* cachedDescriptor() noexcept {
  return introspection::cachedAttribute(introspection::handleIndex<X>(D::attributeName));
}

// In message-channel mode 4 every change is also written through the
// adapter's channel entry, before anything else.
inline void writeThrough(Zel::StreamAdapter& sa, Zel::AttributeId attribute, void* key) {
  if (Zel::MsgChannel::Constrainer::ZelEntry* const entry = sa.entry(); entry && entry->mode() == 4)
    entry->doQuorixInternalWrite(sa.entityId(), attribute, key);
}

// The start attribute of a flow-out that a change asks for: it owes none of
// the adapter's own attributes until they are marked.
inline constexpr Zel::AttributeId changeFlowOutStart = 0x7fffffff;

// The adapter's flow-out as an F, uncounted (the adapter holds it); null
// when there is none or it is of another class.
template <class F>
F* flowOutOf(Zel::StreamAdapter const& sa) noexcept {
  return Zel::dynamicCast<F>(sa.flowOut().ptr());
}

// The adapter's flow-out as an F, uncounted. With `request`, or when there
// is none, the demuxer is asked for one first (scheduling the flush), and the
// attribute that asked is named in it. Null when there is no demuxer or no
// flow-out of class F: the caller then writes at once rather than lose the
// change.
template <class F>
F* owedFlowOut(Zel::StreamAdapter& sa, Zel::AttributeId attribute, bool request) {
  if (!request && sa.flowOut()) return flowOutOf<F>(sa);
  Zel::NboAttrLog::Demuxer* const demuxer = sa.streamDemuxer().ptr();
  if (!demuxer) return nullptr;
  demuxer->createFlowOut(Zel::Borrowed<Zel::StreamAdapter>(&sa), Zel::ConnectDesc(), false, changeFlowOutStart);
  F* const flowOut = flowOutOf<F>(sa);
  if (flowOut) flowOut->attrIdIs(attribute);
  return flowOut;
}

// What a record is: a scalar (one dirty bit, cleared once it is written), an
// entry of a collection owed as a whole (one dirty bit that only the flush
// clears), or an entry owed by its key (removed once it is written).
enum class RecordKind { scalar, wholeEntry, keyedEntry };

// One record of attribute A behind the common gates, in this order:
// resynchronising or echoing an inbound record of A writes nothing; every
// later way out clears isActive; not OK to serialize, or no log: nothing; a
// read-only adapter raises the read-only error with A's descriptor; then the
// record is written now or owed (F's dirty mark, through `owe(f, true)`;
// `owe(f, false)` settles it once written at the log's say).
//
// Records that carry other entities' ids (`carriesIds`) are written inside
// an Expect scope of the record error, again from their header while it is
// raised (at most 8 more times). An id that cannot be had yet, or a record
// the log still refuses (any record, with or without ids), defers the record
// with the entity-ids-exhausted mark, so that the flush stops there and
// comes back to it.
template <RecordKind kind, bool carriesIds, class F>
struct GatedRecord {
  template <class Write, class Owe>
  static void run(Zel::StreamAdapter& sa, Zel::AttributeId attribute, Zel::ZelAttr const* (*descriptor)() noexcept,
                  Write const& write, Owe const& owe) {
    if (sa.isResynchronizing()) return;
    if (!sa.isActive() && sa.handlingFlowInFor(attribute)) return;
    Zel::ClearIsActiveAnchor const clearIsActive(&sa);
    if (!sa.isOkToSerialize()) return;
    Out const& out = sa.nboAttrLogOut();
    if (!out) return;
    if (sa.isReadOnly() && !sa.convertedToWritable(false)) sa.doThrowReadOnly(descriptor());
    bool const over = out->isOverThreshold();
    if (!sa.allowsImmediateTransmission()) {
      bool const prepared = sa.prepareImmediateTransmission(attribute, kind != RecordKind::keyedEntry && !over);
      if (!(kind == RecordKind::keyedEntry ? prepared && over : prepared)) {
        if (F* const flowOut = owedFlowOut<F>(sa, attribute, false)) {
          owe(*flowOut, true);
          // An entry held back inside a flush stops the collection's pass
          // there, as for ids not yet available, so that it stays owed.
          if (kind != RecordKind::scalar && sa.isHandlingScheduledFlowOut()) flowOut->eidsExhaustedIs(true);
          return;
        }
        // Without a flow-out to owe it in, the record is written, not lost.
      }
      if (!writeRecord(sa, out, attribute, write, owe)) return;
      if (kind == RecordKind::wholeEntry) return;
      if (F* const flowOut = flowOutOf<F>(sa)) owe(*flowOut, false);
      return;
    }
    // Outside a flush and under the threshold the change waits for the flush.
    if (!sa.isHandlingScheduledFlowOut() && !over) {
      if (F* const flowOut = owedFlowOut<F>(sa, attribute, true)) return owe(*flowOut, true);
    }
    writeRecord(sa, out, attribute, write, owe);
  }

 private:
  // Writes the record; false when it was deferred instead.
  template <class Write, class Owe>
  static bool writeRecord(Zel::StreamAdapter& sa, Out const& out, Zel::AttributeId attribute, Write const& write,
                          Owe const& owe) {
    try {
      if constexpr (carriesIds) {
        Zel::zelRecordWrite([&] {
          Zel::Expect const expect(Zel::AttrLogRecordException::kId);
          write(out);
        });
      } else {
        write(out);
      }
      return true;
    } catch (Zel::EntityIdUnavailableException const&) {
      if (!owed(sa, out, attribute, owe)) throw;
    } catch (Zel::AttrLogRecordException const&) {
      if (!owed(sa, out, attribute, owe)) throw;
    }
    return false;
  }

  // A record the log refused, owed rather than lost: the flush comes back to
  // it. False when there is no flow-out to owe it in (the error goes on).
  template <class Owe>
  static bool owed(Zel::StreamAdapter& sa, Out const& out, Zel::AttributeId attribute, Owe const& owe) {
    out->stagedRecordDel();
    F* const flowOut = owedFlowOut<F>(sa, attribute, false);
    if (!flowOut) return false;
    owe(*flowOut, true);
    flowOut->eidsExhaustedIs(true);
    return true;
  }
};

// A value on the log through its codec: an entity referred to (`reference`)
// as its id on the log, 0 for none (an entity the peer does not know yet
// raises the entity-id-unavailable error, or is announced first as a root,
// which raises the record error); any other value, an entity key included,
// in its own form.
template <bool reference, class T>
void logWrite(Out const& out, T const& value) {
  if constexpr (reference)
    Codec<T>::writeReference(out, value);
  else
    Codec<T>::write(out, value);
}

// The change handler of scalar D of adapter class A, with its dirty bit on
// flow-out class F set by `dirtyIs(f, bool)`: the entity's current value as
// the record [eid, A, 1, 0, 0, 0 | value].
template <class D, class F, class A, class DirtyIs>
void scalarChange(A& sa, DirtyIs const& dirtyIs) {
  writeThrough(sa, D::number, nullptr);
  // An adapter that outlived its entity (a mount's) has nothing to send.
  pattern::EntityInHand<typename A::ZelEntity> const entity(sa);
  if (!entity) return;
  GatedRecord<RecordKind::scalar, D::kind == AttributeKind::reference, F>::run(
      sa, D::number, &cachedDescriptor<typename A::ZelEntity, D>,
      [&](Out const& out) {
        out->nextHeaderIs({sa.entityId(), D::number});
        out << Zel::Connection::Out::transactOpen;
        logWrite<D::kind == AttributeKind::reference>(out, ((*entity).*D::get())());
        out << Zel::Connection::Out::transactCommit;
      },
      dirtyIs);
}

}  // namespace Hardware::replication

// ---------------------------------------------------------------------------
// The scalar change handlers of adapter class S::ZelNboAttrLogSa, spelled
// from S's attribute table (rows of other kinds spell nothing here).

#define FERROW_SCALAR_RECORD_HANDLER(S, Row, Name)                                                                \
  void S::ZelNboAttrLogSa::on##Name() {                                                                           \
    ::Hardware::replication::scalarChange<Row, FlowOut>(*this,                                                    \
                                                        [](FlowOut& f, bool on) { f.zelIs##Name##DirtyIs(on); }); \
  }

#define FERROW_SA_SCALAR_RECORDS(S, KIND, number, name, Name, ...) FERROW_SA_SCALAR_RECORDS_##KIND(S, Name)
#define FERROW_SA_SCALAR_RECORDS_CTOR(S, Name)
#define FERROW_SA_SCALAR_RECORDS_BACK_POINTER(S, Name)
#define FERROW_SA_SCALAR_RECORDS_VALUE_COLLECTION(S, Name)
#define FERROW_SA_SCALAR_RECORDS_CHILD_COLLECTION(S, Name)
#define FERROW_SA_SCALAR_RECORDS_SETTABLE(S, Name) FERROW_SCALAR_RECORD_HANDLER(S, S::ZelAttribute##Name, Name)
#define FERROW_SA_SCALAR_RECORDS_REFERENCE FERROW_SA_SCALAR_RECORDS_SETTABLE

// isNondestructing: its own handler where the adapter's base is the
// framework's; the master-derived adapters hand it to SmbusMaster's, so that
// the record, the descriptor and the dirty bit are the master's.
#define FERROW_SA_NONDESTRUCTING_RECORD_ENTITY(S) \
  FERROW_SCALAR_RECORD_HANDLER(S, ::Hardware::replication::NondestructingRow, IsNondestructing)
#define FERROW_SA_NONDESTRUCTING_RECORD_MASTER(S) \
  void S::ZelNboAttrLogSa::onIsNondestructing() { ::Hardware::SmbusMaster::ZelNboAttrLogSa::onIsNondestructing(); }
