// The attribute log's encoding: value writers, frames, stream errors, bounded
// reads and record staging. The expected bytes are written out from the
// encoding's description, not taken from the code.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Zel/NboAttrLog.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Zel::EntityId;
using Zel::Ptr;
using Zel::NboAttrLog::MsgHeader;
using Zel::NboAttrLog::Out;
namespace Wire = Zel::NboAttrLog::Wire;
// Streaming this starts the body of the record whose header was set last, and streaming commit
// below closes that body into a frame. The comments and case names here call the two token 1 and
// token 3.
constexpr auto open = Zel::Connection::Out::transactOpen;
constexpr auto commit = Zel::Connection::Out::transactCommit;

// Copies the view into a vector, because a span has no equality operator that EXPECT_EQ could use.
Bytes bytesOf(std::span<std::uint8_t const> bytes) { return {bytes.begin(), bytes.end()}; }

// The body of one record written by `write` between token 1 and token 3.
Bytes bodyOf(std::function<void(Ptr<Out> const&)> const& write) {
  // Each call gets its own log, so the single frame decoded below can only come from `write`. The
  // header values are arbitrary, since only the body is returned.
  Ptr<Out> out = Out::outIs();
  out->nextHeaderIs({EntityId(5), 258});
  out << open;
  write(out);
  out << commit;
  std::vector<Wire::DecodedFrame> frames = out->decode();
  EXPECT_EQ(frames.size(), 1u);
  // EXPECT_EQ does not stop the function, so the empty case has to be handled before frames[0] is
  // touched.
  return frames.empty() ? Bytes{} : frames[0].body;
}

// One row of the value table. `bytes` is the record body alone, without frame header, length or
// trailer, because bodyOf strips those.
struct ValueCase {
  char const* name;
  std::function<void(Ptr<Out> const&)> write;
  Bytes bytes;
};

