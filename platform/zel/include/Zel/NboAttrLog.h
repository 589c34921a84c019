// The attribute log's output and input logs.
//
// Output: a record is staged from its header (nextHeaderIs) through token 1
// (the body opens), its values and token 3, which commits it whole; only
// committed records ever leave the log, and a new header discards a staged
// record that was never committed. Values are written with operator<< in
// network byte order and fixed widths.
//
// Input: positioned on one record (or marker) at a time; every read is
// bounded by the record's body, and a read that would cross its end raises
// AttrLogFormatException "attribute log record overrun".
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Cell/CellId.h"
#include "Zel/NboAttrLogConnection.h"
#include "Zel/NboAttrLogWire.h"

namespace Zel {

class Entity;

// The tag of the value types' constructors that read from an input log,
// T(NboAttrLog::In*, StreamBogon).
struct StreamBogon {};

// The base of a connection end's output.
class Connection::Out : public PtrInterface {
 public:
  // Token 1 opens a record's body, token 3 commits the record.
  enum TransactToken : std::uint8_t { transactOpen = 1, transactCommit = 3 };

  // The end this output belongs to; null for an output of its own.
  Connection* connection() const noexcept { return connection_; }

 protected:
  Out() noexcept = default;

 private:
  friend class Connection;
  Connection* connection_ = nullptr;
};

// The base of a connection end's input: a read cursor bounded by the current
// record's body. Positions count from the body's first byte.
class Connection::In : public PtrInterface {
 public:
  // The end this input belongs to; null for an input of its own.
  Connection* connection() const noexcept { return connection_; }
  std::uint32_t readableBytes() const noexcept { return end_ - position_; }
  // Skips `count` bytes.
  void nextBytes(std::uint32_t count) { take(count); }
  std::uint32_t position() const noexcept { return position_ - begin_; }
  void positionIs(std::uint32_t position);

 protected:
  In() noexcept = default;
  // `count` bytes at the read position, which moves past them.
  std::uint8_t* take(std::uint32_t count);
  void boundsIs(std::uint8_t* data, std::uint32_t begin, std::uint32_t end) noexcept {
    data_ = data;
    begin_ = position_ = begin;
    end_ = end;
  }
  // Moves the end of the readable bytes, the read position staying.
  void endIs(std::uint32_t end) noexcept { end_ = end; }
  std::uint8_t* data() const noexcept { return data_; }
  std::uint32_t begin() const noexcept { return begin_; }
  std::uint32_t end() const noexcept { return end_; }

 private:
  friend class Connection;
  Connection* connection_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::uint32_t begin_ = 0;
  std::uint32_t position_ = 0;
  std::uint32_t end_ = 0;
};

namespace ByteConnection {

// Fixed-width values into the open record body.
class Out : public Connection::Out {
 public:
  template <std::unsigned_integral T>
  void fixedIs(T value) {
    NboAttrLog::Wire::putFixed(body(), value);
  }
  // A text as a u16 length and its bytes; longer than 65535 bytes raises the
  // range error "attribute log: string too long".
  void stringIs(std::string_view text);

 protected:
  Out() noexcept = default;
  // The open body; outside a record body raises the internal error
  // "attribute log: no record body open".
  std::vector<std::uint8_t>& body();
  bool bodyOpen() const noexcept { return bodyOpen_; }
  void bodyOpenIs(bool open) noexcept { bodyOpen_ = open; }
  std::vector<std::uint8_t>& staged() noexcept { return body_; }

 private:
  std::vector<std::uint8_t> body_;
  bool bodyOpen_ = false;
};

// Fixed-width reads.
class In : public Connection::In {
 public:
  // A byte 0 or 1; any other byte refuses the record: "attribute log: bad bool".
  bool nextbool();
  std::uint8_t nextU8() { return nextFixed<std::uint8_t>(); }
  std::uint16_t nextU16() { return nextFixed<std::uint16_t>(); }
  std::uint32_t nextU32() { return nextFixed<std::uint32_t>(); }
  int nextint() { return static_cast<std::int32_t>(nextFixed<std::uint32_t>()); }
  std::uint64_t nextU64() { return nextFixed<std::uint64_t>(); }
  String8 nextString();

