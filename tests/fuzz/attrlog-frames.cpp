// Fuzz target: the attribute log's frame reader and the bounded reads of the
// records it hands on.
//
// Input: a mode byte, then stream bytes. Mode bit 0 puts a sound preamble in
// front of the bytes (so that most inputs reach the frames); bits 1 to 7 set
// the size of the pieces the reader is fed. Every whole frame is checked:
// its offsets lie inside it, writing its fields again gives a frame that
// decodes to the same fields, and reads of its body never cross its end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Zel/NboAttrLog.h"

namespace {

namespace Wire = Zel::NboAttrLog::Wire;

void check(bool sound) {
  if (!sound) __builtin_trap();
}

std::vector<std::uint8_t> writtenAgain(Wire::Frame const& f, std::span<std::uint8_t const> body) {
  std::vector<std::uint8_t> bytes;
  switch (f.kind) {
    case Wire::FrameKind::record:
      Wire::putRecord(bytes, f.header, body);
      break;
    case Wire::FrameKind::marker:
      Wire::putMarker(bytes, f.header.entityId, f.header.attributeId, f.transactionType,
                      static_cast<std::uint32_t>(f.number));
      break;
    case Wire::FrameKind::checkpoint:
      Wire::putCheckpoint(bytes, f.number, f.digest);
      break;
    default:
      Wire::putBye(bytes);
  }
  return bytes;
}

// Reads of every kind, chosen by the record's own attribute number, until
// one is refused.
void readBody(Zel::NboAttrLog::In& in) {
  auto const start = static_cast<std::uint32_t>(in.header().attributeId);
  try {
    for (std::uint32_t i = 0; i < 64; ++i) {
      std::uint32_t const before = in.readableBytes();
      switch ((start + i) % 11) {
        case 0:
          in.nextbool();
          break;
        case 1:
          in.nextU8();
          break;
        case 2:
          in.nextU16();
          break;
        case 3:
          in.nextU32();
          break;
        case 4:
          in.nextint();
          break;
        case 5:
          in.nextU64();
          break;
        case 6:
          in.nextEntityId();
          break;
        case 7:
          check(in.nextString().size() <= before);
          break;
        case 8:
          in.nextBytes(in.readableBytes() / 2 + i % 3);
          break;
        case 9:
          in.positionIs(in.position() / 2);
          break;
        case 10: {
          std::uint8_t const id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
          in.overwriteAt(in.position(), id, sizeof id);
        }
      }
      check(in.position() <= in.recordLength() && in.readableBytes() == in.recordLength() - in.position());
    }
  } catch (Zel::AttrLogFormatException const&) {
  }
}

void checkFrame(Wire::FrameReader::WholeFrame const& whole) {
  Wire::Frame const& f = whole.frame;
  check(f.size == whole.bytes.size() && f.bodyOffset + f.bodyLength <= f.size && f.bodyLength <= Wire::kMaxBody);
  std::vector<std::uint8_t> const again = writtenAgain(f, whole.bytes.subspan(f.bodyOffset, f.bodyLength));
  std::optional<Wire::Frame> const g = Wire::decodeFrame(again);
  check(g && g->kind == f.kind && g->header == f.header && g->transactionType == f.transactionType &&
        g->number == f.number && g->digest == f.digest && g->bodyLength == f.bodyLength && g->size == again.size());
  if (f.kind == Wire::FrameKind::record) readBody(*Zel::NboAttrLog::In::inIs(whole.bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t const mode = data[0];
  std::vector<std::uint8_t> stream;
  if (mode & 1) {
    auto const preamble = Wire::preamble(1);
    stream.assign(preamble.begin(), preamble.end());
  }
  stream.insert(stream.end(), data + 1, data + size);
  std::size_t const piece = 1 + (mode >> 1) * 37u;
  Wire::FrameReader reader(0);
  try {
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      std::size_t const n = std::min(piece, stream.size() - at);
      std::memcpy(reader.space(n).data(), stream.data() + at, n);
      reader.received(n);
      while (auto whole = reader.next()) checkFrame(*whole);
    }
  } catch (Zel::AttrLogFormatException const&) {
  }
  return 0;
}
