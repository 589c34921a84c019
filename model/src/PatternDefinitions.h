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

#define FERROW_DEFINE_SETTABLE(S, number, name, Name, Type, ...)                      \
  Type S::name() const { return name##_; }                                            \
  void S::name##Is(::Hardware::Param<Type> value) {                                   \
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
    ::Hardware::pattern::setValueEntry<Zel##Name>(name##_, key, value, FERROW_ANNOUNCE(number, Name, key));          \
  }                                                                                                                  \
  ::Zel::Ptr<S::Zel##Name> S::new##Name(::Hardware::Param<Key> key, ::Hardware::Param<Value> value) {                \
    return ::Hardware::pattern::inserted(name##_, Zel##Name::Zel##Name##Is(key, value));                             \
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
    return ::Hardware::pattern::insertChild(*this, name##_, number, ::Zel::Ptr<Child>(make));                         \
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
  bool S::zelHasAttrLogInterface() const { return true; }                                                             \
  void S::newNotifiee(NotifieeConst* notifiee) const { zelNotifiees_.insert(notifiee); }                              \
  void S::zelDeleteAllChildren() noexcept { ::Hardware::pattern::deleteAllChildren(*this); }                          \
  void S::zelReleaseReferences() noexcept { ::Hardware::pattern::releaseReferences(*this); }                          \
  ATTRIBUTES(FERROW_DEFINE, S)

#define FERROW_MASTER_ENTITY_DEFINITIONS(S, ATTRIBUTES)                                      \
  S::NotifieeConst::NotifieeConst() = default;                                               \
  S::NotifieeConst::~NotifieeConst() = default;                                              \
  S::Notifiee::~Notifiee() = default;                                                        \
  void S::zelReleaseReferences() noexcept { ::Hardware::pattern::releaseReferences(*this); } \
  ATTRIBUTES(FERROW_DEFINE, S)
