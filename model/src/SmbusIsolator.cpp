/*
 * Creates a named isolator as a kind of SmbusMaster, handing the name to that base; destruction
 * adds no steps here.
 */
#include "Ferrow/SmbusIsolator.h"

#include "PatternDefinitions.h"

namespace Hardware {

FERROW_MASTER_ENTITY_DEFINITIONS(SmbusIsolator, FERROW_SMBUS_ISOLATOR_ATTRIBUTES)

Zel::ValidPtr<SmbusIsolator> SmbusIsolator::SmbusIsolatorIs(Zel::Name name) {
  return Zel::newPtr<SmbusIsolator>(std::move(name));
}
SmbusIsolator::SmbusIsolator(Zel::Name name) noexcept : SmbusMaster(std::move(name)) {}
SmbusIsolator::~SmbusIsolator() = default;

}  // namespace Hardware
