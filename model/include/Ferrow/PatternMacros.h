// The per-type code of the entity pattern, expanded from each type's attribute
// table.
//
// A type's header lists its own attributes in declaration order, one row per
// attribute, in a table macro taking (X, S): X is the expansion to apply and S
// the entity class. The kinds of row:
//
//   X(S, CTOR, number, name, Name, Type)            fixed at construction
//   X(S, SETTABLE, number, name, Name, Type, init)  a value with its setter
//   X(S, REFERENCE, number, name, Name, Type)       a counted entity pointer
//   X(S, BACK_POINTER, number, name, Name, Target)  an uncounted pointer to
//                                                   the owner, null once it dies
//   X(S, VALUE_COLLECTION, number, name, Name, Map, Key, Value)
//   X(S, CHILD_COLLECTION, number, name, Name, Key, Child, make, (Type, arg)...)
//        children the entity makes (with `make`, from `key`, the args and
//        `this`) and owns; the args are the child's other constructor
//        arguments, compared on create-or-refind.
//
// `name` is the attribute's name and `Name` the same with a capital, as the
// operation names use it (deviceIs, newDevice, DeviceIterator, onDevice).
// FERROW_ENTITY / FERROW_MASTER_ENTITY declare a type's members in its class;
// FERROW_ENTITY_DEFINITIONS / FERROW_MASTER_ENTITY_DEFINITIONS define them in
// its source file. Every member forwards to Ferrow/Pattern.h.
#pragma once

#include "Ferrow/Attribute.h"
#include "Ferrow/Pattern.h"
#include "Zel/HashMap.h"
#include "Zel/RbTreeMap.h"

// Applies M to each parenthesised argument (at most three).
#define FERROW_FOR_EACH(M, ...) \
  FERROW_FOR_EACH_PICK(__VA_ARGS__ __VA_OPT__(, ) FERROW_FOR_EACH_3, FERROW_FOR_EACH_2, FERROW_FOR_EACH_1, \
                       FERROW_FOR_EACH_0)(M, __VA_ARGS__)
#define FERROW_FOR_EACH_PICK(_1, _2, _3, N, ...) N
#define FERROW_FOR_EACH_0(M, ...)
#define FERROW_FOR_EACH_1(M, a) M a
#define FERROW_FOR_EACH_2(M, a, ...) M a FERROW_FOR_EACH_1(M, __VA_ARGS__)
#define FERROW_FOR_EACH_3(M, a, ...) M a FERROW_FOR_EACH_2(M, __VA_ARGS__)

#define FERROW_ARG_DECLARATION(Type, arg) , Type arg
#define FERROW_ARG_NAME(Type, arg) , arg
#define FERROW_ARG_CHECK(Type, arg) ::Hardware::checkConstructorArgument(*existing, "_" #arg, arg, existing->arg());

// ---------------------------------------------------------------------------
// The typed description of each row (Ferrow/Attribute.h), in the class:
// ZelAttribute<Name>, and the list of them, ZelAttributes.

#define FERROW_DESCRIBE(S, KIND, ...) FERROW_DESCRIBE_##KIND(S, __VA_ARGS__)

#define FERROW_DESCRIPTION(S, name, Name, ACCESS, ...)                         \
  struct ZelAttribute##Name : ::Hardware::AttributeDescription<__VA_ARGS__> { \
    static constexpr char const* attributeName = #name;                       \
    static constexpr auto field() noexcept { return &S::name##_; }            \
    ACCESS                                                                     \
  };

#define FERROW_GETTER(S, name) \
  static constexpr auto get() noexcept { return &S::name; }
