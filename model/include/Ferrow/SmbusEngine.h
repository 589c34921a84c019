// Hardware::SmbusEngine: the root that holds a device's SMBus accelerators,
// each under its accelerator id.
#pragma once

#include "Ferrow/PatternMacros.h"
#include "Ferrow/SmbusAccel.h"
#include "HwOlvane/OlvaneId.h"
#include "Partix/Partix.h"

namespace Hardware {

// An accelerator is named by the text of its id.
#define FERROW_SMBUS_ENGINE_ATTRIBUTES(X, S)                                                                   \
  X(S, SETTABLE, 258, agentId, AgentId, unsigned char, 0)                                                      \
  X(S, CHILD_COLLECTION, 259, accel, Accel, OlvaneAccelId, SmbusAccel,                                         \
    SmbusAccel::SmbusAccelIs(Zel::Name(Hardware::valueToStrep(key)), key, version, offset, interruptCtrl),     \
    (SmbusAccel::Version, version), (unsigned int, offset), (Zel::Ptr<Partix::IntCtrl> const&, interruptCtrl)) \
  X(S, SETTABLE, 260, ready, Ready, bool, false)

class SmbusEngine : public Zel::Entity {
  FERROW_ENTITY(SmbusEngine, FERROW_SMBUS_ENGINE_ATTRIBUTES)

 public:
  static Zel::ValidPtr<SmbusEngine> SmbusEngineIs(Zel::Name name);
  explicit SmbusEngine(Zel::Name name) noexcept;
  // Announces the removal of every accelerator.
  ~SmbusEngine() override;
};

}  // namespace Hardware
