/*
 * Creates a named multiplexer on top of SmbusMaster, moving the name through factory and
 * constructor into that base.
 */
#include "Ferrow/SmbusMux.h"

#include "PatternDefinitions.h"

namespace Hardware {

FERROW_MASTER_ENTITY_DEFINITIONS(SmbusMux, FERROW_SMBUS_MUX_ATTRIBUTES)

Zel::ValidPtr<SmbusMux> SmbusMux::SmbusMuxIs(Zel::Name name) { return Zel::newPtr<SmbusMux>(std::move(name)); }
SmbusMux::SmbusMux(Zel::Name name) noexcept : SmbusMaster(std::move(name)) {}
SmbusMux::~SmbusMux() = default;

}  // namespace Hardware