// Integers go out at full width with the high byte first, and strings, names and type ids carry a
// two-byte length in front. For example, "d1" becomes 00 02 64 31.
TEST(AttrLogWire, EachValueWriterPutsItsFixedWidthBigEndianForm) {
  // 65535 is the largest length the two-byte prefix can hold, so this string must still be
  // accepted with the prefix FF FF. One character more is refused in a later test.
  std::string const longest(65535, 'x');
  Bytes longestBytes{0xFF, 0xFF};
  longestBytes.insert(longestBytes.end(), longest.begin(), longest.end());
  ValueCase const cases[] = {
      {"bool true", [](auto& o) { o << true; }, {0x01}},
      {"bool false", [](auto& o) { o << false; }, {0x00}},
      {"int", [](auto& o) { o << 10; }, {0x00, 0x00, 0x00, 0x0A}},
      {"negative int", [](auto& o) { o << -2; }, {0xFF, 0xFF, 0xFF, 0xFE}},
      {"unsigned char", [](auto& o) { o << static_cast<unsigned char>(0xAB); }, {0xAB}},
      {"u16", [](auto& o) { o << static_cast<unsigned short>(0x1234); }, {0x12, 0x34}},
      {"unsigned int", [](auto& o) { o << 0xDEADBEEFu; }, {0xDE, 0xAD, 0xBE, 0xEF}},
      {"u64", [](auto& o) { o << 0x0102030405060708ull; }, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"uint64_t", [](auto& o) { o << std::uint64_t{0x0102030405060708}; }, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"u64 on the byte connection",
       [](auto& o) { Zel::elOutToBcOut(o) << 0x1122334455667788ull; },
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
      {"entity id", [](auto& o) { o << EntityId(0x15); }, {0, 0, 0, 0, 0, 0, 0, 0x15}},
      {"cell id", [](auto& o) { o << Cell::CellId(0x0203); }, {0x02, 0x03}},
      {"string", [](auto& o) { o << Zel::String8("d1"); }, {0x00, 0x02, 0x64, 0x31}},
      {"empty string", [](auto& o) { o << Zel::String8(); }, {0x00, 0x00}},
      {"name", [](auto& o) { o << Zel::Name("bus"); }, {0x00, 0x03, 0x62, 0x75, 0x73}},
      {"type id",
       [](auto& o) { o << Zel::TypeId("Hardware::Smbus"); },
       {0x00, 0x0F, 'H', 'a', 'r', 'd', 'w', 'a', 'r', 'e', ':', ':', 'S', 'm', 'b', 'u', 's'}},
      {"longest string", [&](auto& o) { o << Zel::String8(longest); }, longestBytes},
      {"values in a row",
       [](auto& o) { o << true << static_cast<unsigned char>(3) << 7u; },
       {0x01, 0x03, 0x00, 0x00, 0x00, 0x07}},
      {"sections",
       [](auto& o) {
         // From here on values are collected under a section, laid out as one id byte, a two-byte
         // length and the content. "T" takes three bytes as a string, which gives 01 00 03 00 01
         // 'T'.
         o->currentPayloadSectionIs(1);
         o << Zel::TypeId("T");
         // Selecting section 4 straight after section 3 leaves 3 empty, yet it is still written,
         // as 03 00 00.
         o->currentPayloadSectionIs(3);
         o->currentPayloadSectionIs(4);
         // No further section follows, so it is the commit in bodyOf that completes section 4 and
         // its length of 8.
         o << EntityId(5);
       },
       {0x01, 0x00, 0x03, 0x00, 0x01, 'T', 0x03, 0x00, 0x00, 0x04, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 5}},
  };
  for (ValueCase const& c : cases) EXPECT_EQ(bodyOf(c.write), c.bytes) << c.name;
}

// One row of the frame table. Unlike ValueCase, `bytes` is the entire committed output, and
// `write` must do its own header, open and commit.
struct FrameCase {
  char const* name;
  std::function<void(Ptr<Out> const&)> write;
  Bytes bytes;
};

// A record is the kind byte 01, the entity id as a varint of seven bits per byte with the low
// group first, the attribute id as a zigzag varint, a flags byte, the optional fields, the body
// length as a varint, the body and the trailer 03. Markers start with 02 and end with a type and a
// number, with no body or trailer.
TEST(AttrLogWire, EachFrameKindHasItsHeaderLayout) {
  FrameCase const cases[] = {
      {"scalar record (readDelay 10ms)",
       [](auto& o) {
         // Zigzag doubles a non-negative id: 263 becomes 526, or 0x20E, written as 8E 04. The last
         // four fields hold their defaults 1, 0, 0, 0, so the flags byte is 0 and none of them is
         // written.
         o->nextHeaderIs({EntityId(0x15), 263, 1, 0, 0, 0});
         o << open << 10 << commit;
       },
       {0x01, 0x15, 0x8E, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0A, 0x03}},
      {"removal record",
       [](auto& o) {
         // A negative id n maps to -2n - 1, so -258 becomes 515, or 0x203, written as 83 04. The
         // sign thus sits in the lowest bit, and small negative ids stay short.
         o->nextHeaderIs({EntityId(5), -258, 1, 0, 0, 0});
         o << open << static_cast<unsigned char>(3) << commit;
       },
       {0x01, 0x05, 0x83, 0x04, 0x00, 0x01, 0x03, 0x03}},
      {"child creation record",
       [](auto& o) {
         // Only the fifth field differs from its default, which sets flag 0x04 and adds 151 as the
         // varint 97 01. The 04 after it is the body length.
         o->nextHeaderIs({EntityId(9), 260, 1, 0, 151, 0});
         o << open << Zel::String8("d1") << commit;
       },
       {0x01, 0x09, 0x88, 0x04, 0x04, 0x97, 0x01, 0x04, 0x00, 0x02, 0x64, 0x31, 0x03}},
      {"every header field present",
       [](auto& o) {
         // Flags 0x01, 0x02, 0x04 and 0x08 stand for the third to sixth fields in order, giving
         // 0x0F. The third is present because it is not 1, the others because they are not 0. 0x80
         // needs two varint bytes, 80 01.
         o->nextHeaderIs({EntityId(300), 0, 2, 1, 0x80, 7});
         o << open << commit;
       },
       {0x01, 0xAC, 0x02, 0x00, 0x0F, 0x02, 0x01, 0x80, 0x01, 0x07, 0x00, 0x03}},
      {"extreme ids",
       [](auto& o) {
         // These are the longest varints: ten bytes for the 64-bit id, and five for the attribute
         // id, whose minimum zigzags to 0xFFFFFFFF.
         o->nextHeaderIs({EntityId(UINT64_MAX), std::numeric_limits<std::int32_t>::min()});
         o << open << commit;
       },
       {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00,
        0x03}},
      {"root creation record",
       [](auto& o) {
         // The length byte 0x18 covers the three sections with their own headers: 6 bytes for
         // section 1, 7 for section 3 and 11 for section 4, together 24.
         o->nextHeaderIs({EntityId(1), 136, 1, 0, 0, 0});
         o << open;
         o->currentPayloadSectionIs(1);
         o << Zel::TypeId("T");
         o->currentPayloadSectionIs(3);
         o << Zel::String8("e0");
         o->currentPayloadSectionIs(4);
         o << EntityId(5) << commit;
       },
       {0x01, 0x01, 0x90, 0x02, 0x00, 0x18, 0x01, 0x00, 0x03, 0x00, 0x01, 'T', 0x03, 0x00, 0x04, 0x00,
        0x02, 'e',  '0',  0x04, 0x00, 0x08, 0,    0,    0,    0,    0,    0,   0,    5,    0x03}},
      {"end marker",
       [](auto& o) { o->transactionMarkerIs(EntityId(5), 259, 2, 0); },
       {0x02, 0x05, 0x86, 0x04, 0x02, 0x00}},
      {"abort marker with n",
       [](auto& o) { o->transactionMarkerIs(EntityId(7), -1, 1, 200); },
       {0x02, 0x07, 0x01, 0x01, 0xC8, 0x01}},
      {"checkpoint",
       [](auto& o) { o->checkpointIs(7, 0x1122334455667788); },
       {0x10, 0x07, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
      {"bye", [](auto& o) { o->byeIs(); }, {0x11}},
      {"preamble of side 1", [](auto& o) { o->preambleIs(1); }, {0x5A, 0x4C, 0x4F, 0x47, 0x01, 0x00, 0x01, 0x00}},
  };
  for (FrameCase const& c : cases) {
    // A fresh log for each row keeps earlier frames out of committed(). No preamble appears unless
    // the row writes one, so the bytes can be compared from the start.
    Ptr<Out> out = Out::outIs();
    c.write(out);
    EXPECT_EQ(bytesOf(out->committed()), c.bytes) << c.name;
  }
}

TEST(AttrLogWire, DecodeGivesTheFieldsWritten) {
  Ptr<Out> out = Out::outIs();
  // The preamble is consumed by decode but is not a frame, so five writes give four decoded
  // frames.
  out->preambleIs(0);
  // All six fields differ from their defaults, so a field dropped or swapped on the way through
  // the encoding would show in the comparison below.
  out->nextHeaderIs({EntityId(300), -259, 2, 1, 151, 7});
  out << open << 10 << commit;
  out->transactionMarkerIs(EntityId(9), 260, 1, 4);
  out->checkpointIs(3, 99);
  out->byeIs();
  std::vector<Wire::DecodedFrame> const frames = out->decode();
  // This must be an ASSERT, since the lines after it index up to frames[3].
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].frame.kind, Wire::FrameKind::record);
  EXPECT_EQ(frames[0].frame.header, (MsgHeader{EntityId(300), -259, 2, 1, 151, 7}));
  EXPECT_EQ(frames[0].body, (Bytes{0, 0, 0, 10}));
  EXPECT_EQ(frames[1].frame.kind, Wire::FrameKind::marker);
  EXPECT_EQ(frames[1].frame.header.entityId, EntityId(9));
  EXPECT_EQ(frames[1].frame.header.attributeId, 260);
  EXPECT_EQ(frames[1].frame.transactionType, 1);
  EXPECT_EQ(frames[1].frame.number, 4u);
  EXPECT_EQ(frames[2].frame.kind, Wire::FrameKind::checkpoint);
  // A checkpoint reuses `number` for its first value, which travels as a varint, while `digest`
  // holds the second, written as eight fixed bytes.
  EXPECT_EQ(frames[2].frame.number, 3u);
  EXPECT_EQ(frames[2].frame.digest, 99u);
  EXPECT_EQ(frames[3].frame.kind, Wire::FrameKind::bye);
}

// Feeds `bytes` to a reader of side 0 and answers the stream error it
// raises, or "" when there is none.
std::string streamError(Bytes const& bytes) {
  // The reader's own side is 0, so the other end has to announce side 1. A preamble with side 0 is
  // an error here.
  Wire::FrameReader reader(0);
  std::span<std::uint8_t> space = reader.space(bytes.size());
  std::copy(bytes.begin(), bytes.end(), space.begin());
  // The reader counts only the bytes reported here as input; copying into the space it lent is not
  // enough by itself.
  reader.received(bytes.size());
  try {
    // The frames are dropped, as only a raised error matters. The loop also ends when the input
    // stops in the middle of a frame, so "" covers both a good stream and an unfinished one.
    while (reader.next()) {
    }
  } catch (Zel::AttrLogFormatException const& e) {
    return e.what();
  }
  return "";
}

Bytes withPreamble(Bytes frames) {
  // The seventh byte is side 1, the one a reader of side 0 accepts. Any error in a case built with
  // this therefore comes from the frames after it.
  Bytes bytes{0x5A, 0x4C, 0x4F, 0x47, 0x01, 0x00, 0x01, 0x00};
  std::copy(frames.begin(), frames.end(), std::back_inserter(bytes));
  return bytes;
}

TEST(AttrLogWire, EachStreamErrorHasItsMessage) {
  struct Case {
    Bytes bytes;
    std::string error;
  };
  // The body limit is 1048576 bytes: 80 80 40 decodes to 0x40 << 14, which is exactly that, and 81
  // 80 40 is one more. The length is judged before the body arrives. In the header cases, flag
  // bits above 0x0F are refused, as are varints that overflow: a tenth byte of 02 passes 64 bits,
  // and a fifth byte of 10 or 1F passes 32. Kinds 0x40 to 0x7F in the table carry a length and are
  // skipped.
  Case const cases[] = {
      {{0x58, 0x4C, 0x4F, 0x47, 0x01, 0x00, 0x01, 0x00}, "attribute log: not an attribute-log stream"},
      {{0x5A, 0x4C, 0x4F}, ""},  // a preamble still coming
      {{0x5A, 0x4C, 0x00}, "attribute log: not an attribute-log stream"},
      {{0x5A, 0x4C, 0x4F, 0x47, 0x02, 0x00, 0x01, 0x00}, "attribute log: unsupported version 2"},
      {{0x5A, 0x4C, 0x4F, 0x47, 0x01, 0x07, 0x01, 0x09}, ""},  // another minor version, reserved byte
      {{0x5A, 0x4C, 0x4F, 0x47, 0x01, 0x00, 0x00, 0x00}, "attribute log: both ends claim side 0"},
      {{0x5A, 0x4C, 0x4F, 0x47, 0x01, 0x00, 0x02, 0x00}, "attribute log: bad side 2"},
      {withPreamble({0x03}), "attribute log: unknown frame kind 0x03"},
      {withPreamble({0x80}), "attribute log: unknown frame kind 0x80"},
      {withPreamble({0x00}), "attribute log: unknown frame kind 0x00"},
      {withPreamble({0x01, 0x05, 0x00, 0x00, 0x00, 0x04}), "attribute log: bad record trailer"},
      {withPreamble({0x01, 0x05, 0x00, 0x00, 0x01, 0xAA, 0x00}), "attribute log: bad record trailer"},
      {withPreamble({0x01, 0x05, 0x00, 0x00, 0x81, 0x80, 0x40}), "attribute log: record too long"},
      {withPreamble({0x01, 0x05, 0x00, 0x00, 0x80, 0x80, 0x40}), ""},  // the longest body, still coming
      {withPreamble({0x40, 0x81, 0x80, 0x40}), "attribute log: record too long"},
      {withPreamble({0x7F, 0x02, 0xAA, 0xBB, 0x11}), ""},  // an extension frame skipped
      {withPreamble({0x01, 0x05, 0x00, 0x10}), "attribute log: bad frame header"},
      {withPreamble({0x01, 0x05, 0x00, 0x80}), "attribute log: bad frame header"},
      {withPreamble({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
       "attribute log: bad frame header"},
      {withPreamble({0x01, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x10}), "attribute log: bad frame header"},
      {withPreamble({0x01, 0x05, 0x00, 0x02, 0x80, 0x80, 0x80, 0x80, 0x10}), "attribute log: bad frame header"},
      {withPreamble({0x01, 0x05, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}), "attribute log: bad frame header"},
      {withPreamble({0x02, 0x05, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x10}), "attribute log: bad frame header"},
      {withPreamble({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
       "attribute log: bad frame header"},
      {withPreamble({0x11, 0x11, 0x02, 0x05, 0x00, 0x07, 0x00}), ""},  // a bad marker type refuses that frame only
  };
  for (Case const& c : cases) {
    // The rows have no names, so the input bytes are attached to a failure instead.
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(streamError(c.bytes), c.error);
  }
}

TEST(AttrLogWire, AReaderTakesFramesByteByByteAndSkipsExtensions) {
  // After the preamble come a marker, an extension frame 45 with three bytes of content, a
  // checkpoint and a bye.
  Bytes const stream = withPreamble({0x02, 0x05, 0x86, 0x04, 0x02, 0x00, 0x45, 0x03, 0x01, 0x02, 0x03,
                                     0x10, 0x07, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x11});
  Wire::FrameReader reader(0);
  std::vector<Wire::FrameKind> kinds;
  for (std::uint8_t byte : stream) {
    // Space is asked for again for each byte, because the span from the previous call may no
    // longer be the place where new input belongs.
    reader.space(1)[0] = byte;
    reader.received(1);
    while (auto frame = reader.next()) kinds.push_back(frame->frame.kind);
  }
  // The extension frame is missing from the list: the reader passes over it and goes on to the
  // checkpoint without reporting anything.
  EXPECT_EQ(kinds, (std::vector{Wire::FrameKind::marker, Wire::FrameKind::checkpoint, Wire::FrameKind::bye}));
  EXPECT_FALSE(reader.holdsPartialFrame());
}

// A record frame with `body`, as the encoding lays it out.
Bytes recordFrame(Bytes const& body) {
  // 84 04 is attribute id 258 in zigzag form, followed by empty flags. The length is a varint, so
  // this single byte is right only for bodies under 128 bytes. The longest one passed in has 24.
  Bytes frame{0x01, 0x05, 0x84, 0x04, 0x00, static_cast<std::uint8_t>(body.size())};
  std::copy(body.begin(), body.end(), std::back_inserter(frame));
  frame.push_back(0x03);
  return frame;
}

// In most overrun rows the trailer byte 03 lies directly behind the body. A four-byte read of a
// three-byte body would thus still fit in the frame's buffer, and only a check against the
// record's own length refuses it.
TEST(AttrLogWire, EveryReadIsBoundedByItsRecord) {
  using In = Zel::NboAttrLog::In;
  struct Case {
    char const* name;
    Bytes frame;
    std::function<void(In&)> read;
    std::string error;
  };
  std::string const overrun = "attribute log record overrun";
  Case const cases[] = {
      {"u32 of three bytes", recordFrame({0, 0, 0}), [](In& in) { in.nextU32(); }, overrun},
      {"u8 of none", recordFrame({}), [](In& in) { in.nextU8(); }, overrun},
      {"u16 of one byte", recordFrame({1}), [](In& in) { in.nextU16(); }, overrun},
      {"int after a byte", recordFrame({1, 0, 0, 0}),
       [](In& in) {
         // Takes one of the four bytes, leaving three. The limit has to follow what remains, not
         // the length of the record.
         in.nextU8();
         in.nextint();
       },
       overrun},
      {"entity id of seven bytes", recordFrame({0, 0, 0, 0, 0, 0, 5}), [](In& in) { in.nextEntityId(); }, overrun},
      {"u64 of seven bytes", recordFrame({0, 0, 0, 0, 0, 0, 5}), [](In& in) { in.nextU64(); }, overrun},
      {"string longer than the record", recordFrame({0, 5, 'a', 'b'}), [](In& in) { in.nextString(); }, overrun},
      {"string of a half length", recordFrame({0}), [](In& in) { in.nextString(); }, overrun},
      {"skip past the end", recordFrame({1, 2, 3}), [](In& in) { in.nextBytes(4); }, overrun},
      {"position past the end", recordFrame({1, 2, 3}), [](In& in) { in.positionIs(4); }, overrun},
      {"a marker has no body", {0x02, 0x05, 0x00, 0x00, 0x00}, [](In& in) { in.nextbool(); }, overrun},
      {"bool of 2", recordFrame({2}), [](In& in) { in.nextbool(); }, "attribute log: bad bool"},
      {"bool of 0xFF", recordFrame({0xFF}), [](In& in) { in.nextbool(); }, "attribute log: bad bool"},
      {"frame cut short", {0x01, 0x05, 0x00, 0x00, 0x02, 0xAA}, [](In&) {}, overrun},
      {"every read of a whole record",
       recordFrame({1, 0xAB, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 9, 0, 2, 'h', 'i', 0, 0, 0, 0, 0, 0, 0, 7}),
       [](In& in) {
         EXPECT_TRUE(in.nextbool());
         EXPECT_EQ(in.nextU8(), 0xAB);
         EXPECT_EQ(in.nextU16(), 0x1234);
         EXPECT_EQ(in.nextint(), -2);
         EXPECT_EQ(in.nextU32(), 9u);
         EXPECT_EQ(in.nextString(), Zel::String8("hi"));
         EXPECT_EQ(in.nextEntityId(), EntityId(7));
         // The reads above use 1 + 1 + 2 + 4 + 4 + 4 + 8 = 24 bytes, the whole body, with the
         // string counting its two length bytes.
         EXPECT_EQ(in.readableBytes(), 0u);
       },
       ""},
  };
  for (Case const& c : cases) {
    std::string error;
    try {
      // Opening the frame belongs inside the try, since the row with a frame cut short fails there
      // and its read does nothing. The temporary pointer lives until the full expression ends, so
      // the reader outlasts the call.
      c.read(*In::inIs(c.frame));
    } catch (Zel::AttrLogFormatException const& e) {
      error = e.what();
      // A malformed record must stay distinguishable from a range error and from a refused record,
      // so neither id may be among those the exception answers to.
      EXPECT_FALSE(e.ids().contains(Zel::RangeException::kId)) << c.name;
      EXPECT_FALSE(e.ids().contains(Zel::AttrLogRecordException::kId)) << c.name;
    }
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(AttrLogWire, TheReadPositionMovesAndOverwritesWrapInsideTheRecord) {
  using In = Zel::NboAttrLog::In;
  Ptr<In> in = In::inIs(recordFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(in->recordLength(), 10u);
  in->nextU16();
  std::uint32_t const at = in->position();
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(in->nextEntityId(), EntityId(0));
  std::uint8_t const id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Fills offsets 2 to 9 with 1 to 8, ending exactly at the record's end. The read position is
  // separate and stays at 10, hence the move back before the next read.
  in->overwriteAt(at, id, 8);
  in->positionIs(at);
  EXPECT_EQ(in->nextEntityId(), EntityId(0x0102030405060708));
  in->overwriteAt(6, id, 8);  // four bytes up to the end, four from the start
  in->positionIs(0);
  // After the wrapped write, offsets 6 to 9 hold 1 to 4 and offsets 0 to 3 hold 5 to 8. Offsets 4
  // and 5 keep 3 and 4 from the first overwrite, which the next line reads.
  EXPECT_EQ(in->nextU32(), 0x05060708u);
  EXPECT_EQ(in->nextU16(), 0x0304u);
  EXPECT_EQ(in->nextU32(), 0x01020304u);
  // Wrapping applies to the data, not to the start: an offset of 11 in a record of 10 bytes is
  // refused.
  EXPECT_THROW(in->overwriteAt(11, id, 8), Zel::AttrLogFormatException);
  in->positionIs(7);
  EXPECT_THROW(in->nextU32(), Zel::AttrLogFormatException);
  EXPECT_EQ(in->readableBytes(), 3u);  // a refused read takes nothing
}

TEST(AttrLogWire, ANewHeaderDiscardsAStagedRecord) {
  Ptr<Out> out = Out::outIs();
  out->nextHeaderIs({EntityId(5), 258});
  out << open << 1u;
  out->nextHeaderIs({EntityId(9), 259});
  // Staged bytes do not count as unsent. Only a commit moves a record into the output, so
  // discarding it leaves nothing behind.
  EXPECT_EQ(out->unsentBytes(), 0u);
  out << open << 2u << commit;
  out->nextHeaderIs({EntityId(13), 260});  // a header with no body either
  out->nextHeaderIs({EntityId(17), 261});
  out << open << commit;
  std::vector<Wire::DecodedFrame> const frames = out->decode();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frame.header.entityId, EntityId(9));
  EXPECT_EQ(frames[0].body, (Bytes{0, 0, 0, 2}));
  EXPECT_EQ(frames[1].frame.header.entityId, EntityId(17));
  // Both the opened record for entity 5 and the bare header for entity 13 count as discarded.
  EXPECT_EQ(out->recordsDiscarded(), 2u);
  EXPECT_EQ(out->framesCommitted(), 2u);
  EXPECT_FALSE(out->hasStagedRecord());
}

TEST(AttrLogWire, WritesOutsideARecordAndOversizedValuesAreRefused) {
  struct Case {
    char const* name;
    std::function<void(Ptr<Out> const&)> write;
    std::string error;
  };
  Case const cases[] = {
      {"value with no record", [](auto& o) { o << 1u; }, "attribute log: no record body open"},
      {"value before token 1",
       [](auto& o) {
         o->nextHeaderIs({EntityId(5), 258});
         o << 1u;
       },
       "attribute log: no record body open"},
      {"token 3 with no body", [](auto& o) { o << commit; }, "attribute log: no record body open"},
      {"token 1 with no header", [](auto& o) { o << open; }, "attribute log: no record header"},
      {"section with no body", [](auto& o) { o->currentPayloadSectionIs(1); }, "attribute log: no record body open"},
      {"string too long",
       [](auto& o) {
         o->nextHeaderIs({EntityId(5), 258});
         // One character beyond what the two-byte length prefix can express.
         o << open << Zel::String8(std::string(65536, 'x'));
       },
       "attribute log: string too long"},
      {"record too long",
       [](auto& o) {
         o->nextHeaderIs({EntityId(5), 258});
         o << open;
         // Each string takes 65537 bytes with its prefix. Fifteen come to 983055 and fit, while
         // sixteen come to 1048592 and pass the limit of 1048576, so seventeen are clearly over.
         for (int i = 0; i < 17; ++i) o << Zel::String8(std::string(65535, 'x'));
         o << commit;
       },
       "attribute log: record too long"},
      {"section too long",
       [](auto& o) {
         o->nextHeaderIs({EntityId(5), 258});
         o << open;
         o->currentPayloadSectionIs(3);
         // The string alone is legal, but with its prefix it makes 65537 bytes of section content,
         // more than the section's two-byte length can hold.
         o << Zel::String8(std::string(65535, 'x'));
         o << commit;
       },
       "attribute log: section too long"},
  };
  for (Case const& c : cases) {
    Ptr<Out> out = Out::outIs();
    std::string error;
    try {
      c.write(out);
    } catch (Zel::Exception const& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.name;
    // A refused write must leave no partial frame in the output, or the other end would lose its
    // place in the stream.
    EXPECT_EQ(out->unsentBytes(), 0u) << c.name;
    out->nextHeaderIs({EntityId(9), 259});  // the log takes the next record
    out << open << commit;
    EXPECT_EQ(out->decode().size(), 1u) << c.name;
  }
}

TEST(AttrLogWire, FailedHeadersRaiseTheRecordErrorThenRecordsGoThrough) {
  Ptr<Out> out = Out::outIs();
  out->failNextHeadersIs(2);
  int refused = 0;
  // Three attempts against two armed failures: the first two throw before anything is committed,
  // and the third goes through and gives the one decoded frame.
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      out->nextHeaderIs({EntityId(5), 258});
      out << open << true << commit;
    } catch (Zel::AttrLogRecordException const&) {
      ++refused;
    }
  }
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(out->decode().size(), 1u);
}

TEST(AttrLogWire, TheThresholdAndTheBudgetAnswerAsSet) {
  Ptr<Out> out = Out::outIs();
  EXPECT_FALSE(out->isOverThreshold());
  // The threshold test is strict and needs a set flag as well: with the flag set, 0xC001 is over
  // and 0xC000 is not.
  out->counterIs(0xC001);
  EXPECT_FALSE(out->isOverThreshold());  // the flag is clear
  out->flagIs(1);
  EXPECT_TRUE(out->isOverThreshold());
  out->counterIs(0xC000);
  EXPECT_FALSE(out->isOverThreshold());

  EXPECT_TRUE(out->continueFlowOut());
  // Each committed frame uses one unit, markers included. The record leaves 1 and the marker
  // leaves 0, at which point the flow stops.
  out->budgetIs(2);
  out->nextHeaderIs({EntityId(5), 258});
  out << open << commit;
  EXPECT_TRUE(out->continueFlowOut());
  out->transactionMarkerIs(EntityId(5), 258, 0, 0);
  EXPECT_EQ(out->budget(), 0);
  EXPECT_FALSE(out->continueFlowOut());
  // A negative budget lifts the frame limit, so that the high-water mark alone decides the checks
  // below.
  out->budgetIs(-1);
  // One byte of room is left, and the checkpoint that follows takes ten: its kind, a one-byte
  // varint and eight bytes of digest.
  out->highWaterIs(out->unsentBytes() + 1);
  EXPECT_TRUE(out->continueFlowOut());
  out->checkpointIs(1, 2);
  EXPECT_FALSE(out->continueFlowOut());  // the unsent bytes reached the mark
}

}  // namespace
