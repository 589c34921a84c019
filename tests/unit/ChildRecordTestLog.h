// What the tests of creation records and resynchronisation share: the frames
// an output log committed, decoded into records and markers that compare as
// a whole, the expected records built with the log's own writers, and a
// source end whose entities are published on it.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "FlowOuts.h"
#include "LogBytes.h"
#include "StateAdapter.h"
#include "Zel/Demuxer.h"
#include "Zel/NboAttrLog.h"

namespace ferrow_test {

using Zel::AttributeId;
using Zel::EntityId;
using Zel::Ptr;
using Zel::NboAttrLog::Out;
using Zel::NboAttrLog::Wire::FrameKind;

// A record [entity, attribute, word2 | body], or a marker of `type` for an
// attribute of an entity.
struct Frame {
  FrameKind kind = FrameKind::record;
  std::uint64_t entity = 0;
  AttributeId attribute = 0;
  std::uint32_t word = 0;  // a record's word2, a marker's type
  Bytes body;
  friend bool operator==(Frame const&, Frame const&) = default;
  friend void PrintTo(Frame const& f, std::ostream* os) {
    *os << (f.kind == FrameKind::marker ? "marker" : "record") << "[" << f.entity << ", " << f.attribute << ", "
        << f.word << " |";
    for (std::uint8_t const b : f.body) *os << " " << unsigned{b};
    *os << "]";
  }
};

inline Frame record(std::uint64_t entity, AttributeId attribute, std::uint32_t word,
                    std::function<void(Ptr<Out> const&)> const& write) {
  return {FrameKind::record, entity, attribute, word, bodyOf(write)};
}
inline Frame marker(std::uint64_t entity, AttributeId attribute, std::uint32_t type) {
  return {FrameKind::marker, entity, attribute, type, {}};
}

// The records and markers `out` committed since the last call; they count
// as sent.
inline std::vector<Frame> framesOf(Ptr<Out> const& out) {
  std::vector<Frame> frames;
  for (auto const& decoded : out->decode()) {
    auto const& f = decoded.frame;
    if (f.kind == FrameKind::record)
      frames.push_back({f.kind, f.header.entityId.value(), f.header.attributeId, f.header.word2, decoded.body});
    else if (f.kind == FrameKind::marker)
      frames.push_back({f.kind, f.header.entityId.value(), f.header.attributeId, f.transactionType, {}});
  }
  out->committedDel(out->unsentBytes());
  return frames;
}
// Those of one entity (its members' own records left out).
inline std::vector<Frame> framesOf(Ptr<Out> const& out, std::uint64_t entity) {
  std::vector<Frame> frames = framesOf(out);
  std::erase_if(frames, [&](Frame const& f) { return f.entity != entity; });
  return frames;
}

// The source end of a connection, its entities' adapters made on its output
// as a publisher makes them (immediate transmission allowed) and enabled,
// without their root records.
struct SourceEnd : ::testing::Test {
  Zel::Connection::Pair ends = Zel::Connection::memoryPair();
  Ptr<Out> const& out() const { return ends.first->out(); }
  Ptr<Zel::NboAttrLog::Demuxer> const& demuxer() const { return ends.first->demuxer(); }

  template <class S>
  Ptr<typename S::ZelNboAttrLogSa> adapterOf(Ptr<S> const& entity) {
    auto const sa = Zel::dynamicPtrCast<typename S::ZelNboAttrLogSa>(
        entity->zelNboAttrLogSaIs(Zel::StreamAdapter::publishingFlags(), 1, out(), nullptr));
    sa->isEnabledIs(true);
    return sa;
  }
  // The member's adapter on the source's output, or null.
  template <class S>
  Ptr<typename S::ZelNboAttrLogSa> existingAdapterOf(Ptr<S> const& entity) const {
    return Zel::dynamicPtrCast<typename S::ZelNboAttrLogSa>(entity->zelNboAttrLogSa(out()));
  }
  // Frames written from now on are written at once: the output is over the
  // threshold of deferral.
  void overThreshold() {
    out()->flagIs(1);
    out()->counterIs(0xC001);
  }
};

}  // namespace ferrow_test
