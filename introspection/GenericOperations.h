// attributeOp of the entities' generic interfaces: reads and changes an
// entity's own attributes by number, through its typed operations, one
// template per kind of attribute row.
//
// The frame, for every type: a constant interface refuses every change
// first; a number the type does not own (and the back-pointers) goes to the
// base; then the row checks its index, its operation code and its value, in
// that order, before it touches the entity, so a refused operation changes
// nothing. An interface over no entity raises the type error with its type's
// word where the entity is needed. Results carry the interface's constant
// flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "Generic.h"
#include "Zel/GenericIfList.h"

namespace Hardware::generic {

using Op = Zel::AttributeOp;
using Index = Zel::Ptr<Zel::GenericIf const>;
using Value = Zel::Ptr<Zel::GenericIf>;

// An argument taken as T: the value it holds when it is a T (an entity of T's
// class or of a class derived from it, for a pointer); the type error of the
// argument's own type otherwise.
template <class T>
T taken(Zel::GenericIf const& argument) {
  if constexpr (IsPtr<T>::value) {
    using E = typename T::Element;
    return T(const_cast<E*>(static_cast<E const*>(argument.checkedValuePtr(E::_fwkType()))));
  } else {
    return *static_cast<T const*>(argument.checkedValuePtr(fwkTypeOf<T>()));
  }
}

// An optional argument: empty stands for the type's empty value (no entity)
// when `emptyAllowed`; otherwise it raises the type error with `word`.
template <class T>
T takenOrEmpty(Zel::GenericIf const* argument, bool emptyAllowed, char const* word) {
  if (argument) return taken<T>(*argument);
  if (!emptyAllowed) Zel::GenericIf::throwTypeException(word);
  return T{};
}

// Reads the items of a generic argument list (a Zel::GenericIf::List_) in
// order. It reads a copy of the list, which shares the items; the caller's
// list is left as it was.
class ArgumentReader {
 public:
  // Anything but an argument list is the type error "Zel::GenericIf::List_".
  explicit ArgumentReader(Zel::GenericIf const* value) : items_(listOf(value)), next_(items_.begin()) {}
  ArgumentReader(ArgumentReader const&) = delete;
  ArgumentReader& operator=(ArgumentReader const&) = delete;

  bool ended() const noexcept { return next_ == items_.end(); }

  // The next item taken as T. A list that has ended, or an item that holds
  // no interface, is the type error with `word`; an empty item stands for no
  // entity when `emptyAllowed`.
  template <class T>
  T next(char const* word, bool emptyAllowed = false) {
    if (ended()) Zel::GenericIf::throwTypeException(word);
    Zel::GenericIf const* item = (next_++)->value().ptr();
    return takenOrEmpty<T>(item, emptyAllowed, word);
  }

 private:
  static Zel::GenericIf::List const& listOf(Zel::GenericIf const* value) {
    if (!dynamic_cast<Zel::GenericIf::List_ const*>(value)) Zel::GenericIf::throwTypeException("Zel::GenericIf::List_");
    return *static_cast<Zel::GenericIf::List const*>(value->checkedValuePtr(Zel::GenericIf::List::_fwkType()));
  }

  Zel::GenericIf::List const items_;
  Zel::GenericIf::List::IteratorConst next_;
};

// The rows that name the arguments of a new child after its key: the last
// constructor attributes of the child's type, one per argument of its
// parent's create-or-refind operation (the parent supplies the others).
template <class D>
using IfConstructor = std::conditional_t<D::kind == AttributeKind::constructor, std::tuple<D>, std::tuple<>>;
template <class... D>
auto constructorRowsOf(TypeList<D...>) -> decltype(std::tuple_cat(std::declval<IfConstructor<D>>()...));

template <class Child, class Arguments>
struct ArgumentRows {
  using Type = TypeList<>;
};
template <class Child, class... A>
requires(sizeof...(A) > 0) struct ArgumentRows<Child, TypeList<A...>> {
  using All = decltype(constructorRowsOf(typename Child::ZelAttributes{}));
  template <std::size_t... I>
  static auto last(std::index_sequence<I...>)
      -> TypeList<std::tuple_element_t<std::tuple_size_v<All> - sizeof...(A) + I, All>...>;
  using Type = decltype(last(std::index_sequence_for<A...>{}));
};

// One operation on the row D of an entity of the interface g.
template <class D, class G>
class RowOp {
 public:
  RowOp(G& g, Op const& op, Index const& index, Value const& value) : g_(g), op_(op), index_(index), value_(value) {}

  Zel::Ptr<Zel::GenericIf> run() {
    if constexpr (isCollection<D>)
      return collection();
    else
      return scalar();
  }

 private:
  using Key = typename D::Key;
  using V = typename D::Value;
  static constexpr bool isValueCollection = D::kind == AttributeKind::valueCollection;

