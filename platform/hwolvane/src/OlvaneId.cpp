/*
 * Turns accel, agent and combined ids into text and attribute-log bytes, and parses them from
 * text. Each parser skips leading white space, remembers where the value began for error messages,
 * then reads a fixed word and a number, leaving `it` just past what it took. An accel number above
 * 0x7f is refused with one shared message, whereas an agent number may use the whole byte.
 */
#include "HwOlvane/OlvaneId.h"

#include <algorithm>
#include <string_view>

#include "Zel/GenericIfValue.h"
#include "Zel/Strep.h"
#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Hardware {

namespace {
constexpr char const* kAccelIdRange = "OlvaneAccelId::value > 0x7f not allowed";

// Reads `word` and the number that follows it at once: a byte. A conversion
// error shows the text from `start`, where the value began.
std::uint8_t numberAfter(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end, std::string_view word,
                         Zel::ZelType const* type, Zel::String8::IteratorConst start) {
  // The length test must come first, since std::equal with three iterators would run past `end` on
  // a short text: "acc" has 3 characters for a word of 5 and is refused here.
  if (static_cast<std::size_t>(end - it) < word.size() || !std::equal(word.begin(), word.end(), it))
    Zel::cannotConvert(start, end, type);
  it += static_cast<std::ptrdiff_t>(word.size());
  if (it == end || *it < '0' || *it > '9') Zel::cannotConvert(start, end, type);
  return static_cast<std::uint8_t>(Zel::sequenceToUnsigned(it, end, 0xff, type));
}

// Skips white space before a value, and answers where the value begins.
Zel::String8::IteratorConst valueStart(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end) {
  while (it != end && (*it == ' ' || (*it >= '\t' && *it <= '\r'))) ++it;
  return it;
}
}  // namespace

OlvaneAccelId sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end, OlvaneAccelId*) {
  Zel::String8::IteratorConst const start = valueStart(it, end);
  // numberAfter lets through up to 255, so "accel200" is read as 200 and then refused by the
  // constructor with the range error.
  return OlvaneAccelId(numberAfter(it, end, "accel", OlvaneAccelId::_fwkType(), start));
}

OlvaneAgentId sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end, OlvaneAgentId*) {
  Zel::String8::IteratorConst const start = valueStart(it, end);
  return OlvaneAgentId(numberAfter(it, end, "agent", OlvaneAgentId::_fwkType(), start));
}

OlvaneGlobalAccelId sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end,
                                    OlvaneGlobalAccelId*) {
  Zel::ZelType const* const type = OlvaneGlobalAccelId::_fwkType();
  Zel::String8::IteratorConst const start = valueStart(it, end);
  std::uint8_t const accel = Zel::checkedAtMost(numberAfter(it, end, "accel", type, start), 0x7f, kAccelIdRange);
  // No white space is skipped inside the value: "accel5@agent9" gives accel 5 and agent 9, but
  // "accel5@ agent9" fails in the next numberAfter.
  if (it == end || *it != '@') Zel::cannotConvert(start, end, type);
  ++it;
  return OlvaneGlobalAccelId(accel, numberAfter(it, end, "agent", type, start));
}

OlvaneAccelId::OlvaneAccelId(unsigned char value) : value_(Zel::checkedAtMost(value, 0x7f, kAccelIdRange)) {}

void OlvaneAccelId::valueIs(unsigned char value) {
  // The checking constructor runs before the assignment, so a refused value raises the range error
  // and leaves the old one in place.
  if (value != value_) *this = OlvaneAccelId(value);
}

// Members are initialised in the order the class declares them, so accelId_ must be declared
// before agentId_ for the two bytes to be read in the order operator<< writes them.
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
  // Made once, on the first call, and never deleted, so the pointer stays good until the process
  // ends.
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
