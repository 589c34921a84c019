/*
 * Creates a named engine entity and, when it is destroyed, deletes its children before the base
 * class destructor runs.
 */
#include "Ferrow/SmbusEngine.h"

#include "PatternDefinitions.h"

namespace Hardware {

FERROW_ENTITY_DEFINITIONS(SmbusEngine, FERROW_SMBUS_ENGINE_ATTRIBUTES)

Zel::ValidPtr<SmbusEngine> SmbusEngine::SmbusEngineIs(Zel::Name name) {
  return Zel::newPtr<SmbusEngine>(std::move(name));
}
SmbusEngine::SmbusEngine(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
SmbusEngine::~SmbusEngine() { zelDeleteAllChildren(); }

}  // namespace Hardware
