#include "Zel/NboAttrLogWire.h"

#include <algorithm>
#include <cstring>

#include "Zel/Text.h"

namespace Zel::NboAttrLog::Wire {

namespace {

constexpr char const* kBadHeader = "attribute log: bad frame header";
constexpr char const* kTooLong = "attribute log: record too long";
// One bit for each optional header field. putRecord and decodeRecord must agree on the bits and on
// the field order: flag1, word1, word2, flag2.
constexpr std::uint8_t kPresenceFlag1 = 1, kPresenceWord1 = 2, kPresenceWord2 = 4, kPresenceFlag2 = 8;

[[noreturn]] void fail(String8 const& message) { throw AttrLogFormatException(message); }

// Reads the fields of one frame; each read answers false when the bytes end
// first (the frame is incomplete) and raises at a malformed field.
class FieldReader {
 public:
  explicit FieldReader(std::span<std::uint8_t const> bytes) noexcept
      : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::uint32_t offset() const noexcept { return static_cast<std::uint32_t>(p_ - begin_); }

  bool u8(std::uint8_t& value) noexcept {
    if (p_ == end_) return false;
    value = *p_++;
    return true;
  }
  bool u64(std::uint64_t& value) noexcept {
    if (end_ - p_ < 8) return false;
    value = getFixed<std::uint64_t>(p_);
    p_ += 8;
    return true;
  }
  bool skip(std::uint32_t count) noexcept {
    if (static_cast<std::size_t>(end_ - p_) < count) return false;
    p_ += count;
    return true;
  }
  // Unsigned LEB128 of at most 10 bytes and at most `largest`; a value over
  // it raises `message` as soon as its bytes show it.
  template <std::unsigned_integral T>
  bool varint(T& value, std::uint64_t largest, char const* message) {
    // Most fields take one byte.
    if (p_ != end_ && *p_ < 0x80) {
      if (*p_ > largest) fail(message);
      value = static_cast<T>(*p_++);
      return true;
    }
    std::uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (p_ == end_) return false;
      std::uint64_t const byte = *p_++;
      if (shift == 63 && byte > 1) fail(message);
      v |= (byte & 0x7f) << shift;
      if (v > largest) fail(message);
      if (!(byte & 0x80)) break;
    }
    value = static_cast<T>(v);
    return true;
  }
  bool eid(EntityId& id) {
    std::uint64_t v;
    if (!varint(v, UINT64_MAX, kBadHeader)) return false;
    id = EntityId(v);
    return true;
  }
  bool aid(AttributeId& id) {
    std::uint32_t v;
    if (!varint(v, UINT32_MAX, kBadHeader)) return false;
    id = unZigZag(v);
    return true;
  }
  bool word(std::uint32_t& value) { return varint(value, UINT32_MAX, kBadHeader); }
  // A body length and then the body.
  bool body(Frame& frame) {
    if (!varint(frame.bodyLength, kMaxBody, kTooLong)) return false;
    frame.bodyOffset = offset();
    return skip(frame.bodyLength);
  }

 private:
  std::uint8_t const* begin_;
  std::uint8_t const* p_;
  std::uint8_t const* end_;
};

// Reads what putRecord writes after the code byte. A field whose presence bit is clear keeps its
// default, so the defaults in MsgHeader must be the values putRecord leaves out: 1 for flag1 and 0
// for the others.
bool decodeRecord(FieldReader& r, Frame& f) {
  MsgHeader& h = f.header;
  std::uint8_t presence;
  if (!r.eid(h.entityId) || !r.aid(h.attributeId) || !r.u8(presence)) return false;
  // The upper four bits have no field here. If one is set, the layout of the bytes that follow is
  // unknown, so decoding cannot go on.
  if (presence & 0xf0) fail(kBadHeader);
  if ((presence & kPresenceFlag1) && !r.u8(h.flag1)) return false;
  if ((presence & kPresenceWord1) && !r.word(h.word1)) return false;
  if ((presence & kPresenceWord2) && !r.word(h.word2)) return false;
  if ((presence & kPresenceFlag2) && !r.u8(h.flag2)) return false;
  std::uint8_t trailer;
  if (!r.body(f) || !r.u8(trailer)) return false;
  // A wrong body length shows up here, before the stray bytes are taken for the next frame.
  if (trailer != kTrailer) fail("attribute log: bad record trailer");
  return true;
}

// The order of the calls is the wire order of putMarker, and the first field that is cut short
// ends the chain.
bool decodeMarker(FieldReader& r, Frame& f) {
  return r.eid(f.header.entityId) && r.aid(f.header.attributeId) && r.u8(f.transactionType) &&
         r.varint(f.number, UINT32_MAX, kBadHeader);
}

}  // namespace

