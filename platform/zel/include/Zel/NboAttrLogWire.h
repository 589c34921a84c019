// The attribute log's byte encoding, version 1.
//
// Each direction of a connection starts with a preamble (magic "ZLOG", major
// and minor version, the writer's side, a reserved byte), then carries
// frames. A frame starts with its kind byte:
//
//   0x01 RECORD      eid (LEB128), aid (zig-zag LEB128), presence byte P,
//                    [u8 flag1 if P&1][LEB128 word1 if P&2][LEB128 word2 if
//                    P&4][u8 flag2 if P&8], body length (LEB128), body, 0x03
//   0x02 MARKER      eid, aid (zig-zag), u8 transaction type, LEB128 n
//   0x10 CHECKPOINT  LEB128 n, u64 digest
//   0x11 BYE
//   0x40-0x7F        extension: LEB128 length, bytes (skipped by v1 readers)
//
// P says which header fields differ from their usual values (flag1 1, the
// others 0); its bits 4 to 7 are 0. Only frame headers use variable-length
// numbers: record bodies hold fixed-width big-endian values, so that a value
// can be found and overwritten in place.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Zel/Exception.h"
#include "Zel/Ptr.h"

namespace Zel {

// The 64-bit id of an entity on an attribute log; 0 is none.
class EntityId {
 public:
  constexpr EntityId() noexcept = default;
  constexpr explicit EntityId(std::uint64_t value) noexcept : value_(value) {}
  constexpr std::uint64_t value() const noexcept { return value_; }
  friend constexpr bool operator==(EntityId, EntityId) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(EntityId, EntityId) noexcept = default;

 private:
  std::uint64_t value_ = 0;
};

// A type's id on an attribute log: its qualified name.
class TypeId {
 public:
  explicit TypeId(String8 name) noexcept : name_(std::move(name)) {}
  String8 const& name() const noexcept { return name_; }
  friend bool operator==(TypeId const&, TypeId const&) = default;

