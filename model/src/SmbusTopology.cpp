/*
 * Creates the named topology entity and deletes its children in the destructor body, while its own
 * members are still alive.
 */
#include "Ferrow/SmbusTopology.h"

#include "PatternDefinitions.h"

namespace Hardware {

FERROW_ENTITY_DEFINITIONS(SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES)

Zel::ValidPtr<SmbusTopology> SmbusTopology::SmbusTopologyIs(Zel::Name name) {
  return Zel::newPtr<SmbusTopology>(std::move(name));
}
SmbusTopology::SmbusTopology(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
SmbusTopology::~SmbusTopology() { zelDeleteAllChildren(); }

}  // namespace Hardware
