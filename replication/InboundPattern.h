// The reading side of the attribute log, written once for the ten entity
// types: a state adapter takes a record its peer sent for its entity and
// either applies it through the entity's typed operations (no stream given:
// the record is read from the adapter's own input) or reads it from a given
// stream without applying it and hands the attribute to its own change
// handler, which sends the entity's current state of it (re-sending).
//
// Records come from a peer and are not trusted: every read is bounded by the
// record, keys go through the range-checked constructors, and every field of
// a record is read and checked before anything of it is applied; a record
// refused with an error leaves the model as it was.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "../introspection/Model.h"
#include "Codec.h"
#include "Ferrow/Attribute.h"
#include "Partix/Partix.h"
#include "StateAdapterPattern.h"
#include "Zel/Demuxer.h"
#include "Zel/Dir.h"
#include "Zel/Exception.h"

namespace Hardware::pattern {

// A copy that stands for one of the peer's entities and is replaced by a new
// one: the records of the peer make a new member in place of a copy that
// left its parent here, once that parent was let go while the peer's lived
// on. The references this end holds to the old copy name the same entity of
// the peer's, and are moved to the new one as the peer's records move them:
// through the typed operations, with the referrer's adapter active, so that
// nothing is sent back.
struct SupersedePattern {
  template <class T, class M>
  static constexpr bool fits = std::is_convertible_v<Zel::Ptr<M>, T>;

  // The references of `entity` (an S) to `old`, moved to `now` (an M).
  template <class S, class M>
  static void repoint(S& entity, Zel::Entity const* old, Zel::Ptr<M> const& now) {
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::reference && fits<typename D::Value, M>) {
        if ((entity.*D::get())().ptr() == old) (entity.*D::set())(now);
      } else if constexpr (D::kind == AttributeKind::valueCollection) {
        using Key = typename D::Key;
        using Value = typename D::Value;
        constexpr bool keys = fits<Key, M>, values = fits<Value, M>;
        if constexpr (keys || values) {
          std::vector<std::pair<Key, Value>> found;
          using Map = std::remove_cvref_t<decltype(entity.*D::field())>;
          for (typename Map::IteratorConst at(&(entity.*D::field())); at; ++at) {
            bool hit = false;
            if constexpr (keys) hit = at->fwkKey().ptr() == old;
            if constexpr (values) hit = hit || at->fwkValue().ptr() == old;
            if (hit) found.emplace_back(at->fwkKey(), at->fwkValue());
          }
          for (auto& [key, value] : found) {
            if constexpr (keys) {
              if (key.ptr() == old) {
                (entity.*D::del())(key);
                key = now;
              }
            }
            if constexpr (values)
              if (value.ptr() == old) value = now;
            (entity.*D::set())(key, value);
          }
        }
      }
    });
  }

  // Every reference to `old` that an entity with an adapter on `demuxer`
  // holds, moved to `now`.
  template <class M>
  static void supersede(Zel::NboAttrLog::Demuxer const& demuxer, Zel::Entity const* old, Zel::Ptr<M> const& now) {
    for (Zel::Ptr<Zel::StreamAdapter> const& sa : demuxer.reactors()) {
      Zel::Entity* const entity = sa->zelNotifierEntity();
      if (!entity) continue;
      if (auto const endpoint = Zel::dynamicPtrCast<Partix::ConnectionEndpoint::ZelNboAttrLogSa>(sa)) {
        if (static_cast<Partix::ConnectionEndpoint*>(entity)->otherEndConnectedTo().ptr() == old)
          endpoint->otherEndFromPeerIs(now);
        continue;
      }
      Zel::Entity::ZelNboAttrLogSa::IsActiveAnchor active;
      introspection::forEachType(introspection::LoadOrder{}, [&]<class T>() {
        if constexpr (introspection::kindOf<T> == introspection::TypeKind::entity)
          if (typeid(*entity) == typeid(T)) {
            if (sa->isActive()) return;
            active.telIs(sa.ptr());
            repoint(static_cast<T&>(*entity), old, now);
          }
      });
    }
  }
};

