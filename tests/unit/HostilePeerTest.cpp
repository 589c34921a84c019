// A peer that tries to take over what this end published: root records and
// child creation records that name this end's roots or ids, and markers
// sent to adapters whose peer is a read-only copy. The peer's frames are
// written raw on its end's output, as a hostile program would write them.
// Re-sending whole collections in both directions still converges.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../examples/ModelDump.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Partix/Partix.h"
#include "TwoEnds.h"
#include "Zel/Demuxer.h"
#include "examples/mirror.h"

namespace {

using namespace Hardware;
using Zel::EntityId;
using Zel::Ptr;
using Out = Zel::NboAttrLog::Out;
using Write = std::function<void(Ptr<Out> const&)>;

constexpr Zel::AttributeId kNode = 258;  // SmbusTopology::node

std::string idText(EntityId id) { return std::to_string(id.value()); }
std::string ofThisEnd(EntityId id) { return "attribute log: entity id " + idText(id) + " is one of this end's"; }

// The source publishes `board` (two nodes, a bus with a device) and an
// engine whose accelerator names an interrupt controller, announced as a
// root of its own; the peer's end holds the copy and also writes raw frames.
struct HostilePeer : ::testing::Test {
  explicit HostilePeer(bool readOnlyRemote = true) {
    n1->smbusIs("b0")->deviceIs("d0", SmbusDeviceId(3));
    engine->accelIs(OlvaneAccelId(1), SmbusAccel::version1, 16, intCtrl);
    source().publishedReadOnlyRemoteIs(readOnlyRemote);
    source().rootPublish(board);
    source().rootPublish(engine);
    ferrow_test::pumpBoth(ends, 20);
  }

  Zel::NboAttrLog::Demuxer& source() const { return *ends.first->demuxer(); }
  EntityId idOf(Ptr<Zel::Entity> const& entity) const {
    auto const sa = entity->zelNboAttrLogSa(ends.first->out());
    return sa ? sa->entityId() : EntityId();
  }
  bool boundTo(Ptr<Zel::Entity> const& entity, EntityId id) const {
    auto const sa = entity->zelNboAttrLogSa(ends.first->out());
    return sa && source().holds(id, sa.ptr());
  }
  // An id of the peer's side, or of the source's, that neither end gave out.
  EntityId peerId(std::uint64_t n) const { return EntityId(n << 2 | std::uint64_t{ends.second->side()} << 1 | 1); }
  EntityId sourceId(std::uint64_t n) const { return EntityId(n << 2 | std::uint64_t{ends.first->side()} << 1 | 1); }
  std::string dump() const { return canonicalDump(*board) + canonicalDump(*engine); }

  // A frame of the peer's, received by the source.
  void send(Write const& write) {
    write(ends.second->out());
    ends.second->flush();
    ends.first->receive();
  }
  static Write rootRecord(char const* type, Write const& fields, EntityId id) {
    return [=](Ptr<Out> const& out) {
      out->nextHeaderIs({Zel::NboAttrLog::kRootCreationEntity, Zel::NboAttrLog::kRootCreationAttribute});
      out << Zel::Connection::Out::transactOpen;
      out->currentPayloadSectionIs(1);
      out << Zel::TypeId(type);
      out->currentPayloadSectionIs(3);
      fields(out);
      out->currentPayloadSectionIs(4);
      out << id << Zel::Connection::Out::transactCommit;
    };
  }
  static Write topologyRecord(char const* name, EntityId id) {
    return rootRecord(
        "Hardware::SmbusTopology", [=](Ptr<Out> const& out) { out << Zel::Name(name); }, id);
  }
  static Write nodeRecord(EntityId parent, char const* key, std::uint16_t cell, EntityId child) {
    return [=](Ptr<Out> const& out) {
      out->nextHeaderIs({parent, kNode, 1, 0, Zel::NboAttrLog::kChildCreationMark, 0});
      out << Zel::Connection::Out::transactOpen << Zel::Name(key) << Cell::CellId(cell) << child
          << Zel::Connection::Out::transactCommit;
    };
  }
  static Write nodeRemoval(EntityId parent, char const* key) {
    return [=](Ptr<Out> const& out) {
      out->nextHeaderIs({parent, -kNode, 1, 0, 0, 0});
      out << Zel::Connection::Out::transactOpen << Zel::Name(key) << Zel::Connection::Out::transactCommit;
    };
  }
  // The refusal `send` met; empty when the source took the frame.
  std::string refusalOf(Write const& write) {
    std::uint64_t const refused = source().recordsRefused();
    send(write);
    return source().recordsRefused() == refused ? std::string() : source().lastRefusal().string();
  }

