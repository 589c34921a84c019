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

#include <cstdint>

#include "Generic.h"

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

// One operation on the row D of an entity of the interface g.
template <class D, class G>
class RowOp {
 public:
  RowOp(G& g, Op const& op, Index const& index, Value const& value) : g_(g), op_(op), index_(index), value_(value) {}

  Zel::Ptr<Zel::GenericIf> run() {
    using enum AttributeKind;
    if constexpr (D::kind == constructor || D::kind == settable || D::kind == reference)
      return scalar();
    else
      return collection();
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
  [[noreturn]] void unsupported() {
    Zel::GenericIf::throwOpNotSupportedException(D::attributeName, op_.op(), false);
  }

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
  // (Zel::GenericIf::List_) that no interface of this library makes: every
  // other value is refused.
  Zel::Ptr<Zel::GenericIf> inserted() {
    if (index_) Zel::GenericIf::throwBadIndexAttrException(D::attributeName);
    Zel::GenericIf::throwTypeException("Zel::GenericIf::List_");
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
