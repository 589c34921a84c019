#include "HwOlvane/OlvaneId.h"

#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Hardware {

OlvaneAccelId::OlvaneAccelId(unsigned char value)
    : value_(Zel::checkedAtMost(value, 0x7f, "OlvaneAccelId::value > 0x7f not allowed")) {}

void OlvaneAccelId::valueIs(unsigned char value) {
  if (value != value_) *this = OlvaneAccelId(value);
}

Zel::String8 valueToStrep(OlvaneAccelId const& id) { return "accel" + Zel::valueToStrep(id.value()); }

Zel::String8 valueToStrep(OlvaneAgentId const& id) { return "agent" + Zel::valueToStrep(id.value()); }

Zel::String8 valueToStrep(OlvaneGlobalAccelId const& id) {
  return "accel" + Zel::valueToStrep(id.accelId()) + "@agent" + Zel::valueToStrep(id.agentId());
}

Zel::ZelType* OlvaneAccelId::_fwkType() {
  static Zel::ZelType* const type = new Zel::ZelType("OlvaneAccelId", nullptr);
  return type;
}

Zel::ZelType* OlvaneAgentId::_fwkType() {
  static Zel::ZelType* const type = new Zel::ZelType("OlvaneAgentId", nullptr);
  return type;
}

Zel::ZelType* OlvaneGlobalAccelId::_fwkType() {
  static Zel::ZelType* const type = new Zel::ZelType("OlvaneGlobalAccelId", nullptr);
  return type;
}

}  // namespace Hardware