  Zel::Connection::Pair ends = Zel::Connection::memoryPair();
  Ptr<SmbusTopology> board = SmbusTopology::SmbusTopologyIs("board");
  Ptr<SmbusTopologyNode> n1 = board->nodeIs("n1", Cell::CellId(1));
  Ptr<SmbusTopologyNode> n2 = board->nodeIs("n2", Cell::CellId(2));
  Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("engine0");
  Ptr<Partix::IntCtrl> intCtrl = Partix::IntCtrl::IntCtrlIs("ic");
};

TEST_F(HostilePeer, ARootRecordNamingWhatThisEndPublishedIsRefusedAndTheReadOnlyProtectionHolds) {
  EntityId const boardId = idOf(board);
  EntityId const intCtrlId = idOf(intCtrl);
  ASSERT_TRUE(boardId.value() > 1 && intCtrlId.value() > 1);
  ASSERT_EQ(ferrow_test::dumpOfRoot<SmbusTopology>(*ends.second), canonicalDump(*board));
  std::string const before = dump();
  std::size_t const roots = source().roots().size();
  struct Case {
    char const* name;
    Write record;
    EntityId id;  // the id the record would bind
    std::string error;
  };
  Write const intCtrlFields = [&](Ptr<Out> const& out) { intCtrl->rootFieldsWrite(out); };
  std::vector<Case> const cases{
      {"the published root's name under the peer's id", topologyRecord("board", peerId(1000)), peerId(1000),
       "attribute log: a root record names a root this end published: /board"},
      {"the published root under its own id", topologyRecord("board", boardId), boardId, ofThisEnd(boardId)},
      {"another root under the published root's id", topologyRecord("evil", boardId), boardId, ofThisEnd(boardId)},
      {"a new root under an id of this end's", topologyRecord("evil", sourceId(1000)), sourceId(1000),
       ofThisEnd(sourceId(1000))},
      {"the announced interrupt controller under its id", rootRecord("Partix::IntCtrl", intCtrlFields, intCtrlId),
       intCtrlId, ofThisEnd(intCtrlId)},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf(c.record), c.error);
    EXPECT_EQ(source().roots().size(), roots);
    // What the peer then sends to the id it tried to take changes nothing.
    send(nodeRemoval(c.id, "n1"));
    EXPECT_EQ(refusalOf(nodeRemoval(boardId, "n1")), "write-update from readonly proxy: /board");
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(boundTo(board, boardId));
    EXPECT_TRUE(boundTo(intCtrl, intCtrlId));
    EXPECT_TRUE(board->zelNboAttrLogSa(ends.first->out())->isReadOnlyRemote());
    EXPECT_TRUE(n1->zelNboAttrLogSa(ends.first->out())->isReadOnlyRemote());
  }
  // The source's changes still reach the copy.
  n2->smbusIs("b7");
  ferrow_test::pumpBoth(ends, 20);
  EXPECT_EQ(ferrow_test::dumpOfRoot<SmbusTopology>(*ends.second), canonicalDump(*board));
}

TEST_F(HostilePeer, MarkersToAnAdapterWhosePeerIsAReadOnlyCopyAreRefused) {
  EntityId const boardId = idOf(board);
  std::string const before = dump();
  for (auto const type : {Zel::StreamAdapter::transactionBegin, Zel::StreamAdapter::transactionEnd}) {
    std::uint64_t const refused = source().recordsRefused();
    send([&](Ptr<Out> const& out) { out->transactionMarkerIs(boardId, kNode, type, 0); });
    EXPECT_EQ(source().recordsRefused(), refused + 1);
    EXPECT_EQ(source().lastRefusal().string(), "write-update from readonly proxy: /board");
  }
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(source().flowIn(boardId));
}

// A source that lets its peer write (no read-only protection).
struct WritablePeer : HostilePeer {
  WritablePeer() : HostilePeer(false) {}
};

