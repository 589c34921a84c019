// The behaviour of the attribute log's state adapters, written once for the
// ten entity types: the entity's lookups of its adapters, the adapter's
// binding to its entity and its release, the dispatch of a change named by
// attribute number, and the notification-active and deletion marks that the
// adapter and its nested notifiee keep in step. The classes (declared by
// FERROW_STATE_ADAPTER_CLASS) forward to these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Ferrow/Attribute.h"
#include "Zel/Demuxer.h"
#include "Zel/Exception.h"
#include "Zel/NboAttrLogConnection.h"
#include "Zel/StreamAdapter.h"

namespace Hardware::pattern {

constexpr bool isCollection(AttributeKind kind) noexcept {
  return kind == AttributeKind::valueCollection || kind == AttributeKind::childCollection;
}

// The attribute numbers an adapter answers to with a change handler: the
// scalars that can change and every entry of a collection.
constexpr bool hasChangeHandler(AttributeKind kind) noexcept {
  return kind == AttributeKind::settable || kind == AttributeKind::reference || isCollection(kind);
}

// The numbers of the collections of an attribute list, ascending.
template <class... D>
consteval auto collectionNumbers(TypeList<D...>) {
  std::array<Zel::AttributeId, (std::size_t{isCollection(D::kind)} + ... + 0)> numbers{};
  std::size_t next = 0;
  ((isCollection(D::kind) ? void(numbers[next++] = D::number) : void()), ...);
  return numbers;
}

// The collections of entity type S that an adapter resynchronises when it is
// made.
template <class S>
inline constexpr auto resynchronisedCollections = collectionNumbers(typename S::ZelAttributes{});

struct __attribute__((visibility("hidden"))) StateAdapterPattern {
  using Sa = Zel::Entity::ZelNboAttrLogSa;
  using Out = Zel::NboAttrLog::Out;

  // The adapter a notifiee serves, when it is an attribute-log adapter;
  // uncounted (its demuxer holds it).
  static Sa* attrLogReactor(Zel::PtrInterface::NotifieeConst const& notifiee) {
    return static_cast<Sa*>(notifiee.zelAttrLogReactor());
  }

  // The input side of a log's connection, or null.
  static Zel::NboAttrLog::In* inputOf(Out const* out) noexcept {
    Zel::Connection* const connection = out ? out->connection() : nullptr;
    return connection ? connection->in().ptr() : nullptr;
  }
  // The demuxer of the connection an input log belongs to; uncounted.
  static Zel::NboAttrLog::Demuxer* demuxerOfInput(Zel::NboAttrLog::In const* in) noexcept {
    Zel::Connection* const connection = in ? in->connection() : nullptr;
    return connection ? connection->demuxer().ptr() : nullptr;
  }

  // The demuxer of a log's connection, reached through its input side;
  // uncounted (the connection holds it).
  static Zel::NboAttrLog::Demuxer* demuxerOf(Out const* out) noexcept { return demuxerOfInput(inputOf(out)); }

  // The entity's adapter for `out`, found on its notifiee list (where the
  // attribute-log adapters stand first): with no log, the first adapter that
  // has a unified id on an open connection or no log; else the adapter on
  // `out`, or the one that the log's demuxer keeps for this entity under the
  // id of an adapter met on the way. A log without a demuxer ends the walk
  // at the first adapter of another log.
  template <class S>
  static Zel::Ptr<Sa> lookup(S const& entity, Zel::Ptr<Out const> const& out) {
    return Zel::Ptr<Sa>(lookupRaw(entity, out.ptr()));
  }
  // The same, uncounted (the log's demuxer holds the adapter).
  template <class S>
  static Sa* lookupRaw(S const& entity, Out const* out) {
    Zel::NboAttrLog::Demuxer const* const demuxer = out ? demuxerOf(out) : nullptr;
    for (auto const* notifiee : entity.zelNotifiees().members()) {
      Sa* const sa = attrLogReactor(*notifiee);
      if (!sa) continue;
      if (!out && sa->hasUnifiedEntityId() && sa->hasOpenInput()) return sa;
      if (sa->nboAttrLogOut().ptr() == out) return sa;
      if (!out) continue;
      if (!demuxer) return nullptr;
      if (!sa->hasUnifiedEntityId()) continue;
      Sa* const kept = Zel::dynamicCast<Sa>(demuxer->reactorRaw(sa->entityId()));
      if (kept && kept->zelNotifierRaw() == static_cast<Zel::PtrInterface const*>(&entity)) return kept;
    }
    return nullptr;
  }

  // The adapter of any entity on `out`, uncounted: a model type's through
  // its notifiee list, another's (an endpoint's) as the entity answers it.
  template <class E>
  static Sa* adapterRaw(E const& entity, Out const* out) {
    if constexpr (requires { entity.zelNotifiees(); })
      return lookupRaw(entity, out);
    else
      return const_cast<E&>(entity).zelNboAttrLogSa(Zel::Ptr<Out const>(out)).ptr();
  }

