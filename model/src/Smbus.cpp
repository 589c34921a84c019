/*
 * Defines creation and teardown of a named bus entity, whose destructor deletes its children
 * before its members go.
 */
#include "Ferrow/Smbus.h"

#include "PatternDefinitions.h"

namespace Hardware {

FERROW_ENTITY_DEFINITIONS(Smbus, FERROW_SMBUS_ATTRIBUTES)

Zel::ValidPtr<Smbus> Smbus::SmbusIs(Zel::Name name) { return Zel::newPtr<Smbus>(std::move(name)); }
Smbus::Smbus(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
Smbus::~Smbus() { zelDeleteAllChildren(); }

}  // namespace Hardware
