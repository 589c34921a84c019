// The transactions of the attribute log's state adapters, written once for
// the ten entity types. A peer resynchronises a collection between a begin
// and an end marker: at the begin every member of the collection is marked
// for deletion, each entry or child record that arrives clears the mark of
// its member, and at the end what is still marked is deleted, with the
// ordinary removal notifications. A change of sync mode starts such passes
// on every collection of the entity.
#pragma once

#include <cstdint>

#include "Ferrow/Attribute.h"
#include "InboundPattern.h"
#include "StateAdapterPattern.h"
#include "Zel/Demuxer.h"
#include "Zel/MapIterator.h"

namespace Hardware::pattern {

struct __attribute__((visibility("hidden"))) TransactionPattern {
  using Type = Zel::StreamAdapter::AttrTransactionType;

  // A marker sweeps as a peer's records write: a read-only copy's peer
  // sends none.
  template <class A>
  static void transaction(A& sa, Zel::AttributeId aid, Type type, unsigned n) {
    using S = typename A::ZelEntity;
    InboundPattern::readOnlyRemoteRefuse(sa, aid, sa.zelNotifierEntity());
    if constexpr (!resynchronisedCollections<S>.empty()) {
      flowInFollows(sa, aid, type);
      if (EntityInHand<S> const entity(sa); entity) {
        forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
          if constexpr (isCollection(D::kind))
            if (aid == D::number) sweep<D>(sa, *entity, type);
        });
      }
    }
    sa.A::ZelBase::handleAttrTransaction(aid, type, n);
  }

  // The demuxer's flow-in of the entity: made at a begin (not while the
  // adapter resynchronises), and handling its transaction at the end of the
  // attribute it records.
  static void flowInFollows(Zel::StreamAdapter& sa, Zel::AttributeId aid, Type type) {
    Zel::Ptr<Zel::NboAttrLog::Demuxer> const& demuxer = sa.streamDemuxer();
    if (!demuxer) return;
    Zel::NboAttrLog::FlowIn* const flowIn = demuxer->flowInRaw(sa.entityId());
    if (!sa.isResynchronizing() && type == Zel::StreamAdapter::transactionBegin && !flowIn)
      demuxer->flowInIs(sa.entityId())->aidIs(aid);
    else if (type == Zel::StreamAdapter::transactionEnd && flowIn && flowIn->aid() == aid)
      flowIn->handlingTransactionIs(true);
  }

  // A value collection's entry carries its own mark; a child carries the
  // mark of its adapter on the parent's log, and a child without one counts
  // as marked.
  template <class D, class M>
  static void markIs(Zel::StreamAdapter const& sa, M& member) {
    if constexpr (D::kind == AttributeKind::valueCollection) {
      member.zelMarkedForDeletionIs(true);
    } else if (auto const memberSa = childAdapter<D>(sa, member)) {
      memberSa->isMarkedForDeletionIs(true);
    }
  }
  template <class D, class M>
  static bool isMarked(Zel::StreamAdapter const& sa, M& member) {
    if constexpr (D::kind == AttributeKind::valueCollection) {
      return member.zelMarkedForDeletion();
    } else {
      auto const memberSa = childAdapter<D>(sa, member);
      return !memberSa || memberSa->isMarkedForDeletion();
    }
  }
  template <class D, class M>
  static Zel::StreamAdapter* childAdapter(Zel::StreamAdapter const& sa, M& child) {
    return Zel::dynamicCast<typename D::Value::ZelNboAttrLogSa>(
        StateAdapterPattern::adapterRaw(child, sa.nboAttrLogOut().ptr()));
  }

  // Marks every member (begin) or deletes the marked ones (end), walking
  // again while the walk changed the collection: at most its size at the
  // start plus two walks, so that a notifiee that puts members back cannot
  // keep it going; what it leaves waits for the next end.
  template <class D, class S>
  static void sweep(Zel::StreamAdapter const& sa, S& entity, Type type) {
    if (type != Zel::StreamAdapter::transactionBegin && type != Zel::StreamAdapter::transactionEnd) return;
    auto& map = entity.*D::field();
    using Map = std::remove_reference_t<decltype(map)>;
    // Marking calls out to nothing, and the end of a pass that the peer sent
    // whole finds nothing marked: both walk the map as it stands, without
    // holding its members.
    if (type == Zel::StreamAdapter::transactionBegin) {
      for (auto* member = map.first(); member; member = map.next(*member)) markIs<D>(sa, *member);
      return;
    }
    bool anyMarked = false;
    for (auto* member = map.first(); member && !anyMarked; member = map.next(*member))
      anyMarked = isMarked<D>(sa, *member);
    if (!anyMarked) return;
    for (std::uint32_t walks = map.members() + 2; walks != 0; --walks) {
      std::uint32_t const version = map.version();
      for (Zel::MapIterator<Map> member(&map); member; ++member) {
        if (type == Zel::StreamAdapter::transactionBegin)
          markIs<D>(sa, *member.ptr());
        else if (isMarked<D>(sa, *member.ptr()))
          (entity.*D::del())(member->fwkKey());
      }
      if (map.version() == version) return;
    }
  }

  // The framework's sync mode, then, with a running demuxer and an active
  // adapter, begin (mode 2) or end passes on every collection.
  template <class A>
  static void syncModeIs(A& sa, Zel::StreamAdapter::SyncMode mode) {
    sa.A::ZelBase::syncModeIs(mode);
    StateAdapterPattern::resynchronise(sa);
  }
};

}  // namespace Hardware::pattern
