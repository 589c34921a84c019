// The generic interfaces of the model's ten entity types, X::GenericIf_, and
// their adapters, X::GenericIf_::GenericIf_Adapter_.
//
// A generic interface holds its entity (counted) and is in no notifiee list;
// it makes an adapter, a notifiee of the entity's own class, registers it at
// the end of the entity's list and is its only owner. The adapter holds
// neither the entity nor the interface; it passes every change of the entity
// on to the interface's handler of the same name, which turns it into a
// generic attribute notification, at once or deferred by the framework:
//
//   settable and reference attributes  announced: onAttribute(n)
//   isNondestructing, back-pointers    silent: never announced
//   a collection change with its key   onAttribute(n, key), the key as a
//                                      generic value with the interface's
//                                      constant flag
//   a collection change without key    onAttribute(n), never deferred
//   the immediate collection handlers  not passed on
//
// A deferred notification is delivered through handleNotification: one
// change of a collection with its key, several without. The interfaces of
// SmbusMux, SmbusAccelBlock and SmbusIsolator derive from that of
// SmbusMaster; the master part keeps an adapter of its own that follows the
// entity but stays out of its list, so the list holds one adapter per
// interface. Everything here is written once, for the attribute table of a
// type; each class spells its names with one-line forwarders.
#pragma once

#include <type_traits>
#include <utility>

#include "Generic.h"
#include "GenericIter.h"
#include "GenericOperations.h"

namespace Hardware::generic {

template <class G, class X, class Base>
class EntityIf;

// The adapter of a generic interface G over an X.
template <class G, class X>
class Adapter : public X::Notifiee {
 public:
  // Names the entity, which registers the adapter, then gives up its count
  // on it.
  Adapter(Zel::Ptr<X> const& entity, Zel::Ptr<G> const& genericIf) : genericIfReactor_(genericIf.ptr()) {
    this->isRegisteredNotifieeIs(true);
    this->notifierIs(Zel::Ptr<Zel::PtrInterface const>(entity));
    this->isWeakReferenceIs(true);
  }

  void hasNotificationActiveIs(bool active) override {
    if (active == this->hasNotificationActive()) return;
    Zel::PtrInterface::NotifieeConst::hasNotificationActiveIs(active);
    if (genericIfReactor_ && !this->zelMarkedForDeletion()) genericIfReactor_->hasNotificationActiveIs(active);
  }
  // The generic interface it serves: it places the adapter behind every
  // attribute-log adapter of the entity.
  Zel::Ptr<Zel::PtrInterface::NotifieeConst> zelReactor() const override {
    return Zel::Ptr<Zel::PtrInterface::NotifieeConst>(genericIfReactor_);
  }
  void onNotificationException(Zel::AttributeId attribute) override {
    if (genericIfReactor_) genericIfReactor_->Zel::PtrInterface::NotifieeConst::onNotificationException(attribute);
  }
  void onZeroReferences() override {
    if (genericIfReactor_) genericIfReactor_->Zel::PtrInterface::NotifieeConst::onZeroReferences();
    this->hasNotificationActiveIs(false);
  }
  void onIsNondestructing() override {
    forward([](G& g) { g.onIsNondestructing(); });
  }
  // Setting the mark stops the adapter and its interface; clearing it
  // restarts the adapter alone.
  virtual void zelDoZombieReactors(bool marked) {
    if (marked == this->zelMarkedForDeletion()) return;
    if (this->zelNotifierRaw()) this->hasNotificationActiveIs(!marked);
    this->zelMarkedForDeletionIs(marked);
  }

  Zel::Ptr<G> zelReactorAdapter() { return Zel::Ptr<G>(genericIfReactor_); }
  Zel::Ptr<G const> zelReactorAdapter() const { return Zel::Ptr<G const>(genericIfReactor_); }
  // Only the interface that owns the adapter, or null, is taken: any other
  // would be left dangling when it goes, since only the owner clears it.
  void zelReactorAdapterIs(Zel::Ptr<G> const& genericIf) {
    if (genericIf && genericIf->EntityIf<G, X, typename G::ZelBase>::genericIfAdapter_.ptr() != this)
      Zel::throwInternalException("a generic interface's adapter serves only that interface");
    genericIfReactor_ = genericIf.ptr();
  }

