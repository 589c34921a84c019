// Hardware::SmbusMaster: the base of everything that drives a bus (an
// accelerator block, a multiplexer, an isolator). It has no attribute of its
// own; it holds the one notifiee list its subclasses share.
#pragma once

#include "Ferrow/PatternMacros.h"

namespace Hardware {

#define FERROW_SMBUS_MASTER_ATTRIBUTES(X, S)

class SmbusMaster : public Zel::Entity {
  FERROW_ENTITY(SmbusMaster, FERROW_SMBUS_MASTER_ATTRIBUTES)

 public:
  static Zel::ValidPtr<SmbusMaster> SmbusMasterIs(Zel::Name name);
  explicit SmbusMaster(Zel::Name name) noexcept;
  ~SmbusMaster() override;
};

}  // namespace Hardware
