// The part library: connection endpoints (which join a bus to the entity at
// the far end of a connection), HAMs and interrupt controllers.
#pragma once

#include "Zel/Entity.h"
#include "Zel/HashMap.h"

namespace Zel {
class ZelType;
}

namespace Partix {

class ConnectionEndpoint : public Zel::Entity {
 public:
  using Ptr = Zel::Ptr<ConnectionEndpoint>;
  using PtrConst = Zel::Ptr<ConnectionEndpoint const>;

  static Zel::ValidPtr<ConnectionEndpoint> ConnectionEndpointIs(unsigned int id);
  // Named by the decimal text of its number.
  explicit ConnectionEndpoint(unsigned int id);

  unsigned int id() const noexcept { return id_; }
  unsigned int fwkKey() const noexcept { return id_; }
  Zel::Ptr<ConnectionEndpoint> fwkValue() noexcept { return this; }

  // The entity at the far end of the connection, or null. The endpoint does
  // not hold it: the link reads null once that entity is gone.
  Zel::Ptr<Zel::Entity> otherEndConnectedTo() const noexcept { return otherEnd_.ptr(); }
  void otherEndConnectedToIs(Zel::Entity* otherEnd) noexcept { otherEnd_ = otherEnd; }

  Zel::ZelType* fwkType() const override;
  static Zel::ZelType* _fwkType();

 private:
  unsigned int id_;
  Zel::EntityLink<Zel::Entity> otherEnd_;
  ZEL_HASH_MAP_LINK(ConnectionEndpoint);
};

class Ham : public Zel::Entity {
 public:
  static Zel::ValidPtr<Ham> HamIs(Zel::Name name);
  explicit Ham(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
  Zel::ZelType* fwkType() const override;
  static Zel::ZelType* _fwkType();
};

class IntCtrl : public Zel::Entity {
 public:
  static Zel::ValidPtr<IntCtrl> IntCtrlIs(Zel::Name name);
  explicit IntCtrl(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
  Zel::ZelType* fwkType() const override;
  static Zel::ZelType* _fwkType();
};

}  // namespace Partix
