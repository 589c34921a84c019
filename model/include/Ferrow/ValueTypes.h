// The value types of the SMBus model: three one-byte identifiers and three
// enumerations (the fourth, SmbusAccel::Version, stands in SmbusAccel.h).
// They are plain values, without virtual operations.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>

#include "Ferrow/Enumeration.h"
#include "Zel/ByteRange.h"
#include "Zel/NboAttrLog.h"
#include "Zel/String.h"

namespace Hardware {

// The operators a one-byte identifier offers besides its comparisons.
struct ByteIdentifierOperators {
  bool bitAnd;    // & and &=, which take no range rule
  bool zeroTest;  // !, true when the value is 0
};

// The range rule of an identifier that takes every byte.
struct AnyByte {
  static constexpr std::uint8_t checked(std::uint8_t value) noexcept { return value; }
};

// What the one-byte identifiers share: the byte, compared as an unsigned
// number; the constructors from a byte and from a wider integer, which apply
// the range rule `Range`; and the operators `kOperators` names. The derived
// identifier `Id` takes the constructors over and adds the one from text.
template <class Id, ByteIdentifierOperators kOperators, class Range = AnyByte>
class ByteIdentifier {
 public:
  constexpr ByteIdentifier() noexcept = default;
  constexpr ByteIdentifier(unsigned char value) noexcept(noexcept(Range::checked(value)))
      : value_(Range::checked(value)) {}
  // A number outside 0 to 255 raises the range error before any byte is
  // taken from it; within, it is the byte.
  template <Zel::WiderThanByte T>
  constexpr ByteIdentifier(T value) : ByteIdentifier(Zel::checkedByte(value)) {}
  // The log form: one byte from an attribute log, taken as it is (the range
  // rule does not apply; readers of untrusted records use the constructor
  // from a byte).
  ByteIdentifier(Zel::NboAttrLog::In* in, Zel::StreamBogon) : value_(in->nextU8()) {}

  constexpr std::uint8_t value() const noexcept { return value_; }

  friend constexpr bool operator==(Id a, Id b) noexcept { return a.value() == b.value(); }
  friend constexpr std::strong_ordering operator<=>(Id a, Id b) noexcept { return a.value() <=> b.value(); }

  constexpr Id& operator&=(Id other) noexcept requires(kOperators.bitAnd) {
    value_ &= other.value();
    return static_cast<Id&>(*this);
  }
  constexpr Id operator&(Id other) const noexcept requires(kOperators.bitAnd) {
    Id result = static_cast<Id const&>(*this);
    return result &= other;
  }
  constexpr bool operator!() const noexcept requires(kOperators.zeroTest) { return value_ == 0; }

 private:
  std::uint8_t value_ = 0;
};

// SmbusId takes the bytes 0 to 0x7f.
struct SmbusIdRange {
  static constexpr std::uint8_t checked(std::uint8_t value) {
    return Zel::checkedAtMost(value, 0x7f, "SmbusId::value > 0x7f not allowed");
  }
};

// The number under which a master drives a bus (0 to 0x7f); the key of an
// isolator's buses. A value above 0x7f raises the range error "SmbusId::value
// > 0x7f not allowed".
class SmbusId
    : public ByteIdentifier<SmbusId, ByteIdentifierOperators{.bitAnd = true, .zeroTest = true}, SmbusIdRange> {
 public:
  using ByteIdentifier::ByteIdentifier;
  constexpr SmbusId() noexcept = default;
  // Reads a decimal number from text.
  SmbusId(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end);

  // The type's descriptor.
  class _Type;
  static Zel::ZelType* _fwkType();
  Zel::ZelType* fwkType() const;

  // Returns at once when `value` is stored; refuses a value the constructors
  // refuse and then keeps the one it had.
  void valueIs(unsigned char value) {
    if (value != this->value()) *this = SmbusId(value);
  }
  template <Zel::WiderThanByte T>
  void valueIs(T value) {
    valueIs(Zel::checkedByte(value));
  }
};

// The identifier of a device on its bus.
class SmbusDeviceId : public ByteIdentifier<SmbusDeviceId, ByteIdentifierOperators{.bitAnd = true, .zeroTest = false}> {
 public:
  using ByteIdentifier::ByteIdentifier;
  constexpr SmbusDeviceId() noexcept = default;
  SmbusDeviceId(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end);