 protected:
  In() noexcept = default;

 private:
  template <std::unsigned_integral T>
  T nextFixed() {
    return NboAttrLog::Wire::getFixed<T>(take(sizeof(T)));
  }
};

}  // namespace ByteConnection

// The u64 writer of the byte connection (the same form as the log's own).
Ptr<ByteConnection::Out> const& operator<<(Ptr<ByteConnection::Out> const& out, unsigned long long const& value);

namespace NboAttrLog {

class Out : public ByteConnection::Out {
 public:
  // An output of its own, not bound to a connection (for tests and tools).
  static Ptr<Out> outIs();

  // Begins a record; a staged record not yet committed is discarded. Raises
  // AttrLogRecordException while failNextHeaders() is positive.
  void nextHeaderIs(MsgHeader const& header);
  // Token 1 opens the body; token 3 commits the record whole.
  void transactTokenIs(Connection::Out::TransactToken token);
  // Opens payload section `n` of the body: u8 n and a u16 length, filled in
  // at the next section or at token 3.
  void currentPayloadSectionIs(std::uint8_t n);
  // Frames that need no body, committed at once.
  void transactionMarkerIs(EntityId entityId, AttributeId attributeId, std::uint8_t type, std::uint32_t n);
  void checkpointIs(std::uint64_t n, std::uint64_t digest);
  void byeIs();
  // The preamble of the end that owns this output (first of its bytes).
  void preambleIs(std::uint8_t side);

  bool hasStagedRecord() const noexcept { return stage_ != Stage::none; }
  // Gives up the staged record, if any.
  void stagedRecordDel() noexcept {
    if (stage_ != Stage::none) stageEnd(true);
  }
  // The id of `entity` on this log (Entity::entityId, without announcing a
  // child); 0 for null.
  EntityId connectionEidFor(Entity const* entity);
  // Records and markers committed; staged records discarded.
  std::uint64_t framesCommitted() const noexcept { return framesCommitted_; }
  std::uint64_t recordsDiscarded() const noexcept { return recordsDiscarded_; }

  // The threshold's flag and counter: plain fields the writers compare
  // (over when the flag is set and the counter is above 0xC000).
  std::uint8_t flag() const noexcept { return flag_; }
  void flagIs(std::uint8_t flag) noexcept { flag_ = flag; }
  std::uint32_t counter() const noexcept { return counter_; }
  void counterIs(std::uint32_t counter) noexcept { counter_ = counter; }
  bool isOverThreshold() const noexcept { return flag_ != 0 && counter_ > 0xC000u; }

  // Whether a record may be written at once (default true).
  bool immediateOk() const noexcept { return immediateOk_; }
  void immediateOkIs(bool ok) noexcept { immediateOk_ = ok; }
  // Records and markers that may still be committed before a flush pass
  // stops; -1 (the default) is no limit. Each commit counts one down.
  std::int64_t budget() const noexcept { return budget_; }
  void budgetIs(std::int64_t budget) noexcept { budget_ = budget; }
  // The unsent bytes above which a flush pass stops (256 KiB by default).
  std::size_t highWater() const noexcept { return highWater_; }
  void highWaterIs(std::size_t bytes) noexcept { highWater_ = bytes; }
  bool continueFlowOut() const noexcept { return budget_ != 0 && unsentBytes() < highWater_; }
  // The next `count` headers raise the record error.
  void failNextHeadersIs(std::uint32_t count) noexcept { failNextHeaders_ = count; }
  std::uint32_t failNextHeaders() const noexcept { return failNextHeaders_; }

  // Committed bytes not yet sent, and their removal once sent.
  std::span<std::uint8_t const> committed() const noexcept {
    return {committed_.data() + sent_, committed_.size() - sent_};
  }
  std::size_t unsentBytes() const noexcept { return committed_.size() - sent_; }
  void committedDel(std::size_t count) noexcept;
  // The unsent committed frames, decoded (the preamble left out).
  std::vector<Wire::DecodedFrame> decode() const;

