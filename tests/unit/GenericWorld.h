// A small model with one entity of each of the ten types, for the tests of
// the entities' generic interfaces, and the lookup of an entity's generic
// adapters in its notifiee list.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "Cell/CellId.h"
#include "GenericEntities.h"
#include "Partix/Partix.h"
#include "Zel/Builtin.h"
#include "Zel/GenericIfList.h"
#include "Zel/U2.h"

namespace ferrow_test {

// The platform's descriptors are made on their first use and live for the
// whole process: a test that counts allocations makes them first.
inline void makePlatformDescriptors() {
  Zel::Name::_fwkType();
  Zel::Builtin<bool>::_fwkType();
  Cell::CellId::_fwkType();
  Partix::Ham::_fwkType();
  Partix::IntCtrl::_fwkType();
  Zel::Builtin<unsigned int>::_fwkType();
  Zel::Builtin<unsigned char>::_fwkType();
  Zel::U2::_fwkType();
  Hardware::OlvaneAccelId::_fwkType();
  Hardware::OlvaneGlobalAccelId::_fwkType();
  Zel::GenericIf::List::_fwkType();
}

// Every entity is destroyed with the world, also one a test made
// nondestructing.
struct GenericWorld {
  ~GenericWorld() {
    for (Zel::PtrInterface* entity : std::initializer_list<Zel::PtrInterface*>{
             topology.ptr(), node.ptr(), bus.ptr(), device.ptr(), mux.ptr(), isolator.ptr(), block.ptr(), master.ptr(),
             engine.ptr(), accel.ptr()})
      if (entity) entity->isNondestructingIs(false);
  }

  Zel::Ptr<Hardware::SmbusTopology> topology = Hardware::SmbusTopology::SmbusTopologyIs("t");
  Zel::Ptr<Hardware::SmbusTopologyNode> node = topology->nodeIs("n", Cell::CellId(1));
  Zel::Ptr<Hardware::Smbus> bus = node->smbusIs("b");
  Zel::Ptr<Hardware::SmbusDevice> device = bus->deviceIs("d", Hardware::SmbusDeviceId(1));
  Zel::Ptr<Hardware::SmbusMux> mux = node->muxIs("m");
  Zel::Ptr<Hardware::SmbusIsolator> isolator = node->isolatorIs("i");
  Zel::Ptr<Hardware::SmbusAccelBlock> block = node->accelBlockIs(Hardware::OlvaneGlobalAccelId(3, 9), 0x40);
  Zel::Ptr<Hardware::SmbusMaster> master = Hardware::SmbusMaster::SmbusMasterIs("master");
  Zel::Ptr<Hardware::SmbusEngine> engine = Hardware::SmbusEngine::SmbusEngineIs("e");
  Zel::Ptr<Partix::IntCtrl> intCtrl = Partix::IntCtrl::IntCtrlIs("c");
  Zel::Ptr<Hardware::SmbusAccel> accel =
      engine->accelIs(Hardware::OlvaneAccelId(5), Hardware::SmbusAccel::version1, 0x10, intCtrl);
  Zel::Ptr<Partix::Ham> ham = Partix::Ham::HamIs("h");
};

// A generic argument of a table row, made over the world of the test: a
// value, or the interface of one of the world's entities.
using Make = std::function<Zel::Ptr<Zel::GenericIf>(GenericWorld&)>;

template <class T>
Make value(T v) {
  return [=](GenericWorld&) { return Hardware::generic::genericValue(v, false); };
}
template <class E>
Make entity(Zel::Ptr<E> GenericWorld::*field) {
  return [=](GenericWorld& w) { return Zel::ZelType::genericIf((w.*field).ptr(), false); };
}

// The members of an entity's notifiee list, in order.
template <class E>
std::vector<Zel::PtrInterface::NotifieeConst*> notifieesOf(E const& entity) {
  std::vector<Zel::PtrInterface::NotifieeConst*> members;
  for (auto* member : entity.zelNotifiees().members()) members.push_back(member);
  return members;
}

// The generic adapters of class A in an entity's notifiee list.
template <class A, class E>
std::vector<A*> adaptersOf(E const& entity) {
  std::vector<A*> found;
  for (auto* member : notifieesOf(entity))
    if (auto* adapter = dynamic_cast<A*>(member)) found.push_back(adapter);
  return found;
}

}  // namespace ferrow_test
