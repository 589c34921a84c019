// Random sequences of records, markers and checkpoints written to an output
// log come back whole and in order from a frame reader fed in random pieces,
// and every value reads back as written. Fixed seeds; a failure names its
// seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Zel/NboAttrLog.h"

namespace {

using Zel::EntityId;
using Zel::Ptr;
using Zel::NboAttrLog::In;
using Zel::NboAttrLog::MsgHeader;
using Zel::NboAttrLog::Out;
namespace Wire = Zel::NboAttrLog::Wire;

// Generator::value() draws an index below 9 and casts it to this type, so a new kind needs that
// bound raised as well as a branch in write, width and readBack.
enum class Kind { boolean, u8, u16, i32, u32, u64, entityId, string, section };

struct Value {
  // Not explicit, so that value() can return a braced kind and number. The number holds the raw
  // bits for each kind but a string, whose content is in text.
  Value(Kind k, std::uint64_t n = 0, std::string t = {}) : kind(k), number(n), text(std::move(t)) {}
  Kind kind;
  std::uint64_t number;
  std::string text;
};

// What one written frame should read back as. A record uses the header and the values; a marker
// uses the header's two ids, transactionType and number; a checkpoint uses number and digest.
struct Item {
  Wire::FrameKind kind;
  MsgHeader header;
  std::vector<Value> values;
  std::uint8_t transactionType = 0;
  std::uint64_t number = 0;
  std::uint64_t digest = 0;
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // Both ends of the distribution are inclusive, hence n - 1. n must be at least 1: with 0 the
  // subtraction wraps and the draw covers the whole 64-bit range.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_); }
  // A number of a random width: small numbers and both extremes come often.
  std::uint64_t bits(unsigned most) {
    // The width is 0 to most, both included. Width 3 masks with 7 and gives 0 to 7; 64 is handled
    // apart because shifting a 64-bit value by 64 is undefined.
    unsigned const width = static_cast<unsigned>(below(most + 1));
    std::uint64_t const v = random_();
    return width == 0 ? 0 : width >= 64 ? v : v & ((std::uint64_t{1} << width) - 1);
  }
  // Gives `other` about one time in three. Both arguments are computed before the call, so the
  // generator advances equally whichever is chosen.
  template <class T>
  T usually(T usual, T other) {
    return below(3) == 0 ? other : usual;
  }

  MsgHeader header() {
    // Cast through the unsigned type so that the upper half of the 32-bit range becomes negative
    // attribute ids. The braced list below is evaluated left to right, which keeps the draws in a
    // fixed order for a seed.
    auto const aid = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits(32)));
    return {EntityId(bits(64)),
            aid,
            usually<std::uint8_t>(1, static_cast<std::uint8_t>(bits(8))),
            usually<std::uint32_t>(0, static_cast<std::uint32_t>(bits(32))),
            usually<std::uint32_t>(0, static_cast<std::uint32_t>(bits(32))),
            usually<std::uint8_t>(0, static_cast<std::uint8_t>(bits(8)))};
  }

  Value value() {
    auto const kind = static_cast<Kind>(below(9));
    switch (kind) {
      case Kind::boolean:
        return {kind, below(2)};
      case Kind::u8:
        return {kind, bits(8)};
      case Kind::u16:
        return {kind, bits(16)};
      case Kind::i32:
      case Kind::u32:
        return {kind, bits(32)};
      case Kind::u64:
      case Kind::entityId:
        return {kind, bits(64)};
      case Kind::section:
        return {kind, bits(8)};
      case Kind::string: {
        // Half of the strings are shorter than 8 bytes, possibly empty, and half run up to 2999.
        // The bytes take any value, zero included, so the length has to come from the encoding and
        // not from a terminator.
        std::string text(below(2) ? below(8) : below(3000), '\0');
        for (char& c : text) c = static_cast<char>(below(256));
        return {kind, 0, text};
      }
    }
    return {kind};
  }

  // Markers and checkpoints come up one time in eight each, records the other six.
  Item item() {
    switch (below(8)) {
      case 0:
        // The number is kept to 32 bits because transactionMarkerIs is given a 32-bit value; a
        // wider one would come back cut.
        return {Wire::FrameKind::marker, header(), {}, static_cast<std::uint8_t>(below(3)), bits(32)};
      case 1:
        return {Wire::FrameKind::checkpoint, {}, {}, 0, bits(64), bits(64)};
      default: {
        Item record{Wire::FrameKind::record, header(), {}};
        // Three records in four get 0 to 5 values and the rest 0 to 39, so records with an empty
        // body are covered too.
        for (auto n = below(below(4) ? 6 : 40); n != 0; --n) record.values.push_back(value());
        return record;
      }
    }
  }

 private:
  std::mt19937_64 random_;
};

