/*
 * Stages outgoing log records, appends finished ones to a buffer of bytes to send, and reads
 * incoming frames through a bounds-checked cursor. A record needs its header, then the opening
 * token, then its values, then the commit. The commit closes the last section, checks the size,
 * frames the bytes and tells the connection's demuxer; setting a new header discards a record
 * still in progress.
 */
#include "Zel/NboAttrLog.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "Zel/Demuxer.h"

namespace Zel {

namespace {
constexpr char const* kOverrun = "attribute log record overrun";
[[noreturn]] void overrun() { throw AttrLogFormatException(kOverrun); }
}  // namespace

void Connection::In::positionIs(std::uint32_t position) {
  // The position counts from the start of the body, and one equal to its length is allowed: it
  // means the end.
  if (position > end_ - begin_) overrun();
  position_ = begin_ + position;
}

std::uint8_t* Connection::In::take(std::uint32_t count) {
  // Comparing with what is left avoids a sum that could overflow. On failure the cursor has not
  // moved.
  if (count > end_ - position_) overrun();
  std::uint8_t* bytes = data_ + position_;
  position_ += count;
  return bytes;
}

namespace ByteConnection {

std::vector<std::uint8_t>& Out::body() {
  if (!bodyOpen_) throwInternalException("attribute log: no record body open");
  return body_;
}

void Out::stringIs(std::string_view text) {
  // The length prefix has 16 bits, so 65535 bytes is the limit. It is checked before anything is
  // written, which leaves no partial string in the body.
  if (text.size() > std::numeric_limits<std::uint16_t>::max()) throwRangeException("attribute log: string too long");
  std::vector<std::uint8_t>& bytes = body();
  NboAttrLog::Wire::putFixed(bytes, static_cast<std::uint16_t>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
}

bool In::nextbool() {
  std::uint8_t const byte = nextU8();
  if (byte > 1) throw AttrLogFormatException("attribute log: bad bool");
  return byte != 0;
}

String8 In::nextString() {
  std::uint16_t const size = nextU16();
  return String8(reinterpret_cast<char const*>(take(size)), size);
}

}  // namespace ByteConnection

Ptr<ByteConnection::Out> const& operator<<(Ptr<ByteConnection::Out> const& out, unsigned long long const& value) {
  out->fixedIs(std::uint64_t{value});
  return out;
}

namespace NboAttrLog {

Ptr<Out> Out::outIs() { return newPtr<Out>(); }

void Out::nextHeaderIs(MsgHeader const& header) {
  // A header or body that was never committed is dropped and counted as discarded. This happens
  // before the refusal below, so a refused header leaves no stage open and a following
  // transactOpen throws.
  if (stage_ != Stage::none) stageEnd(true);
  if (failNextHeaders_ > 0) {
    --failNextHeaders_;
    throw AttrLogRecordException("attribute log: record refused");
  }
  header_ = header;
  stage_ = Stage::header;
}

void Out::transactTokenIs(Connection::Out::TransactToken token) {
  switch (token) {
    case Connection::Out::transactOpen:
      if (stage_ != Stage::header) throwInternalException("attribute log: no record header");
      staged().clear();
      sectionStart_ = 0;
      stage_ = Stage::body;
      bodyOpenIs(true);
      return;
    case Connection::Out::transactCommit: {
      body();  // raises when no body is open
      // The last section's length must be filled in before the bytes are measured and copied.
      sectionEnd();
      bool const tooLong = staged().size() > Wire::kMaxBody;
      // The stage is closed before the throw, so an overlong record leaves the log ready for a new
      // header. The staged bytes stay in place for the framing below.
      stageEnd(tooLong);
      if (tooLong) throwRangeException("attribute log: record too long");
      Wire::putRecord(committed_, header_, staged());
      frameCommitted();
      if (connection()) connection()->demuxer()->recordCommitted(header_, staged());
      return;
    }
  }
  throwInternalException("attribute log: unknown transaction token");
}

void Out::currentPayloadSectionIs(std::uint8_t n) {
  std::vector<std::uint8_t>& bytes = body();
  sectionEnd();
  bytes.push_back(n);
  // Holds the offset of the length field plus one, so that zero can mean that no section is open.
  sectionStart_ = bytes.size() + 1;
  Wire::putFixed(bytes, std::uint16_t{0});
}

void Out::sectionEnd() {
  if (sectionStart_ == 0) return;
  std::vector<std::uint8_t>& bytes = staged();
  std::size_t const field = sectionStart_ - 1;
  // For a section opened in an empty body, the number is byte 0 and the length field starts at 1.
  // With five payload bytes the size is 8, so the length is 8 - 1 - 2 = 5.
  std::size_t const length = bytes.size() - field - 2;
  sectionStart_ = 0;
  if (length > std::numeric_limits<std::uint16_t>::max()) {
    // One overlong section discards the whole record, not just that section.
    stageEnd(true);
    throwRangeException("attribute log: section too long");
  }
  // The high byte goes first: a length of 300 is stored as 1 and 44.
  bytes[field] = static_cast<std::uint8_t>(length >> 8);
  bytes[field + 1] = static_cast<std::uint8_t>(length);
}

void Out::transactionMarkerIs(EntityId entityId, AttributeId attributeId, std::uint8_t type, std::uint32_t n) {
  Wire::putMarker(committed_, entityId, attributeId, type, n);
  // Markers count as frames and use up budget as records do, whereas checkpoints and byes do not.
  frameCommitted();
}

void Out::checkpointIs(std::uint64_t n, std::uint64_t digest) { Wire::putCheckpoint(committed_, n, digest); }

void Out::byeIs() { Wire::putBye(committed_); }

void Out::preambleIs(std::uint8_t side) {
  auto const bytes = Wire::preamble(side);
  committed_.insert(committed_.end(), bytes.begin(), bytes.end());
  // Counts the unsent bytes up to the end of the preamble, so that decode can start at the first
  // frame after it.
  preambleLeft_ = unsentBytes();
}

void Out::stageEnd(bool discarded) noexcept {
  if (discarded) ++recordsDiscarded_;
  stage_ = Stage::none;
  bodyOpenIs(false);
}

void Out::frameCommitted() noexcept {
  ++framesCommitted_;
  // Stays at zero once used up, instead of going below it.
  if (budget_ > 0) --budget_;
}

void Out::committedDel(std::size_t count) noexcept {
  count = std::min(count, unsentBytes());
  sent_ += count;
  // Sending takes preamble bytes first: with 10 left, a send of 4 leaves 6, and a send of 30
  // leaves 0.
  preambleLeft_ -= std::min(preambleLeft_, count);
  // Sent bytes are dropped once they are the larger part of the buffer, so
  // each byte is moved at most once on average.
  if (sent_ == committed_.size() || sent_ > committed_.size() / 2) {
    // Of 100 bytes, 50 sent are kept, but at 51 they are erased and the other 49 move to the
    // front, so the sent offset returns to zero.
    committed_.erase(committed_.begin(), committed_.begin() + static_cast<std::ptrdiff_t>(sent_));
    sent_ = 0;
  }
}

std::vector<Wire::DecodedFrame> Out::decode() const { return Wire::decodeFrames(committed().subspan(preambleLeft_)); }

Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken token) {
  out->transactTokenIs(token);
  return out;
}

namespace {
template <std::unsigned_integral T>
Ptr<Out> const& putFixed(Ptr<Out> const& out, T value) {
  out->fixedIs(value);
  return out;
}
}  // namespace

Ptr<Out> const& operator<<(Ptr<Out> const& out, bool value) { return putFixed(out, std::uint8_t{value}); }
// A negative value is written as its 32-bit two's complement pattern, so -1 becomes 0xFFFFFFFF.
Ptr<Out> const& operator<<(Ptr<Out> const& out, int value) { return putFixed(out, static_cast<std::uint32_t>(value)); }
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned char value) { return putFixed(out, value); }
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned short value) { return putFixed(out, value); }
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned int value) { return putFixed(out, value); }
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long long const& value) {
  return putFixed(out, std::uint64_t{value});
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long const& value) {
  // Widened to 64 bits, so the record has the same layout on platforms where unsigned long has 32.
  return putFixed(out, std::uint64_t{value});
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 const& value) {
  out->stringIs(value);
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, Name const& value) {
  out->stringIs(value.text());
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, EntityId value) { return putFixed(out, value.value()); }
Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId const& value) { return out << value.name(); }

