// Hardware::Smbus: one bus of a topology node: the masters that drive it
// (each under its SmbusId), its connection endpoints to other buses, and the
// devices on it.
#pragma once

#include "Ferrow/PatternMacros.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusMaster.h"
#include "Ferrow/ValueTypes.h"
#include "Partix/Partix.h"

namespace Hardware {

#define FERROW_SMBUS_ATTRIBUTES(X, S)                                                                                  \
  X(S, VALUE_COLLECTION, 258, smbusId, SmbusId, Zel::HashMap, Zel::Ptr<SmbusMaster>, SmbusId)                          \
  X(S, CHILD_COLLECTION, 259, connectionEndpoint, ConnectionEndpoint, unsigned int, Partix::ConnectionEndpoint,        \
    Partix::ConnectionEndpoint::ConnectionEndpointIs(key))                                                             \
  X(S, CHILD_COLLECTION, 260, device, Device, Zel::Name, SmbusDevice, SmbusDevice::SmbusDeviceIs(key, deviceId, this), \
    (SmbusDeviceId, deviceId))

class Smbus : public Zel::Entity {
  FERROW_ENTITY(Smbus, FERROW_SMBUS_ATTRIBUTES)
  FERROW_COLLECTION_MEMBER(Smbus, Zel::Entity::name())

 public:
  static Zel::ValidPtr<Smbus> SmbusIs(Zel::Name name);
  explicit Smbus(Zel::Name name) noexcept;
  // Announces the removal of every endpoint, then of every device.
  ~Smbus() override;
};

}  // namespace Hardware