// The casts pick the output operator, and with it the encoded size: the same number takes one byte
// as unsigned char and eight as unsigned long long.
void write(Ptr<Out> const& out, Value const& v) {
  switch (v.kind) {
    case Kind::boolean:
      out << (v.number != 0);
      break;
    case Kind::u8:
      out << static_cast<unsigned char>(v.number);
      break;
    case Kind::u16:
      out << static_cast<unsigned short>(v.number);
      break;
    case Kind::i32:
      out << static_cast<int>(static_cast<std::uint32_t>(v.number));
      break;
    case Kind::u32:
      out << static_cast<unsigned int>(v.number);
      break;
    case Kind::u64:
      out << static_cast<unsigned long long>(v.number);
      break;
    case Kind::entityId:
      out << EntityId(v.number);
      break;
    case Kind::string:
      out << Zel::String8(v.text);
      break;
    case Kind::section:
      out->currentPayloadSectionIs(static_cast<std::uint8_t>(v.number));
      break;
  }
}

// With commit false the record stays staged and its transaction open, which the caller uses to
// test that such a record leaves no frame.
void writeRecord(Ptr<Out> const& out, Item const& item, bool commit) {
  out->nextHeaderIs(item.header);
  out << Zel::Connection::Out::transactOpen;
  for (Value const& v : item.values) write(out, v);
  if (commit) out << Zel::Connection::Out::transactCommit;
}

// The bytes a value takes in a body, as the encoding gives them.
std::uint32_t width(Value const& v) {
  switch (v.kind) {
    case Kind::boolean:
    case Kind::u8:
      return 1;
    case Kind::u16:
      return 2;
    case Kind::i32:
    case Kind::u32:
      return 4;
    case Kind::u64:
    case Kind::entityId:
      return 8;
    case Kind::string:
      // A two-byte length goes before the text, so an empty string still takes 2 bytes.
      return 2 + static_cast<std::uint32_t>(v.text.size());
    case Kind::section:
      return 3;
  }
  return 0;
}

// Reads the values of `item` back from `in`, a section with the length of
// the values up to the next section.
void readBack(In& in, Item const& item) {
  for (std::size_t i = 0; i < item.values.size(); ++i) {
    Value const& v = item.values[i];
    switch (v.kind) {
      case Kind::boolean:
        EXPECT_EQ(in.nextbool(), v.number != 0);
        break;
      case Kind::u8:
        EXPECT_EQ(in.nextU8(), v.number);
        break;
      case Kind::u16:
        EXPECT_EQ(in.nextU16(), v.number);
        break;
      case Kind::i32:
        EXPECT_EQ(in.nextint(), static_cast<std::int32_t>(static_cast<std::uint32_t>(v.number)));
        break;
      case Kind::u32:
        EXPECT_EQ(in.nextU32(), v.number);
        break;
      case Kind::u64:
        EXPECT_EQ(in.nextU64(), v.number);
        break;
      case Kind::entityId:
        EXPECT_EQ(in.nextEntityId(), EntityId(v.number));
        break;
      case Kind::string:
        EXPECT_EQ(in.nextString().string(), v.text);
        break;
      case Kind::section: {
        std::uint32_t length = 0;
        // Sums up to the next section or the end of the record. For a section followed by a u16,
        // the string "ab" and another section, the length is 2 + 4 = 6; for two sections in a row
        // it is 0.
        for (std::size_t j = i + 1; j < item.values.size() && item.values[j].kind != Kind::section; ++j)
          length += width(item.values[j]);
        EXPECT_EQ(in.nextU8(), v.number);
        EXPECT_EQ(in.nextU16(), length);
      }
    }
  }
  // The body must be used up exactly, and a read past its end must throw and not hand out bytes of
  // whatever follows.
  EXPECT_EQ(in.readableBytes(), 0u);
  EXPECT_THROW(in.nextU8(), Zel::AttrLogFormatException);
}

