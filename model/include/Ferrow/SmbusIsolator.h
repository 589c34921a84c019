// Hardware::SmbusIsolator: an isolator, the master of buses (each under its
// SmbusId) that it reaches through its device.
#pragma once

#include "Ferrow/PatternMacros.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusMaster.h"
#include "Ferrow/ValueTypes.h"

namespace Hardware {

#define FERROW_SMBUS_ISOLATOR_ATTRIBUTES(X, S)                \
  X(S, REFERENCE, 258, device, Device, Zel::Ptr<SmbusDevice>) \
  X(S, VALUE_COLLECTION, 259, smbus, Smbus, Zel::HashMap, SmbusId, Zel::Ptr<Smbus>)

class SmbusIsolator : public SmbusMaster {
  FERROW_MASTER_ENTITY(SmbusIsolator, FERROW_SMBUS_ISOLATOR_ATTRIBUTES)
  FERROW_COLLECTION_MEMBER(SmbusIsolator, Zel::Entity::name())

 public:
  static Zel::ValidPtr<SmbusIsolator> SmbusIsolatorIs(Zel::Name name);
  explicit SmbusIsolator(Zel::Name name) noexcept;
  ~SmbusIsolator() override;
};

}  // namespace Hardware
