// Hardware::SmbusMux: a multiplexer, the master of a bus that leads on to its
// upstream buses, each under its MuxBusId.
#pragma once

#include "Ferrow/PatternMacros.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusMaster.h"
#include "Ferrow/ValueTypes.h"

namespace Hardware {

#define FERROW_SMBUS_MUX_ATTRIBUTES(X, S) \
  X(S, VALUE_COLLECTION, 258, upstreamBus, UpstreamBus, Zel::HashMap, MuxBusId, Zel::Ptr<Smbus>)

class SmbusMux : public SmbusMaster {
  FERROW_MASTER_ENTITY(SmbusMux, FERROW_SMBUS_MUX_ATTRIBUTES)
  FERROW_COLLECTION_MEMBER(SmbusMux, Zel::Entity::name())

 public:
  static Zel::ValidPtr<SmbusMux> SmbusMuxIs(Zel::Name name);
  explicit SmbusMux(Zel::Name name) noexcept;
  ~SmbusMux() override;
};

}  // namespace Hardware
