// The instantiating collections on the attribute log, written once for the
// eight of them: the adapter of a member (found or made on the owner's log,
// and announced with a child creation record), its release, the change
// handler and the single-entry writer of a key (a removal record, the
// member's announcement, or the key deferred to the next flush), and the
// descriptors' announcement of a child. Every operation is a template over
// the collection's typed row description D of the owner's adapter class A;
// the classes' named members forward to these.
#pragma once

#include <cstdint>
#include <type_traits>

#include "../introspection/Handles.h"
#include "Ferrow/Attribute.h"
#include "ChildValues.h"
#include "Zel/Demuxer.h"
#include "Zel/Exception.h"
#include "Zel/StreamAdapter.h"

namespace Hardware::pattern {

// What a collection still owes on the owner's flow-out: its dirty keys and
// whether it counts as synchronised. The framework's flow-out keeps neither;
// the owner types' own flow-outs bind them here.
struct __attribute__((visibility("hidden"))) OwedKeys {
  using FlowOut = Zel::NboAttrLog::FlowOut;
  template <class D>
  static void dirtyIs(FlowOut&, Param<typename D::Key>) {}
  template <class D>
  static void dirtyDel(FlowOut&, Param<typename D::Key>) {}
  template <class D>
  static bool synced(FlowOut const&) {
    return false;
  }
  template <class D>
  static void syncedIs(FlowOut&) {}
  // Calls `send(key)` for each dirty key in the map's order, removing the
  // key's entry when it answers true; false when `send` stopped the walk.
  template <class D, class Send>
  static bool forEachDirty(FlowOut&, Send const&) {
    return true;
  }
  template <class D>
  static bool anyDirty(FlowOut const&) {
    return false;
  }
};

struct __attribute__((visibility("hidden"))) ChildPattern {
  using Sa = Zel::Entity::ZelNboAttrLogSa;
  using Out = Zel::NboAttrLog::Out;
  using Flags = Zel::PtrInterface::NotifieeConst::Zel_BitSet;

  template <class D>
  using Member = typename D::Value;
  template <class D>
  using MemberSa = typename D::Value::ZelNboAttrLogSa;

  // The flags a member's adapter takes over from its owner's.
  static Flags memberFlags(Sa const& owner) noexcept {
    return Flags(owner.notificationFlags().bits() & Zel::StreamAdapter::serializeNotificationFlagsMask);
  }

  // The owner entity's collection D.
  template <class A, class D>
  static auto const* collectionOf(A const& sa) noexcept {
    auto const* owner = sa.notifier().ptr();
    return owner ? &(owner->*D::field()) : nullptr;
  }
  // The member under `key`, or null.
  template <class A, class D>
  static Zel::Ptr<Member<D>> memberOf(A const& sa, Param<typename D::Key> key) {
    auto const* collection = collectionOf<A, D>(sa);
    return collection ? collection->member(key) : nullptr;
  }

  // The cached descriptor of the owner type's attribute D.
  template <class A, class D>
  static Zel::ZelAttr* descriptorOf() noexcept {
    using S = typename A::ZelEntity;
    return introspection::cachedAttribute(introspection::handleIndex<S>(D::attributeName));
  }

  // The member's adapter on `log`, when it is of the member type's class.
  template <class D>
  static Zel::Ptr<MemberSa<D>> adapterOn(Member<D>& member, Zel::Ptr<Out> const& log) {
    return Zel::dynamicPtrCast<MemberSa<D>>(member.zelNboAttrLogSa(log));
  }

  // The member's constructor arguments after its key: its last constructor
  // attributes, as many as the collection's row names, in order.
  template <class D, class F>
  static void forEachArgument(Member<D> const& member, F const& f) {
    if constexpr (requires { typename Member<D>::ZelAttributes; }) {
      constexpr std::size_t count = []<class... T>(TypeList<T...>) { return sizeof...(T); }(typename D::Arguments{});
      std::size_t constructors = 0;
      forEachAttribute(typename Member<D>::ZelAttributes{},
                       [&]<class M>() { constructors += M::kind == AttributeKind::constructor; });
      std::size_t seen = 0;
      forEachAttribute(typename Member<D>::ZelAttributes{}, [&]<class M>() {
        if constexpr (M::kind == AttributeKind::constructor)
          if (seen++ >= constructors - count) f((member.*M::get())());
      });
    }
  }
  // Whether an entity is among a member's constructor arguments.
  template <class D>
  static constexpr bool argumentsHoldEntity = []<class... T>(TypeList<T...>) {
    return ((IsPtr<T>::value || std::is_pointer_v<T>) || ...);
  }(typename D::Arguments{});

  // Writes a creation record; one whose values name an entity is written
  // again from its header while it raises the record error (that entity
  // announced first), within the retry bound.
  template <bool namesEntity, class Write>
  static void creationRecordWrite(Write const& write) {
    if constexpr (namesEntity) {
      Zel::zelRecordWrite([&] {
        Zel::Expect const expect(0x30);
        write();
      });
    } else {
      write();
    }
  }