TEST_F(WritablePeer, AChildRecordMayUseAnIdOfThisEndOnlyToFindItsMemberAgain) {
  EntityId const boardId = idOf(board);
  EntityId const n1Id = idOf(n1);
  EntityId const n2Id = idOf(n2);
  // A root of the peer's own, which it may fill as it likes.
  EntityId const evilId = peerId(1000);
  ASSERT_EQ(refusalOf(topologyRecord("evil", evilId)), "");
  ASSERT_TRUE(source().reactor(evilId));
  Ptr<SmbusTopology> const evil =
      Zel::dynamicPtrCast<SmbusTopology>(Ptr<Zel::Entity>(source().reactor(evilId)->zelNotifierEntity()));
  ASSERT_TRUE(evil);
  ASSERT_NE(evil, board);
  std::string const before = dump();
  std::string const empty = canonicalDump(*SmbusTopology::SmbusTopologyIs("evil"));
  struct Case {
    char const* name;
    Write record;
    std::string error;
  };
  std::vector<Case> const cases{
      {"a member's id for a new child of the peer's root", nodeRecord(evilId, "n9", 1, n1Id), ofThisEnd(n1Id)},
      {"the published root's id for a new child", nodeRecord(evilId, "n9", 1, boardId), ofThisEnd(boardId)},
      {"another member's id under a member's key", nodeRecord(boardId, "n1", 1, n2Id), ofThisEnd(n2Id)},
      {"the member's id with other constructor arguments", nodeRecord(boardId, "n1", 7, n1Id), ofThisEnd(n1Id)},
      {"an id of this end's that names nothing", nodeRecord(boardId, "n3", 1, sourceId(1000)),
       ofThisEnd(sourceId(1000))},
      {"the member's id, its key and its arguments", nodeRecord(boardId, "n1", 1, n1Id), ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf(c.record), c.error);
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(canonicalDump(*evil), empty);
    EXPECT_EQ(board->node("n1"), n1);
    EXPECT_TRUE(boundTo(board, boardId));
    EXPECT_TRUE(boundTo(n1, n1Id));
    EXPECT_TRUE(boundTo(n2, n2Id));
  }
  n1->smbusIs("b7");
  ferrow_test::pumpBoth(ends, 20);
  EXPECT_EQ(ferrow_test::dumpOfRoot<SmbusTopology>(*ends.second), canonicalDump(*board));
}

TEST_F(WritablePeer, TwoEndsThatEachPublishARootOfOneNameKeepTheirOwn) {
  Ptr<SmbusTopology> const theirs = SmbusTopology::SmbusTopologyIs("board");
  theirs->nodeIs("theirs", Cell::CellId(5));
  ends.second->demuxer()->rootPublish(theirs);
  ferrow_test::pumpBoth(ends, 20);
  EXPECT_EQ(source().lastRefusal().string(), "attribute log: a root record names a root this end published: /board");
  EXPECT_FALSE(board->node("theirs"));
  EXPECT_EQ(theirs->node("n1"), nullptr);
  EXPECT_TRUE(theirs->node("theirs"));
}

// The source sends its whole state again while the copy holds it: each
// collection between its markers; nothing is refused and nothing changes.
// (The copy sending its state to the source is the last case of the test
// above, record by record: this end's ids name the members it announced.)
TEST_F(WritablePeer, TheWholeStateSentAgainChangesNothing) {
  Ptr<SmbusTopology> const copy = ferrow_test::rootOf<SmbusTopology>(*ends.second);
  ASSERT_TRUE(copy);
  std::string const before = dump();
  ASSERT_EQ(canonicalDump(*copy), canonicalDump(*board));
  EntityId const n1Id = idOf(n1);
  std::uint64_t const received = ends.second->framesReceived();
  board->zelNboAttrLogSa(ends.first->out())->doThis();
  ferrow_test::pumpBoth(ends, 20);
  EXPECT_GT(ends.second->framesReceived(), received);
  EXPECT_EQ(ends.first->demuxer()->recordsRefused(), 0u) << ends.first->demuxer()->lastRefusal();
  EXPECT_EQ(ends.second->demuxer()->recordsRefused(), 0u) << ends.second->demuxer()->lastRefusal();
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(canonicalDump(*copy), canonicalDump(*board));
  EXPECT_TRUE(boundTo(n1, n1Id));
  n2->smbusIs("b7");
  ferrow_test::pumpBoth(ends, 20);
  EXPECT_EQ(canonicalDump(*copy), canonicalDump(*board));
}

// The example's source publishes for copies that only read.
TEST(MirrorSource, PublishesItsRootsAndTheirMembersReadOnlyRemote) {
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("board");
  Ptr<SmbusTopologyNode> const node = topology->nodeIs("host", Cell::CellId(1));
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine0");
  Zel::Connection::Pair const ends = Zel::Connection::memoryPair();
  mirror::Source source(topology, engine);
  source.connectionIs(ends.first);
  for (Ptr<Zel::Entity> const& entity :
       {Ptr<Zel::Entity>(topology), Ptr<Zel::Entity>(node), Ptr<Zel::Entity>(engine)}) {
    auto const sa = entity->zelNboAttrLogSa(ends.first->out());
    ASSERT_TRUE(sa) << entity->fullName();
    EXPECT_TRUE(sa->isReadOnlyRemote()) << entity->fullName();
  }
}

}  // namespace
