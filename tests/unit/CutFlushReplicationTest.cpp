// Every change reaches the peer, whenever it is made: while the first flush
// of a published root is still owed, after a round that the flush budget or
// the high-water mark cut at any record, or once that flush is done. Each
// case publishes a small but complete model, cuts its first flush after k
// records, makes one change at one of those moments, pumps both ends until
// quiet and compares the copy's canonical dump with the source's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../../examples/ModelDump.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Partix/Partix.h"
#include "TwoEnds.h"
#include "Zel/Demuxer.h"

namespace {

using namespace Hardware;
using Zel::Ptr;

// The source's model: a topology with one node of each kind of member and
// every value collection filled, and an engine with two accelerators.
struct Source {
  Ptr<Partix::IntCtrl> const intCtrl = Partix::IntCtrl::IntCtrlIs("ic0");
  Ptr<Partix::Ham> const hams[2] = {Partix::Ham::HamIs("h0"), Partix::Ham::HamIs("h1")};
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("board");
  Ptr<SmbusTopologyNode> const n0 = topology->nodeIs("n0", Cell::CellId(1));
  Ptr<Smbus> const b0 = n0->smbusIs("b0");
  Ptr<Smbus> const b1 = n0->smbusIs("b1");
  Ptr<SmbusDevice> const d0 = b0->deviceIs("d0", SmbusDeviceId(0x48));
  Ptr<SmbusMux> const m0 = n0->muxIs("m0");
  Ptr<SmbusIsolator> const i0 = n0->isolatorIs("i0");
  Ptr<SmbusAccelBlock> const block = n0->accelBlockIs(OlvaneGlobalAccelId(1, 2), 0x100);
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine0");
  Ptr<SmbusAccel> const a1 = engine->accelIs(OlvaneAccelId(1), SmbusAccel::version1, 16, intCtrl);
  Ptr<SmbusAccel> const a2 = engine->accelIs(OlvaneAccelId(2), SmbusAccel::version2, 32, intCtrl);