template <class S>
inline constexpr bool hasChildCollection = []<class... D>(TypeList<D...>) {
  return ((D::kind == AttributeKind::childCollection) || ...);
}(typename S::ZelAttributes{});

struct __attribute__((visibility("hidden"))) InboundPattern {
  using Sa = Zel::Entity::ZelNboAttrLogSa;
  using In = Zel::NboAttrLog::In;
  static constexpr Zel::AttributeId bundleAttribute = 144;

  // One record being read: its stream, the adapter it is for, and whether
  // it is re-sent rather than applied.
  struct Reader {
    In& in;
    Zel::StreamAdapter& sa;
    bool resending;
  };

  // A value as its codec reads it; an entity, once read, makes the
  // adapter's message channel follow the record (mode 1). A key is strict;
  // any other value of an enumeration is taken as sent, a number that is no
  // enumerator counted as unknown (negative numbers come back as written).
  template <class T, bool isKey = false>
  static T read(Reader& r) {
    using Codec = replication::Codec<T>;
    if constexpr (replication::Enumeration<T> && !isKey) {
      return Codec::readTolerant(r.in, r.sa.streamDemuxer().ptr());
    } else {
      T value = Codec::read(r.in);
      if constexpr (IsPtr<T>::value)
        if (auto* const channel = r.sa.entry()) channel->modeIs(1);
      return value;
    }
  }
  template <class K>
  static K readKey(Reader& r) {
    return read<K, true>(r);
  }

  // A bundle header's lengths, counted from the first byte of the record's
  // body (`start` is the count of unread bytes there).
  struct Bundle {
    std::uint32_t start;
    std::uint16_t length = 0;

    std::uint32_t consumed(In const& in) const noexcept { return start - in.readableBytes(); }
    // Skips to the bundle length, when there is one: to the child's entity id.
    void skipToEnd(In& in) const {
      if (length == 0) return;
      if (length < consumed(in) || length > start) badBundle();
      in.nextBytes(length - consumed(in));
    }
  };
  [[noreturn]] static void badBundle() { throw Zel::AttrLogFormatException("attribute log: bad bundle header"); }

