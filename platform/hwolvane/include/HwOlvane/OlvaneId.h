// The accelerator identity library: the identifiers of an accelerator (7-bit),
// of an agent, and of an accelerator within its agent.
#pragma once

#include <cstdint>

#include "Zel/ByteRange.h"
#include "Zel/KeyTraits.h"
#include "Zel/NboAttrLog.h"
#include "Zel/String.h"

namespace Zel {
class ZelType;
}

namespace Hardware {

class OlvaneAccelId {
 public:
  constexpr OlvaneAccelId() noexcept = default;
  // Refuses a byte above 0x7f with the range error "OlvaneAccelId::value >
  // 0x7f not allowed".
  OlvaneAccelId(unsigned char value);
  // A number outside 0 to 255 raises the range error before any byte is
  // taken from it; within, it is the byte.
  template <Zel::WiderThanByte T>
  OlvaneAccelId(T value) : OlvaneAccelId(Zel::checkedByte(value)) {}
  // Returns at once when `value` is the stored value; otherwise as the
  // constructor, keeping the value it had when it refuses the new one.
  void valueIs(unsigned char value);
  template <Zel::WiderThanByte T>
  void valueIs(T value) {
    valueIs(Zel::checkedByte(value));
  }

  constexpr std::uint8_t value() const noexcept { return value_; }
  friend constexpr bool operator==(OlvaneAccelId, OlvaneAccelId) noexcept = default;
  friend constexpr bool operator<(OlvaneAccelId a, OlvaneAccelId b) noexcept { return a.value_ < b.value_; }
  constexpr bool operator!() const noexcept { return value_ == 0; }
  static Zel::ZelType* _fwkType();

 private:
  std::uint8_t value_ = 0;
};

// The name of an accelerator: "accel" and the decimal number ("accel5").
Zel::String8 valueToStrep(OlvaneAccelId const& id);

class OlvaneAgentId {
 public:
  constexpr OlvaneAgentId() noexcept = default;
  constexpr OlvaneAgentId(std::uint8_t value) noexcept : value_(value) {}

  constexpr std::uint8_t value() const noexcept { return value_; }
  constexpr void valueIs(std::uint8_t value) noexcept { value_ = value; }
  friend constexpr bool operator==(OlvaneAgentId, OlvaneAgentId) noexcept = default;
  static Zel::ZelType* _fwkType();

 private:
  std::uint8_t value_ = 0;
};

Zel::String8 valueToStrep(OlvaneAgentId const& id);

// An accelerator of an agent: the accelerator id, then the agent id, one byte
// each. The accelerator byte is stored as given.
class OlvaneGlobalAccelId {
 public:
  constexpr OlvaneGlobalAccelId() noexcept = default;
  constexpr OlvaneGlobalAccelId(std::uint8_t accelId, std::uint8_t agentId) noexcept
      : accelId_(accelId), agentId_(agentId) {}
  // Reads the accelerator byte, refused above 0x7f with the range error
  // "OlvaneAccelId::value > 0x7f not allowed", then the agent byte.
  OlvaneGlobalAccelId(Zel::NboAttrLog::In* in, Zel::StreamBogon);

  constexpr std::uint8_t accelId() const noexcept { return accelId_; }
  constexpr std::uint8_t agentId() const noexcept { return agentId_; }
  constexpr std::uint16_t value() const noexcept { return static_cast<std::uint16_t>(accelId_ << 8 | agentId_); }

  friend constexpr bool operator==(OlvaneGlobalAccelId, OlvaneGlobalAccelId) noexcept = default;
  friend constexpr bool operator<(OlvaneGlobalAccelId a, OlvaneGlobalAccelId b) noexcept {
    return a.value() < b.value();
  }
  constexpr bool operator!() const noexcept { return value() == 0; }
  std::uint32_t hash() const noexcept { return Zel::bitReverse(value()); }
  static Zel::ZelType* _fwkType();

 private:
  std::uint8_t accelId_ = 0;
  std::uint8_t agentId_ = 0;
};

// "accel3@agent9".
Zel::String8 valueToStrep(OlvaneGlobalAccelId const& id);

// The readers of the text forms above: "accel" and a number (refused above
// 0x7f as by the constructor), "agent" and a number, and "accel<n>@agent<m>"
// (the accelerator refused above 0x7f). Other text raises the conversion
// error; a number above 255, the range error "<number> is not within 0 and
// 255".
OlvaneAccelId sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end, OlvaneAccelId*);
OlvaneAgentId sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end, OlvaneAgentId*);
OlvaneGlobalAccelId sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end,
                                    OlvaneGlobalAccelId*);

// The log forms: an accelerator id is one byte; a global one the accelerator
// byte, then the agent byte.
Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, OlvaneAccelId id);
Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, OlvaneGlobalAccelId id);

}  // namespace Hardware