  auto& entity() {
    auto* entity = g_.zelNotifierEntity();
    if (!entity) Zel::GenericIf::throwTypeException(typeWord<std::remove_cvref_t<decltype(*entity)>>);
    return *entity;
  }
  Zel::Ptr<Zel::GenericIf> wrapped(auto const& v) { return genericValue(v, g_.isConst()); }
  [[noreturn]] void unsupported() { Zel::GenericIf::throwOpNotSupportedException(D::attributeName, op_.op(), false); }

  // Constructor, settable and reference attributes: no index, a read, and a
  // write of the settable ones (an empty value clears a reference).
  Zel::Ptr<Zel::GenericIf> scalar() {
    if (index_) Zel::GenericIf::throwBadIndexAttrException(D::attributeName);
    if (op_.op() == Op::read) return wrapped((entity().*D::get())());
    if constexpr (D::kind != AttributeKind::constructor) {
      if (op_.op() == Op::write) {
        V const v = takenOrEmpty<V>(value_.ptr(), holdsEntity<D>, D::attributeName);
        (entity().*D::set())(v);
        return {};
      }
    }
    unsupported();
  }

  // The key of an entry or a member, from the index: an empty one is the type
  // error with the collection's key word; an entity key is no entity then.
  Key key() {
    if constexpr (isValueCollection)
      return takenOrEmpty<Key>(index_.ptr(), IsPtr<Key>::value, "zel_index");
    else
      return takenOrEmpty<Key>(index_.ptr(), false, introspection::keyAttributeName<Key>());
  }

  // Value and instantiating collections: a read or a removal under a key, the
  // count, and a write of an entry or an insert.
  Zel::Ptr<Zel::GenericIf> collection() {
    switch (op_.op()) {
      case Op::read: {
        Key const k = key();
        auto& map = entity().*D::field();
        if constexpr (isValueCollection)
          return wrapped(pattern::lookupValue(map, k));
        else
          return wrapped(map.member(k));
      }
      case Op::count:
        return wrapped(static_cast<unsigned int>((entity().*D::field()).members()));
      case Op::write:
        if constexpr (isValueCollection) {
          Key const k = key();
          V const v = takenOrEmpty<V>(value_.ptr(), holdsEntity<D>, D::attributeName);
          (entity().*D::set())(k, v);
          return {};
        } else {
          return inserted();
        }
      case Op::remove: {
        Key const k = key();
        return wrapped((entity().*D::del())(k));
      }
      default:
        unsupported();
    }
  }

  // An insert takes no index, and its value is an argument list
  // (Zel::GenericIf::List_): the child's key, then its other constructor
  // arguments, in order, each named by its attribute in the errors; an
  // entity argument may be an empty item (no entity). Every item is checked
  // before the create-or-refind operation is called with them.
  Zel::Ptr<Zel::GenericIf> inserted() {
    if (index_) Zel::GenericIf::throwBadIndexAttrException(D::attributeName);
    ArgumentReader items(value_.ptr());
    return insertedFrom(items, typename D::Arguments{}, typename ArgumentRows<V, typename D::Arguments>::Type{});
  }
  template <class... A, class... R>
  Zel::Ptr<Zel::GenericIf> insertedFrom(ArgumentReader& items, TypeList<A...>, TypeList<R...>) {
    static_assert((std::is_same_v<A, typename R::Value> && ...),
                  "an argument of a new child is one of its constructor attributes");
    Key const k = items.next<Key>(introspection::keyAttributeName<Key>());
    // A braced list reads the items in order.
    std::tuple<A...> const arguments{items.next<A>(R::attributeName, IsPtr<A>::value)...};
    if (!items.ended()) Zel::GenericIf::throwUnknownArgException(D::attributeName);
    return std::apply([&](auto const&... a) { return wrapped(Zel::Ptr<V>((entity().*D::set())(k, a...))); }, arguments);
  }

  G& g_;
  Op const& op_;
  Index const& index_;
  Value const& value_;
};

// The frame of attributeOp over the rows of X; `base` handles the rest.
template <class X, class G, class Base>
Zel::Ptr<Zel::GenericIf> attributeOp(G& g, Op const& op, Index const& index, Value const& value, Base const& base) {
  checkConstRule(g, op);
  Zel::Ptr<Zel::GenericIf> result;
  bool handled = false;
  forEachAttribute(typename X::ZelAttributes{}, [&]<class D>() {
    if constexpr (D::kind != AttributeKind::backPointer) {
      if (handled || D::number != op.attribute()) return;
      handled = true;
      result = RowOp<D, G>(g, op, index, value).run();
    }
  });
  return handled ? result : base();
}

}  // namespace Hardware::generic