 protected:
  ~Adapter() override = default;

  // The adapter factory: one reference, held by the returned pointer.
  template <class A>
  static Zel::ValidPtr<A> make(Zel::Ptr<X> const& entity, Zel::Ptr<G> const& genericIf) {
    Zel::ValidPtr<A> created = Zel::newPtr<A>(entity, genericIf);
    created->hasNotificationActiveIs(true);
    return created;
  }

  // Calls the generic interface, held for the length of the call, so that
  // what it calls cannot destroy it under the call; nothing once it is gone.
  template <class Call>
  void forward(Call const& call) {
    if (!genericIfReactor_) return;
    Zel::Ptr<G> held(genericIfReactor_);
    call(*held);
  }

 private:
  G* genericIfReactor_;
};

// The generic interface G over an X; Base is the framework's
// Zel::GenericIfEntity, or SmbusMaster::GenericIf_ for the masters'
// subclasses.
template <class G, class X, class Base>
class EntityIf : public Base {
 public:
  using ZelBase = Base;
  static constexpr bool masterSubclass = !std::is_same_v<Base, Zel::GenericIfEntity>;

  EntityIf(Zel::Ptr<X> const&, bool isConst) requires(!masterSubclass) : Base(isConst) {}
  EntityIf(Zel::Ptr<X> const& entity, bool isConst) requires(masterSubclass) : Base(entity, isConst) {}

  // The interface factory: one reference, held by the returned pointer.
  static Zel::ValidPtr<G> GenericIf_Is(Zel::Ptr<X> const& entity, bool isConst) {
    Zel::ValidPtr<G> created = Zel::newPtr<G>(entity, isConst);
    created->hasNotificationActiveIs(true);
    return created;
  }

  // Both sides change together: the interface and its adapter (in a master's
  // subclass, the master part's adapter too).
  void hasNotificationActiveIs(bool active) override {
    if (active == this->hasNotificationActive()) return;
    if constexpr (masterSubclass)
      Base::hasNotificationActiveIs(active);
    else
      Zel::PtrInterface::NotifieeConst::hasNotificationActiveIs(active);
    if (genericIfAdapter_) genericIfAdapter_->hasNotificationActiveIs(active);
  }

  // Another type than X counts as none. The adapter follows, and so does the
  // master part's adapter, which stays out of the entity's list.
  void notifierIs(Zel::Ptr<Zel::PtrInterface const> const& notifier) override {
    Zel::Ptr<Zel::PtrInterface const> entity(dynamic_cast<X const*>(notifier.ptr()));
    if (genericIfAdapter_) genericIfAdapter_->notifierIs(entity);
    if constexpr (masterSubclass)
      Base::notifierIs(entity);
    else
      Zel::PtrInterface::NotifieeConst::notifierIs(entity);
    this->isRegisteredNotifieeIs(false);
  }

  void handleNotification(Zel::ActivityConfig* cfg) override;

  Zel::Ptr<Zel::GenericIf> attributeOp(Op const& op, Index const& index, Value const& value) override {
    return generic::attributeOp<X>(*this, op, index, value, [&] { return Base::attributeOp(op, index, value); });
  }

  Zel::ZelType* typeOfValue() const override { return X::_fwkType(); }
  // X's descriptor or one it derives from (SmbusMaster, Zel::Entity,
  // Zel::PtrInterface) give the entity; any other the type error.
  void const* checkedValuePtr(Zel::Ptr<Zel::ZelType const> const& type) const override {
    if (!X::_fwkType()->isA(type.ptr())) Zel::GenericIf::throwTypeException(typeWord<X>);
    return zelNotifierEntity();
  }
  Zel::AttributeId attributeId(Zel::String8 name) const override {
    if (Zel::Ptr<Zel::ZelAttr> attr = X::_fwkType()->attr(Zel::Name(name))) return attr->id();
    return Base::attributeId(name);
  }
  void zelDoZombieReactors(bool marked) override {
    if (marked == this->zelMarkedForDeletion()) return;
    if (genericIfAdapter_) genericIfAdapter_->zelDoZombieReactors(marked);
    this->zelMarkedForDeletionIs(marked);
  }
  Zel::Ptr<Zel::GenericIf> clone() const override {
    return G::GenericIf_Is(Zel::Ptr<X>(const_cast<EntityIf*>(this)->zelNotifierEntity()), this->isConst());
  }

