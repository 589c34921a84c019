// The resynchronisation of an instantiating collection on the attribute log,
// written once: until the collection counts as synchronised on the owner's
// flow-out, every member goes out between a begin and an end marker (as far
// as flow control allows, resumed at a bookmark); after that only its dirty
// keys. Each member or key goes through the collection's single-entry
// writer (ChildRecords.h).
#pragma once

#include "ChildRecords.h"

namespace Hardware::pattern {

struct __attribute__((visibility("hidden"))) ResyncPattern {
  using FlowOut = Zel::NboAttrLog::FlowOut;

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
      sa.doThrowReadOnly(ChildPattern::descriptorOf<A, D>());
    Zel::Ptr<FlowOut> const flowOut = sa.flowOut();
    if (flowOut && (flowOut->fullResyncSkipped() || OwedKeys::synced<D>(*flowOut))) return endOfPass<A, D>(sa, flowOut);
    // A bookmark of another collection counts as none: it is neither taken
    // nor replaced.
    bool const resumes = flowOut && flowOut->bookmark<Key>(D::number);
    if (flowOut && !resumes) sa.sendTransactionMarker(D::number, Zel::StreamAdapter::transactionBegin, 0);
    auto const owner = sa.notifier();
    if (!owner) return endOfPass<A, D>(sa, flowOut);
    auto const& collection = owner.ptr()->*D::field();
    using Iterator = typename std::remove_cvref_t<decltype(collection)>::IteratorConst;
    Iterator at = resumes ? Iterator(&collection, Zel::NboAttrLog::zelFlowOutBookmarkDeq<Key>(flowOut.ptr(), D::number))
                          : Iterator(&collection);
    while (at) {
      Key const key = at->fwkKey();
      ChildPattern::serializeSing<A, D>(sa, key, collection.member(key));
      if (!flowOut) {
        ++at;
        continue;
      }
      bool const exhausted = flowOut->eidsExhausted();
      if (!exhausted) OwedKeys::dirtyDel<D>(*flowOut, key);
      bool const allowed = sa.continueFlowOut();
      if (!exhausted) ++at;
      if (allowed && !exhausted) continue;
      if (at) {
        Zel::NboAttrLog::zelFlowOutBookmarkEnq(flowOut.ptr(), D::number, Key(at->fwkKey()));
        return false;
      }
      sa.sendTransactionMarker(D::number, Zel::StreamAdapter::transactionEnd, 0);
      OwedKeys::syncedIs<D>(*flowOut);
      return !OwedKeys::anyDirty<D>(*flowOut);
    }
    return endOfPass<A, D>(sa, flowOut);
  }

  // The end of a pass that the flush names: the end marker once, then the
  // dirty keys, each asked for before it is sent.
  template <class A, class D>
  static bool endOfPass(A& sa, Zel::Ptr<FlowOut> const& flowOut) {
    if (!flowOut || flowOut->attrId() != D::number) return true;
    if (!OwedKeys::synced<D>(*flowOut)) {
      OwedKeys::syncedIs<D>(*flowOut);
      sa.sendTransactionMarker(D::number, Zel::StreamAdapter::transactionEnd, 0);
    }
    return OwedKeys::forEachDirty<D>(*flowOut, [&](Param<typename D::Key> key) {
      if (!sa.continueFlowOut()) return false;
      ChildPattern::serializeSing<A, D>(sa, key, ChildPattern::memberOf<A, D>(sa, key));
      return !flowOut->eidsExhausted();
    });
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