void checkFrame(Wire::FrameReader::WholeFrame const& whole, Item const& item) {
  Wire::Frame const& frame = whole.frame;
  // A failed assertion here leaves checkFrame only; the caller goes on with the next frame and
  // stops after the seed.
  ASSERT_EQ(frame.kind, item.kind);
  switch (item.kind) {
    case Wire::FrameKind::record: {
      EXPECT_EQ(frame.header, item.header);
      // The stream is made from the whole frame's bytes, yet the first read already yields the
      // first value of the body.
      Ptr<In> in = In::inIs(whole.bytes);
      readBack(*in, item);
      break;
    }
    case Wire::FrameKind::marker:
      // The rest of the generated header is not compared, since transactionMarkerIs receives only
      // these two ids from it.
      EXPECT_EQ(frame.header.entityId, item.header.entityId);
      EXPECT_EQ(frame.header.attributeId, item.header.attributeId);
      EXPECT_EQ(frame.transactionType, item.transactionType);
      EXPECT_EQ(frame.number, item.number);
      break;
    default:
      EXPECT_EQ(frame.number, item.number);
      EXPECT_EQ(frame.digest, item.digest);
  }
}

TEST(AttrLogRoundTrip, RandomSessionsReadBackAsWritten) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator random(seed);
    std::vector<Item> items;
    Ptr<Out> out = Out::outIs();
    out->preambleIs(1);
    for (auto n = random.below(60); n != 0; --n) {
      Item item = random.item();
      // Only done ahead of a record, because it is that record's nextHeaderIs that drops the
      // staged one. The extra item is not added to items, so a leaked frame shows up as a wrong
      // count.
      if (item.kind == Wire::FrameKind::record && random.below(10) == 0)
        writeRecord(out, random.item(), false);  // staged, then discarded by the next header
      switch (item.kind) {
        case Wire::FrameKind::record:
          writeRecord(out, item, true);
          break;
        case Wire::FrameKind::marker:
          out->transactionMarkerIs(item.header.entityId, item.header.attributeId, item.transactionType,
                                   static_cast<std::uint32_t>(item.number));
          break;
        default:
          out->checkpointIs(item.number, item.digest);
      }
      items.push_back(item);
    }
    // The preamble is not among the decoded frames, so the counts must match exactly, also for a
    // session of no items.
    ASSERT_EQ(out->decode().size(), items.size());

    // The bytes go to a reader in pieces of random sizes.
    std::span<std::uint8_t const> bytes = out->committed();
    Wire::FrameReader reader(0);
    std::size_t next = 0;
    while (!bytes.empty()) {
      // A piece is 1 to 7 or 1 to 5000 bytes, cut to what is left. It is never 0, so the loop
      // ends, and the small sizes split frames inside their headers.
      std::size_t const piece = std::min<std::size_t>(bytes.size(), 1 + random.below(random.below(2) ? 7 : 5000));
      std::copy_n(bytes.begin(), piece, reader.space(piece).begin());
      reader.received(piece);
      bytes = bytes.subspan(piece);
      // One piece can finish several frames or none, so the reader is drained before it gets more
      // bytes.
      while (auto whole = reader.next()) {
        ASSERT_LT(next, items.size());
        checkFrame(*whole, items[next++]);
      }
    }
    EXPECT_EQ(next, items.size());
    EXPECT_FALSE(reader.holdsPartialFrame());
    // Stops at the first failing seed, so that the output is about one session.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
