// The resynchronisation of a keyed collection on the attribute log, written
// once for the twelve: until the collection counts as synchronised on the owner's
// flow-out, every member goes out between a begin and an end marker (as far
// as flow control allows, resumed at a bookmark); after that only its dirty
// keys. Each member or key goes through the collection's single-entry
// writer (ChildRecords.h for the instantiating collections,
// ValueCollectionRecords.h for the value collections).
#pragma once

#include "ChildRecords.h"

namespace Hardware::pattern {

struct ResyncPattern {
  // A collection keyed by entities (the masters of a bus) is owed as a
  // whole: it has no has-synced bit and no dirty keys, and every call is a
  // whole pass.
  template <class D>
  static constexpr bool owedWhole = IsPtr<typename D::Key>::value;

  // The entry of `key` as `collection` holds it now, through the
  // collection's single-entry writer: a member or null; a value with its
  // presence; an entity value or null.
  template <class A, class D, class C>
  static void entrySend(A& sa, C const& collection, Param<typename D::Key> key) {
    if constexpr (D::kind == AttributeKind::childCollection) {
      ChildPattern::serializeSing<A, D>(sa, key, collection.member(key));
    } else {
      auto const* const entry = collection.memberRaw(key);
      auto const value = entry ? entry->fwkValue() : typename D::Value();
      if constexpr (holdsEntity<D>)
        (sa.*A::zelEntryWriterOf(D{}))(key, value);
      else
        (sa.*A::zelEntryWriterOf(D{}))(key, value, !entry);
    }
  }

  // One call of the owner's collection D: false when it stopped with
  // something left (a bookmark, or dirty keys) or may not run now; true
  // when nothing of the collection is left to send on this flow-out, or the
  // adapter may not write.
  template <class A, class D>
  static bool serializeColl(A& sa) {
    using Key = typename D::Key;
    if (sa.isResynchronizing()) return false;
    if (!sa.isActive() && sa.handlingFlowInFor(D::number)) return false;
    if (!sa.isOkToSerialize() || !sa.nboAttrLogOut()) return true;
    if (sa.isReadOnly() && !sa.convertedToWritable(false))
      sa.doThrowReadOnly(replication::cachedDescriptor<typename A::ZelEntity, D>());
    // Held for the pass: a member's announcement may replace it.
    Zel::InHand<typename A::FlowOut> const flowOut(replication::flowOutOf<typename A::FlowOut>(sa));
    if constexpr (!owedWhole<D>)
      if (flowOut && (flowOut->fullResyncSkipped() || OwedKeys::synced<D>(*flowOut)))
        return endOfPass<A, D>(sa, flowOut);
    // A bookmark of another collection counts as none: it is neither taken
    // nor replaced.
    bool const resumes = flowOut && flowOut->template bookmark<Key>(D::number);
    if (flowOut && !resumes) sa.sendTransactionMarker(D::number, Zel::StreamAdapter::transactionBegin, 0);
    EntityInHand<typename A::ZelEntity> const owner(sa);
    if (!owner) return endOfPass<A, D>(sa, flowOut);
    auto const& collection = owner.ptr()->*D::field();
    using Iterator = typename std::remove_cvref_t<decltype(collection)>::IteratorConst;
    Iterator at = resumes ? Iterator(&collection, Zel::NboAttrLog::zelFlowOutBookmarkDeq<Key>(flowOut.ptr(), D::number))
                          : Iterator(&collection);
    while (at) {
      Key const key = at->fwkKey();
      entrySend<A, D>(sa, collection, key);
      if (!flowOut) {
        ++at;
        continue;
      }
      // A member whose id ran out, or that a flush had to leave owed, is
      // where the next call starts.
      bool const held = flowOut->eidsExhausted();
      if constexpr (!owedWhole<D>)
        if (!held) OwedKeys::dirtyDel<D>(*flowOut, key);
      bool const allowed = sa.continueFlowOut();
      if (!held) ++at;
      if (allowed && !held) continue;
      if (at) {
        Zel::NboAttrLog::zelFlowOutBookmarkEnq(flowOut.ptr(), D::number, Key(at->fwkKey()));
        return false;
      }
      sa.sendTransactionMarker(D::number, Zel::StreamAdapter::transactionEnd, 0);
      if constexpr (owedWhole<D>) {
        return true;
      } else {
        OwedKeys::syncedIs<D>(*flowOut);
        return !OwedKeys::anyDirty<D>(*flowOut);
      }
    }
    return endOfPass<A, D>(sa, flowOut);
  }

  // The end of a pass that the flush names: the end marker once, then the
  // dirty keys, each asked for before it is sent.
  template <class A, class D>
  static bool endOfPass(A& sa, Zel::InHand<typename A::FlowOut> const& flowOut) {
    if (!flowOut || flowOut->attrId() != D::number) return true;
    if constexpr (owedWhole<D>) {
      sa.sendTransactionMarker(D::number, Zel::StreamAdapter::transactionEnd, 0);
      return true;
    } else {
      if (!OwedKeys::synced<D>(*flowOut)) {
        OwedKeys::syncedIs<D>(*flowOut);
        sa.sendTransactionMarker(D::number, Zel::StreamAdapter::transactionEnd, 0);
      }
      return OwedKeys::forEachDirty<D>(*flowOut, [&](Param<typename D::Key> key) {
        if (!sa.continueFlowOut()) return false;
        if (EntityInHand<typename A::ZelEntity> const owner(sa); owner)
          entrySend<A, D>(sa, owner.ptr()->*D::field(), key);
        return !flowOut->eidsExhausted();
      });
    }
  }

  // The base's part, then each instantiating collection of the adapter's
  // own type in attribute order; the results are not needed.
  template <class A>
  static void instantiateSerialize(A& sa) {
    sa.A::ZelBase::zelInstantiateSerialize();
    forEachAttribute(typename A::ZelEntity::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::childCollection) serializeColl<A, D>(sa);
    });
  }
};

}  // namespace Hardware::pattern
