// What the tests of the outbound records share: one end of a connection
// whose output they read back as decoded records, the adapters of entities
// on it, and the bodies they expect.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "FlowOuts.h"
#include "LogBytes.h"
#include "Zel/Demuxer.h"
#include "Zel/NboAttrLogConnection.h"

namespace ferrow_test {

using Flags = Zel::StreamAdapter::Zel_BitSet;
using SaBase = Zel::Entity::ZelNboAttrLogSa;
using Zel::AttributeId;
using Zel::Ptr;

// A record as the tests compare it: its entity id, attribute and body (the
// other header fields are checked to be those of an attribute record).
struct Record {
  std::uint64_t entityId = 0;
  Zel::AttributeId attribute = 0;
  Bytes body;
  friend bool operator==(Record const&, Record const&) = default;
  friend std::ostream& operator<<(std::ostream& os, Record const& r) {
    os << "{eid " << r.entityId << ", A " << r.attribute << ", body";
    for (std::uint8_t const b : r.body) os << ' ' << int(b);
    return os << '}';
  }
};

// The flags of a publishing adapter with `allowsImmediateTransmission` as
// given.
inline Flags publishing(bool immediate = true) {
  Flags flags = Zel::StreamAdapter::publishingFlags();
  flags.allowsImmediateTransmissionIs(immediate);
  return flags;
}

// The body bytes written by `write`.
inline Bytes body(std::function<void(Zel::Ptr<Zel::NboAttrLog::Out> const&)> const& write) { return bodyOf(write); }

class OutboundRecords : public ::testing::Test {
 public:
  Zel::Connection::Pair ends = Zel::Connection::memoryPair();

  Zel::Ptr<Zel::NboAttrLog::Out> const& out() const { return ends.first->out(); }
  Zel::Ptr<Zel::NboAttrLog::Demuxer> const& demuxer() const { return ends.first->demuxer(); }

  // The entity's adapter on the output, enabled (as if its creation record
  // had gone out).
  template <class S>
  Zel::Ptr<typename S::ZelNboAttrLogSa> adapterOf(S& entity, Flags flags = publishing(),
                                                  Zel::PtrInterface* msgChannel = nullptr) {
    Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const sa = entity.zelNboAttrLogSaIs(flags, 1, out(), msgChannel);
    sa->isEnabledIs(true);
    return Zel::dynamicPtrCast<typename S::ZelNboAttrLogSa>(sa);
  }

  // The records committed since the last call, which are then taken off.
  std::vector<Record> records() {
    std::vector<Record> taken;
    for (auto const& frame : out()->decode()) {
      EXPECT_EQ(frame.frame.kind, Zel::NboAttrLog::Wire::FrameKind::record);
      Zel::NboAttrLog::MsgHeader const& header = frame.frame.header;
      EXPECT_EQ(header.flag1, 1);
      EXPECT_EQ(header.word1, 0u);
      EXPECT_EQ(header.word2, 0u);
      EXPECT_EQ(header.flag2, 0);
      taken.push_back({header.entityId.value(), header.attributeId, frame.body});
    }
    out()->committedDel(out()->unsentBytes());
    return taken;
  }

  // The output over the flush threshold (flag set, counter above 0xC000),
  // or not.
  void overThresholdIs(bool over) {
    out()->flagIs(1);
    out()->counterIs(over ? 0xC001 : 0xC000);
  }
};

// A table of cases, each of which sets up a Subject (an entity with its
// adapter on the output, and what the case changes) for an attribute.
template <class Subject>
struct RecordCase {
  char const* name;
  Zel::AttributeId attribute;
  std::function<Subject(OutboundRecords&, Flags)> make;
};

template <class Subject>
class RecordCases : public OutboundRecords, public ::testing::WithParamInterface<RecordCase<Subject>> {
 protected:
  // The case's subject, with the records of its making taken off.
  Subject subject(Flags flags = publishing()) {
    Subject made = this->GetParam().make(*this, flags);
    records();
    return made;
  }
  // The record of the case's attribute (negated: its removal) by the
  // subject's adapter.
  Record recordOf(Subject const& s, Bytes const& body, bool removal = false) const {
    Zel::AttributeId const attribute = this->GetParam().attribute;
    return {s.sa->entityId().value(), removal ? -attribute : attribute, body};
  }
};

}  // namespace ferrow_test