 private:
  template <class T, class... Args>
  friend Ptr<T> Zel::newPtr(Args&&... args);
  friend class Zel::Connection;
  enum class Stage : std::uint8_t { none, header, body };
  Out() noexcept = default;

  void sectionEnd();
  // Leaves the staged record, discarded or committed.
  void stageEnd(bool discarded) noexcept;
  void frameCommitted() noexcept;

  std::vector<std::uint8_t> committed_;
  std::size_t sent_ = 0;
  std::size_t preambleLeft_ = 0;
  MsgHeader header_;
  Stage stage_ = Stage::none;
  std::size_t sectionStart_ = 0;  // the section's length field, plus one; 0 for none
  std::uint8_t flag_ = 0;
  std::uint32_t counter_ = 0;
  bool immediateOk_ = true;
  std::int64_t budget_ = -1;
  std::size_t highWater_ = 256 * 1024;
  std::uint32_t failNextHeaders_ = 0;
  std::uint64_t framesCommitted_ = 0;
  std::uint64_t recordsDiscarded_ = 0;
};

// The log's value writers; each returns the log, so writes chain.
Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken token);
Ptr<Out> const& operator<<(Ptr<Out> const& out, bool value);
Ptr<Out> const& operator<<(Ptr<Out> const& out, int value);
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned char value);
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned short value);
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned int value);
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long long const& value);
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long const& value);
Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 const& value);
Ptr<Out> const& operator<<(Ptr<Out> const& out, Name const& value);
Ptr<Out> const& operator<<(Ptr<Out> const& out, EntityId value);
Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId const& value);

class In : public ByteConnection::In {
 public:
  // An input positioned on the first frame of `frameBytes` (a copy it
  // keeps), for re-sending and for tests. Bytes that end inside the frame
  // raise "attribute log record overrun".
  static Ptr<In> inIs(std::span<std::uint8_t const> frameBytes);

  // The frame the input stands on, its record header and body length.
  Wire::Frame const& frame() const noexcept { return frame_; }
  MsgHeader const& header() const noexcept { return frame_.header; }
  std::uint32_t recordLength() const noexcept { return frame_.bodyLength; }

  EntityId nextEntityId() { return EntityId(nextU64()); }
  // The entity of the next id, as a T (Zel/Demuxer.h).
  template <class T>
  Ptr<T> nextEntity();
  // The entity of the next id on this input's connection, or null.
  Entity* nextEntityRaw();

  // Bounds the reads to `length` bytes from the read position while it
  // lives; the read position it leaves stays, within the record.
  class Window {
   public:
    Window(In& in, std::uint32_t length);
    Window(Window const&) = delete;
    Window& operator=(Window const&) = delete;
    ~Window() { in_.endIs(end_); }

   private:
    In& in_;
    std::uint32_t end_;
  };
  // Writes `count` bytes over the record's body from `position` on; past the
  // body's end the bytes go on at its start.
  void overwriteAt(std::uint32_t position, void const* bytes, std::uint32_t count);

  // Set while the connection is up.
  bool isUp() const noexcept { return up_; }
  void isUpIs(bool up) noexcept { up_ = up; }

  // Positions the input on a frame whose bytes the caller keeps for as long
  // as the input stands on it; frameDel() leaves it on none.
  void frameIs(Wire::Frame const& frame, std::span<std::uint8_t> bytes) noexcept;
  void frameDel() noexcept;

 private:
  template <class T, class... Args>
  friend Ptr<T> Zel::newPtr(Args&&... args);
  In() noexcept = default;

  Wire::Frame frame_;
  std::vector<std::uint8_t> owned_;
  bool up_ = false;
};

}  // namespace NboAttrLog

// The output log seen as its byte connection: the same staged record.
inline Ptr<ByteConnection::Out> elOutToBcOut(Ptr<NboAttrLog::Out> const& out) { return out; }

}  // namespace Zel

namespace Cell {
// A cell id as a u16 (read back with nextU16()).
inline Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, CellId id) {
  return Zel::NboAttrLog::operator<<(out, static_cast<unsigned short>(id.value()));
}
}  // namespace Cell
