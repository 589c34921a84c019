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

#include "ChildValues.h"
#include "Ferrow/Attribute.h"
#include "FlowOuts.h"
#include "ScalarRecords.h"
#include "Zel/Demuxer.h"
#include "Zel/Exception.h"
#include "Zel/StreamAdapter.h"

namespace Hardware::pattern {

// What an instantiating collection D still owes on its owner's flow-out F:
// its dirty keys and its has-synced bit.
struct OwedKeys {
  template <class D, class F>
  static void dirtyIs(F& flowOut, Param<typename D::Key> key) {
    flowOut.template dirtyKeyIs<replication::DirtyKey<D>>(key, true);
  }
  template <class D, class F>
  static void dirtyDel(F& flowOut, Param<typename D::Key> key) {
    flowOut.template dirtyKeyDel<D>(key);
  }
  template <class D, class F>
  static bool synced(F const& flowOut) {
    return flowOut.template flag<D>();
  }
  template <class D, class F>
  static void syncedIs(F& flowOut) {
    flowOut.template flagIs<D>(true);
  }
  template <class D, class F>
  static bool anyDirty(F const& flowOut) {
    return !flowOut.template dirtyKeys<D>().empty();
  }
  // Calls `send(key)` for each dirty key in the map's order, removing the
  // key's entry when it answers true; false when `send` stopped the walk
  // (the entry stays).
  template <class D, class F, class Send>
  static bool forEachDirty(F& flowOut, Send const& send) {
    for (auto at = flowOut.template dirtyKeyIterator<replication::DirtyKeyIterator<D>>(); at; ++at) {
      if (!send(at.key())) return false;
      at.memberDel();
    }
    return true;
  }
};

struct ChildPattern {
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
    auto const* owner = StateAdapterPattern::entity<typename A::ZelEntity>(sa);
    return owner ? &(owner->*D::field()) : nullptr;
  }
  // The member under `key`, or null.
  template <class A, class D>
  static Zel::Ptr<Member<D>> memberOf(A const& sa, Param<typename D::Key> key) {
    auto const* collection = collectionOf<A, D>(sa);
    return collection ? collection->member(key) : nullptr;
  }

