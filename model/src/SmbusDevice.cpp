/*
 * Creates a named bus device that records its device id and the bus it sits on; the factory and
 * constructor pass the bus pointer on as given.
 */
#include "Ferrow/SmbusDevice.h"

#include "PatternDefinitions.h"

#include "Ferrow/Smbus.h"

namespace Hardware {

FERROW_ENTITY_DEFINITIONS(SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES)

Zel::ValidPtr<SmbusDevice> SmbusDevice::SmbusDeviceIs(Zel::Name name, SmbusDeviceId deviceId, Smbus* upstreamBus) {
  return Zel::newPtr<SmbusDevice>(std::move(name), deviceId, upstreamBus);
}
SmbusDevice::SmbusDevice(Zel::Name name, SmbusDeviceId deviceId, Smbus* upstreamBus)
    : Zel::Entity(std::move(name)), deviceId_(deviceId), upstreamBus_(upstreamBus) {}
SmbusDevice::~SmbusDevice() = default;

}  // namespace Hardware
