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
// the library defines them, expanding the same tables in its own sources, and
// every member forwards to Ferrow/Pattern.h. The API reference (api.md, in the
// installed documentation) lists every member with its signature.
#pragma once

#include "Ferrow/Attribute.h"
#include "Ferrow/Pattern.h"
#include "Zel/HashMap.h"
#include "Zel/RbTreeMap.h"

// Applies M to each parenthesised argument (at most three).
#define FERROW_FOR_EACH(M, ...)                                                                            \
  FERROW_FOR_EACH_PICK(__VA_ARGS__ __VA_OPT__(, ) FERROW_FOR_EACH_3, FERROW_FOR_EACH_2, FERROW_FOR_EACH_1, \
                       FERROW_FOR_EACH_0)                                                                  \
  (M, __VA_ARGS__)
#define FERROW_FOR_EACH_PICK(_1, _2, _3, N, ...) N
#define FERROW_FOR_EACH_0(M, ...)
#define FERROW_FOR_EACH_1(M, a) M a
#define FERROW_FOR_EACH_2(M, a, ...) M a FERROW_FOR_EACH_1(M, __VA_ARGS__)
#define FERROW_FOR_EACH_3(M, a, ...) M a FERROW_FOR_EACH_2(M, __VA_ARGS__)

#define FERROW_ARG_DECLARATION(Type, arg) , Type arg

// ---------------------------------------------------------------------------
// The typed description of each row (Ferrow/Attribute.h), in the class:
// ZelAttribute<Name>, and the list of them, ZelAttributes.

#define FERROW_DESCRIBE(S, KIND, ...) FERROW_DESCRIBE_##KIND(S, __VA_ARGS__)

#define FERROW_DESCRIPTION(S, name, Name, ACCESS, ...)                        \
  struct ZelAttribute##Name : ::Hardware::AttributeDescription<__VA_ARGS__> { \
    static constexpr char const* attributeName = #name;                       \
    static constexpr auto field() noexcept { return &S::name##_; }            \
    ACCESS                                                                    \
  };

#define FERROW_GETTER(S, name) \
  static constexpr auto get() noexcept { return &S::name; }