  // The entity, uncounted; null for none.
  X const* zelNotifierEntity() const override { return static_cast<X const*>(this->zelNotifierRaw()); }
  X* zelNotifierEntity() override { return const_cast<X*>(std::as_const(*this).zelNotifierEntity()); }
  Zel::Ptr<X const> notifier() const { return Zel::Ptr<X const>(zelNotifierEntity()); }
  Zel::Ptr<X> notifier() { return Zel::Ptr<X>(zelNotifierEntity()); }

  // The silent handler of isNondestructing.
  void onIsNondestructing() { scalarChanged<isNondestructingAttribute, false>(); }

 protected:
  // The adapter leaves the entity's list and forgets the interface.
  ~EntityIf() override {
    this->isWeakReferenceIs(false);
    if (genericIfAdapter_) {
      genericIfAdapter_->notifierIs(nullptr);
      genericIfAdapter_->zelReactorAdapterIs(nullptr);
    }
    genericIfAdapter_ = nullptr;
  }

  Zel::Ptr<Adapter<G, X>> genericIfAdapter_;

  // The construction steps, from G's constructor (so that G is whole when
  // the adapter names it): the adapter, registered with the entity; in a
  // master's subclass the master part's adapter withdrawn from the list.
  void zelConstruct(Zel::Ptr<X> const& entity) {
    genericIfAdapter_ = G::GenericIf_Adapter_::GenericIf_Adapter_Is(entity, Zel::Ptr<G>(static_cast<G*>(this)));
    if constexpr (masterSubclass) Base::genericIfAdapter_->isRegisteredNotifieeIs(false);
    Zel::PtrInterface::NotifieeConst::isRegisteredNotifieeIs(false);
    EntityIf::notifierIs(Zel::Ptr<Zel::PtrInterface const>(entity));
  }

  // The generic handlers, by kind of attribute.
  template <Zel::AttributeId number, bool announced>
  void scalarChanged() {
    if (this->zelOnAttribute(number, nullptr)) return;
    this->actsm();
    if constexpr (announced) this->onAttribute(number);
  }
  template <class D>
  void attributeChanged() {
    scalarChanged<D::number, D::kind != AttributeKind::backPointer>();
  }
  // A change with its key. The key is kept for a deferred delivery only when
  // no change of the collection is pending, so that one deferred change is
  // delivered with its own key.
  template <class D>
  void keyedChange(Param<typename D::Key> key) {
    auto& slot = adapter().zelPending(static_cast<D const*>(nullptr));
    if (slot.count == 0) slot.key = key;
    if (this->zelOnAttribute(D::number, &slot.count)) return;
    this->actsm();
    Zel::GenericIf::onAttribute(D::number, genericValue(key, this->isConst()));
  }
  template <class D>
  void changeWithoutKey() {
    this->onAttribute(D::number);
  }

 private:
  template <class, class>
  friend class Adapter;

  auto& adapter() { return static_cast<typename G::GenericIf_Adapter_&>(*genericIfAdapter_); }

  // Calls f(number, deliver) for every number the interface delivers itself,
  // in order: isNondestructing where X declares it, then every attribute but
  // the constructor's. deliver(all) delivers that number; `all` counts every
  // collection as changed more than once.
  template <class F>
  void forEachDelivered(F const& f) {
    if constexpr (introspection::declaresNondestructing<X>)
      f(isNondestructingAttribute, [this](bool) { onIsNondestructing(); });
    forEachAttribute(typename X::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind != AttributeKind::constructor) f(D::number, [this](bool all) { deliver<D>(all); });
    });
  }
  template <class D>
  void deliver(bool all) {
    if constexpr (!isCollection<D>) {
      attributeChanged<D>();
    } else {
      auto& slot = adapter().zelPending(static_cast<D const*>(nullptr));
      unsigned char const count = std::exchange(slot.count, 0);
      if (count > 1 || all)
        changeWithoutKey<D>();
      else if (count == 1)
        keyedChange<D>(typename D::Key(slot.key));
    }
  }
};

