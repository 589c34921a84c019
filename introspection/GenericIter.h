// The generic iterators of the entity interfaces: a caller that knows only
// attribute numbers walks a collection (value or instantiating) of the
// wrapped entity, from its start or from a key given as a generic value, and
// reads each member and key as a generic interface.
//
// A handle holds a pool object of the collection's typed const iterator
// (S::NameIteratorConst), which walks in the typed iterator's order and
// keeps its current member alive. Each operation finds the collection from
// the handle's attribute number; a handle made by an interface of another
// class, and every number that is no collection of the type, go to the
// framework's operation instead. Members carry the interface's constant
// flag, keys are always constant. An interface over no entity walks an
// empty collection. Deleting frees the iterator object and clears the
// handle, so deleting again (or dropping the handle) does nothing; a handle
// without an iterator object stands at its end.
//
// Everything is written once, over the typed row descriptions of a type
// (S::ZelAttributes); a class takes the nine operations with
// FERROW_GENERIC_ITERATOR_OPERATIONS(S).
#pragma once

#include <typeinfo>

#include "Generic.h"
#include "GenericOperations.h"

namespace Hardware::generic {

using Handle = Zel::GenericIf::AttributeIteratorConst;

// The typed const iterator class of a collection, from the attribute tables.
template <class D>
struct ConstIteratorOf;
template <class D>
using ConstIterator = typename ConstIteratorOf<D>::Type;

#define FERROW_GENERIC_ITERATOR_ROW(S, KIND, ...) FERROW_GENERIC_ITERATOR_ROW_##KIND(S, __VA_ARGS__)
#define FERROW_GENERIC_ITERATOR_ROW_CTOR(S, ...)
#define FERROW_GENERIC_ITERATOR_ROW_SETTABLE(S, ...)
#define FERROW_GENERIC_ITERATOR_ROW_REFERENCE(S, ...)
#define FERROW_GENERIC_ITERATOR_ROW_BACK_POINTER(S, ...)
#define FERROW_GENERIC_ITERATOR_ROW_COLLECTION(S, number, name, Name, ...) \
  template <>                                                              \
  struct ConstIteratorOf<S::ZelAttribute##Name> {                          \
    using Type = S::Name##IteratorConst;                                   \
  };
#define FERROW_GENERIC_ITERATOR_ROW_VALUE_COLLECTION(S, ...) FERROW_GENERIC_ITERATOR_ROW_COLLECTION(S, __VA_ARGS__)
#define FERROW_GENERIC_ITERATOR_ROW_CHILD_COLLECTION(S, ...) FERROW_GENERIC_ITERATOR_ROW_COLLECTION(S, __VA_ARGS__)
FERROW_SMBUS_MUX_ATTRIBUTES(FERROW_GENERIC_ITERATOR_ROW, SmbusMux)
FERROW_SMBUS_ISOLATOR_ATTRIBUTES(FERROW_GENERIC_ITERATOR_ROW, SmbusIsolator)
FERROW_SMBUS_ATTRIBUTES(FERROW_GENERIC_ITERATOR_ROW, Smbus)
FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES(FERROW_GENERIC_ITERATOR_ROW, SmbusTopologyNode)
FERROW_SMBUS_TOPOLOGY_ATTRIBUTES(FERROW_GENERIC_ITERATOR_ROW, SmbusTopology)
FERROW_SMBUS_ACCEL_ATTRIBUTES(FERROW_GENERIC_ITERATOR_ROW, SmbusAccel)
FERROW_SMBUS_ENGINE_ATTRIBUTES(FERROW_GENERIC_ITERATOR_ROW, SmbusEngine)
#undef FERROW_GENERIC_ITERATOR_ROW_COLLECTION

// f.template operator()<D>() for the collection D numbered n, or
// otherwise() when the list has none.
template <class R, class F, class Otherwise, class D, class... Rest>
R withCollection(TypeList<D, Rest...>, Zel::AttributeId n, F const& f, Otherwise const& otherwise) {
  if constexpr (isCollection<D>)
    if (D::number == n) return f.template operator()<D>();
  if constexpr (sizeof...(Rest) == 0)
    return otherwise();
  else
    return withCollection<R>(TypeList<Rest...>{}, n, f, otherwise);
}

// The word of the type error for an empty key: the index of a value
// collection, the member's key attribute ("name", "id") of an instantiating
// one.
template <class D>
constexpr char const* keyWord() {
  if constexpr (D::kind == AttributeKind::valueCollection)
    return "zel_index";
  else
    return introspection::keyAttributeName<typename D::Key>();
}

