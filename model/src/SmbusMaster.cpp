/*
 * Creates a plain named bus master, the base that SmbusMux, SmbusIsolator and SmbusAccelBlock
 * extend, with no teardown steps added.
 */
#include "Ferrow/SmbusMaster.h"

#include "PatternDefinitions.h"

namespace Hardware {

FERROW_ENTITY_DEFINITIONS(SmbusMaster, FERROW_SMBUS_MASTER_ATTRIBUTES)

Zel::ValidPtr<SmbusMaster> SmbusMaster::SmbusMasterIs(Zel::Name name) {
  return Zel::newPtr<SmbusMaster>(std::move(name));
}
SmbusMaster::SmbusMaster(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
SmbusMaster::~SmbusMaster() = default;

}  // namespace Hardware