// Delivers the pending number: its own at once; -1 and -2 (and any other
// number) to the base first, then, for -1 and -2, all of its own, with a
// redispatch after the base and between two numbers. The interface lives
// until the delivery is over, whatever its observers do.
template <class G, class X, class Base>
void EntityIf<G, X, Base>::handleNotification(Zel::ActivityConfig* cfg) {
  Zel::Ptr<Zel::GenericIf> const held(this);
  Zel::AttributeId const pending = this->zelPendingAttribute();
  this->zelPendingAttributeIs(0);
  Zel::ActivitySm* const sm = this->actsm();
  bool handled = false;
  forEachDelivered([&](Zel::AttributeId number, auto const& deliverIt) {
    if (handled || number != pending) return;
    handled = true;
    deliverIt(false);
  });
  if (handled) return;
  this->zelPendingAttributeIs(pending);
  Base::handleNotification(cfg);
  if (pending != -1 && pending != -2) return;
  this->redispatch(sm);
  bool first = true;
  forEachDelivered([&](Zel::AttributeId, auto const& deliverIt) {
    if (!first) this->redispatch(sm);
    first = false;
    deliverIt(pending == -2);
  });
}

}  // namespace Hardware::generic

// The per-type code: the generic handlers of G and the forwarding handlers of
// its adapter, from the type's attribute table, with the constructor, the
// factories and the destructors.
#define FERROW_GENERIC_HANDLER(S, KIND, ...) FERROW_GENERIC_HANDLER_##KIND(S, __VA_ARGS__)
#define FERROW_GENERIC_HANDLER_CTOR(S, ...)
#define FERROW_GENERIC_HANDLER_SCALAR(S, number, name, Name, ...) \
  void on##Name() { attributeChanged<S::ZelAttribute##Name>(); }
#define FERROW_GENERIC_HANDLER_SETTABLE(S, ...) FERROW_GENERIC_HANDLER_SCALAR(S, __VA_ARGS__)
#define FERROW_GENERIC_HANDLER_REFERENCE(S, ...) FERROW_GENERIC_HANDLER_SCALAR(S, __VA_ARGS__)
#define FERROW_GENERIC_HANDLER_BACK_POINTER(S, ...) FERROW_GENERIC_HANDLER_SCALAR(S, __VA_ARGS__)
#define FERROW_GENERIC_HANDLER_COLLECTION(S, number, name, Name, ...)                                           \
  void on##Name(::Hardware::Param<S::ZelAttribute##Name::Key> key) { keyedChange<S::ZelAttribute##Name>(key); } \
  void on##Name() { changeWithoutKey<S::ZelAttribute##Name>(); }
#define FERROW_GENERIC_HANDLER_VALUE_COLLECTION(S, ...) FERROW_GENERIC_HANDLER_COLLECTION(S, __VA_ARGS__)
#define FERROW_GENERIC_HANDLER_CHILD_COLLECTION(S, ...) FERROW_GENERIC_HANDLER_COLLECTION(S, __VA_ARGS__)