  // The member's adapter on `log`, when it is of the member type's class;
  // uncounted (the log's demuxer holds it).
  template <class D>
  static MemberSa<D>* adapterOn(Member<D> const& member, Zel::Ptr<Out> const& log) {
    return Zel::dynamicCast<MemberSa<D>>(StateAdapterPattern::adapterRaw(member, log.ptr()));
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
  static void announcingWrite(Write const& write) {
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
  static void creationRecordWrite(A& sa, Zel::Ptr<Out> const& log, Member<D> const& member, Zel::EntityId memberId) {
    log->nextHeaderIs({sa.entityId(), D::number, 1, 0, Zel::NboAttrLog::kChildCreationMark, 0});
    log << Zel::Connection::Out::transactOpen;
    logValueWrite(log, typename D::Key(member.fwkKey()));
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
    return Zel::ValidPtr<MemberSa<D>>(memberAdapter<A, D>(sa, flags, member, number, msgChannel));
  }
  // The same, uncounted (the log's demuxer holds the adapter).
  template <class A, class D>
  static MemberSa<D>* memberAdapter(A& sa, Flags flags, Zel::Ptr<Member<D>> const& member, unsigned number,
                                    Zel::PtrInterface* msgChannel) {
    Zel::Ptr<Out> const& log = sa.nboAttrLogOut();
    if (!log || !member) Zel::throwRangeException("null ValidPtr");
    MemberSa<D>* adapter = adapterOn<D>(*member, log);
    if (adapter) {
      adapter->notificationFlagsIs(flags);
      if (adapter->wasSerialized()) return adapter;
    } else {
      if (StateAdapterPattern::adapterRaw(*member, log.ptr())) member->zelNboAttrLogSaDel(log);
      adapter = Zel::dynamicCast<MemberSa<D>>(member->zelNboAttrLogSaIs(flags, number, log, msgChannel).ptr());
      if (!adapter) Zel::throwInternalException("attribute log: a member's adapter of another class");
      adapter->zelOnInit();
    }
    announcingWrite<argumentsHoldEntity<D>>([&] { creationRecordWrite<A, D>(sa, log, *member, adapter->entityId()); });
    return adapter;
  }

  // Remounts the member's adapter on the owner's log with no log, and
  // answers it (null when it has none); it is not deleted. An owner already
  // remounted with no log asks for the member's adapter on none: the one
  // that the member has on an open connection.
  template <class A, class D>
  static Zel::Ptr<MemberSa<D>> memberAdapterDel(A& sa, Zel::Ptr<Member<D>> const& member) {
    if (!member) return {};
    Zel::Ptr<MemberSa<D>> const adapter(adapterOn<D>(*member, sa.nboAttrLogOut()));
    if (adapter) adapter->doRemountSelf(nullptr);
    return adapter;
  }

  // The change of one entry of the owner's collection D: in message-channel
  // mode 4 it is written through first; then the key with its member now.
  template <class A, class D>
  static void onChange(A& sa, Param<typename D::Key> key) {
    replication::writeThrough(sa, D::number, &key);
    // An adapter that outlived its entity (a mount's) has nothing to send.
    EntityInHand<typename A::ZelEntity> const owner(sa);
    if (!owner) return;
    serializeSing<A, D>(sa, key, memberOf<A, D>(sa, key));
  }

  // Brings the peer up to date with one key of the owner's collection D:
  // while the owner applies its peer's record, the member's adapter takes
  // the record's id; else, behind the common gates of a keyed entry, a
  // removal record for a key without a member, or the member's adapter
  // with its creation record, followed by the member's state in sync mode
  // 2 or in a flush. A key the log does not take now, or whose member has
  // no id yet, is owed.
  template <class A, class D>
  static void serializeSing(A& sa, Param<typename D::Key> key, Zel::Ptr<Member<D>> const& member) {
    using F = typename A::FlowOut;
    if (sa.isActive()) {
      if (sa.isResynchronizing()) return;
      Zel::ClearIsActiveAnchor const clearActive(&sa);
      if (Zel::Ptr<Out> const& out = sa.nboAttrLogOut()) bindFromPeer<A, D>(sa, out, member);
      return;
    }
    MemberSa<D>* adapter = nullptr;
    replication::GatedRecord<replication::RecordKind::keyedEntry, true, F>::run(
        sa, D::number, &replication::cachedDescriptor<typename A::ZelEntity, D>,
        [&](Zel::Ptr<Out> const& out) {
          if (member)
            adapter = memberAdapter<A, D>(sa, memberFlags(sa), member, 1, sa.entry());
          else
            removalRecordWrite<A, D>(sa, out, key);
        },
        [&](F& flowOut, bool owed) {
          if (owed)
            OwedKeys::dirtyIs<D>(flowOut, key);
          else
            OwedKeys::dirtyDel<D>(flowOut, key);
        });
    if (!adapter) return;
    Zel::Hold const held(adapter);
    sa.doFixChildFlags(Zel::Borrowed<Zel::StreamAdapter>(adapter));
    if (sa.syncMode() == 2 || sa.isHandlingScheduledFlowOut()) adapter->doThis();
  }

  // [owner, -A, 1, 0, 0, 0 | key]
  template <class A, class D>
  static void removalRecordWrite(A& sa, Zel::Ptr<Out> const& out, Param<typename D::Key> key) {
    out->nextHeaderIs({sa.entityId(), -D::number, 1, 0, 0, 0});
    out << Zel::Connection::Out::transactOpen;
    logValueWrite(out, key);
    out << Zel::Connection::Out::transactCommit;
  }

  // While the owner applies its peer's creation record: the member's
  // adapter on the same log, bound to the id the record carries; nothing is
  // written. Where the owner's id is not one of the connection's unified
  // ids, the owner's id is put over the member id read.
  template <class A, class D>
  static void bindFromPeer(A& sa, Zel::Ptr<Out> const& out, Zel::Ptr<Member<D>> const& member) {
    if (!member) return;
    Zel::Ptr<Zel::NboAttrLog::In> const& in = sa.nboAttrLogIn();
    if (!in) Zel::throwInternalException("attribute log: no input to bind a member's adapter from");
    Zel::Ptr<Sa> const adapter = member->zelNboAttrLogSaIs(memberFlags(sa), 1, out, sa.entry());
    std::uint32_t const position = in->position();
    Zel::EntityId const memberId = in->nextEntityId();
    adapter->doEntityIdIs(memberId, Zel::Borrowed(StateAdapterPattern::demuxerOfInput(in.ptr())), true);
    if (!sa.hasUnifiedEntityId()) {
      Zel::EntityId const own = sa.entityId();
      in->overwriteAt(position, &own, sizeof own);
    }
    adapter->isMarkedForDeletionIs(false);
  }

  // The descriptor's announcement of `child`, a member of a collection of
  // S named (or numbered) `attribute`: through the parent's adapter on `out`
  // (when it has one), with its notification flags as they are. False when
  // `attribute` is none of S's instantiating collections or `child` is no
  // member of such a parent.
  template <class S, class Attribute>
  static bool childAttrLogIs(Attribute const& attribute, Zel::Ptr<Zel::PtrInterface> const& child,
                             Zel::Ptr<Out> const& out) {
    bool found = false;
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::childCollection) {
        if (found || !is<D>(attribute)) return;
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

 private:
  template <class D>
  static bool is(Zel::String8 const& name) {
    return name == D::attributeName;
  }
  template <class D>
  static bool is(Zel::AttributeId number) {
    return number == D::number;
  }
};

}  // namespace Hardware::pattern