  // Another adapter of the entity, with a unified id on an open connection,
  // that serves the message channel of `other`.
  template <class S>
  static Zel::Ptr<Sa> lookupForMsgChannel(S const& entity, Zel::Ptr<Sa> const& other) {
    auto* const channel = other ? other->entry() : nullptr;
    for (auto const* notifiee : entity.zelNotifiees().members()) {
      Sa* const sa = attrLogReactor(*notifiee);
      if (!sa || !sa->hasUnifiedEntityId() || !sa->hasOpenInput() || sa == other.ptr()) continue;
      if (channel ? sa->entry() == channel : sa->hasUnifiedEntityId() || !sa->entry()) return Zel::Ptr<Sa>(sa);
    }
    return {};
  }

  // Takes the entity's adapter for `out` out of the log's demuxer; it stays
  // bound to its entity. Null for a log without a demuxer (or no log).
  template <class S>
  static Zel::Ptr<Sa> remove(S& entity, Zel::Ptr<Out const> const& out) {
    Zel::NboAttrLog::Demuxer* const demuxer = demuxerOf(out.ptr());
    if (!demuxer) return {};
    Zel::Ptr<Sa> sa = entity.zelNboAttrLogSa(out);
    if (sa) demuxer->reactorDel(sa->entityId());
    return sa;
  }

  // The factories: the object, then notification switched on.
  template <class T, class... Args>
  static Zel::ValidPtr<T> make(Args const&... args) {
    Zel::ValidPtr<T> made = Zel::newPtr<T>(args...);
    made->hasNotificationActiveIs(true);
    return made;
  }

  template <class A>
  static constexpr bool isMasterDerived = !std::is_same_v<typename A::ZelBase, Sa>;

  // The SmbusMaster part of a master-derived adapter.
  template <class A>
  static typename A::ZelBase& masterPart(A& sa) noexcept {
    return sa;
  }

  // Construction of an adapter of class A (after its base): its nested
  // notifiee joins the head of the entity's list; an adapter of a mount
  // holds its entity weakly; the master part's nested notifiee leaves the
  // list, so that a change reaches the adapter once; the adapter itself is
  // never on the list; then the entity is watched and the collections are
  // resynchronised.
  template <class A>
  static void bind(A& sa, Zel::Ptr<typename A::ZelEntity> const& entity) {
    sa.zelNboAttrLogSaAdapter_ = A::ZelNboAttrLogSaAdapter_::ZelNboAttrLogSaAdapter_Is(entity, Zel::Ptr<A>(&sa));
    if (sa.isMountRemote()) sa.isWeakReferenceIs(true);
    if constexpr (isMasterDerived<A>) masterPart(sa).zelNboAttrLogSaAdapter_->isRegisteredNotifieeIs(false);
    sa.Zel::PtrInterface::NotifieeConst::isRegisteredNotifieeIs(false);
    sa.A::notifierIs(entity);
    resynchronise(sa);
  }

  // With a running demuxer and an active adapter, each collection of the
  // adapter's own type (resynchronisedCollections) gets a begin transaction
  // (sync mode 2) or an end transaction.
  template <class A>
  static void resynchronise(A& sa) {
    Zel::Ptr<Zel::NboAttrLog::Demuxer> const& demuxer = sa.streamDemuxer();
    if (!demuxer || static_cast<std::uint32_t>(demuxer->state()) > 1 || !sa.isActive()) return;
    auto const type = sa.syncMode() == 2 ? Zel::StreamAdapter::transactionBegin : Zel::StreamAdapter::transactionEnd;
    for (Zel::AttributeId const collection : resynchronisedCollections<typename A::ZelEntity>)
      sa.A::handleAttrTransaction(collection, type, 0);
  }

  // The nested notifiee watches the entity, registered (at the head of its
  // list) and weakly.
  template <class N, class S>
  static void watch(N& notifiee, Zel::Ptr<S> const& entity) {
    notifiee.isRegisteredNotifieeIs(true);
    notifiee.notifierIs(entity);
    notifiee.isWeakReferenceIs(true);
  }

  template <class A>
  static void notifierIs(A& sa, Zel::Ptr<Zel::PtrInterface const> const& entity) {
    sa.zelNboAttrLogSaAdapter_->notifierIs(entity);
    // The framework's notifier keeps the counts of a weak reference as they are.
    sa.Zel::PtrInterface::NotifieeConst::notifierIs(entity);
    if constexpr (isMasterDerived<A>) masterPart(sa).zelNboAttrLogSaAdapter_->isRegisteredNotifieeIs(false);
    sa.isRegisteredNotifieeIs(false);
  }

