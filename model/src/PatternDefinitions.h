// The definitions of the members that Ferrow/PatternMacros.h declares, for
// the library's own sources: FERROW_ENTITY_DEFINITIONS and
// FERROW_MASTER_ENTITY_DEFINITIONS, expanded once in each type's source file
// with its attribute table. Every definition forwards to Ferrow/Pattern.h.
#pragma once

#include "Ferrow/PatternMacros.h"

#define FERROW_ARG_NAME(Type, arg) , arg
#define FERROW_ARG_CHECK(Type, arg) \
  ::Hardware::pattern::checkConstructorArgument(existing, "_" #arg, arg, existing.arg());

#define FERROW_ANNOUNCE(number, Name, ...) \
  [&] { zelNotify(number, [&](NotifieeConst& notifiee) { notifiee.on##Name(__VA_ARGS__); }); }

#define FERROW_DEFINE(S, KIND, ...) FERROW_DEFINE_##KIND(S, __VA_ARGS__)

#define FERROW_DEFINE_CTOR(S, number, name, Name, Type) \
  Type S::name() const { return name##_; }

// A reference's setter marks its entity as one that holds others (nothing
// for a row that holds no entity).
#define FERROW_DEFINE_SETTABLE(S, number, name, Name, Type, ...)                      \
  Type S::name() const { return name##_; }                                            \
  void S::name##Is(::Hardware::Param<Type> value) {                                   \
    ::Hardware::pattern::holdsEntitiesIs<ZelAttribute##Name>(*this);                  \
    ::Hardware::pattern::setAttribute(name##_, value, FERROW_ANNOUNCE(number, Name)); \
  }

#define FERROW_DEFINE_REFERENCE(S, number, name, Name, Type) FERROW_DEFINE_SETTABLE(S, number, name, Name, Type)

#define FERROW_DEFINE_BACK_POINTER(S, number, name, Name, Target) \
  Target* S::name() const { return name##_.ptr(); }               \
  void S::name##Is(Target* value) { ::Hardware::pattern::setAttribute(name##_, value, FERROW_ANNOUNCE(number, Name)); }

#define FERROW_DEFINE_DELETING_ITERATOR(S, Class, name, Map, Member, Key)                   \
  S::Class::Class(S* owner) : Map<Member, Key>::Iterator(&owner->name##_), owner_(owner) {} \
  S::Class::Class(S* owner, ::Hardware::Param<Key> key)                                     \
      : Map<Member, Key>::Iterator(&owner->name##_, key), owner_(owner) {}                  \
  S::Class::~Class() = default;                                                             \
  void S::Class::deleteNotify(::Zel::Ptr<Member> const& member) const {                     \
    owner_->name##Notify(member->fwkKey(), member);                                         \
  }                                                                                         \
  Key S::Class::key() const { return ::Hardware::pattern::iteratorKey(*this); }

#define FERROW_DEFINE_CONST_ITERATOR(S, Class, Map, Member, Key)                         \
  S::Class::Class() noexcept = default;                                                  \
  S::Class::Class(Map<Member, Key> const* map) : Map<Member, Key>::IteratorConst(map) {} \
  S::Class::Class(Map<Member, Key> const* map, ::Hardware::Param<Key> key)               \
      : Map<Member, Key>::IteratorConst(map, key) {}                                     \
  S::Class::~Class() = default;                                                          \
  Key S::Class::key() const { return ::Hardware::pattern::iteratorKey(*this); }

#define FERROW_DEFINE_ITERATORS(S, name, Name, Map, Member, Key)                                  \
  FERROW_DEFINE_DELETING_ITERATOR(S, Name##Iterator, name, Map, Member, Key)                      \
  FERROW_DEFINE_CONST_ITERATOR(S, Name##IteratorConst, Map, Member, Key)                          \
  S::Name##Iterator S::name##Iterator() { return Name##Iterator(this); }                          \
  S::Name##IteratorConst S::name##IteratorConst() const { return Name##IteratorConst(&name##_); } \
  S::Name##IteratorConst S::name##IteratorConst(::Hardware::Param<Key> key) const {               \
    return Name##IteratorConst(&name##_, key);                                                    \
  }                                                                                               \
  S::Name##IteratorConst S::name##IteratorConst(::Hardware::Param<Key> key) {                     \
    return Name##IteratorConst(&name##_, key);                                                    \
  }

#define FERROW_DEFINE_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value)                                       \
  S::Zel##Name::~Zel##Name() = default;                                                                              \
  ::Zel::Ptr<S::Zel##Name> S::Zel##Name::Zel##Name##Is(::Hardware::Param<Key> key, ::Hardware::Param<Value> value) { \
    return ::Zel::newPtr<Zel##Name>(key, value);                                                                     \
  }                                                                                                                  \
  Value S::Zel##Name::name() { return fwkValue(); }                                                                  \
  ::Hardware::ConstView<Value> S::Zel##Name::name() const { return fwkValue(); }                                     \
  FERROW_DEFINE_ITERATORS(S, name, Name, Map, Zel##Name, Key)                                                        \
  FERROW_DEFINE_DELETING_ITERATOR(S, Zel##Name##Iterator, name, Map, Zel##Name, Key)                                 \
  FERROW_DEFINE_CONST_ITERATOR(S, Zel##Name##IteratorConst, Map, Zel##Name, Key)                                     \
  void S::name##Is(::Hardware::Param<Key> key, ::Hardware::Param<Value> value) {                                     \
    ::Hardware::pattern::holdsEntitiesIs<ZelAttribute##Name>(*this);                                                 \
    ::Hardware::pattern::setValueEntry<Zel##Name>(name##_, key, value, FERROW_ANNOUNCE(number, Name, key));          \
  }                                                                                                                  \
  ::Zel::Ptr<S::Zel##Name> S::new##Name(::Hardware::Param<Key> key, ::Hardware::Param<Value> value) {                \
    ::Hardware::pattern::holdsEntitiesIs<ZelAttribute##Name>(*this);                                                 \
    return ::Hardware::pattern::inserted(name##_, Zel##Name::Zel##Name##Is(key, value), #S "::" #name);              \
  }                                                                                                                  \
  Value S::name##Del(::Hardware::Param<Key> key) {                                                                   \
    return ::Hardware::pattern::deleteValueEntry<Value>(name##_, key, FERROW_ANNOUNCE(number, Name, key));           \
  }                                                                                                                  \
  void S::name##DelAll() { name##Iterator().deleteAll(); }                                                           \
  void S::name##Notify(::Hardware::Param<Key> key, ::Zel::Ptr<Zel##Name> const& record) {                            \
    ::Hardware::pattern::valueEntryRemoved(record, FERROW_ANNOUNCE(number, Name, key));                              \
  }                                                                                                                  \
  Value S::name(::Hardware::Param<Key> key) { return ::Hardware::pattern::lookupValue(name##_, key); }               \
  ::Hardware::ConstView<Value> S::name(::Hardware::Param<Key> key) const {                                           \
    return ::Hardware::pattern::lookupValue(name##_, key);                                                           \
  }                                                                                                                  \
  ::Zel::Ptr<S::Zel##Name> S::zel##Name(::Hardware::Param<Key> key) const { return name##_.member(key); }            \
  S::Name##Iterator S::name##Iterator(::Hardware::Param<Key> key) { return Name##Iterator(this, key); }              \
  S::Zel##Name##Iterator S::zel##Name##Iterator() { return Zel##Name##Iterator(this); }                              \
  S::Zel##Name##IteratorConst S::zel##Name##IteratorConst() const { return Zel##Name##IteratorConst(&name##_); }

#define FERROW_DEFINE_CHILD_COLLECTION(S, number, name, Name, Key, Child, make, ...)                                  \
  FERROW_DEFINE_ITERATORS(S, name, Name, ::Zel::HashMap, Child, Key)                                                  \
  ::Zel::ValidPtr<Child> S::name##Is(                                                                                 \
      ::Hardware::Param<Key> key FERROW_FOR_EACH(FERROW_ARG_DECLARATION, __VA_ARGS__)) {                              \
    return ::Hardware::pattern::childIs(                                                                              \
        name##_, key, [&]([[maybe_unused]] Child const& existing) { FERROW_FOR_EACH(FERROW_ARG_CHECK, __VA_ARGS__) }, \
        [&] { return new##Name(key FERROW_FOR_EACH(FERROW_ARG_NAME, __VA_ARGS__)); },                                 \
        FERROW_ANNOUNCE(number, Name, key));                                                                          \
  }                                                                                                                   \
  ::Zel::Ptr<Child> S::new##Name(::Hardware::Param<Key> key FERROW_FOR_EACH(FERROW_ARG_DECLARATION, __VA_ARGS__)) {   \
    return ::Hardware::pattern::insertChild(*this, name##_, number, ::Zel::Ptr<Child>(make), #S "::" #name);          \
  }                                                                                                                   \
  ::Zel::Ptr<Child> S::name##Del(::Hardware::Param<Key> key) {                                                        \
    return ::Hardware::pattern::deleteChild(name##_, key, FERROW_ANNOUNCE(number, Name, key));                        \
  }                                                                                                                   \
  void S::name##DelAll() { name##Iterator().deleteAll(); }                                                            \
  void S::name##Notify(::Hardware::Param<Key> key, ::Zel::Ptr<Child> const& member) {                                 \
    ::Hardware::pattern::childRemoved(member, FERROW_ANNOUNCE(number, Name, key));                                    \
  }                                                                                                                   \
  ::Zel::Ptr<Child> S::name(::Hardware::Param<Key> key) { return name##_.member(key); }                               \
  ::Zel::Ptr<Child const> S::name(::Hardware::Param<Key> key) const { return name##_.member(key); }

#define FERROW_ENTITY_DEFINITIONS(S, ATTRIBUTES)                                                                      \
  S::NotifieeConst::NotifieeConst() = default;                                                                        \
  /* Leaves every list before the pending keys go, whatever the marks. */                                             \
  S::NotifieeConst::~NotifieeConst() { zelListsLeave(); }                                                             \
  void S::NotifieeConst::isRegisteredNotifieeIs(bool registered) const {                                              \
    ::Hardware::pattern::NotifieeRegistration::registeredIs<S>(*this, registered);                                    \
  }                                                                                                                   \
  ::Zel::String8 S::NotifieeConst::name() const { return ::Hardware::pattern::NotifieeRegistration::name(*this); }    \
  void S::NotifieeConst::notifierIs(::Zel::Ptr<::Zel::PtrInterface const> const& notifier) {                          \
    ::Hardware::pattern::NotifieeRegistration::notifierIs<S>(*this, notifier);                                        \
  }                                                                                                                   \
  S::Notifiee::~Notifiee() = default;                                                                                 \
  void S::isNondestructingIs(bool nondestructing) {                                                                   \
    if (nondestructing == isNondestructing()) return;                                                                 \
    ::Zel::PtrInterface::isNondestructingIs(nondestructing);                                                          \
    zelNotify(::Hardware::isNondestructingAttribute, [](NotifieeConst& notifiee) { notifiee.onIsNondestructing(); }); \
  }                                                                                                                   \
  void S::zeroReferencesIs(bool) {                                                                                    \
    zelNotify(::Hardware::zeroReferencesAttribute, [](NotifieeConst& notifiee) { notifiee.onZeroReferences(); });     \
  }                                                                                                                   \
  void S::newNotifiee(NotifieeConst* notifiee) const { zelNotifiees_.insert(notifiee); }                              \
  void S::zelDeleteAllChildren() noexcept { ::Hardware::pattern::deleteAllChildren(*this); }                          \
  void S::zelHoldsVisit(::Zel::Entity::HoldVisitor& visitor) const {                                                  \
    ::Hardware::pattern::visitHolds(*this, visitor);                                                                  \
  }                                                                                                                   \
  void S::zelReleaseReferences() noexcept { ::Hardware::pattern::releaseReferences(*this); }                          \
  ATTRIBUTES(FERROW_DEFINE, S)

#define FERROW_MASTER_ENTITY_DEFINITIONS(S, ATTRIBUTES)                                      \
  S::NotifieeConst::NotifieeConst() = default;                                               \
  S::NotifieeConst::~NotifieeConst() = default;                                              \
  S::Notifiee::~Notifiee() = default;                                                        \
  void S::zelHoldsVisit(::Zel::Entity::HoldVisitor& visitor) const {                         \
    ::Hardware::pattern::visitHolds(*this, visitor);                                         \
  }                                                                                          \
  void S::zelReleaseReferences() noexcept { ::Hardware::pattern::releaseReferences(*this); } \
  ATTRIBUTES(FERROW_DEFINE, S)

// ---------------------------------------------------------------------------
// The attribute log's slots and the state adapter classes declared by
// FERROW_ATTR_LOG_SLOTS and FERROW_STATE_ADAPTER_CLASS; expanded, with
// replication/StateAdapterPattern.h, in replication/StateAdapter.cpp.

#define FERROW_SA_INIT_ENTITY(flags, entity, number, out, msgChannel) \
  ::Zel::Entity::ZelNboAttrLogSa(flags, number, out, msgChannel)
#define FERROW_SA_INIT_MASTER(flags, entity, number, out, msgChannel) \
  ::Hardware::SmbusMaster::ZelNboAttrLogSa(flags, entity, number, out, msgChannel)
#define FERROW_SA_DEFINE(S, KIND, ...) FERROW_SA_DEFINE_##KIND(S, __VA_ARGS__)
#define FERROW_SA_DEFINE_CTOR(S, ...)
#define FERROW_SA_DEFINE_BACK_POINTER(S, ...)
#define FERROW_SA_DEFINE_SETTABLE(S, number, name, Name, ...) FERROW_SA_DEFINE_SCALAR(S, Name)
#define FERROW_SA_DEFINE_REFERENCE(S, number, name, Name, ...) FERROW_SA_DEFINE_SCALAR(S, Name)
#define FERROW_SA_DEFINE_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value) FERROW_SA_DEFINE_KEYED(S, Name, Key)
// An instantiating collection's handler is defined with its writer
// (replication/ChildRecords.cpp).
#define FERROW_SA_DEFINE_CHILD_COLLECTION(S, number, name, Name, Key, ...) FERROW_SA_DEFINE_KEYED(S, Name, Key)
// The forwarder that calls the change handler directly (not through the
// virtual table); the handlers of the scalars and the value collections are
// the outbound records' (FERROW_SA_RECORD_HANDLERS).
#define FERROW_SA_DEFINE_SCALAR(S, Name)                                        \
  void S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::on##Name() {                \
    if (zelReactorAdapter_) zelReactorAdapter_->S::ZelNboAttrLogSa::on##Name(); \
  }
#define FERROW_SA_DEFINE_KEYED(S, Name, Key)                                               \
  void S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::on##Name(::Hardware::Param<Key> key) { \
    if (zelReactorAdapter_) zelReactorAdapter_->S::ZelNboAttrLogSa::on##Name(key);         \
  }

#define FERROW_STATE_ADAPTER_DEFINITIONS(S, BASE, ATTRIBUTES)                                                          \
  /* The entity's slots. */                                                                                            \
  ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa const> S::zelNboAttrLogSa(                                                 \
      ::Zel::Ptr<::Zel::NboAttrLog::Out const> const& out) const {                                                     \
    return const_cast<S*>(this)->zelNboAttrLogSa(out);                                                                 \
  }                                                                                                                    \
  bool S::zelHasAttrLogInterface() const { return true; }                                                              \
  ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa> S::zelNboAttrLogSa(::Zel::Ptr<::Zel::NboAttrLog::Out const> const& out) { \
    return ::Hardware::pattern::StateAdapterPattern::lookup(*this, out);                                               \
  }                                                                                                                    \
  ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa> S::zelNboAttrLogSaForMsgChannel(                                          \
      ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa> const& other) const {                                                 \
    return ::Hardware::pattern::StateAdapterPattern::lookupForMsgChannel(*this, other);                                \
  }                                                                                                                    \
  ::Zel::ValidPtr<::Zel::Entity::ZelNboAttrLogSa> S::zelNboAttrLogSaIs(                                                \
      ::Zel::PtrInterface::NotifieeConst::Zel_BitSet flags, unsigned int number,                                       \
      ::Zel::Ptr<::Zel::NboAttrLog::Out> const& out, ::Zel::PtrInterface* msgChannel) {                                \
    return ::Zel::zelNboAttrLogSaFindOrCreate<ZelNboAttrLogSa>(this, flags, number, out, msgChannel);                  \
  }                                                                                                                    \
  ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa> S::zelNboAttrLogSaDel(                                                    \
      ::Zel::Ptr<::Zel::NboAttrLog::Out const> const& out) {                                                           \
    return ::Hardware::pattern::StateAdapterPattern::remove(*this, out);                                               \
  }                                                                                                                    \
  /* The state adapter. */                                                                                             \
  ::Zel::ValidPtr<S::ZelNboAttrLogSa> S::ZelNboAttrLogSa::ZelNboAttrLogSaIs(                                           \
      Zel_BitSet flags, ::Zel::Ptr<S> const& entity, unsigned int number,                                              \
      ::Zel::Ptr<::Zel::NboAttrLog::Out> const& out, ::Zel::PtrInterface* msgChannel) {                                \
    return ::Hardware::pattern::StateAdapterPattern::make<ZelNboAttrLogSa>(flags, entity, number, out, msgChannel);    \
  }                                                                                                                    \
  S::ZelNboAttrLogSa::ZelNboAttrLogSa(Zel_BitSet flags, ::Zel::Ptr<S> const& entity, unsigned int number,              \
                                      ::Zel::Ptr<::Zel::NboAttrLog::Out> const& out, ::Zel::PtrInterface* msgChannel)  \
      : FERROW_SA_INIT_##BASE(flags, entity, number, out, msgChannel) {                                                \
    ::Hardware::pattern::StateAdapterPattern::bind(*this, entity);                                                     \
  }                                                                                                                    \
  void S::ZelNboAttrLogSa::hasNotificationActiveIs(bool active) {                                                      \
    ::Hardware::pattern::StateAdapterPattern::notificationActiveIs(*this, active);                                     \
  }                                                                                                                    \
  S::ZelNboAttrLogSa::~ZelNboAttrLogSa() { ::Hardware::pattern::StateAdapterPattern::unbind(*this); }                  \
  void S::ZelNboAttrLogSa::notifierIs(::Zel::Ptr<::Zel::PtrInterface const> const& entity) {                           \
    ::Hardware::pattern::StateAdapterPattern::notifierIs(*this, entity);                                               \
  }                                                                                                                    \
  ::Zel::Entity const* S::ZelNboAttrLogSa::zelNotifierEntity() const {                                                 \
    return ::Hardware::pattern::StateAdapterPattern::entity<S>(*this);                                                 \
  }                                                                                                                    \
  ::Zel::Entity* S::ZelNboAttrLogSa::zelNotifierEntity() {                                                             \
    return ::Hardware::pattern::StateAdapterPattern::entity<S>(*this);                                                 \
  }                                                                                                                    \
  void S::ZelNboAttrLogSa::doNotification(::Zel::AttributeId attributeId, void* key) {                                 \
    ::Hardware::pattern::StateAdapterPattern::dispatch(*this, attributeId, key);                                       \
  }                                                                                                                    \
  void S::ZelNboAttrLogSa::zelDoZombieReactors(bool marked) {                                                          \
    ::Hardware::pattern::StateAdapterPattern::zombieReactorsIs(*this, marked);                                         \
  }                                                                                                                    \
  ::Zel::Ptr<S> S::ZelNboAttrLogSa::notifier() { return ::Hardware::pattern::StateAdapterPattern::entity<S>(*this); }  \
  ::Zel::Ptr<S const> S::ZelNboAttrLogSa::notifier() const {                                                           \
    return ::Hardware::pattern::StateAdapterPattern::entity<S>(*this);                                                 \
  }                                                                                                                    \
  /* The outbound records (replication/ScalarRecords.h, ValueCollectionRecords.h). */                                  \
  FERROW_SA_NONDESTRUCTING_RECORD_##BASE(S) ATTRIBUTES(FERROW_SA_RECORD_HANDLERS, S) /* The nested notifiee. */        \
      ::Zel::ValidPtr<S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_>                                                     \
      S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::ZelNboAttrLogSaAdapter_Is(                                          \
          ::Zel::Ptr<S> const& entity, ::Zel::Ptr<S::ZelNboAttrLogSa> const& sa) {                                     \
    return ::Hardware::pattern::StateAdapterPattern::make<ZelNboAttrLogSaAdapter_>(entity, sa);                        \
  }                                                                                                                    \
  S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::ZelNboAttrLogSaAdapter_(::Zel::Ptr<S> const& entity,                    \
                                                                       ::Zel::Ptr<S::ZelNboAttrLogSa> const& sa)       \
      : zelReactorAdapter_(sa.ptr()) {                                                                                 \
    ::Hardware::pattern::StateAdapterPattern::watch(*this, entity);                                                    \
  }                                                                                                                    \
  void S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::hasNotificationActiveIs(bool active) {                             \
    ::Hardware::pattern::StateAdapterPattern::notificationActiveIs(*this, active);                                     \
  }                                                                                                                    \
  S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::~ZelNboAttrLogSaAdapter_() = default;                                   \
  ::Zel::Ptr<::Zel::PtrInterface::NotifieeConst> S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::zelReactor() const {     \
    return zelReactorAdapter_;                                                                                         \
  }                                                                                                                    \
  ::Zel::PtrInterface::NotifieeConst* S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::zelAttrLogReactor() const {         \
    return zelReactorAdapter_;                                                                                         \
  }                                                                                                                    \
  void S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::onNotificationException(::Zel::AttributeId attributeId) {          \
    ::Hardware::pattern::StateAdapterPattern::notificationException(*this, attributeId);                               \
  }                                                                                                                    \
  void S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::onZeroReferences() {                                               \
    ::Hardware::pattern::StateAdapterPattern::zeroReferences(*this);                                                   \
  }                                                                                                                    \
  void S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::onIsNondestructing() {                                             \
    if (zelReactorAdapter_) zelReactorAdapter_->S::ZelNboAttrLogSa::onIsNondestructing();                              \
  }                                                                                                                    \
  void S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::zelDoZombieReactors(bool marked) {                                 \
    ::Hardware::pattern::StateAdapterPattern::zombieReactorsIs(*this, marked);                                         \
  }                                                                                                                    \
  ::Zel::Ptr<S::ZelNboAttrLogSa> S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::zelReactorAdapter() {                    \
    return zelReactorAdapter_;                                                                                         \
  }                                                                                                                    \
  ::Zel::Ptr<S::ZelNboAttrLogSa const> S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::zelReactorAdapter() const {        \
    return zelReactorAdapter_;                                                                                         \
  }                                                                                                                    \
  void S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_::zelReactorAdapterIs(::Zel::Ptr<S::ZelNboAttrLogSa> const& sa) {    \
    zelReactorAdapter_ = sa.ptr();                                                                                     \
  }                                                                                                                    \
  ATTRIBUTES(FERROW_SA_DEFINE, S)