namespace {

// A frame's fields, written into a small buffer and appended at once.
class FieldWriter {
 public:
  void u8(std::uint8_t value) noexcept { bytes_[size_++] = value; }
  void varint(std::uint64_t value) noexcept {
    while (value >= 0x80) {
      bytes_[size_++] = static_cast<std::uint8_t>(value | 0x80);
      value >>= 7;
    }
    bytes_[size_++] = static_cast<std::uint8_t>(value);
  }
  void appendTo(std::vector<std::uint8_t>& bytes) const { bytes.insert(bytes.end(), bytes_, bytes_ + size_); }

 private:
  // The longest header: a kind, an id of 10 bytes, a number of 5, the
  // presence byte, two flags, two words and a body length of 5 bytes each.
  std::uint8_t bytes_[48];
  std::size_t size_ = 0;
};

}  // namespace

void putVarint(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  FieldWriter w;
  w.varint(value);
  w.appendTo(bytes);
}

std::array<std::uint8_t, kPreambleSize> preamble(std::uint8_t side) noexcept {
  return {kMagic[0], kMagic[1], kMagic[2], kMagic[3], kMajor, kMinor, side, 0};
}

// Accepts a partial preamble and checks each part once its bytes are there, so a foreign stream
// fails early. False means that more bytes are needed; the caller then asks again with the longer
// span from the same start.
bool checkPreamble(std::span<std::uint8_t const> bytes, std::uint8_t ownSide) {
  std::size_t const magic = std::min(bytes.size(), kMagic.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(magic), kMagic.begin()))
    fail("attribute log: not an attribute-log stream");
  if (bytes.size() > 4 && bytes[4] != kMajor) fail(format("attribute log: unsupported version %u", unsigned{bytes[4]}));
  if (bytes.size() > 6) {
    // The minor version (byte 5) and the reserved byte (7) leave room to
    // grow; a v1 reader takes any of them.
    if (bytes[6] == ownSide) fail(format("attribute log: both ends claim side %u", unsigned{ownSide}));
    if (bytes[6] > 1) fail(format("attribute log: bad side %u", unsigned{bytes[6]}));
  }
  return bytes.size() >= kPreambleSize;
}

void putRecord(std::vector<std::uint8_t>& bytes, MsgHeader const& h, std::span<std::uint8_t const> body) {
  std::uint8_t const presence = (h.flag1 != 1 ? kPresenceFlag1 : 0) | (h.word1 != 0 ? kPresenceWord1 : 0) |
                                (h.word2 != 0 ? kPresenceWord2 : 0) | (h.flag2 != 0 ? kPresenceFlag2 : 0);
  FieldWriter w;
  w.u8(static_cast<std::uint8_t>(FrameKind::record));
  w.varint(h.entityId.value());
  w.varint(zigZag(h.attributeId));
  w.u8(presence);
  if (presence & kPresenceFlag1) w.u8(h.flag1);
  if (presence & kPresenceWord1) w.varint(h.word1);
  if (presence & kPresenceWord2) w.varint(h.word2);
  if (presence & kPresenceFlag2) w.u8(h.flag2);
  w.varint(body.size());
  w.appendTo(bytes);
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.push_back(kTrailer);
}

void putMarker(std::vector<std::uint8_t>& bytes, EntityId entityId, AttributeId attributeId,
               std::uint8_t transactionType, std::uint32_t n) {
  FieldWriter w;
  w.u8(static_cast<std::uint8_t>(FrameKind::marker));
  w.varint(entityId.value());
  w.varint(zigZag(attributeId));
  w.u8(transactionType);
  w.varint(n);
  w.appendTo(bytes);
}