  // Destruction: the reference turns strong so that the base's release
  // balances; the nested notifiee leaves the entity's list and forgets the
  // adapter.
  template <class A>
  static void unbind(A& sa) noexcept {
    sa.isWeakReferenceIs(false);
    if (auto const& notifiee = sa.zelNboAttrLogSaAdapter_) {
      notifiee->notifierIs(nullptr);
      notifiee->zelReactorAdapterIs(nullptr);
    }
    sa.zelNboAttrLogSaAdapter_ = nullptr;
  }

  // The watched entity as an S; null when it is of another type.
  template <class S>
  static S* entity(Zel::StreamAdapter const& sa) noexcept {
    return const_cast<S*>(Zel::dynamicCast<S const>(sa.zelNotifierRaw()));
  }

  // The change handler of adapter class A for the attribute D.
  template <class A, class D>
  static constexpr auto handlerOf = A::zelHandlerOf(D{});

  // A change named by number (a collection's negated number names the same
  // entry), with the entry's key, goes to the adapter's handler through its
  // virtual table; other numbers are ignored.
  template <class A>
  static void dispatch(A& sa, Zel::AttributeId attribute, void* key) {
    if (attribute == isNondestructingAttribute) return sa.onIsNondestructing();
    forEachAttribute(typename A::ZelEntity::ZelAttributes{}, [&]<class D>() {
      if constexpr (hasChangeHandler(D::kind)) {
        constexpr auto handler = handlerOf<A, D>;
        if constexpr (isCollection(D::kind)) {
          if (attribute != D::number && attribute != -D::number) return;
          if (!key) Zel::throwRangeException("doNotification: no key for a collection entry");
          (sa.*handler)(*static_cast<typename D::Key*>(key));
        } else if (attribute == D::number) {
          (sa.*handler)();
        }
      }
    });
  }

  // Notification active: each side keeps its own flag; a change passes to
  // the other side, except from a nested notifiee marked for deletion.
  template <class A>
  requires std::is_base_of_v<Sa, A>
  static void notificationActiveIs(A& sa, bool active) {
    if (active == sa.hasNotificationActive()) return;
    sa.A::ZelBase::hasNotificationActiveIs(active);
    if (auto const& notifiee = sa.zelNboAttrLogSaAdapter_) notifiee->hasNotificationActiveIs(active);
  }
  template <class N>
  requires(!std::is_base_of_v<Sa, N>) static void notificationActiveIs(N& notifiee, bool active) {
    if (active == notifiee.hasNotificationActive()) return;
    notifiee.Zel::PtrInterface::NotifieeConst::hasNotificationActiveIs(active);
    if (notifiee.zelReactorAdapter_ && !notifiee.zelMarkedForDeletion())
      notifiee.zelReactorAdapter_->hasNotificationActiveIs(active);
  }

  // Marked for deletion: the adapter marks its nested notifiee first; a
  // nested notifiee that watches an entity turns its notification off while
  // it is marked.
  template <class A>
  requires std::is_base_of_v<Sa, A>
  static void zombieReactorsIs(A& sa, bool marked) {
    if (marked == sa.zelMarkedForDeletion()) return;
    if (auto const& notifiee = sa.zelNboAttrLogSaAdapter_) notifiee->zelDoZombieReactors(marked);
    sa.zelMarkedForDeletionIs(marked);
  }
  template <class N>
  requires(!std::is_base_of_v<Sa, N>) static void zombieReactorsIs(N& notifiee, bool marked) {
    if (marked == notifiee.zelMarkedForDeletion()) return;
    if (notifiee.zelNotifierRaw()) notifiee.hasNotificationActiveIs(!marked);
    notifiee.zelMarkedForDeletionIs(marked);
  }

  // The nested notifiee hands a failed handler and the entity's last
  // reference to the framework's handlers of its adapter.
  template <class N>
  static void notificationException(N& notifiee, Zel::AttributeId attribute) {
    if (notifiee.zelReactorAdapter_) notifiee.zelReactorAdapter_->Sa::onNotificationException(attribute);
  }
  template <class N>
  static void zeroReferences(N& notifiee) {
    if (notifiee.zelReactorAdapter_) notifiee.zelReactorAdapter_->Sa::onZeroReferences();
    notifiee.hasNotificationActiveIs(false);
  }
};

// The entity of an adapter for the length of a call, held without a count
// (Zel::Hold): a handler the call runs may let its last reference go, and it
// is destroyed only once the call is over. Null when the adapter's entity is
// gone (a mount's adapter holds it weakly) or of another type.
template <class S>
class EntityInHand {
 public:
  explicit EntityInHand(Zel::StreamAdapter const& sa) noexcept
      : entity_(StateAdapterPattern::entity<S>(sa)), hold_(entity_) {}
  S* ptr() const noexcept { return entity_; }
  S& operator*() const noexcept { return *entity_; }
  S* operator->() const noexcept { return entity_; }
  explicit operator bool() const noexcept { return entity_ != nullptr; }

 private:
  S* entity_;
  Zel::Hold hold_;
};

}  // namespace Hardware::pattern
