// The value types of the SMBus model: three one-byte identifiers and three
// enumerations (the fourth, SmbusAccel::Version, stands in SmbusAccel.h).
// They are plain values, without virtual operations.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>

#include "Ferrow/Enumeration.h"
#include "Zel/String.h"

namespace Hardware {

// The number under which a master drives a bus (0 to 0x7f); the key of an
// isolator's buses.
class SmbusId {
 public:
  constexpr SmbusId() noexcept = default;
  // A value above 0x7f raises the range error "SmbusId::value > 0x7f not
  // allowed".
  SmbusId(unsigned char value) : value_(checked(value)) {}
  // Reads a decimal number from text.
  SmbusId(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end);

  // The type's descriptor.
  class _Type;
  static Zel::ZelType* _fwkType();
  Zel::ZelType* fwkType() const;

  constexpr std::uint8_t value() const noexcept { return value_; }
  // Returns at once when `value` is stored; refuses a value above 0x7f and
  // then keeps the one it had.
  void valueIs(unsigned char value) {
    if (value != value_) value_ = checked(value);
  }

  friend constexpr bool operator==(SmbusId, SmbusId) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(SmbusId, SmbusId) noexcept = default;
  constexpr SmbusId& operator&=(SmbusId other) noexcept {
    value_ &= other.value_;
    return *this;
  }
  constexpr SmbusId operator&(SmbusId other) const noexcept {
    SmbusId result = *this;
    return result &= other;
  }
  constexpr bool operator!() const noexcept { return value_ == 0; }

 private:
  static std::uint8_t checked(unsigned char value);
  std::uint8_t value_ = 0;
};

// The identifier of a device on its bus.
class SmbusDeviceId {
 public:
  constexpr SmbusDeviceId() noexcept = default;
  constexpr SmbusDeviceId(unsigned char value) noexcept : value_(value) {}
  SmbusDeviceId(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end);

  // The type's descriptor.
  class _Type;
  static Zel::ZelType* _fwkType();
  Zel::ZelType* fwkType() const;

  constexpr std::uint8_t value() const noexcept { return value_; }
  friend constexpr bool operator==(SmbusDeviceId, SmbusDeviceId) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(SmbusDeviceId, SmbusDeviceId) noexcept = default;
  constexpr SmbusDeviceId& operator&=(SmbusDeviceId other) noexcept {
    value_ &= other.value_;
    return *this;
  }
  constexpr SmbusDeviceId operator&(SmbusDeviceId other) const noexcept {
    SmbusDeviceId result = *this;
    return result &= other;
  }

 private:
  std::uint8_t value_ = 0;
};

// The number of an upstream bus of a multiplexer.
class MuxBusId {
 public:
  constexpr MuxBusId() noexcept = default;
  constexpr MuxBusId(unsigned char value) noexcept : value_(value) {}
  MuxBusId(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end);

  // The type's descriptor.
  class _Type;
  static Zel::ZelType* _fwkType();
  Zel::ZelType* fwkType() const;

  constexpr std::uint8_t value() const noexcept { return value_; }
  friend constexpr bool operator==(MuxBusId, MuxBusId) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(MuxBusId, MuxBusId) noexcept = default;
  constexpr bool operator!() const noexcept { return value_ == 0; }

 private:
  std::uint8_t value_ = 0;
};

// An identifier prints as its unsigned number, without quotes.
Zel::String8 valueToStrep(SmbusId const& id);
Zel::String8 valueToStrep(SmbusDeviceId const& id);
Zel::String8 valueToStrep(MuxBusId const& id);
std::ostream& operator<<(std::ostream& out, SmbusId const& id);
std::ostream& operator<<(std::ostream& out, SmbusDeviceId const& id);
std::ostream& operator<<(std::ostream& out, MuxBusId const& id);

// Each enumeration's enumerators, in ascending order, as (name, value): the
// list gives both the enumeration and its table.
#define FERROW_SMBUS_DELAY_ENUMERATORS(X) X(delay0, 0) X(delay1ms, 1) X(delay10ms, 10) X(delay50ms, 50)
#define FERROW_SMBUS_TIMEOUT_ENUMERATORS(X)                                                    \
  X(busTimeout100us, 0) X(busTimeout35ms, 35) X(busTimeout100ms, 100) X(busTimeout250ms, 250) \
  X(busTimeout500ms, 500) X(busTimeout1000ms, 1000)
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