  // The child creation record of `member` under the owner's collection D.
  template <class A, class D>
  static void creationRecordWrite(A& sa, Zel::Ptr<Out> const& log, Member<D> const& member,
                                  Zel::EntityId memberId) {
    log->nextHeaderIs({sa.entityId(), D::number, 1, 0, Zel::NboAttrLog::kChildCreationMark, 0});
    log << Zel::Connection::Out::transactOpen;
    logValueWrite(log, member.fwkKey());
    forEachArgument<D>(member, [&](auto const& argument) { logValueWrite(log, argument); });
    log << memberId << Zel::Connection::Out::transactCommit;
  }

  // The member's adapter on the owner's log, found or made, and announced
  // with its creation record unless it was serialized already. An adapter of
  // another class is removed first. `out` is not read: the owner's own log
  // is the member's.
  template <class A, class D>
  static Zel::ValidPtr<MemberSa<D>> memberAdapterIs(A& sa, Flags flags, Zel::Ptr<Member<D>> const& member,
                                                     unsigned number, Zel::PtrInterface* msgChannel) {
    Zel::Ptr<Out> const log = sa.nboAttrLogOut();
    if (!log || !member) Zel::throwRangeException("null ValidPtr");
    Zel::Ptr<MemberSa<D>> adapter = adapterOn<D>(*member, log);
    if (adapter) {
      adapter->notificationFlagsIs(flags);
      if (adapter->wasSerialized()) return adapter;
    } else {
      if (member->zelNboAttrLogSa(log)) member->zelNboAttrLogSaDel(log);
      adapter = Zel::dynamicPtrCast<MemberSa<D>>(member->zelNboAttrLogSaIs(flags, number, log, msgChannel));
      if (!adapter) Zel::throwInternalException("attribute log: a member's adapter of another class");
      adapter->zelOnInit();
    }
    creationRecordWrite<argumentsHoldEntity<D>>([&] { creationRecordWrite<A, D>(sa, log, *member, adapter->entityId()); });
    return adapter;
  }

  // Remounts the member's adapter on the owner's log with no log, and
  // answers it (null when it has none); it is not deleted.
  template <class A, class D>
  static Zel::Ptr<MemberSa<D>> memberAdapterDel(A& sa, Zel::Ptr<Member<D>> const& member) {
    if (!member || !sa.nboAttrLogOut()) return {};
    Zel::Ptr<MemberSa<D>> const adapter = adapterOn<D>(*member, sa.nboAttrLogOut());
    if (adapter) adapter->doRemountSelf(nullptr);
    return adapter;
  }

  // The flow-out a deferred key is kept on: the adapter's, made first when
  // it has none (then naming the collection). Null without a demuxer.
  template <class D>
  static Zel::NboAttrLog::FlowOut* deferralFlowOut(Zel::StreamAdapter& sa) {
    if (!sa.flowOut() && sa.streamDemuxer()) {
      sa.streamDemuxer()->createFlowOut(Zel::Ptr<Zel::StreamAdapter>(&sa), Zel::ConnectDesc(), false, 0x7fffffff);
      if (sa.flowOut()) sa.flowOut()->attrIdIs(D::number);
    }
    return sa.flowOut().ptr();
  }

  // The change of one entry of the owner's collection D.
  template <class A, class D>
  static void onChange(A& sa, Param<typename D::Key> key) {
    if (auto* entry = sa.entry(); entry && entry->mode() == 4) entry->doQuorixInternalWrite(sa.entityId(), D::number, &key);
    serializeSing<A, D>(sa, key, memberOf<A, D>(sa, key));
  }

  // Brings the peer up to date with one key of the owner's collection D.
  template <class A, class D>
  static void serializeSing(A& sa, Param<typename D::Key> key, Zel::Ptr<Member<D>> const& member) {
    if (sa.isResynchronizing()) return;
    if (!sa.isActive() && sa.handlingFlowInFor(D::number)) return;
    Zel::ClearIsActiveAnchor const clearActive(&sa);
    bool const active = sa.isActive();
    Zel::Ptr<Out> const out = active || sa.isOkToSerialize() ? sa.nboAttrLogOut() : nullptr;
    if (!out) return;
    if (active) return bindFromPeer<A, D>(sa, out, member);
    if (sa.isReadOnly() && !sa.convertedToWritable(false)) sa.doThrowReadOnly(descriptorOf<A, D>());
    bool const over = out->isOverThreshold();
    if (!sa.allowsImmediateTransmission()) {
      Zel::NboAttrLog::FlowOut* const flowOut = deferralFlowOut<D>(sa);
      if (!(sa.prepareImmediateTransmission(D::number, false) && over)) {
        if (flowOut) OwedKeys::dirtyIs<D>(*flowOut, key);
        return;
      }
      if (flowOut) OwedKeys::dirtyDel<D>(*flowOut, key);
    } else if (!sa.isHandlingScheduledFlowOut() && !over && sa.streamDemuxer()) {
      sa.streamDemuxer()->createFlowOut(Zel::Ptr<Zel::StreamAdapter>(&sa), Zel::ConnectDesc(), false, 0x7fffffff);
      if (Zel::NboAttrLog::FlowOut* const flowOut = sa.flowOut().ptr()) {
        flowOut->attrIdIs(D::number);
        OwedKeys::dirtyIs<D>(*flowOut, key);
      }
      return;
    }
    if (!member) return removalRecordWrite<A, D>(sa, out, key);
    announce<A, D>(sa, key, member);
  }

