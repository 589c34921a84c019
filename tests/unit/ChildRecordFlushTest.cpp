// A published tree on the source end: a new child's whole state (here its
// collections' passes) follows its creation record, and a topology and an
// engine flushed from scratch announce every entity of their trees, each
// collection's last pass ended, also when the output takes one frame per
// round.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "ChildRecordTestLog.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"

namespace {

using namespace ferrow_test;
using namespace Hardware;

constexpr std::uint32_t kCreation = Zel::NboAttrLog::kChildCreationMark;

// The id a creation record gives its member: its last eight bytes.
std::uint64_t memberIdOf(Frame const& f) {
  std::uint64_t id = 0;
  for (std::size_t i = f.body.size() - 8; i < f.body.size(); ++i) id = id << 8 | f.body[i];
  return id;
}

TEST_F(SourceEnd, ANewChildsWholeStateFollowsItsCreationRecord) {
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("t");
  auto const sa = adapterOf(topology);
  sa->syncModeIs(Zel::StreamAdapter::SyncModeInstance(2));
  // The node is owed to the flush; it has a bus by then.
  Ptr<SmbusTopologyNode> const node = topology->nodeIs("n1", Cell::CellId(9));
  Ptr<Smbus> const bus = node->smbusIs("b1");
  EXPECT_TRUE(framesOf(out()).empty());
  std::vector<Frame> frames;
  for (int round = 0; round < 8 && demuxer()->scheduledCount() != 0; ++round) {
    demuxer()->runFlowOuts();
    for (Frame const& f : framesOf(out())) frames.push_back(f);
  }
  auto const nodeSa = existingAdapterOf(node);
  auto const busSa = existingAdapterOf(bus);
  ASSERT_TRUE(nodeSa && busSa);
  std::uint64_t const nodeId = nodeSa->entityId().value();
  Frame const nodeCreation = record(sa->entityId().value(), 258, kCreation, [&](Ptr<Out> const& o) {
    o << Zel::Name("n1") << Cell::CellId(9) << nodeSa->entityId();
  });
  Frame const busCreation =
      record(nodeId, 259, kCreation, [&](Ptr<Out> const& o) { o << Zel::Name("b1") << busSa->entityId(); });
  // The node's state from its first attribute: isNondestructing, then its
  // collections' passes.
  Frame const nondestructing = record(nodeId, 6, 0, [](Ptr<Out> const& o) { o << false; });
  std::vector<Frame> const expected{nodeCreation, nondestructing, marker(nodeId, 259, 0), busCreation,
                                    marker(nodeId, 259, 2)};
  auto const first = std::find(frames.begin(), frames.end(), nodeCreation);
  ASSERT_NE(first, frames.end());
  std::vector<Frame> following;
  for (auto at = first; at != frames.end(); ++at)
    if (at == first || at->entity == nodeId) following.push_back(*at);
  following.resize(std::min(following.size(), expected.size()));
  EXPECT_EQ(following, expected);
}

// Per entity: how often a creation record announced it, and per
// collection the type of its last marker.
struct Sent {
  std::size_t creations = 0;
  std::map<AttributeId, std::uint32_t> lastMarker;
};

std::map<std::uint64_t, Sent> sentByEntity(std::vector<Frame> const& frames) {
  std::map<std::uint64_t, Sent> sent;
  for (Frame const& f : frames) {
    if (f.kind == FrameKind::record && f.word == kCreation) ++sent[memberIdOf(f)].creations;
    if (f.kind == FrameKind::marker) sent[f.entity].lastMarker[f.attribute] = f.word;
  }
  return sent;
}

struct FromScratch : SourceEnd {
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("t");
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("e");
  std::vector<Ptr<Zel::Entity>> members;

  FromScratch() {
    for (char const* n : {"n1", "n2"}) {
      Ptr<SmbusTopologyNode> const node = topology->nodeIs(n, Cell::CellId(7));
      members.push_back(node);
      for (char const* b : {"b1", "b2", "b3"}) {
        Ptr<Smbus> const bus = node->smbusIs(b);
        members.push_back(bus);
        for (char const* d : {"d1", "d2"}) members.push_back(bus->deviceIs(d, SmbusDeviceId(0x10)));
        members.push_back(bus->connectionEndpointIs(4));
      }
      members.push_back(node->muxIs("x"));
      members.push_back(node->isolatorIs("i"));
      members.push_back(node->accelBlockIs(OlvaneGlobalAccelId(1, 2), 3u));
    }
    for (unsigned char id = 1; id <= 4; ++id)
      members.push_back(engine->accelIs(OlvaneAccelId(id), SmbusAccel::version1, id, nullptr));
  }

  // Flushes with `budget` frames per round until nothing is scheduled.
  std::vector<Frame> flush(std::int64_t budget) {
    demuxer()->rootPublish(topology);
    demuxer()->rootPublish(engine);
    std::vector<Frame> frames;
    for (int round = 0; round < 10000 && demuxer()->scheduledCount() != 0; ++round) {
      out()->budgetIs(budget);
      demuxer()->runFlowOuts();
      for (Frame const& f : framesOf(out())) frames.push_back(f);
    }
    EXPECT_EQ(demuxer()->scheduledCount(), 0u);
    return frames;
  }

  void expectComplete(std::vector<Frame> const& frames) {
    std::map<std::uint64_t, Sent> const sent = sentByEntity(frames);
    for (Ptr<Zel::Entity> const& member : members) {
      auto const sa = member->zelNboAttrLogSa(out());
      ASSERT_TRUE(sa) << member->fullName();
      auto const it = sent.find(sa->entityId().value());
      ASSERT_NE(it, sent.end()) << member->fullName();
      EXPECT_GE(it->second.creations, 1u) << member->fullName();
    }
    // Every collection's last pass ended (a pass that a fresh flow-out
    // replaced begins again).
    for (auto const& [entity, s] : sent)
      for (auto const& [attribute, type] : s.lastMarker) EXPECT_EQ(type, 2u) << entity << " " << attribute;
  }
};

TEST_F(FromScratch, EveryMemberIsAnnouncedAndEveryPassEnds) { expectComplete(flush(-1)); }

TEST_F(FromScratch, AnIsolatorsOrphanDeviceIsAnnouncedAsARootBeforeTheRecordThatNamesIt) {
  Ptr<SmbusIsolator> const isolator = topology->node("n1")->isolator("i");
  Ptr<SmbusDevice> const orphan = SmbusDevice::SmbusDeviceIs("orphan", SmbusDeviceId(5), nullptr);
  isolator->deviceIs(orphan);
  std::vector<Frame> const frames = flush(1);
  expectComplete(frames);
  auto const isolatorSa = isolator->zelNboAttrLogSa(out());
  auto const orphanSa = orphan->zelNboAttrLogSa(out());
  ASSERT_TRUE(isolatorSa && orphanSa);
  Frame const reference =
      record(isolatorSa->entityId().value(), 258, 0, [&](Ptr<Out> const& o) { o << orphanSa->entityId(); });
  auto const named = std::find(frames.begin(), frames.end(), reference);
  ASSERT_NE(named, frames.end());
  auto const root = std::find_if(frames.begin(), frames.end(), [&](Frame const& f) {
    return f.entity == 1 && f.body.size() >= 8 && memberIdOf(f) == orphanSa->entityId().value();
  });
  ASSERT_NE(root, frames.end());
  EXPECT_LT(root - frames.begin(), named - frames.begin());
}

TEST_F(FromScratch, SoAlsoWhenTheOutputTakesOneFramePerRound) { expectComplete(flush(1)); }

}  // namespace