  // The type's descriptor.
  class _Type;
  static Zel::ZelType* _fwkType();
  Zel::ZelType* fwkType() const;
};

// The number of an upstream bus of a multiplexer.
class MuxBusId : public ByteIdentifier<MuxBusId, ByteIdentifierOperators{.bitAnd = false, .zeroTest = true}> {
 public:
  using ByteIdentifier::ByteIdentifier;
  constexpr MuxBusId() noexcept = default;
  MuxBusId(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end);

  // The type's descriptor.
  class _Type;
  static Zel::ZelType* _fwkType();
  Zel::ZelType* fwkType() const;
};

// An identifier prints as its unsigned number, without quotes.
Zel::String8 valueToStrep(SmbusId const& id);
Zel::String8 valueToStrep(SmbusDeviceId const& id);
Zel::String8 valueToStrep(MuxBusId const& id);
std::ostream& operator<<(std::ostream& out, SmbusId const& id);
std::ostream& operator<<(std::ostream& out, SmbusDeviceId const& id);
std::ostream& operator<<(std::ostream& out, MuxBusId const& id);
// The log forms: one byte each.
Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, SmbusId id);
Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, SmbusDeviceId id);
Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, MuxBusId id);

// Each enumeration's enumerators, in ascending order, as (name, value): the
// list gives both the enumeration and its table.
#define FERROW_SMBUS_DELAY_ENUMERATORS(X) X(delay0, 0) X(delay1ms, 1) X(delay10ms, 10) X(delay50ms, 50)
#define FERROW_SMBUS_TIMEOUT_ENUMERATORS(X)                                                     \
  X(busTimeout100us, 0)                                                                         \
  X(busTimeout35ms, 35) X(busTimeout100ms, 100) X(busTimeout250ms, 250) X(busTimeout500ms, 500) \
      X(busTimeout1000ms, 1000)
#define FERROW_SMBUS_ADDR_SIZE_ENUMERATORS(X) X(addrSize1, 1) X(addrSize2, 2) X(addrSize4, 4)

enum SmbusDelay : std::int32_t { FERROW_SMBUS_DELAY_ENUMERATORS(FERROW_ENUMERATOR) };
enum SmbusTimeout : std::int32_t { FERROW_SMBUS_TIMEOUT_ENUMERATORS(FERROW_ENUMERATOR) };
enum SmbusAddrSize : std::int32_t { FERROW_SMBUS_ADDR_SIZE_ENUMERATORS(FERROW_ENUMERATOR) };

// The enumerations' tables and descriptors.
class SmbusDelay__Type;
class SmbusTimeout__Type;
class SmbusAddrSize__Type;
EnumerationInfo const& enumerationInfo(SmbusDelay);
EnumerationInfo const& enumerationInfo(SmbusTimeout);
EnumerationInfo const& enumerationInfo(SmbusAddrSize);
Zel::ZelType* _fwkType_SmbusDelay();
Zel::ZelType* _fwkType_SmbusTimeout();
Zel::ZelType* _fwkType_SmbusAddrSize();

SmbusDelay SmbusDelayInstance(unsigned number);
SmbusDelay SmbusDelayInstance(Zel::String8 name);
SmbusTimeout SmbusTimeoutInstance(unsigned number);
SmbusTimeout SmbusTimeoutInstance(Zel::String8 name);
SmbusAddrSize SmbusAddrSizeInstance(unsigned number);
SmbusAddrSize SmbusAddrSizeInstance(Zel::String8 name);

FERROW_ENUMERATION_TEXT_FORMS(SmbusDelay);
FERROW_ENUMERATION_TEXT_FORMS(SmbusTimeout);
FERROW_ENUMERATION_TEXT_FORMS(SmbusAddrSize);

}  // namespace Hardware
