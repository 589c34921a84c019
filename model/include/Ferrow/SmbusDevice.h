// Hardware::SmbusDevice: one device on a bus, with its fixed id, its settings
// and the bus it sits on.
#pragma once

#include "Ferrow/PatternMacros.h"
#include "Ferrow/ValueTypes.h"

namespace Hardware {

class Smbus;

#define FERROW_SMBUS_DEVICE_ATTRIBUTES(X, S)                                       \
  X(S, CTOR, 258, deviceId, DeviceId, SmbusDeviceId)                               \
  X(S, SETTABLE, 259, addrSize, AddrSize, SmbusAddrSize, addrSize1)                \
  X(S, SETTABLE, 260, writeNoStopReadCurrent, WriteNoStopReadCurrent, bool, false) \
  X(S, SETTABLE, 261, bug30005ExtraDelays, Bug30005ExtraDelays, bool, false)       \
  X(S, SETTABLE, 262, writeDelay, WriteDelay, SmbusDelay, delay0)                  \
  X(S, SETTABLE, 263, readDelay, ReadDelay, SmbusDelay, delay0)                    \
  X(S, SETTABLE, 264, busTimeout, BusTimeout, SmbusTimeout, busTimeout100us)       \
  X(S, BACK_POINTER, 265, upstreamBus, UpstreamBus, Smbus)

class SmbusDevice : public Zel::Entity {
  FERROW_ENTITY(SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES)
  FERROW_COLLECTION_MEMBER(SmbusDevice, Zel::Entity::name())

 public:
  // Links the device to nothing: it is in no bus's collection.
  static Zel::ValidPtr<SmbusDevice> SmbusDeviceIs(Zel::Name name, SmbusDeviceId deviceId, Smbus* upstreamBus);
  SmbusDevice(Zel::Name name, SmbusDeviceId deviceId, Smbus* upstreamBus);
  ~SmbusDevice() override;
};

}  // namespace Hardware