// A generic interface of a member or key of the collection D: an entity
// through its own type, a value through its type's descriptor (a missing
// descriptor raises the type error with the collection's name).
template <class D, class T>
Zel::Ptr<Zel::GenericIf> genericOf(T const& value, bool isConst) {
  if constexpr (!IsPtr<T>::value)
    if (!fwkTypeOf<T>()) Zel::GenericIf::throwTypeException(D::attributeName);
  return genericValue(value, isConst);
}

// The nine iterator operations of the interfaces over an S. `base` is the
// framework's operation that answers a number or handle S does not serve.
template <class S>
class Iterators {
  using Rows = typename S::ZelAttributes;

 public:
  template <class Base>
  static Handle start(Zel::GenericIf const& g, Zel::AttributeId n, Base const& base) {
    return withCollection<Handle>(
        Rows{}, n,
        [&]<class D>() {
          S const* const entity = entityOf(g);
          return handle(g, n, entity ? new ConstIterator<D>(&(entity->*D::field())) : new ConstIterator<D>());
        },
        base);
  }

  // At the member with exactly that key, or else at the end.
  template <class Base>
  static Handle startAt(Zel::GenericIf const& g, Zel::AttributeId n, Zel::Ptr<Zel::GenericIf const> const& key,
                        Base const& base) {
    return withCollection<Handle>(
        Rows{}, n,
        [&]<class D>() {
          // An empty key stands for no entity where the key is one.
          using Key = typename D::Key;
          Key const wanted = takenOrEmpty<Key>(key.ptr(), IsPtr<Key>::value, keyWord<D>());
          S const* const entity = entityOf(g);
          ConstIterator<D> const at = entity ? ConstIterator<D>(&(entity->*D::field()), wanted) : ConstIterator<D>();
          return handle(g, n, at.ptr() && !(at.key() != wanted) ? new ConstIterator<D>(at) : new ConstIterator<D>());
        },
        base);
  }

  template <class Base>
  static Zel::Ptr<Zel::GenericIf> member(Zel::GenericIf const& g, Handle const& h, Base const& base) {
    return serve<Zel::Ptr<Zel::GenericIf>>(
        g, h,
        [&]<class D>(ConstIterator<D>* it) -> Zel::Ptr<Zel::GenericIf> {
          if (!it || !it->ptr()) return {};
          if constexpr (D::kind == AttributeKind::childCollection)
            return Zel::ZelType::genericIf(const_cast<typename ConstIterator<D>::Member*>(it->ptr()), g.isConst());
          else
            return genericOf<D>((*it)->fwkValue(), g.isConst());
        },
        base);
  }

  template <class Base>
  static Zel::Ptr<Zel::GenericIf const> key(Zel::GenericIf const& g, Handle const& h, Base const& base) {
    return serve<Zel::Ptr<Zel::GenericIf const>>(
        g, h,
        [&]<class D>(ConstIterator<D>* it) -> Zel::Ptr<Zel::GenericIf const> {
          if (!it || !it->ptr()) return {};
          return genericOf<D>(it->key(), true);
        },
        base);
  }

  template <class Base>
  static Zel::Ptr<Zel::GenericIf const> advance(Zel::GenericIf const& g, Handle const& h, Base const& base) {
    return serve<Zel::Ptr<Zel::GenericIf const>>(
        g, h,
        [&]<class D>(ConstIterator<D>* it) -> Zel::Ptr<Zel::GenericIf const> {
          if (it) ++*it;
          return {};
        },
        base);
  }

  template <class Base>
  static void* clone(Zel::GenericIf const& g, Handle const& h, Base const& base) {
    return serve<void*>(
        g, h, [&]<class D>(ConstIterator<D>* it) -> void* { return it ? new ConstIterator<D>(*it) : nullptr; }, base);
  }

  template <class Base>
  static bool nonNull(Zel::GenericIf const& g, Handle const& h, Base const& base) {
    return serve<bool>(
        g, h, [&]<class D>(ConstIterator<D>* it) { return it && it->ptr(); }, base);
  }

  template <class Base>
  static Zel::Ptr<Zel::GenericIf const> del(Zel::GenericIf const& g, Handle const& h, Base const& base) {
    return serve<Zel::Ptr<Zel::GenericIf const>>(
        g, h,
        [&]<class D>(ConstIterator<D>* it) -> Zel::Ptr<Zel::GenericIf const> {
          h.iterObjIs(nullptr);
          delete it;
          return {};
        },
        base);
  }

