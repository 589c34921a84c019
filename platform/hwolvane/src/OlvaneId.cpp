/*
 * Implements the accelerator identifiers: range checks, text names, log forms and type
 * descriptors. The seven-bit limit and its error text are shared by the byte constructor and the
 * global id's log reader.
 */
#include "HwOlvane/OlvaneId.h"

#include "Zel/GenericIfValue.h"
#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Hardware {

namespace {
constexpr char const* kAccelIdRange = "OlvaneAccelId::value > 0x7f not allowed";
}  // namespace

OlvaneAccelId::OlvaneAccelId(unsigned char value) : value_(Zel::checkedAtMost(value, 0x7f, kAccelIdRange)) {}

// The new id is built before the assignment: with 5 stored, 0x80 throws and 5 remains.
void OlvaneAccelId::valueIs(unsigned char value) {
  if (value != value_) *this = OlvaneAccelId(value);
}

// Members initialise in declaration order, so the accelerator byte is read first, matching the
// writer below. Swapping the two fields in the class would swap the bytes read.
OlvaneGlobalAccelId::OlvaneGlobalAccelId(Zel::NboAttrLog::In* in, Zel::StreamBogon)
    : accelId_(Zel::checkedAtMost(in->nextU8(), 0x7f, kAccelIdRange)), agentId_(in->nextU8()) {}

Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, OlvaneAccelId id) {
  return out << static_cast<unsigned char>(id.value());
}

Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, OlvaneGlobalAccelId id) {
  return out << static_cast<unsigned char>(id.accelId()) << static_cast<unsigned char>(id.agentId());
}

Zel::String8 valueToStrep(OlvaneAccelId const& id) { return "accel" + Zel::valueToStrep(id.value()); }

Zel::String8 valueToStrep(OlvaneAgentId const& id) { return "agent" + Zel::valueToStrep(id.value()); }

Zel::String8 valueToStrep(OlvaneGlobalAccelId const& id) {
  return "accel" + Zel::valueToStrep(id.accelId()) + "@agent" + Zel::valueToStrep(id.agentId());
}

Zel::ZelType* OlvaneAccelId::_fwkType() {
  // Built on the first call and never deleted, so the pointer stays valid during shutdown.
  static Zel::ZelType* const type = new Zel::ValueType<OlvaneAccelId>("OlvaneAccelId", "Hardware::OlvaneAccelId");
  return type;
}

Zel::ZelType* OlvaneAgentId::_fwkType() {
  static Zel::ZelType* const type = new Zel::ValueType<OlvaneAgentId>("OlvaneAgentId", "Hardware::OlvaneAgentId");
  return type;
}

Zel::ZelType* OlvaneGlobalAccelId::_fwkType() {
  static Zel::ZelType* const type =
      new Zel::ValueType<OlvaneGlobalAccelId>("OlvaneGlobalAccelId", "Hardware::OlvaneGlobalAccelId");
  return type;
}

}  // namespace Hardware