  template <class S>
  static bool isChildCollectionNumber(std::int32_t number) noexcept {
    bool found = false;
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::childCollection) found |= number == D::number || number == -D::number;
    });
    return found;
  }

  // The bundle header of a record numbered 144 or -144: its header and
  // bundle lengths, then candidate numbers until one names a child
  // collection of S (which becomes the record's number), the rest of the
  // header, and, for a positive number, a dropped word. Lengths that do not
  // fit the record refuse it.
  template <class S>
  static Bundle bundleHeader(In& in, Zel::AttributeId& aid) {
    Bundle bundle{in.readableBytes()};
    if (aid != bundleAttribute && aid != -bundleAttribute) return bundle;
    std::uint16_t const headerLength = in.nextU16();
    bundle.length = in.nextU16();
    if (headerLength > bundle.start) badBundle();
    while (bundle.consumed(in) < headerLength) {
      if (headerLength - bundle.consumed(in) < sizeof(std::int32_t)) badBundle();
      std::int32_t const candidate = in.nextint();
      if (isChildCollectionNumber<S>(candidate)) {
        in.nextBytes(headerLength - bundle.consumed(in));
        aid = candidate;
      }
    }
    if (aid > 0) in.nextU32();
    return bundle;
  }

  // Refuses what the peer sends for attribute `aid` of an adapter whose peer
  // is a read-only copy (isReadOnlyRemote), unless the attribute is one it
  // takes all the same or the adapter can be made writable.
  static void readOnlyRemoteRefuse(Zel::StreamAdapter const& sa, Zel::AttributeId aid, Zel::Entity const* entity) {
    if (sa.isReadOnlyRemote() && !sa.readOnlyRemoteOk(aid) && !sa.convertedToWritable(false))
      Zel::throwInternalException("write-update from readonly proxy: " +
                                  (entity ? entity->fullName() : Zel::String8()));
  }

  // Reads the record `aid` for the entity of adapter A: applying (no `given`
  // stream) or re-sending.
  template <class A>
  static void deserialize(A& sa, Zel::AttributeId aid, Zel::StreamAdapter::DeserializationOptions options,
                          Zel::Ptr<In> const& given) {
    using S = typename A::ZelEntity;
    // The connection holds its input for as long as it lives.
    Zel::Ptr<In> const& stream = given ? given : sa.nboAttrLogIn();
    if (!stream) return;
    if (given && stream->frame().kind != Zel::NboAttrLog::Wire::FrameKind::record)
      Zel::throwInternalException("no current record to re-send");
    std::uint32_t const length = stream->recordLength();
    EntityInHand<S> const entity(sa);
    Sa::IsActiveAnchor active;
    if (!given) {
      if (sa.isActive()) Zel::throwInternalException("entity reactor is already active");
      active.telIs(&sa);
      readOnlyRemoteRefuse(sa, aid, entity.ptr());
    }
    // An adapter whose entity is gone has nothing to apply a record to.
    if (!entity) return sa.doBaseZelNboAttrLogSaMsg(aid, options, length, given);
    Bundle bundle{stream->readableBytes()};
    if constexpr (hasChildCollection<S>) bundle = bundleHeader<S>(*stream, aid);
    // Held while the record is read, so that the adapter counts as handling
    // the attribute its peer resynchronises.
    Zel::Ptr<Zel::NboAttrLog::Demuxer> const& demuxer = sa.streamDemuxer();
    Zel::InHand<Zel::NboAttrLog::FlowIn> const flowIn(demuxer ? demuxer->flowInRaw(sa.entityId()) : nullptr);

    Reader reader{*stream, sa, static_cast<bool>(given)};
    if (aid == isNondestructingAttribute) {
      bool const nondestructing = stream->nextbool();
      return given ? sa.onIsNondestructing() : entity->isNondestructingIs(nondestructing);
    }
    if (aid == Zel::NboAttrLog::kSyncModeAttribute) return syncModeRecord(sa, *entity, *stream);
    bool handled = false;
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if (!handled) handled = record<D>(sa, *entity, reader, aid, bundle, length);
    });
    if (!handled) sa.doBaseZelNboAttrLogSaMsg(aid, options, length, given);
  }

  // The record of attribute D when `aid` names it (false otherwise).
  template <class D, class A, class S>
  static bool record(A& sa, S& entity, Reader& r, Zel::AttributeId aid, Bundle const& bundle, std::uint32_t length) {
    if constexpr (D::kind == AttributeKind::settable || D::kind == AttributeKind::reference) {
      if (aid != D::number) return false;
      auto const value = read<typename D::Value>(r);
      if (r.resending)
        (sa.*A::zelHandlerOf(D{}))();
      else
        (entity.*D::set())(value);
      return true;
    } else if constexpr (D::kind == AttributeKind::backPointer) {
      // The owner is the peer's to say, through the collections: skipped.
      if (aid != D::number) return false;
      r.in.nextBytes(length);
      return true;
    } else if constexpr (isCollection(D::kind)) {
      if (aid != D::number && aid != -D::number) return false;
      auto const key = readKey<typename D::Key>(r);
      if (aid < 0) {
        if (r.resending)
          (sa.*A::zelHandlerOf(D{}))(key);
        else
          (entity.*D::del())(key);
      } else if constexpr (D::kind == AttributeKind::valueCollection) {
        entry<D>(sa, entity, r, key);
      } else {
        child<D>(sa, entity, r, bundle, key, typename D::Arguments{});
      }
      return true;
    } else {
      return false;
    }
  }

  // A value collection's entry: written, and its deletion mark cleared, so
  // that it survives the sweep that ends a resynchronisation.
  template <class D, class A, class S>
  static void entry(A& sa, S& entity, Reader& r, typename D::Key const& key) {
    auto const value = read<typename D::Value>(r);
    if (r.resending) return (sa.*A::zelHandlerOf(D{}))(key);
    (entity.*D::set())(key, value);
    if (auto* const record = (entity.*D::field()).memberRaw(key)) record->zelMarkedForDeletionIs(false);
  }

  // The child's entity id, which the record carries last, read without
  // taking it; ids 0 and 1 are no child's.
  static Zel::EntityId childEntityId(In& in) {
    std::uint32_t const at = in.position();
    Zel::EntityId const entityId = in.nextEntityId();
    in.positionIs(at);
    if (entityId.value() <= 1) Zel::NboAttrLog::throwEntityIdNotAllowed(entityId);
    return entityId;
  }

  // A child creation record: the child made, or found again with the same
  // constructor arguments, or made anew in place of one with other
  // arguments; its adapter on the parent's log bound to the record's entity
  // id (the parent's change handler binds it, running while the parent's
  // adapter is active).
  template <class D, class A, class S, class... Args>
  static void child(A& sa, S& entity, Reader& r, Bundle const& bundle, typename D::Key const& key, TypeList<Args...>) {
    std::tuple<Args...> const arguments{read<Args>(r)...};
    bundle.skipToEnd(r.in);
    auto const handler = A::zelHandlerOf(D{});
    if (r.resending) return (sa.*handler)(key);
    Zel::EntityId const entityId = childEntityId(r.in);
    Zel::Ptr<Zel::Entity> const stale = staleCopy<typename D::Value>(sa, entityId);
    auto const make = [&] {
      return std::apply([&](Args const&... args) { return (entity.*D::set())(key, args...); }, arguments);
    };
    // One of this end's ids names a member this end announced (a peer that
    // re-sends the collection names it so): the record may only find that
    // member again, under this parent and key and with its own arguments.
    bool const ours = ownedHere(sa, entityId);
    if (ours && !boundHere(sa, (entity.*D::field()).member(key), entityId))
      Zel::NboAttrLog::throwEntityIdOfThisEnd(entityId);
    // A member under the key bound to another of the peer's ids is another
    // entity there (removed and replaced before the removal was sent): it is
    // removed first, so that what still refers to it holds the removed one,
    // as on the peer.
    if (replaced(sa, (entity.*D::field()).member(key), entityId)) {
      (entity.*D::del())(key);
      sa.isActiveIs(true);
    }
    Zel::Ptr<typename D::Value> made;
    try {
      Zel::Expect const expect(Zel::NameInUseException::kId);
      {
        Zel::MsgChannel::DeserializingEidAnchor const anchor(entityId);
        made = make();
      }
      // Still active: nothing was added, the child was there already.
      if (sa.isActive()) {
        if (auto const& demuxer = sa.streamDemuxer()) demuxer->checkEphemeralEntityDeletion(made, entityId, true);
        (sa.*handler)(key);
      }
    } catch (Zel::NameInUseException const&) {
      // Other arguments would replace this end's member with one the peer
      // made, under this end's id.
      if (ours) Zel::NboAttrLog::throwEntityIdOfThisEnd(entityId);
      (entity.*D::del())(key);
      sa.isActiveIs(true);
      made = make();
    }
    made->zelMarkedForDeletionIs(false);
    if (auto* const channel = sa.entry()) channel->modeIs(1);
    if (stale && stale != made)
      if (auto const& demuxer = sa.streamDemuxer()) SupersedePattern::supersede(*demuxer, stale.ptr(), made);
    bindChild(sa, *made, entityId);
  }

  // Whether `entityId` is one of the ids this end allocates.
  static bool ownedHere(Zel::StreamAdapter const& sa, Zel::EntityId entityId) {
    auto const& demuxer = sa.streamDemuxer();
    return demuxer && demuxer->ownsEntityId(entityId);
  }
  // Whether `member`'s adapter on the parent's log is the one registered
  // under `entityId`.
  template <class C>
  static bool boundHere(Zel::StreamAdapter const& sa, Zel::Ptr<C> const& member, Zel::EntityId entityId) {
    auto const& demuxer = sa.streamDemuxer();
    return member && demuxer &&
           demuxer->holds(entityId, StateAdapterPattern::adapterRaw(*member, sa.nboAttrLogOut().ptr()));
  }

  // The entity of type M that `entityId` names here when it has left its
  // parent: the copy that a new member made for that id replaces.
  template <class M>
  static Zel::Ptr<Zel::Entity> staleCopy(Zel::StreamAdapter const& sa, Zel::EntityId entityId) {
    auto const& demuxer = sa.streamDemuxer();
    Zel::Ptr<Zel::StreamAdapter> const bound = demuxer ? demuxer->reactor(entityId) : nullptr;
    Zel::Entity* const entity = bound ? bound->zelNotifierEntity() : nullptr;
    if (!entity || entity->parent() || typeid(*entity) != typeid(M)) return nullptr;
    return Zel::Ptr<Zel::Entity>(entity);
  }

  // Whether `member`'s adapter on the parent's log is bound to another of
  // the peer's ids than `entityId`.
  template <class C>
  static bool replaced(Zel::StreamAdapter const& sa, Zel::Ptr<C> const& member, Zel::EntityId entityId) {
    auto const& demuxer = sa.streamDemuxer();
    return member && demuxer &&
           demuxer->boundElsewhere(StateAdapterPattern::adapterRaw(*member, sa.nboAttrLogOut().ptr()), entityId);
  }

  // The child's adapter on the parent's log, bound to the record's id and
  // unmarked, so that the child survives the end of a resynchronisation. A
  // child left without it (its parent's handler failed) gets it here, and
  // the record counts as refused.
  template <class C>
  static void bindChild(Zel::StreamAdapter& sa, C& child, Zel::EntityId entityId) {
    Sa* const bound = StateAdapterPattern::adapterRaw(child, sa.nboAttrLogOut().ptr());
    auto const& demuxer = sa.streamDemuxer();
    if (!demuxer) return;
    if (bound && bound->entityId() == entityId && demuxer->holds(entityId, bound))
      return bound->isMarkedForDeletionIs(false);
    Zel::StreamAdapter::Zel_BitSet const flags(sa.notificationFlags().bits() &
                                               Zel::StreamAdapter::serializeNotificationFlagsMask);
    Zel::ValidPtr<Sa> const childSa = child.zelNboAttrLogSaIs(flags, sa.number(), sa.nboAttrLogOut(), sa.entry());
    childSa->doEntityIdIs(entityId, demuxer, true);
    childSa->isMarkedForDeletionIs(false);
    Zel::throwInternalException("attribute log: the child's adapter was bound by the reader");
  }

  // Sets isResynchronizing for a while and then gives it its old value.
  class ResynchronizingAnchor {
   public:
    explicit ResynchronizingAnchor(Zel::StreamAdapter& sa) noexcept : sa_(sa), previous_(sa.isResynchronizing()) {
      sa_.isResynchronizingIs(true);
    }
    ResynchronizingAnchor(ResynchronizingAnchor const&) = delete;
    ResynchronizingAnchor& operator=(ResynchronizingAnchor const&) = delete;
    ~ResynchronizingAnchor() { sa_.isResynchronizingIs(previous_); }

   private:
    Zel::StreamAdapter& sa_;
    bool previous_;
  };

  // The sync-mode record: the mode reaches the entity's adapters under this
  // adapter's (unified) id on every demuxer of the process; then the message
  // channel and, for mode 1, the entity's entry in its parent directory.
  template <class S>
  static void syncModeRecord(Zel::StreamAdapter& sa, S& entity, In& in) {
    Zel::StreamAdapter::SyncMode const mode = Zel::StreamAdapter::SyncModeInstance(in.nextU32());
    if (sa.hasUnifiedEntityId()) {
      for (auto demuxers = Zel::globalNboAttrLogDemuxerManager()->nboDemuxerIterator(); demuxers; ++demuxers) {
        Zel::Ptr<Zel::StreamAdapter> const reactor = demuxers.ptr()->reactor(sa.entityId());
        if (!reactor || reactor->zelNotifierEntity() != sa.zelNotifierEntity()) continue;
        ResynchronizingAnchor const resynchronizing(*reactor);
        reactor->syncModeIs(mode);
      }
    }
    if (auto* const channel = sa.entry()) channel->modeIs(3);
    if (mode != 1) return;
    if (auto* const dir = dynamic_cast<Zel::Dir*>(entity.parent())) {
      sa.isActiveIs(false);
      Zel::Dir::Entry* const dirEntry = dir->entry(entity.name());
      if (dirEntry && dirEntry->ptr().ptr() == &entity) dirEntry->stateIs(3);
    }
  }
};

}  // namespace Hardware::pattern