  Source() {
    d0->readDelayIs(delay10ms);
    b0->smbusIdIs(m0, SmbusId(1));
    b1->smbusIdIs(block, SmbusId(2));
    b0->connectionEndpointIs(0)->otherEndConnectedToIs(b1.ptr());
    m0->upstreamBusIs(MuxBusId(0), b0);
    i0->smbusIs(SmbusId(3), b1);
    i0->deviceIs(d0);
    n0->initializedIs(true);
    engine->agentIdIs(1);
    a1->hamIs(hams[0]);
    a1->busTimeoutToBitsIs(busTimeout35ms, Zel::U2(1));
    a2->transientIs(true);
  }
};

struct Change {
  char const* name;
  std::function<void(Source&)> make;
};

std::vector<Change> const changes = {
    {"agentId", [](Source& s) { s.engine->agentIdIs(2); }},
    {"ready", [](Source& s) { s.engine->readyIs(true); }},
    {"new accel", [](Source& s) { s.engine->accelIs(OlvaneAccelId(4), SmbusAccel::version1, 0, s.intCtrl); }},
    {"accel removed", [](Source& s) { s.engine->accelDel(OlvaneAccelId(2)); }},
    {"ham", [](Source& s) { s.a2->hamIs(s.hams[1]); }},
    {"ham cleared", [](Source& s) { s.a1->hamIs(nullptr); }},
    {"transient", [](Source& s) { s.a1->transientIs(true); }},
    {"busTimeoutToBits", [](Source& s) { s.a2->busTimeoutToBitsIs(busTimeout500ms, Zel::U2(3)); }},
    {"busTimeoutToBits removed", [](Source& s) { s.a1->busTimeoutToBitsDel(busTimeout35ms); }},
    {"new node", [](Source& s) { s.topology->nodeIs("n1", Cell::CellId(2))->smbusIs("b9"); }},
    {"node removed", [](Source& s) { s.topology->nodeDel("n0"); }},
    {"initialized", [](Source& s) { s.n0->initializedIs(false); }},
    {"new bus", [](Source& s) { s.n0->smbusIs("b2")->deviceIs("d5", SmbusDeviceId(5)); }},
    {"bus removed", [](Source& s) { s.n0->smbusDel("b1"); }},
    {"new mux", [](Source& s) { s.n0->muxIs("m1")->upstreamBusIs(MuxBusId(1), s.b1); }},
    {"mux removed", [](Source& s) { s.n0->muxDel("m0"); }},
    {"new isolator", [](Source& s) { s.n0->isolatorIs("i1")->smbusIs(SmbusId(4), s.b0); }},
    {"new block", [](Source& s) { s.n0->accelBlockIs(OlvaneGlobalAccelId(1, 3), 0); }},
    {"block removed", [](Source& s) { s.n0->accelBlockDel(OlvaneGlobalAccelId(1, 2)); }},
    {"new device", [](Source& s) { s.b1->deviceIs("d1", SmbusDeviceId(0x49)); }},
    {"device removed", [](Source& s) { s.b0->deviceDel("d0"); }},
    {"device setting", [](Source& s) { s.d0->busTimeoutIs(busTimeout250ms); }},
    {"smbusId", [](Source& s) { s.b0->smbusIdIs(s.i0, SmbusId(5)); }},
    {"smbusId removed", [](Source& s) { s.b0->smbusIdDel(s.m0); }},
    {"new endpoint", [](Source& s) { s.b1->connectionEndpointIs(7)->otherEndConnectedToIs(s.b0.ptr()); }},
    {"endpoint removed", [](Source& s) { s.b0->connectionEndpointDel(0); }},
    {"far end", [](Source& s) { s.b0->connectionEndpoint(0)->otherEndConnectedToIs(s.b0.ptr()); }},
    {"upstreamBus", [](Source& s) { s.m0->upstreamBusIs(MuxBusId(2), s.b1); }},
    {"upstreamBus removed", [](Source& s) { s.m0->upstreamBusDel(MuxBusId(0)); }},
    {"isolator smbus", [](Source& s) { s.i0->smbusIs(SmbusId(3), s.b0); }},
    {"isolator device", [](Source& s) { s.i0->deviceIs(nullptr); }},
};

// How the source's rounds are cut: by a budget of records per round, or by
// a high-water mark in bytes.
struct Cut {
  std::int64_t records = -1;
  std::size_t bytes = 256 * 1024;
};

// The rounds a source needs to send the whole state of both roots, cut so.
int roundsOfFirstFlush(Cut const& cut) {
  Source source;
  Zel::Connection::Pair const ends = Zel::Connection::memoryPair();
  Ptr<Zel::NboAttrLog::Out> const& out = ends.first->out();
  out->budgetIs(cut.records);
  out->highWaterIs(cut.bytes);
  ends.first->demuxer()->rootPublish(source.topology);
  ends.first->demuxer()->rootPublish(source.engine);
  int rounds = 0;
  for (; ends.first->demuxer()->scheduledCount() != 0 && rounds < 1000; ++rounds) {
    out->budgetIs(cut.records);
    ends.first->pump();
  }
  return rounds;
}

// Publishes both roots with every round of the source cut, makes `change`
// after `rounds` rounds (the peer having read them when `peerRead`), and
// answers the copy's dump and the source's once both ends are quiet.
std::pair<std::string, std::string> runCase(Change const& change, Cut const& cut, int rounds, bool peerRead) {
  Source source;
  Zel::Connection::Pair const ends = Zel::Connection::memoryPair();
  ends.second->demuxer()->replicaReadOnlyIs(true);
  Ptr<Zel::NboAttrLog::Out> const& out = ends.first->out();
  out->budgetIs(cut.records);
  out->highWaterIs(cut.bytes);
  // The publication writes as much of the whole state at once as the cut
  // lets it; each round goes on from there.
  ends.first->demuxer()->rootPublish(source.topology);
  ends.first->demuxer()->rootPublish(source.engine);
  for (int round = 0; round < rounds; ++round) {
    out->budgetIs(cut.records);
    ends.first->pump();
    if (peerRead) ends.second->pump();
  }
  change.make(source);
  for (int round = 0; round < 4; ++round) {
    out->budgetIs(cut.records);
    ends.first->pump();
    ends.second->pump();
  }
  out->highWaterIs(256 * 1024);
  ferrow_test::pumpBoth(ends, 16);
  return {ferrow_test::dumpOfRoot<SmbusTopology>(*ends.second) + ferrow_test::dumpOfRoot<SmbusEngine>(*ends.second),
          canonicalDump(*source.topology) + canonicalDump(*source.engine)};
}

TEST(CutFlushReplication, EveryChangeReachesThePeerWhereverTheFirstFlushIsCut) {
  std::vector<std::string> failed;
  for (auto const& [cut, what] :
       {std::pair{Cut{.records = 1}, "one record a round"}, std::pair{Cut{.records = 2}, "two records a round"},
        std::pair{Cut{.bytes = 64}, "a high-water mark of 64 bytes"}}) {
    int const rounds = roundsOfFirstFlush(cut);
    ASSERT_GT(rounds, 10) << what;
    for (bool const peerRead : {false, true})
      for (int round = 0; round <= rounds; ++round)
        for (Change const& change : changes) {
          auto const [copy, source] = runCase(change, cut, round, peerRead);
          if (copy == source) continue;
          std::string const name = std::string("\"") + change.name + "\" after round " + std::to_string(round) +
                                   " of " + what + (peerRead ? ", the peer reading each" : "");
          if (failed.empty()) ADD_FAILURE() << name << "\nsource:\n" << source << "copy:\n" << copy;
          failed.push_back(name);
        }
  }
  std::string list;
  for (std::string const& name : failed) list += "  " + name + "\n";
  EXPECT_TRUE(failed.empty()) << failed.size() << " cases diverge:\n" << list;
}

// Publishing writes the root record and then the whole state, once: no
// record of the first flush is written twice.
TEST(CutFlushReplication, APublishedRootsStateGoesOutOnce) {
  Source source;
  Zel::Connection::Pair const ends = Zel::Connection::memoryPair();
  ends.first->demuxer()->rootPublish(source.topology);
  ends.first->demuxer()->rootPublish(source.engine);
  for (int round = 0; round < 4 && ends.first->demuxer()->scheduledCount() != 0; ++round)
    ends.first->demuxer()->runFlowOuts();
  ASSERT_EQ(ends.first->demuxer()->scheduledCount(), 0u);
  std::vector<Zel::NboAttrLog::Wire::DecodedFrame> const frames = ends.first->out()->decode();
  ASSERT_FALSE(frames.empty());
  auto const sameRecord = [](Zel::NboAttrLog::Wire::DecodedFrame const& a,
                             Zel::NboAttrLog::Wire::DecodedFrame const& b) {
    return a.frame.kind == Zel::NboAttrLog::Wire::FrameKind::record && b.frame.kind == a.frame.kind &&
           a.frame.header == b.frame.header && a.body == b.body;
  };
  for (std::size_t i = 0; i < frames.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_FALSE(sameRecord(frames[i], frames[j]))
          << "frame " << i << " repeats frame " << j << " (entity " << frames[i].frame.header.entityId.value()
          << ", attribute " << frames[i].frame.header.attributeId << ")";
  ferrow_test::pumpBoth(ends, 4);
  EXPECT_EQ(ferrow_test::dumpOfRoot<SmbusTopology>(*ends.second), canonicalDump(*source.topology));
  EXPECT_EQ(ferrow_test::dumpOfRoot<SmbusEngine>(*ends.second), canonicalDump(*source.engine));
}

}  // namespace