  // [owner, -A, 1, 0, 0, 0 | key]
  template <class A, class D>
  static void removalRecordWrite(A& sa, Zel::Ptr<Out> const& out, Param<typename D::Key> key) {
    out->nextHeaderIs({sa.entityId(), -D::number, 1, 0, 0, 0});
    out << Zel::Connection::Out::transactOpen;
    logValueWrite(out, key);
    out << Zel::Connection::Out::transactCommit;
  }

  // The member's adapter, announced; a member whose id cannot be had yet
  // (or whose record keeps failing) leaves its key owed, and the flow-out
  // notes that ids ran out.
  template <class A, class D>
  static void announce(A& sa, Param<typename D::Key> key, Zel::Ptr<Member<D>> const& member) {
    Zel::Ptr<MemberSa<D>> adapter;
    try {
      Zel::zelRecordWrite([&] {
        Zel::Expect const expect(0x30);
        adapter = memberAdapterIs<A, D>(sa, memberFlags(sa), member, 1, sa.entry());
      });
    } catch (Zel::EntityIdUnavailableException const&) {
      return owed<D>(sa, key);
    } catch (Zel::AttrLogRecordException const&) {
      return owed<D>(sa, key);
    }
    sa.doFixChildFlags(adapter);
    if (sa.syncMode() == 2 || sa.isHandlingScheduledFlowOut()) adapter->doThis();
  }
  template <class D>
  static void owed(Zel::StreamAdapter& sa, Param<typename D::Key> key) {
    if (Zel::NboAttrLog::FlowOut* const flowOut = deferralFlowOut<D>(sa)) {
      OwedKeys::dirtyIs<D>(*flowOut, key);
      flowOut->eidsExhaustedIs(true);
    }
  }

  // While the owner applies its peer's creation record: the member's
  // adapter on the same log, bound to the id the record carries; nothing is
  // written. Where the owner's id is not one of the connection's unified
  // ids, the owner's id is put over the member id read.
  template <class A, class D>
  static void bindFromPeer(A& sa, Zel::Ptr<Out> const& out, Zel::Ptr<Member<D>> const& member) {
    if (!member) return;
    Zel::Ptr<Zel::NboAttrLog::In> const in = sa.nboAttrLogIn();
    if (!in) Zel::throwInternalException("attribute log: no input to bind a member's adapter from");
    Zel::Ptr<Sa> const adapter = member->zelNboAttrLogSaIs(memberFlags(sa), 1, out, sa.entry());
    std::uint32_t const position = in->position();
    Zel::EntityId const memberId = in->nextEntityId();
    adapter->doEntityIdIs(memberId, Zel::demuxFor(Zel::Ptr<Zel::NboAttrLog::In const>(in)), true);
    if (!sa.hasUnifiedEntityId()) {
      Zel::EntityId const own = sa.entityId();
      in->overwriteAt(position, &own, sizeof own);
    }
    adapter->isMarkedForDeletionIs(false);
  }

  // The descriptor's announcement of `child`, a member of a collection of
  // S named `attribute`: through the parent's adapter on `out` (when it has
  // one), with its notification flags as they are. False when `attribute`
  // names none of S's instantiating collections or `child` is no member of
  // such a parent.
  template <class S>
  static bool childAttrLogIs(Zel::String8 const& attribute, Zel::Ptr<Zel::PtrInterface> const& child,
                             Zel::Ptr<Out> const& out) {
    bool found = false;
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::childCollection) {
        if (found || attribute != D::attributeName) return;
        Zel::Ptr<Member<D>> const member = Zel::dynamicPtrCast<Member<D>>(child);
        auto* const parent = member ? dynamic_cast<S*>(member->parent()) : nullptr;
        if (!parent) return;
        found = true;
        using ParentSa = typename S::ZelNboAttrLogSa;
        if (auto const sa = Zel::dynamicPtrCast<ParentSa>(parent->zelNboAttrLogSa(out)))
          memberAdapterIs<ParentSa, D>(*sa, sa->notificationFlags(), member, 1, sa->entry());
      }
    });
    return found;
  }
};

}  // namespace Hardware::pattern
