// The description of the model's types to the framework's introspection
// reactor, derived from the type list and from each entity type's attribute
// descriptions.
#include <algorithm>
#include <array>

#include "Model.h"

namespace Hardware::introspection {

namespace {

using Zel::ZelAttr;
using Zel::ZelType;
using Flags = ZelAttr::AttrFlags;
using Reactor = Zel::IntrospectionReactor;

// Set once, by the first call that finds the reactor ready, before anything
// is described: the description is given at most once per process.
bool registered = false;

constexpr auto independent = ZelAttr::isIndependentDomainAttr_;

// The flag words of an own attribute, from its kind.
template <class D>
constexpr Flags attributeFlags() {
  using enum AttributeKind;
  if constexpr (D::kind == constructor)
    return holdsEntity<D> ? Flags{0x8220109, 0x40000400} : Flags{0x220109, 0x40000400};
  else if constexpr (D::kind == settable)
    return {0x220143, 0x400};
  else if constexpr (D::kind == reference)
    return {0x8220143, 0x400};
  else if constexpr (D::kind == backPointer)
    return {0x8200149, 0x400};
  else if constexpr (D::kind == valueCollection)
    return holdsEntity<D> ? Flags{0x8820143, 0x400} : Flags{0xA20143, 0x400};
  else
    return {0x8A20143, 0x10000400};
}

// The identifiers that can be masked (they have `&`) and those that cannot
// carry different flag words for their value and hash.
template <class T>
constexpr bool isMaskable = requires(T a, T b) {
  a& b;
};

template <class T>
void describeIdentifier(Reactor& reactor) {
  Zel::Ptr<ZelType> type = T::_fwkType();
  reactor.handleType(type, nullptr);
  type->sizeIs(sizeof(T));
  type->isValueIs(true);
  Zel::genericIfSupportEnable(type.ptr());
  type->constructorArgNameQEnq("value");
  type->constructorArgTypeQEnq(typeName<unsigned char>());
  Zel::Ptr<ZelType> byte = Zel::Builtin<unsigned char>::_fwkType();
  Flags const valueFlags = isMaskable<T> ? Flags{0x22010F, 0x400} : Flags{0x220109, 0x40000400};
  Flags const hashFlags = isMaskable<T> ? Flags{0x220007, 0x400} : Flags{0x220001, 0x40000400};
  reactor.defNoninstantiatingAttr(type, "value", byte, nullptr, valueFlags, independent, valueAttribute);
  reactor.defNoninstantiatingAttr(type, "hash", byte, nullptr, hashFlags, ZelAttr::noIntrospectionFlags_,
                                  hashAttribute);
  type->valAttrIs(type->attr("value").ptr());
  reactor.handleScopeExit();
}

template <class E>
void describeEnumeration(Reactor& reactor) {
  Zel::Ptr<ZelType> type = fwkTypeOf<E>();
  reactor.handleType(type, nullptr);
  type->sizeIs(sizeof(E));
  type->isValueIs(true);
  type->isEnumTypeIs(true);
  Zel::genericIfSupportEnable(type.ptr());
  for (Enumerator const& enumerator : enumerationInfo(E{}).enumerators)
    reactor.defNoninstantiatingAttr(type, enumerator.name, type, nullptr, {0x20001, 0x40200400},
                                    ZelAttr::noIntrospectionFlags_, enumerator.value);
  type->valAttrIs(type->attr("value").ptr());
  reactor.handleScopeExit();
}

// Announces an attribute the routine built itself.
void announce(Reactor& reactor, ZelType& type, Zel::Ptr<ZelAttr> const& attr) {
  type.attributeQEnq(attr);
  reactor.handleAttr(attr);
  reactor.handleAttrContextExit();
}

// An entity type takes over every attribute its base has at this moment.
void takeOver(Reactor& reactor, ZelType& base, Zel::Ptr<ZelType> const& type) {
  for (ZelType::AttributeQIteratorConst it(&base); it; ++it)
    announce(reactor, *type, ZelType::attributeQEntryAttr(it.ptr())->inheritedAttrIs(type));
}

// An instantiating collection: defined on the owner's attribute node, with
// its key and the argument types of its `new`.
template <class D, class... Args>
void describeChildCollection(Reactor& reactor, Zel::Ptr<ZelType> const& type, TypeList<Args...>) {
  using Key = typename D::Key;
  ZelAttr* node = type->attrNode();
  node->attrDel(D::attributeName);
  Zel::Ptr<ZelAttr> keyAttr = node->attr(keyAttributeName<Key>());
  Zel::Ptr<ZelAttr> collection = node->attrIs(D::attributeName, fwkTypeOf<typename D::Value>(), keyAttr.ptr(), nullptr,
                                              attributeFlags<D>(), D::number);
  keyAttr = nullptr;
  collection->keyTypeIs(fwkTypeOf<Key>());
  collection->newArgTypeQEnq(typeName<Key>());
  (collection->newArgTypeQEnq(typeName<Args>()), ...);
  collection->keyNameIs(keyAttributeName<Key>());
  collection->auxSettingIs(0);
  collection->introspectionFlagsIs(ZelAttr::ZelAttrIntrospectionFlags(ZelAttr::hasInternalIndex_ | independent));
  announce(reactor, *type, collection);
}

template <class D>
void describeAttribute(Reactor& reactor, Zel::Ptr<ZelType> const& type) {
  if constexpr (D::kind == AttributeKind::childCollection) {
    describeChildCollection<D>(reactor, type, typename D::Arguments{});
  } else {
    Zel::Ptr<ZelType> keyType;
    if constexpr (D::kind == AttributeKind::valueCollection) keyType = fwkTypeOf<typename D::Key>();
    reactor.defNoninstantiatingAttr(type, D::attributeName, fwkTypeOf<typename D::Value>(), keyType,
                                    attributeFlags<D>(), independent, D::number);
  }
}

// The number of the first attribute of the list whose value is a T, or -1.
template <class T, class... D>
consteval Zel::AttributeId firstUseOf(TypeList<D...>) {
  Zel::AttributeId first = -1;
  ((first < 0 && std::is_same_v<typename D::Value, T> ? first = D::number : first), ...);
  return first;
}

// An enumeration nested in X is described in X's scope, right before the
// first of X's attributes that holds it.
template <class X, class D>
void describeNestedBefore(Reactor& reactor) {
  forEachType(LoadOrder{}, [&]<class T>() {
    if constexpr (kindOf<T> == TypeKind::enumeration) {
      if constexpr (std::is_same_v<typename ModelType<T>::Owner, X>) {
        static_assert(firstUseOf<T>(typename X::ZelAttributes{}) >= 0, "a nested enumeration that no attribute holds");
        if constexpr (firstUseOf<T>(typename X::ZelAttributes{}) == D::number) describeEnumeration<T>(reactor);
      }
    }
  });
}

// The arguments the entity's constructor takes besides its name: the
// constructor attributes and the back-pointer, in declaration order.
template <class D>
using ConstructorArgument =
    std::conditional_t<D::kind == AttributeKind::constructor || D::kind == AttributeKind::backPointer,
                       TypeList<typename D::Value>, TypeList<>>;
template <class... A, class... B>
TypeList<A..., B...> operator+(TypeList<A...>, TypeList<B...>);
template <class... D>
using ConstructorArguments = decltype((TypeList<>{} + ... + ConstructorArgument<D>{}));

template <class X, class... A>
constexpr bool constructibleWithName(TypeList<A...>) {
  return std::is_constructible_v<X, Zel::Name, A...>;
}
// Whether the entity's constructor takes a name before those arguments.
template <class X, class... D>
constexpr bool takesName(TypeList<D...>) {
  return constructibleWithName<X>(ConstructorArguments<D...>{});
}

template <class X>
void describeEntity(Reactor& reactor) {
  using Base = typename ModelType<X>::Base;
  Zel::Ptr<ZelType> type = X::_fwkType();
  Zel::Ptr<ZelType> base = Base::_fwkType();
  reactor.handleType(type, base);
  type->sizeIs(sizeof(X));
  type->isEntityIs(true);
  Zel::genericIfSupportEnable(type.ptr());
  if constexpr (takesName<X>(typename X::ZelAttributes{})) {
    type->constructorArgNameQEnq("name");
    type->constructorArgTypeQEnq(typeName<Zel::Name>());
  }
  forEachAttribute(typename X::ZelAttributes{}, [&]<class D>() {
    if constexpr (D::kind == AttributeKind::constructor || D::kind == AttributeKind::backPointer) {
      type->constructorArgNameQEnq(D::attributeName);
      type->constructorArgTypeQEnq(typeName<typename D::Value>());
    }
  });
  takeOver(reactor, *base, type);
  Zel::Ptr<ZelType> boolean = Zel::Builtin<bool>::_fwkType();
  if constexpr (declaresNondestructing<X>)
    reactor.defNoninstantiatingAttr(type, "isNondestructing", boolean, nullptr, {0x2043, 0x0},
                                    ZelAttr::noIntrospectionFlags_, isNondestructingAttribute);
  reactor.defNoninstantiatingAttr(type, "zelHasAttrLogInterface", boolean, nullptr, {0x22001, 0x400},
                                  ZelAttr::isFunction_, zelHasAttrLogInterfaceAttribute);
  forEachAttribute(typename X::ZelAttributes{}, [&]<class D>() {
    describeNestedBefore<X, D>(reactor);
    describeAttribute<D>(reactor, type);
  });
  if constexpr (isKeyed<X>)
    reactor.defNoninstantiatingAttr(type, "fwkKey", fwkTypeOf<typename KeyOf<X>::Type>(), nullptr, {0x200001, 0x400},
                                    ZelAttr::noIntrospectionFlags_, fwkKeyAttribute);
  reactor.handleScopeExit();
}

// Requests a type's descriptor; an entity type's pointer operations are kept
// reachable too.
template <class T>
void request() {
  (void)fwkTypeOf<T>();
  if constexpr (std::is_base_of_v<Zel::Entity, T>) {
    Zel::forcePointerAccess(&Zel::Ptr<T>::operator*);
    Zel::forcePointerAccess(&Zel::Ptr<T>::operator->);
  }
}

struct Request {
  std::string_view qualifiedName;
  void (*request)();
};

// Every descriptor, in the byte order of the qualified names.
constexpr auto requestOrder = [] {
  std::array<Request, 17> order{};
  std::size_t next = 0;
  forEachType(LoadOrder{}, [&]<class T>() { order[next++] = {ModelType<T>::qualifiedName, &request<T>}; });
  std::sort(order.begin(), order.end(), [](Request a, Request b) { return a.qualifiedName < b.qualifiedName; });
  return order;
}();

}  // namespace

}  // namespace Hardware::introspection

namespace Hardware {

void registerIntrospection() {
  using namespace introspection;
  if (registered) return;
  Zel::Ptr<Reactor> reactor = Reactor::global();
  if (!reactor || !reactor->isReady()) return;
  registered = true;
  for (Request const& entry : requestOrder) entry.request();
  request<Zel::Entity>();
  reactor->handleNameSpace("Hardware");
  forEachType(LoadOrder{}, [&]<class T>() {
    if constexpr (kindOf<T> == TypeKind::identifier)
      describeIdentifier<T>(*reactor);
    else if constexpr (kindOf<T> == TypeKind::entity)
      describeEntity<T>(*reactor);
    else if constexpr (std::is_void_v<typename ModelType<T>::Owner>)
      describeEnumeration<T>(*reactor);
  });
  reactor->handleScopeExit();
}

}  // namespace Hardware