#define FERROW_GENERIC_FORWARD(S, KIND, ...) FERROW_GENERIC_FORWARD_##KIND(S, __VA_ARGS__)
#define FERROW_GENERIC_FORWARD_CTOR(S, ...)
#define FERROW_GENERIC_FORWARD_SCALAR(S, number, name, Name, ...) \
  void on##Name() override {                                      \
    forward([](GenericIf_& g) { g.on##Name(); });                 \
  }
#define FERROW_GENERIC_FORWARD_SETTABLE(S, ...) FERROW_GENERIC_FORWARD_SCALAR(S, __VA_ARGS__)
#define FERROW_GENERIC_FORWARD_REFERENCE(S, ...) FERROW_GENERIC_FORWARD_SCALAR(S, __VA_ARGS__)
#define FERROW_GENERIC_FORWARD_BACK_POINTER(S, ...) FERROW_GENERIC_FORWARD_SCALAR(S, __VA_ARGS__)
#define FERROW_GENERIC_FORWARD_COLLECTION(S, number, name, Name, ...)                                      \
  void on##Name(::Hardware::Param<S::ZelAttribute##Name::Key> key) override {                              \
    forward([&](GenericIf_& g) { g.on##Name(key); });                                                      \
  }                                                                                                        \
  void on##Name() override {                                                                               \
    forward([](GenericIf_& g) { g.on##Name(); });                                                          \
  }                                                                                                        \
  ::Hardware::PendingSlot<S::ZelAttribute##Name::Key>& zelPending(S::ZelAttribute##Name const*) noexcept { \
    return this->zel##Name##Pending_;                                                                      \
  }
#define FERROW_GENERIC_FORWARD_VALUE_COLLECTION(S, ...) FERROW_GENERIC_FORWARD_COLLECTION(S, __VA_ARGS__)
#define FERROW_GENERIC_FORWARD_CHILD_COLLECTION(S, ...) FERROW_GENERIC_FORWARD_COLLECTION(S, __VA_ARGS__)

#define FERROW_GENERIC_ENTITY(S, ATTRIBUTES, Base, ...)                                                         \
  class S::GenericIf_ : public ::Hardware::generic::EntityIf<S::GenericIf_, S, Base> {                          \
   public:                                                                                                      \
    class GenericIf_Adapter_;                                                                                   \
    GenericIf_(::Zel::Ptr<S> const& entity, bool isConst) : EntityIf(entity, isConst) { zelConstruct(entity); } \
    ATTRIBUTES(FERROW_GENERIC_HANDLER, S)                                                                       \
    __VA_ARGS__                                                                                                 \
                                                                                                                \
   protected:                                                                                                   \
    ~GenericIf_() override;                                                                                     \
  };                                                                                                            \
  class S::GenericIf_::GenericIf_Adapter_ final : public ::Hardware::generic::Adapter<S::GenericIf_, S> {       \
   public:                                                                                                      \
    using Adapter::Adapter;                                                                                     \
    static ::Zel::ValidPtr<GenericIf_Adapter_> GenericIf_Adapter_Is(::Zel::Ptr<S> const& entity,                \
                                                                    ::Zel::Ptr<GenericIf_> const& genericIf) {  \
      return make<GenericIf_Adapter_>(entity, genericIf);                                                       \
    }                                                                                                           \
    ATTRIBUTES(FERROW_GENERIC_FORWARD, S)                                                                       \
                                                                                                                \
   private:                                                                                                     \
    ~GenericIf_Adapter_() override;                                                                             \
  };

namespace Hardware {

FERROW_GENERIC_ENTITY(SmbusMaster, FERROW_SMBUS_MASTER_ATTRIBUTES, ::Zel::GenericIfEntity)
FERROW_GENERIC_ENTITY(SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES, ::Zel::GenericIfEntity)
FERROW_GENERIC_ENTITY(SmbusMux, FERROW_SMBUS_MUX_ATTRIBUTES, SmbusMaster::GenericIf_,
                      FERROW_GENERIC_ITERATOR_OPERATIONS(SmbusMux))
FERROW_GENERIC_ENTITY(SmbusAccelBlock, FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES, SmbusMaster::GenericIf_)
FERROW_GENERIC_ENTITY(SmbusIsolator, FERROW_SMBUS_ISOLATOR_ATTRIBUTES, SmbusMaster::GenericIf_,
                      FERROW_GENERIC_ITERATOR_OPERATIONS(SmbusIsolator))
FERROW_GENERIC_ENTITY(Smbus, FERROW_SMBUS_ATTRIBUTES, ::Zel::GenericIfEntity, FERROW_GENERIC_ITERATOR_OPERATIONS(Smbus))
FERROW_GENERIC_ENTITY(SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES, ::Zel::GenericIfEntity,
                      FERROW_GENERIC_ITERATOR_OPERATIONS(SmbusTopologyNode))
FERROW_GENERIC_ENTITY(SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES, ::Zel::GenericIfEntity,
                      FERROW_GENERIC_ITERATOR_OPERATIONS(SmbusTopology))
FERROW_GENERIC_ENTITY(SmbusAccel, FERROW_SMBUS_ACCEL_ATTRIBUTES, ::Zel::GenericIfEntity,
                      FERROW_GENERIC_ITERATOR_OPERATIONS(SmbusAccel))
FERROW_GENERIC_ENTITY(SmbusEngine, FERROW_SMBUS_ENGINE_ATTRIBUTES, ::Zel::GenericIfEntity,
                      FERROW_GENERIC_ITERATOR_OPERATIONS(SmbusEngine))

}  // namespace Hardware
