/*
 * Converts the bus value types to and from text and writes the identifiers to the attribute log.
 * The three byte identifiers share one parser and print as plain decimal numbers, with the stream
 * operators built on valueToStrep. Each of the three enumerations pairs a table of entries with a
 * description, and its lookups and text forms go through that description.
 */
#include "Ferrow/ValueTypes.h"

#include <ostream>

#include "Zel/Exception.h"
#include "Zel/Text.h"

namespace Hardware {

namespace {

// Reads the decimal number of a one-byte identifier. What the parser refuses,
// and a number that is no byte, are refused as a bad "value".
std::uint8_t parseByteValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end) {
  // The number is parsed as a long long and only then narrowed, so checkedByte sees its real size:
  // 300 is refused rather than wrapping to 44.
  try {
    return Zel::checkedByte(Zel::sequenceToValue(it, end, static_cast<long long*>(nullptr)));
  } catch (Zel::RangeException const& error) {
    // Only a RangeException is translated; other exceptions leave unchanged. This call must not
    // return, since the function has no value to give after it.
    Zel::rethrowFromDeserializeAttr(error, "value");
  }
}

constexpr Enumerator kSmbusDelay[] = {FERROW_SMBUS_DELAY_ENUMERATORS(FERROW_ENUMERATOR_ENTRY)};
constexpr Enumerator kSmbusTimeout[] = {FERROW_SMBUS_TIMEOUT_ENUMERATORS(FERROW_ENUMERATOR_ENTRY)};
constexpr Enumerator kSmbusAddrSize[] = {FERROW_SMBUS_ADDR_SIZE_ENUMERATORS(FERROW_ENUMERATOR_ENTRY)};

constexpr EnumerationInfo kSmbusDelayInfo{"SmbusDelay", "SmbusDelay", "SmbusDelay(%d)", kSmbusDelay};
constexpr EnumerationInfo kSmbusTimeoutInfo{"SmbusTimeout", "SmbusTimeout", "SmbusTimeout(%d)", kSmbusTimeout};
constexpr EnumerationInfo kSmbusAddrSizeInfo{"SmbusAddrSize", "SmbusAddrSize", "SmbusAddrSize(%d)", kSmbusAddrSize};

}  // namespace

// The iterator is a non-constant reference, so the parser can move the caller's own position.
SmbusId::SmbusId(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end)
    : ByteIdentifier(parseByteValue(it, end)) {}
SmbusDeviceId::SmbusDeviceId(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end)
    : ByteIdentifier(parseByteValue(it, end)) {}
MuxBusId::MuxBusId(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end)
    : ByteIdentifier(parseByteValue(it, end)) {}

// The braces permit only a widening conversion, so the byte arrives unchanged: 80 gives "80".
Zel::String8 valueToStrep(SmbusId const& id) { return Zel::valueToStrep(std::uint64_t{id.value()}); }
Zel::String8 valueToStrep(SmbusDeviceId const& id) { return Zel::valueToStrep(std::uint64_t{id.value()}); }
Zel::String8 valueToStrep(MuxBusId const& id) { return Zel::valueToStrep(std::uint64_t{id.value()}); }
std::ostream& operator<<(std::ostream& out, SmbusId const& id) { return out << valueToStrep(id); }
std::ostream& operator<<(std::ostream& out, SmbusDeviceId const& id) { return out << valueToStrep(id); }
std::ostream& operator<<(std::ostream& out, MuxBusId const& id) { return out << valueToStrep(id); }
// Naming the namespace limits the lookup to the log's own operators, so the overloads here, this
// one included, are not considered for the byte.
Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, SmbusId id) {
  return Zel::NboAttrLog::operator<<(out, id.value());
}
Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, SmbusDeviceId id) {
  return Zel::NboAttrLog::operator<<(out, id.value());
}
Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, MuxBusId id) {
  return Zel::NboAttrLog::operator<<(out, id.value());
}

// These overloads differ by parameter type alone, which lets generic code find the description for
// an enumeration.
EnumerationInfo const& enumerationInfo(SmbusDelay) { return kSmbusDelayInfo; }
EnumerationInfo const& enumerationInfo(SmbusTimeout) { return kSmbusTimeoutInfo; }
EnumerationInfo const& enumerationInfo(SmbusAddrSize) { return kSmbusAddrSizeInfo; }

// The cast itself checks nothing; handling a number outside the table is left to
// enumerationByNumber.
SmbusDelay SmbusDelayInstance(unsigned number) {
  return static_cast<SmbusDelay>(enumerationByNumber(kSmbusDelayInfo, number));
}
SmbusDelay SmbusDelayInstance(Zel::String8 name) {
  return static_cast<SmbusDelay>(enumerationByName(kSmbusDelayInfo, name));
}
SmbusTimeout SmbusTimeoutInstance(unsigned number) {
  return static_cast<SmbusTimeout>(enumerationByNumber(kSmbusTimeoutInfo, number));
}
SmbusTimeout SmbusTimeoutInstance(Zel::String8 name) {
  return static_cast<SmbusTimeout>(enumerationByName(kSmbusTimeoutInfo, name));
}
SmbusAddrSize SmbusAddrSizeInstance(unsigned number) {
  return static_cast<SmbusAddrSize>(enumerationByNumber(kSmbusAddrSizeInfo, number));
}
SmbusAddrSize SmbusAddrSizeInstance(Zel::String8 name) {
  return static_cast<SmbusAddrSize>(enumerationByName(kSmbusAddrSizeInfo, name));
}

FERROW_ENUMERATION_TEXT_FORMS_DEFINITION(SmbusDelay, kSmbusDelayInfo)
FERROW_ENUMERATION_TEXT_FORMS_DEFINITION(SmbusTimeout, kSmbusTimeoutInfo)
FERROW_ENUMERATION_TEXT_FORMS_DEFINITION(SmbusAddrSize, kSmbusAddrSizeInfo)

}  // namespace Hardware
