// Whole entities on the attribute log, written once for the ten types: the
// root creation record that announces an entity outside any collection, the
// descriptors' reading of that record's constructor section, and the
// remount that releases the adapters of an entity's members. The section
// holds what the type's public factory takes: the name (when it takes one),
// then the entity's constructor attributes and back pointers in declaration
// order, and the reader reads them all before it calls the factory.
#pragma once

#include <tuple>
#include <type_traits>

#include "../introspection/Model.h"
#include "ChildRecords.h"
#include "ChildValues.h"

namespace Hardware::pattern {

// The public factory of each entity type.
template <class S>
inline constexpr auto rootFactory = nullptr;
#define FERROW_ROOT_FACTORY(S) \
  template <>                  \
  inline constexpr auto rootFactory<S> = &S::S##Is;
FERROW_ROOT_FACTORY(SmbusMaster)
FERROW_ROOT_FACTORY(SmbusDevice)
FERROW_ROOT_FACTORY(SmbusMux)
FERROW_ROOT_FACTORY(SmbusAccelBlock)
FERROW_ROOT_FACTORY(SmbusIsolator)
FERROW_ROOT_FACTORY(Smbus)
FERROW_ROOT_FACTORY(SmbusTopologyNode)
FERROW_ROOT_FACTORY(SmbusTopology)
FERROW_ROOT_FACTORY(SmbusAccel)
FERROW_ROOT_FACTORY(SmbusEngine)
#undef FERROW_ROOT_FACTORY

struct RootPattern {
  using Out = Zel::NboAttrLog::Out;

  template <class D>
  static constexpr bool inConstructorSection =
      D::kind == AttributeKind::constructor || D::kind == AttributeKind::backPointer;

  template <class R, class... P>
  static constexpr bool takesName(R (*)(P...)) {
    return std::is_same_v<std::remove_cvref_t<std::tuple_element_t<0, std::tuple<P..., void>>>, Zel::Name>;
  }
  template <class S>
  static constexpr bool writesName = takesName(rootFactory<S>);

  // Whether the constructor section holds an entity (whose id may have to
  // be announced first).
  template <class S>
  static constexpr bool sectionHoldsEntity = [] {
    bool holds = false;
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (inConstructorSection<D>) holds = holds || isEntityValue<typename D::Value>;
    });
    return holds;
  }();

  template <class S>
  static void constructorSectionWrite(Zel::Ptr<Out> const& out, S const& entity) {
    if constexpr (writesName<S>) out << entity.name();
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (inConstructorSection<D>) logValueWrite(out, (entity.*D::get())());
    });
  }

  // Disables the adapters on `out` of every member below `entity`, so that
  // each is announced again, by its creation record, before anything names
  // it; its whole state follows.
  template <class S>
  static void membersDisabledIs(S const& entity, Zel::Ptr<Out> const& out) {
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::childCollection) {
        auto const& collection = entity.*D::field();
        using Iterator = typename std::remove_cvref_t<decltype(collection)>::IteratorConst;
        for (Iterator at(&collection); at; ++at) {
          auto const& member = *at.ptr();
          if (auto* const memberSa = StateAdapterPattern::adapterRaw(member, out.ptr())) memberSa->isEnabledIs(false);
          if constexpr (requires { typename D::Value::ZelAttributes; }) membersDisabledIs(member, out);
        }
      }
    });
  }

  // The root creation record [1, 136 | type ids, constructor section, id],
  // then the whole state. A member that left its parent and is announced
  // again may be unknown to the peer, with all that was below it (the peer
  // may have let its copy go): what is below it is announced again too.
  template <class A>
  static void serializeOrphan(A& sa) {
    using S = typename A::ZelEntity;
    using Base = typename introspection::ModelType<S>::Base;
    Zel::Ptr<Out> const out = sa.nboAttrLogOut();
    Zel::Ptr<S> const entity = sa.notifier();
    if (!out || !entity) Zel::throwRangeException("null ValidPtr");
    if (entity->parentAttrId() != 0 && !entity->parent()) membersDisabledIs(*entity, out);
    auto const write = [&] {
      out->nextHeaderIs({Zel::NboAttrLog::kRootCreationEntity, Zel::NboAttrLog::kRootCreationAttribute});
      out << Zel::Connection::Out::transactOpen;
      out->currentPayloadSectionIs(1);
      out << Zel::TypeId(introspection::ModelType<S>::qualifiedName);
      if constexpr (!std::is_same_v<Base, Zel::Entity>)
        out << Zel::TypeId(introspection::ModelType<Base>::qualifiedName);
      out->currentPayloadSectionIs(3);
      constructorSectionWrite(out, *entity);
      out->currentPayloadSectionIs(4);
      out << sa.entityId() << Zel::Connection::Out::transactCommit;
    };
    ChildPattern::announcingWrite<sectionHoldsEntity<S>>(write);
    sa.doThis();
  }

  // The entity of a root creation record, from its constructor section:
  // every value is read (left to right) before the factory is called.
  template <class S>
  static Zel::Ptr<Zel::Entity> newEntity(Zel::NboAttrLog::In& in) {
    return [&]<class R, class... P>(R (*factory)(P...)) -> Zel::Ptr<Zel::Entity> {
      std::tuple<LogType<P>...> const values{logValueRead<P>(in)...};
      return std::apply([&](auto const&... value) { return factory(logValueArgument<P>(value)...); }, values);
    }(rootFactory<S>);
  }

  // The framework's remount, then the release of the adapters of every
  // member of the entity's instantiating collections, collection by
  // collection in declaration order.
  template <class A>
  static void remount(A& sa, Zel::Ptr<Out> const& out) {
    sa.A::ZelBase::doRemountSelf(out);
    auto const entity = sa.notifier();
    if (!entity) return;
    forEachAttribute(typename A::ZelEntity::ZelAttributes{}, [&]<class D>() {
      if constexpr (D::kind == AttributeKind::childCollection) {
        auto const& collection = entity.ptr()->*D::field();
        using Iterator = typename std::remove_cvref_t<decltype(collection)>::IteratorConst;
        for (Iterator at(&collection); at; ++at)
          ChildPattern::memberAdapterDel<A, D>(sa, collection.member(at->fwkKey()));
      }
    });
  }
};

}  // namespace Hardware::pattern