Ptr<In> In::inIs(std::span<std::uint8_t const> frameBytes) {
  std::optional<Wire::Frame> frame = Wire::decodeFrame(frameBytes);
  if (!frame) overrun();
  Ptr<In> in = newPtr<In>();
  // The reader owns a copy of just this frame; bytes after it are left out. The frame's offsets
  // still hold because the copy starts at the same byte.
  in->owned_.assign(frameBytes.begin(), frameBytes.begin() + frame->size);
  in->frameIs(*frame, in->owned_);
  return in;
}

// Nothing is copied here, so the bytes must outlive the reading of the frame.
void In::frameIs(Wire::Frame const& frame, std::span<std::uint8_t> bytes) noexcept {
  frame_ = frame;
  boundsIs(bytes.data(), frame.bodyOffset, frame.bodyOffset + frame.bodyLength);
}

void In::frameDel() noexcept {
  frame_ = {};
  boundsIs(nullptr, 0, 0);
}

void In::overwriteAt(std::uint32_t position, void const* bytes, std::uint32_t count) {
  std::uint32_t const length = end() - begin();
  // An empty body accepts just a zero count at position 0, which also keeps the modulo below from
  // dividing by zero.
  if (position > length || (count != 0 && length == 0)) overrun();
  auto const* source = static_cast<std::uint8_t const*>(bytes);
  std::uint8_t* body = data() + begin();
  // Writing past the end wraps to the start of the body: with length 4, position 3 and count 2,
  // bytes 3 and 0 are replaced.
  for (std::uint32_t i = 0; i < count; ++i) body[(position + i) % length] = source[i];
}

}  // namespace NboAttrLog
}  // namespace Zel