 private:
  static S const* entityOf(Zel::GenericIf const& g) {
    return dynamic_cast<S const*>(static_cast<Zel::GenericIfEntity const&>(g).zelNotifierEntity());
  }

  template <class Iterator>
  static Handle handle(Zel::GenericIf const& g, Zel::AttributeId n, Iterator* object) {
    return Handle(Zel::Ptr<Zel::GenericIf>(const_cast<Zel::GenericIf*>(&g)), n, object);
  }

  // f(iterator object) for a handle that an interface of g's class made over
  // one of S's collections; base() for any other.
  template <class R, class F, class Base>
  static R serve(Zel::GenericIf const& g, Handle const& h, F const& f, Base const& base) {
    Zel::GenericIf const* const maker = h.interface().ptr();
    if (!maker || typeid(*maker) != typeid(g)) return base();
    return withCollection<R>(
        Rows{}, h.attribute(),
        [&]<class D>() { return f.template operator()<D>(static_cast<ConstIterator<D>*>(h.iterObj())); }, base);
  }
};

}  // namespace Hardware::generic

// The nine iterator operations of a generic interface over an S, in the
// class. Numbers that are no collection of S go to the framework: the first
// to Zel::GenericIf, the others to Zel::GenericIfEntity.
#define FERROW_GENERIC_ITERATOR_OPERATIONS(S)                                                                      \
  using ::Zel::GenericIf::attributeIterator_iterObj;                                                               \
  ::Zel::GenericIf::AttributeIteratorConst attributeIteratorConst(::Zel::AttributeId attribute) const override {   \
    return ::Hardware::generic::Iterators<S>::start(                                                               \
        *this, attribute, [&] { return ::Zel::GenericIf::attributeIteratorConst(attribute); });                    \
  }                                                                                                                \
  ::Zel::GenericIf::AttributeIteratorConst attributeIteratorKeyConst(                                              \
      ::Zel::AttributeId attribute, ::Zel::Ptr<::Zel::GenericIf const> const& key) const override {                \
    return ::Hardware::generic::Iterators<S>::startAt(                                                             \
        *this, attribute, key, [&] { return ::Zel::GenericIfEntity::attributeIteratorKeyConst(attribute, key); }); \
  }                                                                                                                \
  ::Zel::Ptr<::Zel::GenericIf> attributeIterator_iterObj(::Zel::GenericIf::AttributeIteratorConst const& it)       \
      override {                                                                                                   \
    return ::Hardware::generic::Iterators<S>::member(                                                              \
        *this, it, [&] { return ::Zel::GenericIfEntity::attributeIterator_iterObj(it); });                         \
  }                                                                                                                \
  ::Zel::Ptr<::Zel::GenericIf const> attributeIterator_iterInc(::Zel::GenericIf::AttributeIteratorConst const& it) \
      const override {                                                                                             \
    return ::Hardware::generic::Iterators<S>::advance(                                                             \
        *this, it, [&] { return ::Zel::GenericIfEntity::attributeIterator_iterInc(it); });                         \
  }                                                                                                                \
  ::Zel::Ptr<::Zel::GenericIf const> attributeIterator_iterKey(::Zel::GenericIf::AttributeIteratorConst const& it) \
      const override {                                                                                             \
    return ::Hardware::generic::Iterators<S>::key(                                                                 \
        *this, it, [&] { return ::Zel::GenericIfEntity::attributeIterator_iterKey(it); });                         \
  }                                                                                                                \
  void* attributeIterator_iterClone(::Zel::GenericIf::AttributeIteratorConst const& it) const override {           \
    return ::Hardware::generic::Iterators<S>::clone(                                                               \
        *this, it, [&] { return ::Zel::GenericIfEntity::attributeIterator_iterClone(it); });                       \
  }                                                                                                                \
  bool attributeIterator_nonNull(::Zel::GenericIf::AttributeIteratorConst const& it) const override {              \
    return ::Hardware::generic::Iterators<S>::nonNull(                                                             \
        *this, it, [&] { return ::Zel::GenericIfEntity::attributeIterator_nonNull(it); });                         \
  }                                                                                                                \
  ::Zel::Ptr<::Zel::GenericIf const> attributeIterator_iterDel(::Zel::GenericIf::AttributeIteratorConst const& it) \
      const override {                                                                                             \
    return ::Hardware::generic::Iterators<S>::del(                                                                 \
        *this, it, [&] { return ::Zel::GenericIfEntity::attributeIterator_iterDel(it); });                         \
  }
