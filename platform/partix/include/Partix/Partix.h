// The part library: connection endpoints (which join a bus to the entity at
// the far end of a connection), HAMs and interrupt controllers, and their
// attribute-log adapters.
#pragma once

#include "Zel/Entity.h"
#include "Zel/HashMap.h"

namespace Zel {
class ZelType;
}

namespace Partix {

// The attribute-log adapter the Partix types share: a root creation record
// (the type's qualified name, the fields E::rootFieldsWrite writes, the id)
// and, in the base, nothing else to send.
template <class E>
class EntitySa : public Zel::Entity::ZelNboAttrLogSa {
 public:
  using Flags = Zel::PtrInterface::NotifieeConst::Zel_BitSet;
  EntitySa(Flags flags, E* entity, unsigned number, Zel::Ptr<Zel::NboAttrLog::Out> const& out,
           Zel::PtrInterface* msgChannel);
  static Zel::ValidPtr<typename E::ZelNboAttrLogSa> ZelNboAttrLogSaIs(Flags flags, E* entity, unsigned number,
                                                                      Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                                      Zel::PtrInterface* msgChannel);
  E* entity() { return dynamic_cast<E*>(zelNotifierEntity()); }
  void doSerializeOrphan() override;
};

class ConnectionEndpoint : public Zel::Entity {
 public:
  class ZelNboAttrLogSa;
  using Ptr = Zel::Ptr<ConnectionEndpoint>;
  using PtrConst = Zel::Ptr<ConnectionEndpoint const>;
  static constexpr char const* kQualifiedName = "Partix::ConnectionEndpoint";
  // The attribute of the far end on an attribute log.
  static constexpr Zel::AttributeId kOtherEndAttribute = 258;

  static Zel::ValidPtr<ConnectionEndpoint> ConnectionEndpointIs(unsigned int id);
  // An endpoint from the fields of its root creation record: its number.
  static Zel::ValidPtr<ConnectionEndpoint> ConnectionEndpointIs(Zel::Ptr<Zel::NboAttrLog::In> const& in);
  // Named by the decimal text of its number.
  explicit ConnectionEndpoint(unsigned int id);

  unsigned int id() const noexcept { return id_; }
  unsigned int fwkKey() const noexcept { return id_; }
  Zel::Ptr<ConnectionEndpoint> fwkValue() noexcept { return this; }

  // The entity at the far end of the connection, or null. The endpoint does
  // not hold it: the link reads null once that entity is gone. A change,
  // that one included, goes to the endpoint's adapters.
  Zel::Ptr<Zel::Entity> otherEndConnectedTo() const noexcept { return otherEnd_.ptr(); }
  void otherEndConnectedToIs(Zel::Entity* otherEnd);

  Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel::PtrInterface::NotifieeConst::Zel_BitSet flags,
                                                                unsigned number,
                                                                Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                                Zel::PtrInterface* msgChannel) override;
  void rootFieldsWrite(Zel::Ptr<Zel::NboAttrLog::Out> const& out) const;
  Zel::ZelType* fwkType() const override;
  static Zel::ZelType* _fwkType();

 private:
  // The far end's link, which tells the endpoint's adapters when the far end
  // is destroyed.
  class OtherEnd final : public Zel::EntityLink<Zel::Entity, Zel::EntityWatch> {
   public:
    explicit OtherEnd(ConnectionEndpoint& endpoint) noexcept : endpoint_(endpoint) {}
    using EntityLink::operator=;

   private:
    void onTargetDestroyed() noexcept override;
    ConnectionEndpoint& endpoint_;
  };
  // Tells the endpoint's adapters that the far end changed.
  void otherEndChanged();

  unsigned int id_;
  OtherEnd otherEnd_{*this};
  ZEL_HASH_MAP_LINK(ConnectionEndpoint);
};

// The endpoint's adapter replicates its far end, as an entity reference. A
// far end that the peer set (unless it is above the endpoint) is held by the
// adapter until the peer or this end sets another: it lives as long as the
// peer's, whose end names it, although nothing else here may hold it (it
// may have left the model).
class ConnectionEndpoint::ZelNboAttrLogSa : public EntitySa<ConnectionEndpoint> {
 public:
  using EntitySa<ConnectionEndpoint>::EntitySa;
  // Sends the far end when the flush reaches it; ids that are not there yet
  // leave it owed.
  Zel::AttributeId handleAttrFlowOut(Zel::AttributeId start) override;
  void handleAttrDeserialization(Zel::AttributeId attribute, DeserializationOptions options, unsigned length,
                                 Zel::Ptr<Zel::NboAttrLog::In> const& in) override;
  // The far end changed: owed to the log, unless the change came from it.
  void onOtherEndConnectedTo();
  // Sets the far end as the peer's record does.
  void otherEndFromPeerIs(Zel::Ptr<Zel::Entity> const& otherEnd);

 private:
  // The far end owed to the log, as it is.
  void otherEndOwed();
  Zel::Ptr<Zel::Entity> otherEndFromPeer_;
};

class Ham : public Zel::Entity {
 public:
  class ZelNboAttrLogSa;
  static constexpr char const* kQualifiedName = "Partix::Ham";
  static Zel::ValidPtr<Ham> HamIs(Zel::Name name);
  // A HAM from the fields of its root creation record: its name.
  static Zel::ValidPtr<Ham> HamIs(Zel::Ptr<Zel::NboAttrLog::In> const& in);
  explicit Ham(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
  Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel::PtrInterface::NotifieeConst::Zel_BitSet flags,
                                                                unsigned number,
                                                                Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                                Zel::PtrInterface* msgChannel) override;
  void rootFieldsWrite(Zel::Ptr<Zel::NboAttrLog::Out> const& out) const;
  Zel::ZelType* fwkType() const override;
  static Zel::ZelType* _fwkType();
};

class Ham::ZelNboAttrLogSa : public EntitySa<Ham> {
 public:
  using EntitySa<Ham>::EntitySa;
};

class IntCtrl : public Zel::Entity {
 public:
  class ZelNboAttrLogSa;
  static constexpr char const* kQualifiedName = "Partix::IntCtrl";
  static Zel::ValidPtr<IntCtrl> IntCtrlIs(Zel::Name name);
  // An interrupt controller from the fields of its root creation record.
  static Zel::ValidPtr<IntCtrl> IntCtrlIs(Zel::Ptr<Zel::NboAttrLog::In> const& in);
  explicit IntCtrl(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
  Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel::PtrInterface::NotifieeConst::Zel_BitSet flags,
                                                                unsigned number,
                                                                Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                                Zel::PtrInterface* msgChannel) override;
  void rootFieldsWrite(Zel::Ptr<Zel::NboAttrLog::Out> const& out) const;
  Zel::ZelType* fwkType() const override;
  static Zel::ZelType* _fwkType();
};

class IntCtrl::ZelNboAttrLogSa : public EntitySa<IntCtrl> {
 public:
  using EntitySa<IntCtrl>::EntitySa;
};

}  // namespace Partix