#define FERROW_GETTER_SETTER(S, name) \
  FERROW_GETTER(S, name) static constexpr auto set() noexcept { return &S::name##Is; }
#define FERROW_SETTER_DELETER(S, name)                           \
  static constexpr auto set() noexcept { return &S::name##Is; }  \
  static constexpr auto del() noexcept { return &S::name##Del; } \
  static constexpr auto delAll() noexcept { return &S::name##DelAll; }

#define FERROW_DESCRIBE_CTOR(S, number, name, Name, Type) \
  FERROW_DESCRIPTION(S, name, Name, FERROW_GETTER(S, name), ::Hardware::AttributeKind::constructor, number, void, Type)
#define FERROW_DESCRIBE_SETTABLE(S, number, name, Name, Type, initial)                                                \
  FERROW_DESCRIPTION(S, name, Name, FERROW_GETTER_SETTER(S, name), ::Hardware::AttributeKind::settable, number, void, \
                     Type)
#define FERROW_DESCRIBE_REFERENCE(S, number, name, Name, Type)                                                         \
  FERROW_DESCRIPTION(S, name, Name, FERROW_GETTER_SETTER(S, name), ::Hardware::AttributeKind::reference, number, void, \
                     Type)
#define FERROW_DESCRIBE_BACK_POINTER(S, number, name, Name, Target)                                                \
  FERROW_DESCRIPTION(S, name, Name, FERROW_GETTER_SETTER(S, name), ::Hardware::AttributeKind::backPointer, number, \
                     void, Target*)
#define FERROW_DESCRIBE_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value)                                \
  FERROW_DESCRIPTION(S, name, Name, FERROW_SETTER_DELETER(S, name), ::Hardware::AttributeKind::valueCollection, \
                     number, Key, Value, ::Hardware::isOrderedMap<Map>)
#define FERROW_DESCRIBE_CHILD_COLLECTION(S, number, name, Name, Key, Child, make, ...)                          \
  FERROW_DESCRIPTION(S, name, Name, FERROW_SETTER_DELETER(S, name), ::Hardware::AttributeKind::childCollection, \
                     number, Key, Child, false FERROW_FOR_EACH(FERROW_ARG_TYPE, __VA_ARGS__))

#define FERROW_ARG_TYPE(Type, arg) , std::remove_cvref_t<Type>
#define FERROW_LIST_ENTRY(S, KIND, number, name, Name, ...) , ZelAttribute##Name

// The type's descriptor and attribute names, the descriptions of its rows
// and their list; the numbering rule is checked here, once per type.
#define FERROW_DESCRIPTIONS(S, ATTRIBUTES)                                                        \
 public:                                                                                          \
  class _Type;                                                                                    \
  class GenericIf_;                                                                               \
  static ::Zel::ZelType* _fwkType();                                                              \
  ::Zel::ZelType* fwkType() const override;                                                       \
  ::Zel::String8 attributeString(::Zel::AttributeId id) const override;                           \
  ATTRIBUTES(FERROW_DESCRIBE, S)                                                                  \
  using ZelAttributes = ::Hardware::AttributeListOf<void ATTRIBUTES(FERROW_LIST_ENTRY, S)>::Type; \
  static_assert(::Hardware::numberedInDeclarationOrder(ZelAttributes{}),                          \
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

#define FERROW_CONST_ITERATOR(Class, Map, Member, Key)              \
  class Class : public Map<Member, Key>::IteratorConst {            \
   public:                                                          \
    Class() noexcept;                                               \
    explicit Class(Map<Member, Key> const* map);                    \
    Class(Map<Member, Key> const* map, ::Hardware::Param<Key> key); \
    ~Class() override;                                              \
    Key key() const;                                                \
  };

// The iterators of a collection and the operations that make them.
#define FERROW_ITERATORS(S, name, Name, Map, Member, Key)                    \
  FERROW_DELETING_ITERATOR(S, Name##Iterator, Map, Member, Key)              \
  FERROW_CONST_ITERATOR(Name##IteratorConst, Map, Member, Key)               \
  Name##Iterator name##Iterator();                                           \
  Name##IteratorConst name##IteratorConst() const;                           \
  Name##IteratorConst name##IteratorConst(::Hardware::Param<Key> key) const; \
  Name##IteratorConst name##IteratorConst(::Hardware::Param<Key> key);

#define FERROW_MEMBERS_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value)                             \
 public:                                                                                                    \
  class Zel##Name : public ::Hardware::ValueRecord<Zel##Name, Key, Value> {                                 \
   public:                                                                                                  \
    using ::Hardware::ValueRecord<Zel##Name, Key, Value>::ValueRecord;                                      \
    ~Zel##Name() override;                                                                                  \
    static ::Zel::Ptr<Zel##Name> Zel##Name##Is(::Hardware::Param<Key> key, ::Hardware::Param<Value> value); \
    Value name();                                                                                           \
    ::Hardware::ConstView<Value> name() const;                                                              \
  };                                                                                                        \
  FERROW_ITERATORS(S, name, Name, Map, Zel##Name, Key)                                                      \
  FERROW_DELETING_ITERATOR(S, Zel##Name##Iterator, Map, Zel##Name, Key)                                     \
  FERROW_CONST_ITERATOR(Zel##Name##IteratorConst, Map, Zel##Name, Key)                                      \
  void name##Is(::Hardware::Param<Key> key, ::Hardware::Param<Value> value);                                \
  ::Zel::Ptr<Zel##Name> new##Name(::Hardware::Param<Key> key, ::Hardware::Param<Value> value);              \
  Value name##Del(::Hardware::Param<Key> key);                                                              \
  void name##DelAll();                                                                                      \
  void name##Notify(::Hardware::Param<Key> key, ::Zel::Ptr<Zel##Name> const& record);                       \
  Value name(::Hardware::Param<Key> key);                                                                   \
  ::Hardware::ConstView<Value> name(::Hardware::Param<Key> key) const;                                      \
  ::Zel::Ptr<Zel##Name> zel##Name(::Hardware::Param<Key> key) const;                                        \
  Name##Iterator name##Iterator(::Hardware::Param<Key> key);                                                \
  Zel##Name##Iterator zel##Name##Iterator();                                                                \
  Zel##Name##IteratorConst zel##Name##IteratorConst() const;                                                \
                                                                                                            \
 private:                                                                                                   \
  Map<Zel##Name, Key> name##_;

#define FERROW_MEMBERS_CHILD_COLLECTION(S, number, name, Name, Key, Child, make, ...)                               \
 public:                                                                                                            \
  FERROW_ITERATORS(S, name, Name, ::Zel::HashMap, Child, Key)                                                       \
  ::Zel::ValidPtr<Child> name##Is(::Hardware::Param<Key> key FERROW_FOR_EACH(FERROW_ARG_DECLARATION, __VA_ARGS__)); \
  ::Zel::Ptr<Child> new##Name(::Hardware::Param<Key> key FERROW_FOR_EACH(FERROW_ARG_DECLARATION, __VA_ARGS__));     \
  ::Zel::Ptr<Child> name##Del(::Hardware::Param<Key> key);                                                          \
  void name##DelAll();                                                                                              \
  void name##Notify(::Hardware::Param<Key> key, ::Zel::Ptr<Child> const& member);                                   \
  ::Zel::Ptr<Child> name(::Hardware::Param<Key> key);                                                               \
  ::Zel::Ptr<Child const> name(::Hardware::Param<Key> key) const;                                                   \
                                                                                                                    \
 private:                                                                                                           \
  ::Zel::HashMap<Child, Key> name##_;

// ---------------------------------------------------------------------------
// Notification handlers, in the class NotifieeConst.

#define FERROW_HANDLERS(S, KIND, ...) FERROW_HANDLERS_##KIND(S, __VA_ARGS__)

#define FERROW_HANDLERS_CTOR(S, ...)
#define FERROW_HANDLERS_SETTABLE(S, number, name, Name, ...) \
  virtual void on##Name() {}
#define FERROW_HANDLERS_REFERENCE(S, number, name, Name, ...) \
  virtual void on##Name() {}
#define FERROW_HANDLERS_BACK_POINTER(S, number, name, Name, ...) \
  virtual void on##Name() {}
#define FERROW_HANDLERS_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value) FERROW_KEYED_HANDLERS(Name, Key)
#define FERROW_HANDLERS_CHILD_COLLECTION(S, number, name, Name, Key, ...) FERROW_KEYED_HANDLERS(Name, Key)

#define FERROW_KEYED_HANDLERS(Name, Key)                                        \
 public:                                                                        \
  virtual void on##Name(::Hardware::Param<Key>) {}                              \
  virtual void on##Name##zelImmediate() {}                                      \
  virtual void on##Name() {}                                                    \
  [[gnu::used]] Key zelKeyFor##Name() const { return zel##Name##Pending_.key; } \
                                                                                \
 protected:                                                                     \
  ::Hardware::PendingSlot<Key> zel##Name##Pending_;                             \
                                                                                \
 public:

// ---------------------------------------------------------------------------
// The class shells.

#define FERROW_ENTITY_COMMON(S)           \
 public:                                  \
  using Ptr = ::Zel::Ptr<S>;              \
  using PtrConst = ::Zel::Ptr<S const>;   \
  class Notifiee : public NotifieeConst { \
   public:                                \
    ~Notifiee() override;                 \
  };

// What every entity class declares after its framework operations: its
// attributes' members and descriptions, and (private) the notify loop over its
// notifiee list, its own or the master's.
#define FERROW_ENTITY_BODY(S, ATTRIBUTES)                                              \
  ATTRIBUTES(FERROW_MEMBERS, S)                                                        \
  FERROW_DESCRIPTIONS(S, ATTRIBUTES)                                                   \
                                                                                       \
 private:                                                                              \
  template <class Handler>                                                             \
  void zelNotify(::Zel::AttributeId attribute, Handler const& handler) const {         \
    ::Hardware::pattern::notifyAll<NotifieeConst>(zelNotifiees(), attribute, handler); \
  }

// An entity with a notifiee list of its own.
#define FERROW_ENTITY(S, ATTRIBUTES)                                                               \
 public:                                                                                           \
  class NotifieeConst : public ::Zel::Entity::NotifieeConst {                                      \
   public:                                                                                         \
    NotifieeConst();                                                                               \
    ~NotifieeConst() override;                                                                     \
    void isRegisteredNotifieeIs(bool registered) const override;                                   \
    ::Zel::String8 name() const override;                                                          \
    void notifierIs(::Zel::Ptr<::Zel::PtrInterface const> const& notifier) override;               \
    virtual void onIsNondestructing() {}                                                           \
    ATTRIBUTES(FERROW_HANDLERS, S)                                                                 \
  };                                                                                               \
  FERROW_ENTITY_COMMON(S)                                                                          \
  void isNondestructingIs(bool nondestructing) override;                                           \
  void zeroReferencesIs(bool) override;                                                            \
  FERROW_ATTR_LOG_SLOTS(S)                                                                         \
  void newNotifiee(NotifieeConst* notifiee) const;                                                 \
  ::Hardware::NotifieeList<NotifieeConst>& zelNotifiees() const noexcept { return zelNotifiees_; } \
  /* The holds of the value collections and references, and their silent release. */               \
  void zelHoldsVisit(::Zel::Entity::HoldVisitor&) const override;                                  \
  void zelReleaseReferences() noexcept override;                                                   \
  FERROW_ENTITY_BODY(S, ATTRIBUTES)                                                                \
  void zelDeleteAllChildren() noexcept;                                                            \
  mutable ::Hardware::NotifieeList<NotifieeConst> zelNotifiees_;                                   \
                                                                                                   \
 public:

// A subclass of SmbusMaster: it shares the master's notifiee list, and its
// own changes reach only the notifiees of its own notifiee class.
#define FERROW_MASTER_ENTITY(S, ATTRIBUTES)                             \
 public:                                                                \
  class NotifieeConst : public ::Hardware::SmbusMaster::NotifieeConst { \
   public:                                                              \
    NotifieeConst();                                                    \
    ~NotifieeConst() override;                                          \
    ATTRIBUTES(FERROW_HANDLERS, S)                                      \
  };                                                                    \
  FERROW_ENTITY_COMMON(S)                                               \
  FERROW_ATTR_LOG_SLOTS(S)                                              \
  void zelHoldsVisit(::Zel::Entity::HoldVisitor&) const override;       \
  void zelReleaseReferences() noexcept override;                        \
  FERROW_ENTITY_BODY(S, ATTRIBUTES)                                     \
                                                                        \
 public:

// An entity that lives in a parent's collection under `key`.
#define FERROW_COLLECTION_MEMBER(S, key)                                 \
 public:                                                                 \
  [[gnu::used]] decltype(auto) fwkKey() const noexcept { return (key); } \
  [[gnu::used]] ::Zel::Ptr<S> fwkValue() noexcept { return this; }       \
                                                                         \
 private:                                                                \
  ZEL_HASH_MAP_LINK(S);                                                  \
                                                                         \
 public:

// ---------------------------------------------------------------------------
// The attribute log: the entity's slots for its state adapters, in the class,
// and the state adapter class S::ZelNboAttrLogSa with its nested notifiee.
// The adapters' behaviour is written once, as templates inside the library,
// which also defines these classes; a program reaches them only through the
// framework's attribute log.

namespace Hardware::pattern {
struct StateAdapterPattern;
}  // namespace Hardware::pattern

// The six attribute-log operations of an entity: whether it has the
// interface, its adapter on a log (found on its notifiee list), its sibling
// adapter on the same message channel, find-or-create and removal.
#define FERROW_ATTR_LOG_SLOTS(S)                                                                                     \
 public:                                                                                                             \
  class ZelNboAttrLogSa;                                                                                             \
  ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa const> zelNboAttrLogSa(                                                  \
      ::Zel::Ptr<::Zel::NboAttrLog::Out const> const& out) const override;                                           \
  bool zelHasAttrLogInterface() const override;                                                                      \
  ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSa(::Zel::Ptr<::Zel::NboAttrLog::Out const> const& out)    \
      override;                                                                                                      \
  ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaForMsgChannel(                                           \
      ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa> const& other) const override;                                       \
  ::Zel::ValidPtr<::Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(                                                 \
      ::Zel::PtrInterface::NotifieeConst::Zel_BitSet flags, unsigned int number,                                     \
      ::Zel::Ptr<::Zel::NboAttrLog::Out> const& out, ::Zel::PtrInterface* msgChannel) override;                      \
  ::Zel::Ptr<::Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaDel(::Zel::Ptr<::Zel::NboAttrLog::Out const> const& out) \
      override;

// What differs between the adapters whose base is the framework's and the
// three master-derived ones (whose base is SmbusMaster's adapter): the base,
// and onIsNondestructing, new in the one, an override in the other.
#define FERROW_SA_BASE_ENTITY ::Zel::Entity::ZelNboAttrLogSa
#define FERROW_SA_BASE_MASTER ::Hardware::SmbusMaster::ZelNboAttrLogSa
#define FERROW_SA_ON_IS_NONDESTRUCTING_ENTITY virtual void onIsNondestructing();
#define FERROW_SA_ON_IS_NONDESTRUCTING_MASTER void onIsNondestructing() override;

// The flow-out state and the scheduled flush of an adapter (SmbusAccelBlock's
// keeps SmbusMaster's: FERROW_SA_NO_FLOW_OUT); their members are the
// library's own, declared where it expands these classes.
#define FERROW_SA_FLOW_OUT(S, ATTRIBUTES) FERROW_FLOW_OUT_ADAPTER_MEMBERS(S, ATTRIBUTES)
#define FERROW_SA_NO_FLOW_OUT(S, ATTRIBUTES)

// The change handlers of the adapter, one per attribute the nested notifiee
// forwards, each with its tag overload zelHandlerOf(description), which the
// dispatch by attribute number reads.
#define FERROW_SA_HANDLERS(S, KIND, ...) FERROW_SA_HANDLERS_##KIND(S, __VA_ARGS__)
#define FERROW_SA_HANDLERS_CTOR(S, ...)
#define FERROW_SA_HANDLERS_BACK_POINTER(S, ...)
#define FERROW_SA_HANDLERS_SETTABLE(S, number, name, Name, ...) FERROW_SA_HANDLER(S, Name, )
#define FERROW_SA_HANDLERS_REFERENCE(S, number, name, Name, ...) FERROW_SA_HANDLER(S, Name, )
#define FERROW_SA_HANDLERS_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value) \
  FERROW_SA_HANDLER(S, Name, ::Hardware::Param<Key> key)
#define FERROW_SA_HANDLERS_CHILD_COLLECTION(S, number, name, Name, Key, ...) \
  FERROW_SA_HANDLER(S, Name, ::Hardware::Param<Key> key)
#define FERROW_SA_HANDLER(S, Name, ...) \
  virtual void on##Name(__VA_ARGS__);   \
  static constexpr auto zelHandlerOf(S::ZelAttribute##Name) noexcept { return &ZelNboAttrLogSa::on##Name; }

// The operations of an instantiating collection on its owner's adapter: the
// single-entry writer and the member-adapter operations (make or find,
// lookup, release), and of a value collection the tag overload
// zelEntryWriterOf(description) naming its single-entry writer, which the
// resynchronisation reads (each collection's resynchronisation is declared
// with the flow-out members). And the whole-entity operations of every
// adapter: its announcement as an orphan root, its remount on another log and
// its own creation record.
#define FERROW_SA_CHILD_OPERATIONS(S, KIND, ...) FERROW_SA_CHILD_OPERATIONS_##KIND(S, __VA_ARGS__)
#define FERROW_SA_CHILD_OPERATIONS_CTOR(S, ...)
#define FERROW_SA_CHILD_OPERATIONS_SETTABLE(S, ...)
#define FERROW_SA_CHILD_OPERATIONS_REFERENCE(S, ...)
#define FERROW_SA_CHILD_OPERATIONS_BACK_POINTER(S, ...)
#define FERROW_SA_CHILD_OPERATIONS_VALUE_COLLECTION(S, attributeNumber, name, Name, ...) \
  static constexpr auto zelEntryWriterOf(S::ZelAttribute##Name) noexcept {               \
    return &ZelNboAttrLogSa::zelHandle##Name##SerializeSing;                             \
  }
#define FERROW_SA_CHILD_OPERATIONS_CHILD_COLLECTION(S, attributeNumber, name, Name, Key, Child, ...)             \
  void zelHandle##Name##SerializeSing(::Hardware::Param<Key> key, ::Zel::Ptr<Child> const& member);              \
  ::Zel::ValidPtr<Child::ZelNboAttrLogSa> name##NboAttrLogAdapterIs(                                             \
      Zel_BitSet flags, ::Zel::Ptr<Child> const& member, unsigned int number,                                    \
      ::Zel::Ptr<::Zel::NboAttrLog::Out> const& out, ::Zel::PtrInterface* msgChannel);                           \
  ::Zel::Ptr<Child::ZelNboAttrLogSa> name##NboAttrLogAdapter(::Zel::Ptr<Child const> const& member);             \
  ::Zel::Ptr<Child::ZelNboAttrLogSa const> name##NboAttrLogAdapter(::Zel::Ptr<Child const> const& member) const; \
  ::Zel::Ptr<Child::ZelNboAttrLogSa> name##NboAttrLogAdapterDel(::Zel::Ptr<Child> const& member);
#define FERROW_SA_ENTITY_RECORD_OPERATIONS                                    \
  void doSerializeOrphan() override;                                          \
  void doRemountSelf(::Zel::Ptr<::Zel::NboAttrLog::Out> const& out) override; \
  void zelInstantiateSerialize() override;

// The nested notifiee's forwarders: the scalars' handlers and the keyed
// handler of each collection; the collection-wide handlers and the back
// pointers keep the defaults.
#define FERROW_SA_FORWARDERS(S, KIND, ...) FERROW_SA_FORWARDERS_##KIND(S, __VA_ARGS__)
#define FERROW_SA_FORWARDERS_CTOR(S, ...)
#define FERROW_SA_FORWARDERS_BACK_POINTER(S, ...)
#define FERROW_SA_FORWARDERS_SETTABLE(S, number, name, Name, ...) void on##Name() override;
#define FERROW_SA_FORWARDERS_REFERENCE(S, number, name, Name, ...) void on##Name() override;
#define FERROW_SA_FORWARDERS_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value) \
  FERROW_SA_KEYED_FORWARDER(S, Name, Key)
#define FERROW_SA_FORWARDERS_CHILD_COLLECTION(S, number, name, Name, Key, ...) FERROW_SA_KEYED_FORWARDER(S, Name, Key)
#define FERROW_SA_KEYED_FORWARDER(S, Name, Key) \
  using S::Notifiee::on##Name;                  \
  void on##Name(::Hardware::Param<Key> key) override;

// The state adapter class of entity type S on one output log, and its
// nested notifiee, which hears of the entity's changes at the head of its
// notifiee list. BASE is ENTITY or MASTER; FLOW_OUT is FERROW_SA_FLOW_OUT or
// FERROW_SA_NO_FLOW_OUT.
#define FERROW_STATE_ADAPTER_CLASS(S, BASE, ATTRIBUTES, FLOW_OUT)                                                \
  class S::ZelNboAttrLogSa : public FERROW_SA_BASE_##BASE {                                                      \
   public:                                                                                                       \
    class ZelNboAttrLogSaAdapter_;                                                                               \
    using ZelEntity = S;                                                                                         \
    using ZelBase = FERROW_SA_BASE_##BASE;                                                                       \
    using Zel_BitSet = ::Zel::PtrInterface::NotifieeConst::Zel_BitSet;                                           \
                                                                                                                 \
    static ::Zel::ValidPtr<ZelNboAttrLogSa> ZelNboAttrLogSaIs(Zel_BitSet flags, ::Zel::Ptr<S> const& entity,     \
                                                              unsigned int number,                               \
                                                              ::Zel::Ptr<::Zel::NboAttrLog::Out> const& out,     \
                                                              ::Zel::PtrInterface* msgChannel);                  \
    ZelNboAttrLogSa(Zel_BitSet flags, ::Zel::Ptr<S> const& entity, unsigned int number,                          \
                    ::Zel::Ptr<::Zel::NboAttrLog::Out> const& out, ::Zel::PtrInterface* msgChannel);             \
    void hasNotificationActiveIs(bool active) override;                                                          \
    ~ZelNboAttrLogSa() override;                                                                                 \
    void notifierIs(::Zel::Ptr<::Zel::PtrInterface const> const& entity) override;                               \
    FLOW_OUT(S, ATTRIBUTES)                                                                                      \
    ::Zel::Entity const* zelNotifierEntity() const override;                                                     \
    ::Zel::Entity* zelNotifierEntity() override;                                                                 \
    void doNotification(::Zel::AttributeId attributeId, void* key) override;                                     \
    void zelDoZombieReactors(bool marked) override;                                                              \
    void handleAttrDeserialization(::Zel::AttributeId aid, ::Zel::StreamAdapter::DeserializationOptions options, \
                                   unsigned int length, ::Zel::Ptr<::Zel::NboAttrLog::In> const& in) override;   \
    void handleAttrTransaction(::Zel::AttributeId aid, ::Zel::StreamAdapter::AttrTransactionType type,           \
                               unsigned int n) override;                                                         \
    void syncModeIs(::Zel::StreamAdapter::SyncMode mode) override;                                               \
    /* The watched entity; null when there is none or it is of another type. */                                  \
    ::Zel::Ptr<S> notifier();                                                                                    \
    ::Zel::Ptr<S const> notifier() const;                                                                        \
                                                                                                                 \
    FERROW_SA_ON_IS_NONDESTRUCTING_##BASE ATTRIBUTES(FERROW_SA_HANDLERS, S)                                      \
        ATTRIBUTES(FERROW_SA_CHILD_OPERATIONS,                                                                   \
                   S) FERROW_SA_ENTITY_RECORD_OPERATIONS /* The value collections' single-entry writers. */      \
                                                                                                                 \
        ATTRIBUTES(FERROW_SA_ENTRY_WRITERS, S)                                                                   \
                                                                                                                 \
            private : friend struct ::Hardware::pattern::StateAdapterPattern;                                    \
    ::Zel::Ptr<ZelNboAttrLogSaAdapter_> zelNboAttrLogSaAdapter_;                                                 \
  };                                                                                                             \
                                                                                                                 \
  class S::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_ : public S::Notifiee {                                       \
   public:                                                                                                       \
    static ::Zel::ValidPtr<ZelNboAttrLogSaAdapter_> ZelNboAttrLogSaAdapter_Is(                                   \
        ::Zel::Ptr<S> const& entity, ::Zel::Ptr<S::ZelNboAttrLogSa> const& sa);                                  \
    ZelNboAttrLogSaAdapter_(::Zel::Ptr<S> const& entity, ::Zel::Ptr<S::ZelNboAttrLogSa> const& sa);              \
    void hasNotificationActiveIs(bool active) override;                                                          \
    ~ZelNboAttrLogSaAdapter_() override;                                                                         \
    ::Zel::Ptr<::Zel::PtrInterface::NotifieeConst> zelReactor() const override;                                  \
    ::Zel::PtrInterface::NotifieeConst* zelAttrLogReactor() const override;                                      \
    using S::Notifiee::onNotificationException;                                                                  \
    void onNotificationException(::Zel::AttributeId attributeId) override;                                       \
    void onZeroReferences() override;                                                                            \
    void onIsNondestructing() override;                                                                          \
    ATTRIBUTES(FERROW_SA_FORWARDERS, S)                                                                          \
    virtual void zelDoZombieReactors(bool marked);                                                               \
    ::Zel::Ptr<S::ZelNboAttrLogSa> zelReactorAdapter();                                                          \
    ::Zel::Ptr<S::ZelNboAttrLogSa const> zelReactorAdapter() const;                                              \
    void zelReactorAdapterIs(::Zel::Ptr<S::ZelNboAttrLogSa> const& sa);                                          \
                                                                                                                 \
   private:                                                                                                      \
    friend struct ::Hardware::pattern::StateAdapterPattern;                                                      \
    /* Uncounted: the adapter holds this notifiee and clears the pointer when it goes. */                        \
    S::ZelNboAttrLogSa* zelReactorAdapter_;                                                                      \
  };
