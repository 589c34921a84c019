#include "Partix/Partix.h"

#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Partix {

ConnectionEndpoint::ConnectionEndpoint(unsigned int id) : Zel::Entity(Zel::Name(Zel::valueToStrep(id))), id_(id) {}

Zel::ValidPtr<ConnectionEndpoint> ConnectionEndpoint::ConnectionEndpointIs(unsigned int id) {
  return Zel::newPtr<ConnectionEndpoint>(id);
}

Zel::ZelType* ConnectionEndpoint::fwkType() const { return _fwkType(); }
Zel::ZelType* ConnectionEndpoint::_fwkType() {
  static Zel::ZelType* const type = new Zel::ZelType("ConnectionEndpoint", Zel::Entity::_fwkType());
  return type;
}

Zel::ValidPtr<Ham> Ham::HamIs(Zel::Name name) { return Zel::newPtr<Ham>(std::move(name)); }
Zel::ZelType* Ham::fwkType() const { return _fwkType(); }
Zel::ZelType* Ham::_fwkType() {
  static Zel::ZelType* const type = new Zel::ZelType("Ham", Zel::Entity::_fwkType());
  return type;
}

Zel::ValidPtr<IntCtrl> IntCtrl::IntCtrlIs(Zel::Name name) { return Zel::newPtr<IntCtrl>(std::move(name)); }
Zel::ZelType* IntCtrl::fwkType() const { return _fwkType(); }
Zel::ZelType* IntCtrl::_fwkType() {
  static Zel::ZelType* const type = new Zel::ZelType("IntCtrl", Zel::Entity::_fwkType());
  return type;
}

}  // namespace Partix