void putCheckpoint(std::vector<std::uint8_t>& bytes, std::uint64_t n, std::uint64_t digest) {
  bytes.push_back(static_cast<std::uint8_t>(FrameKind::checkpoint));
  putVarint(bytes, n);
  putFixed(bytes, digest);
}

void putBye(std::vector<std::uint8_t>& bytes) { bytes.push_back(static_cast<std::uint8_t>(FrameKind::bye)); }

// An empty result means the frame is incomplete. Nothing is consumed, so the caller can try again
// from the same start with more bytes.
std::optional<Frame> decodeFrame(std::span<std::uint8_t const> bytes) {
  FieldReader r(bytes);
  Frame f;
  if (!r.u8(f.code)) return std::nullopt;
  bool whole;
  switch (f.code) {
    case static_cast<std::uint8_t>(FrameKind::record):
      f.kind = FrameKind::record;
      whole = decodeRecord(r, f);
      break;
    case static_cast<std::uint8_t>(FrameKind::marker):
      f.kind = FrameKind::marker;
      whole = decodeMarker(r, f);
      break;
    case static_cast<std::uint8_t>(FrameKind::checkpoint):
      f.kind = FrameKind::checkpoint;
      whole = r.varint(f.number, UINT64_MAX, kBadHeader) && r.u64(f.digest);
      break;
    case static_cast<std::uint8_t>(FrameKind::bye):
      f.kind = FrameKind::bye;
      whole = true;
      break;
    default:
      if (f.code < kExtensionFirst || f.code > kExtensionLast)
        fail(format("attribute log: unknown frame kind 0x%02x", unsigned{f.code}));
      // Extension codes share one layout, a length and a body, so a reader can step over a kind it
      // does not know. The code itself stays in f.code.
      f.kind = FrameKind::extension;
      whole = r.body(f);
  }
  if (!whole) return std::nullopt;
  f.size = r.offset();
  return f;
}

// Expects a buffer that ends on a frame boundary and has no preamble. An incomplete last frame is
// therefore an error here, not a request for more bytes.
std::vector<DecodedFrame> decodeFrames(std::span<std::uint8_t const> bytes) {
  std::vector<DecodedFrame> frames;
  while (!bytes.empty()) {
    std::optional<Frame> f = decodeFrame(bytes);
    if (!f) fail("attribute log record overrun");
    auto const body = bytes.subspan(f->bodyOffset, f->bodyLength);
    frames.push_back({*f, {body.begin(), body.end()}});
    bytes = bytes.subspan(f->size);
  }
  return frames;
}

std::span<std::uint8_t> FrameReader::space(std::size_t count) {
  if (start_ == size_) {
    start_ = size_ = 0;  // everything handed on: nothing to move
  } else if (start_ != 0 && buffer_.size() - size_ < count) {
    std::memmove(buffer_.data(), buffer_.data() + start_, size_ - start_);
    size_ -= start_;
    start_ = 0;
  }
  if (buffer_.size() < size_ + count) buffer_.resize(size_ + count);
  return {buffer_.data() + size_, buffer_.size() - size_};
}

std::optional<FrameReader::WholeFrame> FrameReader::next() {
  for (;;) {
    std::span<std::uint8_t> held(buffer_.data() + start_, size_ - start_);
    if (!preambleChecked_) {
      if (!checkPreamble(held.first(std::min(held.size(), kPreambleSize)), ownSide_)) return std::nullopt;
      preambleChecked_ = true;
      start_ += kPreambleSize;
      continue;
    }
    std::optional<Frame> f = decodeFrame(held);
    // start_ still points at this frame, so the next call decodes it again from its first byte.
    if (!f) return std::nullopt;
    start_ += f->size;
    // held looks straight into buffer_, so a span of it is good only until space() moves or
    // resizes the bytes.
    if (f->kind != FrameKind::extension) return WholeFrame{*f, held.first(f->size)};
  }
}

}  // namespace Zel::NboAttrLog::Wire