#define FERROW_GETTER_SETTER(S, name) \
  FERROW_GETTER(S, name) static constexpr auto set() noexcept { return &S::name##Is; }
#define FERROW_SETTER_DELETER(S, name)                            \
  static constexpr auto set() noexcept { return &S::name##Is; }   \
  static constexpr auto del() noexcept { return &S::name##Del; }  \
  static constexpr auto delAll() noexcept { return &S::name##DelAll; }

#define FERROW_DESCRIBE_CTOR(S, number, name, Name, Type) \
  FERROW_DESCRIPTION(S, name, Name, FERROW_GETTER(S, name), ::Hardware::AttributeKind::constructor, number, void, Type)
#define FERROW_DESCRIBE_SETTABLE(S, number, name, Name, Type, initial)                                               \
  FERROW_DESCRIPTION(S, name, Name, FERROW_GETTER_SETTER(S, name), ::Hardware::AttributeKind::settable, number, void, \
                     Type)
#define FERROW_DESCRIBE_REFERENCE(S, number, name, Name, Type)                                                        \
  FERROW_DESCRIPTION(S, name, Name, FERROW_GETTER_SETTER(S, name), ::Hardware::AttributeKind::reference, number, void, \
                     Type)
#define FERROW_DESCRIBE_BACK_POINTER(S, number, name, Name, Target)                                                     \
  FERROW_DESCRIPTION(S, name, Name, FERROW_GETTER_SETTER(S, name), ::Hardware::AttributeKind::backPointer, number, void, \
                     Target*)
#define FERROW_DESCRIBE_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value)                           \
  FERROW_DESCRIPTION(S, name, Name, FERROW_SETTER_DELETER(S, name), ::Hardware::AttributeKind::valueCollection, \
                     number, Key, Value, ::Hardware::isOrderedMap<Map>)
#define FERROW_DESCRIBE_CHILD_COLLECTION(S, number, name, Name, Key, Child, make, ...)                          \
  FERROW_DESCRIPTION(S, name, Name, FERROW_SETTER_DELETER(S, name), ::Hardware::AttributeKind::childCollection, \
                     number, Key, Child, false FERROW_FOR_EACH(FERROW_ARG_TYPE, __VA_ARGS__))

#define FERROW_ARG_TYPE(Type, arg) , std::remove_cvref_t<Type>
#define FERROW_LIST_ENTRY(S, KIND, number, name, Name, ...) , ZelAttribute##Name

// The type's descriptor and attribute names, the descriptions of its rows
// and their list; the numbering rule is checked here, once per type.
#define FERROW_DESCRIPTIONS(S, ATTRIBUTES)                                                  \
 public:                                                                                    \
  class _Type;                                                                              \
  static ::Zel::ZelType* _fwkType();                                                        \
  ::Zel::ZelType* fwkType() const override;                                                 \
  ::Zel::String8 attributeString(::Zel::AttributeId id) const override;                     \
  ATTRIBUTES(FERROW_DESCRIBE, S)                                                            \
  using ZelAttributes = ::Hardware::AttributeListOf<void ATTRIBUTES(FERROW_LIST_ENTRY, S)>::Type; \
  static_assert(::Hardware::numberedInDeclarationOrder(ZelAttributes{}),                    \
                "own attributes are numbered from 258 upward in declaration order");

// ---------------------------------------------------------------------------
// Members, in the class.

#define FERROW_MEMBERS(S, KIND, ...) FERROW_MEMBERS_##KIND(S, __VA_ARGS__)

#define FERROW_MEMBERS_CTOR(S, number, name, Name, Type) \
 public:                                                 \
  Type name() const;                                     \
                                                         \
 private:                                                \
  Type const name##_;

#define FERROW_MEMBERS_SETTABLE(S, number, name, Name, Type, initial) \
 public:                                                              \
  Type name() const;                                                  \
  void name##Is(::Hardware::Param<Type> value);                       \
                                                                      \
 private:                                                             \
  Type name##_ = initial;

#define FERROW_MEMBERS_REFERENCE(S, number, name, Name, Type) FERROW_MEMBERS_SETTABLE(S, number, name, Name, Type, {})

#define FERROW_MEMBERS_BACK_POINTER(S, number, name, Name, Target) \
 public:                                                           \
  Target* name() const;                                            \
  void name##Is(Target* value);                                    \
                                                                   \
 private:                                                          \
  ::Zel::EntityLink<Target> name##_;

// An iterator that can delete: it holds its entity, and announces each member
// it takes out of the map through the entity's Notify operation.
#define FERROW_DELETING_ITERATOR(S, Class, Map, Member, Key)            \
  class Class : public Map<Member, Key>::Iterator {                     \
   public:                                                              \
    explicit Class(S* owner);                                           \
    Class(S* owner, ::Hardware::Param<Key> key);                        \
    ~Class() override;                                                  \
    using Map<Member, Key>::Iterator::deleteNotify;                     \
    void deleteNotify(::Zel::Ptr<Member> const& member) const override; \
    Key key() const;                                                    \
                                                                        \
   private:                                                             \
    ::Zel::Ptr<S> owner_;                                               \
  };

#define FERROW_CONST_ITERATOR(Class, Map, Member, Key)                     \
  class Class : public Map<Member, Key>::IteratorConst {                   \
   public:                                                                 \
    Class() noexcept;                                                      \
    explicit Class(Map<Member, Key> const* map);                           \
    Class(Map<Member, Key> const* map, ::Hardware::Param<Key> key);        \
    ~Class() override;                                 \
    Key key() const;                                   \
  };

// The iterators of a collection and the operations that make them.
#define FERROW_ITERATORS(S, name, Name, Map, Member, Key)                        \
  FERROW_DELETING_ITERATOR(S, Name##Iterator, Map, Member, Key)                  \
  FERROW_CONST_ITERATOR(Name##IteratorConst, Map, Member, Key)                   \
  Name##Iterator name##Iterator();                                               \
  Name##IteratorConst name##IteratorConst() const;                               \
  Name##IteratorConst name##IteratorConst(::Hardware::Param<Key> key) const;     \
  Name##IteratorConst name##IteratorConst(::Hardware::Param<Key> key);

#define FERROW_MEMBERS_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value)                          \
 public:                                                                                                \
  class Zel##Name : public ::Hardware::ValueRecord<Zel##Name, Key, Value> {                             \
   public:                                                                                              \
    using ::Hardware::ValueRecord<Zel##Name, Key, Value>::ValueRecord;                                  \
    ~Zel##Name() override;                                                                              \
    static ::Zel::Ptr<Zel##Name> Zel##Name##Is(::Hardware::Param<Key> key, ::Hardware::Param<Value> value); \
    Value name();                                                                                       \
    ::Hardware::ConstView<Value> name() const;                                                          \
  };                                                                                                    \
  FERROW_ITERATORS(S, name, Name, Map, Zel##Name, Key)                        \
  FERROW_DELETING_ITERATOR(S, Zel##Name##Iterator, Map, Zel##Name, Key)      \
  FERROW_CONST_ITERATOR(Zel##Name##IteratorConst, Map, Zel##Name, Key)                                   \
  void name##Is(::Hardware::Param<Key> key, ::Hardware::Param<Value> value);                            \
  ::Zel::Ptr<Zel##Name> new##Name(::Hardware::Param<Key> key, ::Hardware::Param<Value> value);          \
  Value name##Del(::Hardware::Param<Key> key);                                                          \
  void name##DelAll();                                                                                  \
  void name##Notify(::Hardware::Param<Key> key, ::Zel::Ptr<Zel##Name> const& record);                   \
  Value name(::Hardware::Param<Key> key);                                                               \
  ::Hardware::ConstView<Value> name(::Hardware::Param<Key> key) const;                                  \
  ::Zel::Ptr<Zel##Name> zel##Name(::Hardware::Param<Key> key) const;                                    \
  Name##Iterator name##Iterator(::Hardware::Param<Key> key);                                            \
  Zel##Name##Iterator zel##Name##Iterator();                                                            \
  Zel##Name##IteratorConst zel##Name##IteratorConst() const;                                            \
                                                                                                        \
 private:                                                                                               \
  Map<Zel##Name, Key> name##_;

#define FERROW_MEMBERS_CHILD_COLLECTION(S, number, name, Name, Key, Child, make, ...)                    \
 public:                                                                                                \
  FERROW_ITERATORS(S, name, Name, ::Zel::HashMap, Child, Key)                    \
  ::Zel::ValidPtr<Child> name##Is(::Hardware::Param<Key> key FERROW_FOR_EACH(FERROW_ARG_DECLARATION, __VA_ARGS__)); \
  ::Zel::Ptr<Child> new##Name(::Hardware::Param<Key> key FERROW_FOR_EACH(FERROW_ARG_DECLARATION, __VA_ARGS__)); \
  ::Zel::Ptr<Child> name##Del(::Hardware::Param<Key> key);                                              \
  void name##DelAll();                                                                                  \
  void name##Notify(::Hardware::Param<Key> key, ::Zel::Ptr<Child> const& member);                       \
  ::Zel::Ptr<Child> name(::Hardware::Param<Key> key);                                                   \
  ::Zel::Ptr<Child const> name(::Hardware::Param<Key> key) const;                                       \
                                                                                                        \
 private:                                                                                               \
  ::Zel::HashMap<Child, Key> name##_;

// ---------------------------------------------------------------------------
// Notification handlers, in the class NotifieeConst.

#define FERROW_HANDLERS(S, KIND, ...) FERROW_HANDLERS_##KIND(S, __VA_ARGS__)

#define FERROW_HANDLERS_CTOR(S, ...)
#define FERROW_HANDLERS_SETTABLE(S, number, name, Name, ...) virtual void on##Name() {}
#define FERROW_HANDLERS_REFERENCE(S, number, name, Name, ...) virtual void on##Name() {}
#define FERROW_HANDLERS_BACK_POINTER(S, number, name, Name, ...) virtual void on##Name() {}
#define FERROW_HANDLERS_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value) FERROW_KEYED_HANDLERS(Name, Key)
#define FERROW_HANDLERS_CHILD_COLLECTION(S, number, name, Name, Key, ...) FERROW_KEYED_HANDLERS(Name, Key)

#define FERROW_KEYED_HANDLERS(Name, Key)                           \
 public:                                                           \
  virtual void on##Name(::Hardware::Param<Key>) {}                 \
  virtual void on##Name##zelImmediate() {}                         \
  virtual void on##Name() {}                                       \
  [[gnu::used]] Key zelKeyFor##Name() const { return zel##Name##Pending_.key; } \
                                                                   \
 protected:                                                        \
  ::Hardware::PendingSlot<Key> zel##Name##Pending_;                \
                                                                   \
 public:

// ---------------------------------------------------------------------------
// The class shells.

#define FERROW_ENTITY_COMMON(S)                    \
 public:                                           \
  using Ptr = ::Zel::Ptr<S>;                       \
  using PtrConst = ::Zel::Ptr<S const>;            \
  class Notifiee : public NotifieeConst {          \
   public:                                         \
    ~Notifiee() override;                          \
  };

// An entity with a notifiee list of its own.
#define FERROW_ENTITY(S, ATTRIBUTES)                                                                    \
 public:                                                                                                \
  class NotifieeConst : public ::Zel::Entity::NotifieeConst {                                           \
   public:                                                                                              \
    NotifieeConst();                                                                                    \
    ~NotifieeConst() override;                                                                          \
    void isRegisteredNotifieeIs(bool registered) const override;                                        \
    ::Zel::String8 name() const override;                                                               \
    void notifierIs(::Zel::Ptr<::Zel::PtrInterface const> const& notifier) override;                    \
    virtual void onIsNondestructing() {}                                                                \
    ATTRIBUTES(FERROW_HANDLERS, S)                                                                      \
  };                                                                                                    \
  FERROW_ENTITY_COMMON(S)                                                                               \
  void isNondestructingIs(bool nondestructing) override;                                                \
  void zeroReferencesIs(bool) override;                                                                 \
  bool zelHasAttrLogInterface() const override;                                                         \
  void newNotifiee(NotifieeConst* notifiee) const;                                                      \
  ::Hardware::NotifieeList<NotifieeConst>& zelNotifiees() const noexcept { return zelNotifiees_; }      \
  /* Releases, silently, what the value collections and references hold. */                             \
  void zelReleaseReferences() noexcept;                                                                 \
  ATTRIBUTES(FERROW_MEMBERS, S)                                                                         \
  FERROW_DESCRIPTIONS(S, ATTRIBUTES)                                                                    \
                                                                                                        \
 private:                                                                                               \
  template <class Handler>                                                                              \
  void zelNotify(::Zel::AttributeId attribute, Handler const& handler) const {                         \
    ::Hardware::notifyAll<NotifieeConst>(zelNotifiees_, attribute, handler);                            \
  }                                                                                                     \
  void zelDeleteAllChildren() noexcept;                                                                 \
  mutable ::Hardware::NotifieeList<NotifieeConst> zelNotifiees_;                                        \
                                                                                                        \
 public:

// A subclass of SmbusMaster: it shares the master's notifiee list, and its
// own changes reach only the notifiees of its own notifiee class.
#define FERROW_MASTER_ENTITY(S, ATTRIBUTES)                                        \
 public:                                                                           \
  class NotifieeConst : public ::Hardware::SmbusMaster::NotifieeConst {            \
   public:                                                                         \
    NotifieeConst();                                                               \
    ~NotifieeConst() override;                                                     \
    ATTRIBUTES(FERROW_HANDLERS, S)                                                 \
  };                                                                               \
  FERROW_ENTITY_COMMON(S)                                                          \
  void zelReleaseReferences() noexcept;                                            \
  ATTRIBUTES(FERROW_MEMBERS, S)                                                    \
  FERROW_DESCRIPTIONS(S, ATTRIBUTES)                                               \
                                                                                   \
 private:                                                                          \
  template <class Handler>                                                         \
  void zelNotify(::Zel::AttributeId attribute, Handler const& handler) const {    \
    ::Hardware::notifyAll<NotifieeConst>(zelNotifiees(), attribute, handler);      \
  }                                                                                \
                                                                                   \
 public:

// An entity that lives in a parent's collection under `key`.
#define FERROW_COLLECTION_MEMBER(S, key)                \
 public:                                                \
  [[gnu::used]] decltype(auto) fwkKey() const noexcept { return (key); } \
  [[gnu::used]] ::Zel::Ptr<S> fwkValue() noexcept { return this; }        \
                                                        \
 private:                                               \
  ZEL_HASH_MAP_LINK(S);                                 \
                                                        \
 public:

// ---------------------------------------------------------------------------
// Definitions, in the type's source file.

#define FERROW_ANNOUNCE(number, Name, ...) \
  [&] { zelNotify(number, [&](NotifieeConst& notifiee) { notifiee.on##Name(__VA_ARGS__); }); }

#define FERROW_DEFINE(S, KIND, ...) FERROW_DEFINE_##KIND(S, __VA_ARGS__)

#define FERROW_DEFINE_CTOR(S, number, name, Name, Type) \
  Type S::name() const { return name##_; }

#define FERROW_DEFINE_SETTABLE(S, number, name, Name, Type, ...) \
  Type S::name() const { return name##_; }                       \
  void S::name##Is(::Hardware::Param<Type> value) {              \
    ::Hardware::setAttribute(name##_, value, FERROW_ANNOUNCE(number, Name)); \
  }

#define FERROW_DEFINE_REFERENCE(S, number, name, Name, Type) FERROW_DEFINE_SETTABLE(S, number, name, Name, Type)

#define FERROW_DEFINE_BACK_POINTER(S, number, name, Name, Target) \
  Target* S::name() const { return name##_.ptr(); }               \
  void S::name##Is(Target* value) { ::Hardware::setAttribute(name##_, value, FERROW_ANNOUNCE(number, Name)); }

#define FERROW_DEFINE_DELETING_ITERATOR(S, Class, name, Map, Member, Key)                          \
  S::Class::Class(S* owner) : Map<Member, Key>::Iterator(&owner->name##_), owner_(owner) {}          \
  S::Class::Class(S* owner, ::Hardware::Param<Key> key)                                             \
      : Map<Member, Key>::Iterator(&owner->name##_, key), owner_(owner) {}                          \
  S::Class::~Class() = default;                                                                   \
  void S::Class::deleteNotify(::Zel::Ptr<Member> const& member) const {                           \
    owner_->name##Notify(member->fwkKey(), member);                                               \
  }                                                                                               \
  Key S::Class::key() const { return ::Hardware::iteratorKey(*this); }

#define FERROW_DEFINE_CONST_ITERATOR(S, Class, Map, Member, Key)                                       \
  S::Class::Class() noexcept = default;                                                                 \
  S::Class::Class(Map<Member, Key> const* map) : Map<Member, Key>::IteratorConst(map) {}                \
  S::Class::Class(Map<Member, Key> const* map, ::Hardware::Param<Key> key)                              \
      : Map<Member, Key>::IteratorConst(map, key) {}                                                    \
  S::Class::~Class() = default;                                                                         \
  Key S::Class::key() const { return ::Hardware::iteratorKey(*this); }

#define FERROW_DEFINE_ITERATORS(S, name, Name, Map, Member, Key)                                 \
  FERROW_DEFINE_DELETING_ITERATOR(S, Name##Iterator, name, Map, Member, Key)                     \
  FERROW_DEFINE_CONST_ITERATOR(S, Name##IteratorConst, Map, Member, Key)                                      \
  S::Name##Iterator S::name##Iterator() { return Name##Iterator(this); }                         \
  S::Name##IteratorConst S::name##IteratorConst() const { return Name##IteratorConst(&name##_); } \
  S::Name##IteratorConst S::name##IteratorConst(::Hardware::Param<Key> key) const {              \
    return Name##IteratorConst(&name##_, key);                                                   \
  }                                                                                              \
  S::Name##IteratorConst S::name##IteratorConst(::Hardware::Param<Key> key) {                    \
    return Name##IteratorConst(&name##_, key);                                                   \
  }

#define FERROW_DEFINE_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value)                              \
  S::Zel##Name::~Zel##Name() = default;                                                                    \
  ::Zel::Ptr<S::Zel##Name> S::Zel##Name::Zel##Name##Is(::Hardware::Param<Key> key,                         \
                                                       ::Hardware::Param<Value> value) {                   \
    return ::Zel::newPtr<Zel##Name>(key, value);                                                           \
  }                                                                                                        \
  Value S::Zel##Name::name() { return fwkValue(); }                                                        \
  ::Hardware::ConstView<Value> S::Zel##Name::name() const { return fwkValue(); }                           \
  FERROW_DEFINE_ITERATORS(S, name, Name, Map, Zel##Name, Key)                 \
  FERROW_DEFINE_DELETING_ITERATOR(S, Zel##Name##Iterator, name, Map, Zel##Name, Key) \
  FERROW_DEFINE_CONST_ITERATOR(S, Zel##Name##IteratorConst, Map, Zel##Name, Key)                                            \
  void S::name##Is(::Hardware::Param<Key> key, ::Hardware::Param<Value> value) {                           \
    ::Hardware::setValueEntry<Zel##Name>(name##_, key, value, FERROW_ANNOUNCE(number, Name, key));          \
  }                                                                                                        \
  ::Zel::Ptr<S::Zel##Name> S::new##Name(::Hardware::Param<Key> key, ::Hardware::Param<Value> value) {      \
    ::Zel::Ptr<Zel##Name> record = Zel##Name::Zel##Name##Is(key, value);                                   \
    name##_.memberIs(record);                                                                              \
    return record;                                                                                         \
  }                                                                                                        \
  Value S::name##Del(::Hardware::Param<Key> key) {                                                         \
    return ::Hardware::deleteValueEntry<Value>(name##_, key, FERROW_ANNOUNCE(number, Name, key));           \
  }                                                                                                        \
  void S::name##DelAll() { name##Iterator().deleteAll(); }                                                 \
  void S::name##Notify(::Hardware::Param<Key> key, ::Zel::Ptr<Zel##Name> const& record) {                  \
    ::Hardware::valueEntryRemoved(record, FERROW_ANNOUNCE(number, Name, key));                              \
  }                                                                                                        \
  Value S::name(::Hardware::Param<Key> key) { return ::Hardware::lookupValue(name##_, key); }              \
  ::Hardware::ConstView<Value> S::name(::Hardware::Param<Key> key) const {                                 \
    return ::Hardware::lookupValue(name##_, key);                                                          \
  }                                                                                                        \
  ::Zel::Ptr<S::Zel##Name> S::zel##Name(::Hardware::Param<Key> key) const { return name##_.member(key); }   \
  S::Name##Iterator S::name##Iterator(::Hardware::Param<Key> key) { return Name##Iterator(this, key); }    \
  S::Zel##Name##Iterator S::zel##Name##Iterator() { return Zel##Name##Iterator(this); }                    \
  S::Zel##Name##IteratorConst S::zel##Name##IteratorConst() const { return Zel##Name##IteratorConst(&name##_); }

#define FERROW_DEFINE_CHILD_COLLECTION(S, number, name, Name, Key, Child, make, ...)                         \
  FERROW_DEFINE_ITERATORS(S, name, Name, ::Zel::HashMap, Child, Key)               \
  ::Zel::ValidPtr<Child> S::name##Is(::Hardware::Param<Key> key                                             \
                                         FERROW_FOR_EACH(FERROW_ARG_DECLARATION, __VA_ARGS__)) {            \
    if (Child* existing = name##_.memberRaw(key)) {                                                         \
      FERROW_FOR_EACH(FERROW_ARG_CHECK, __VA_ARGS__)                                                        \
      return ::Zel::ValidPtr<Child>(existing);                                                              \
    }                                                                                                       \
    ::Zel::ValidPtr<Child> created = new##Name(key FERROW_FOR_EACH(FERROW_ARG_NAME, __VA_ARGS__));           \
    FERROW_ANNOUNCE(number, Name, key)();                                                                   \
    return created;                                                                                         \
  }                                                                                                         \
  ::Zel::Ptr<Child> S::new##Name(::Hardware::Param<Key> key FERROW_FOR_EACH(FERROW_ARG_DECLARATION, __VA_ARGS__)) { \
    return ::Hardware::insertChild(*this, name##_, number, ::Zel::Ptr<Child>(make));                        \
  }                                                                                                         \
  ::Zel::Ptr<Child> S::name##Del(::Hardware::Param<Key> key) {                                              \
    return ::Hardware::deleteChild(name##_, key, FERROW_ANNOUNCE(number, Name, key));                        \
  }                                                                                                         \
  void S::name##DelAll() { name##Iterator().deleteAll(); }                                                  \
  void S::name##Notify(::Hardware::Param<Key> key, ::Zel::Ptr<Child> const& member) {                       \
    ::Hardware::childRemoved(member, FERROW_ANNOUNCE(number, Name, key));                                    \
  }                                                                                                         \
  ::Zel::Ptr<Child> S::name(::Hardware::Param<Key> key) { return name##_.member(key); }                     \
  ::Zel::Ptr<Child const> S::name(::Hardware::Param<Key> key) const { return name##_.member(key); }

#define FERROW_ENTITY_DEFINITIONS(S, ATTRIBUTES)                                                       \
  S::NotifieeConst::NotifieeConst() = default;                                                         \
  /* Leaves every list before the pending keys go, whatever the marks. */                              \
  S::NotifieeConst::~NotifieeConst() { zelListsLeave(); }                                              \
  void S::NotifieeConst::isRegisteredNotifieeIs(bool registered) const {                               \
    ::Hardware::NotifieeRegistration::registeredIs<S>(*this, registered);                              \
  }                                                                                                    \
  ::Zel::String8 S::NotifieeConst::name() const { return ::Hardware::NotifieeRegistration::name(*this); } \
  void S::NotifieeConst::notifierIs(::Zel::Ptr<::Zel::PtrInterface const> const& notifier) {           \
    ::Hardware::NotifieeRegistration::notifierIs<S>(*this, notifier);                                  \
  }                                                                                                    \
  S::Notifiee::~Notifiee() = default;                                                                  \
  void S::isNondestructingIs(bool nondestructing) {                                                    \
    if (nondestructing == isNondestructing()) return;                                                  \
    ::Zel::PtrInterface::isNondestructingIs(nondestructing);                                           \
    zelNotify(::Hardware::isNondestructingAttribute,                                                 \
              [](NotifieeConst& notifiee) { notifiee.onIsNondestructing(); });                         \
  }                                                                                                    \
  void S::zeroReferencesIs(bool) {                                                                     \
    zelNotify(::Hardware::zeroReferencesAttribute, [](NotifieeConst& notifiee) { notifiee.onZeroReferences(); }); \
  }                                                                                                    \
  bool S::zelHasAttrLogInterface() const { return true; }                                              \
  void S::newNotifiee(NotifieeConst* notifiee) const { zelNotifiees_.insert(notifiee); }               \
  void S::zelDeleteAllChildren() noexcept { ::Hardware::deleteAllChildren(*this); }                    \
  void S::zelReleaseReferences() noexcept { ::Hardware::releaseReferences(*this); }                    \
  ATTRIBUTES(FERROW_DEFINE, S)

#define FERROW_MASTER_ENTITY_DEFINITIONS(S, ATTRIBUTES) \
  S::NotifieeConst::NotifieeConst() = default;          \
  S::NotifieeConst::~NotifieeConst() = default;         \
  S::Notifiee::~Notifiee() = default;                   \
  void S::zelReleaseReferences() noexcept { ::Hardware::releaseReferences(*this); } \
  ATTRIBUTES(FERROW_DEFINE, S)