 private:
  String8 name_;
};

namespace NboAttrLog {

// The six fields of a record header, in their order.
struct MsgHeader {
  EntityId entityId;
  AttributeId attributeId = 0;
  std::uint8_t flag1 = 1;
  std::uint32_t word1 = 0;
  std::uint32_t word2 = 0;
  std::uint8_t flag2 = 0;
  friend bool operator==(MsgHeader const&, MsgHeader const&) = default;
};

namespace Wire {

inline constexpr std::array<std::uint8_t, 4> kMagic{0x5A, 0x4C, 0x4F, 0x47};
inline constexpr std::uint8_t kMajor = 1;
inline constexpr std::uint8_t kMinor = 0;
inline constexpr std::size_t kPreambleSize = 8;
// The longest record body (and extension frame) a reader accepts.
inline constexpr std::uint32_t kMaxBody = 0x100000;
inline constexpr std::uint8_t kTrailer = 0x03;
inline constexpr std::uint8_t kExtensionFirst = 0x40;
inline constexpr std::uint8_t kExtensionLast = 0x7F;
// Transaction types of a marker: 0 begin, 1 abort, 2 end.
inline constexpr std::uint8_t kLastTransactionType = 2;

enum class FrameKind : std::uint8_t { record = 0x01, marker = 0x02, checkpoint = 0x10, bye = 0x11, extension = 0x40 };

// One decoded frame; offsets are within the frame's bytes.
struct Frame {
  FrameKind kind = FrameKind::bye;
  std::uint8_t code = 0;             // the kind byte as sent
  MsgHeader header;                  // records; markers use its id fields
  std::uint8_t transactionType = 0;  // markers
  std::uint64_t number = 0;          // markers and checkpoints: n
  std::uint64_t digest = 0;          // checkpoints
  std::uint32_t bodyOffset = 0;      // records and extensions
  std::uint32_t bodyLength = 0;
  std::uint32_t size = 0;  // the whole frame
  friend bool operator==(Frame const&, Frame const&) = default;
};

// A frame with a copy of its body (records, extensions), for tests and tools.
struct DecodedFrame {
  Frame frame;
  std::vector<std::uint8_t> body;
  friend bool operator==(DecodedFrame const&, DecodedFrame const&) = default;
};

// Fixed-width big-endian values.
template <std::unsigned_integral T>
void putFixed(std::vector<std::uint8_t>& bytes, T value) {
  std::uint8_t big[sizeof(T)];
  for (std::size_t i = sizeof(T); i != 0; value = static_cast<T>(value >> 8))
    big[--i] = static_cast<std::uint8_t>(value);
  bytes.insert(bytes.end(), big, big + sizeof(T));
}
template <std::unsigned_integral T>
T getFixed(std::uint8_t const* bytes) noexcept {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | bytes[i]);
  return value;
}

void putVarint(std::vector<std::uint8_t>& bytes, std::uint64_t value);
constexpr std::uint32_t zigZag(std::int32_t value) noexcept {
  return (static_cast<std::uint32_t>(value) << 1) ^ static_cast<std::uint32_t>(value >> 31);
}
constexpr std::int32_t unZigZag(std::uint32_t value) noexcept {
  return static_cast<std::int32_t>((value >> 1) ^ (0u - (value & 1)));
}

// The preamble this end writes.
std::array<std::uint8_t, kPreambleSize> preamble(std::uint8_t side) noexcept;
// Checks the first bytes of the peer's preamble (any prefix of it) as they
// arrive: true once it is whole and sound. Raises AttrLogFormatException on
// a wrong magic, major version or side.
bool checkPreamble(std::span<std::uint8_t const> bytes, std::uint8_t ownSide);

// Frame writers: each appends one whole frame.
void putRecord(std::vector<std::uint8_t>& bytes, MsgHeader const& header, std::span<std::uint8_t const> body);
void putMarker(std::vector<std::uint8_t>& bytes, EntityId entityId, AttributeId attributeId,
               std::uint8_t transactionType, std::uint32_t n);
void putCheckpoint(std::vector<std::uint8_t>& bytes, std::uint64_t n, std::uint64_t digest);
void putBye(std::vector<std::uint8_t>& bytes);

// The frame at the start of `bytes`, or none while its bytes are not all
// there. Raises AttrLogFormatException where the stream breaks the encoding
// (the stream can then no longer be trusted); the bytes of a frame are never
// read past `bytes`, and no frame is longer than kMaxBody plus its header.
std::optional<Frame> decodeFrame(std::span<std::uint8_t const> bytes);
// Every frame of `bytes` (no preamble); bytes that end inside a frame raise
// "attribute log record overrun".
std::vector<DecodedFrame> decodeFrames(std::span<std::uint8_t const> bytes);

// Collects a stream's bytes and hands on whole frames: the peer's preamble is
// checked first; extension frames are skipped; at most one frame (bounded as
// decodeFrame says) is held while it is incomplete.
class FrameReader {
 public:
  struct WholeFrame {
    Frame frame;
    std::span<std::uint8_t> bytes;  // valid until the next call
  };

  explicit FrameReader(std::uint8_t ownSide) noexcept : ownSide_(ownSide) {}

  // Room for at least `count` more bytes; received() then takes what was put.
  std::span<std::uint8_t> space(std::size_t count);
  void received(std::size_t count) noexcept { size_ += count; }
  // The next whole frame, or none until more bytes come. Raises
  // AttrLogFormatException at a stream error.
  std::optional<WholeFrame> next();
  // True when bytes of an incomplete preamble or frame are held.
  bool holdsPartialFrame() const noexcept { return size_ != start_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;  // the first byte not yet handed on
  std::size_t size_ = 0;   // bytes held
  std::uint8_t ownSide_;
  bool preambleChecked_ = false;
};

}  // namespace Wire
}  // namespace NboAttrLog
}  // namespace Zel
