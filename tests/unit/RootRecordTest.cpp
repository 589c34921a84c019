// Root creation records [1, 136 | type ids, constructor section, id] of the
// ten entity types, the descriptors' reading of the constructor section, an
// orphan announced before the record that names it, and the remount that
// releases the adapters of a subtree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildRecordTestLog.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Zel/ZelType.h"

namespace {

using namespace ferrow_test;
using namespace Hardware;
using Zel::NboAttrLog::In;

// One row of the table: how to build the entity, and the two parts of its root record that depend
// on its type. The id is left out because it is known only once an adapter has it, so expected()
// takes it as an argument.
struct RootCase {
  char const* name;
  // A factory rather than a ready entity: each test gets a new entity that carries no adapter from
  // an earlier test, and nothing is built while the table itself is initialised.
  std::function<Ptr<Zel::Entity>()> make;
  // In the order written: the entity's own type first, then SmbusMaster for the mux, the isolator
  // and the accel block. The frames are compared whole, so swapping two names fails the test.
  std::vector<char const*> types;
  // The constructor section as written.
  std::function<void(Ptr<Out> const&)> section;
};

// The order matters in one place: the orphan test takes rootCases[3] as the bus. A row inserted
// above the bus would make that test compare against the wrong type.
std::vector<RootCase> const rootCases{
    {"engine",
     [] { return SmbusEngine::SmbusEngineIs("e"); },
     {"Hardware::SmbusEngine"},
     [](Ptr<Out> const& o) { o << Zel::Name("e"); }},
    {"topology",
     [] { return SmbusTopology::SmbusTopologyIs("t"); },
     {"Hardware::SmbusTopology"},
     [](Ptr<Out> const& o) { o << Zel::Name("t"); }},
    {"node",
     [] { return SmbusTopologyNode::SmbusTopologyNodeIs("n", Cell::CellId(3)); },
     {"Hardware::SmbusTopologyNode"},
     [](Ptr<Out> const& o) { o << Zel::Name("n") << Cell::CellId(3); }},
    {"bus", [] { return Smbus::SmbusIs("b"); }, {"Hardware::Smbus"}, [](Ptr<Out> const& o) { o << Zel::Name("b"); }},
    {"master",
     [] { return SmbusMaster::SmbusMasterIs("m"); },
     {"Hardware::SmbusMaster"},
     [](Ptr<Out> const& o) { o << Zel::Name("m"); }},
    {"mux",
     [] { return SmbusMux::SmbusMuxIs("x"); },
     {"Hardware::SmbusMux", "Hardware::SmbusMaster"},
     [](Ptr<Out> const& o) { o << Zel::Name("x"); }},
    {"isolator",
     [] { return SmbusIsolator::SmbusIsolatorIs("i"); },
     {"Hardware::SmbusIsolator", "Hardware::SmbusMaster"},
     [](Ptr<Out> const& o) { o << Zel::Name("i"); }},
    // No name, and no node: 0 in its place.
    {"accel block",
     [] { return SmbusAccelBlock::SmbusAccelBlockIs(OlvaneGlobalAccelId(4, 9), 40u, nullptr); },
     {"Hardware::SmbusAccelBlock", "Hardware::SmbusMaster"},
     [](Ptr<Out> const& o) { o << OlvaneGlobalAccelId(4, 9) << 40u << EntityId(); }},
    {"device",
     [] { return SmbusDevice::SmbusDeviceIs("d", SmbusDeviceId(0x21), nullptr); },
     {"Hardware::SmbusDevice"},
     [](Ptr<Out> const& o) { o << Zel::Name("d") << SmbusDeviceId(0x21) << EntityId(); }},
    {"accel",
     [] { return SmbusAccel::SmbusAccelIs("a5", OlvaneAccelId(5), SmbusAccel::version2, 64u, nullptr); },
     {"Hardware::SmbusAccel"},
     [](Ptr<Out> const& o) { o << Zel::Name("a5") << OlvaneAccelId(5) << 2 << 64u << EntityId(); }},
};

// Writes real root records and builds the expected ones by hand. A record's body is a run of
// numbered sections: 1 holds the type ids, 3 the constructor arguments and 4 the entity's id.
struct RootRecords : SourceEnd {
  // The root record that the adapter of `entity` writes first.
  Frame rootRecordOf(Ptr<Zel::Entity> const& entity) {
    auto const sa = entity->zelNboAttrLogSaIs(Zel::StreamAdapter::publishingFlags(), 1, out(), nullptr);
    sa->isEnabledIs(true);
    sa->doSerializeOrphan();
    // at(0) raises an exception when nothing was written, so a missing record fails the test
    // instead of reading past the end. Calling this twice in one test relies on framesOf giving
    // only what was written since its last call.
    return framesOf(out()).at(0);
  }
  // Call this after the record has been written and pass the id read back from the adapter. The
  // row's `make` is not used here, so a row built by hand may leave it empty.
  static Frame expected(RootCase const& c, EntityId id) {
    return record(1, 136, 0, [&](Ptr<Out> const& o) {
      o->currentPayloadSectionIs(1);
      for (char const* type : c.types) o << Zel::TypeId(type);
      o->currentPayloadSectionIs(3);
      c.section(o);
      o->currentPayloadSectionIs(4);
      o << id;
    });
  }
  // An input standing on the first byte of section 3 of `body`.
  static Ptr<In> constructorSection(Bytes const& body) {
    // Section 1 is skipped by its own 16-bit length, not by a count of types, so a mux with two
    // type names and a bus with one are handled alike.
    Ptr<In> in = recordIn(body);
    EXPECT_EQ(in->nextU8(), 1);
    in->nextBytes(in->nextU16());
    EXPECT_EQ(in->nextU8(), 3);
    // The length of section 3 is read and dropped to reach the first argument. The input is not
    // cut off there: section 4 with the id still follows the arguments.
    in->nextU16();
    return in;
  }
  // An input standing on a constructor section of `write`'s bytes.
  static Ptr<In> sectionOf(std::function<void(Ptr<Out> const&)> const& write) { return recordIn(bodyOf(write)); }
};

TEST_F(RootRecords, EachTypeNamesItselfItsConstructorArgumentsAndItsId) {
  for (RootCase const& c : rootCases) {
    SCOPED_TRACE(c.name);
    Ptr<Zel::Entity> const entity = c.make();
    Frame const written = rootRecordOf(entity);
    // The id is looked up through the adapter that rootRecordOf left on out(), so the test does
    // not depend on which number the demuxer handed out.
    EXPECT_EQ(written, expected(c, entity->zelNboAttrLogSa(out())->entityId()));
  }
}

TEST_F(RootRecords, TheDescriptorMakesAnEntityThatWritesTheSameRecord) {
  for (RootCase const& c : rootCases) {
    SCOPED_TRACE(c.name);
    Ptr<Zel::Entity> const entity = c.make();
    Frame const written = rootRecordOf(entity);
    // The arguments come from the bytes just written, which makes this a round trip: a writer and
    // a reader that disagree on order or width show up here or in the second record below.
    Ptr<Zel::Entity> const made = entity->fwkType()->newEntity(constructorSection(written.body), {}, 1, nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->fwkType(), entity->fwkType());
    EXPECT_EQ(made->name(), entity->name());
    EXPECT_EQ(made->parent(), nullptr);
    Frame const again = rootRecordOf(made);
    // The copy has its own adapter, so its record is checked against its own id; type names and
    // arguments must match the original row.
    EXPECT_EQ(again, expected(c, made->zelNboAttrLogSa(out())->entityId()));
  }
}

TEST_F(RootRecords, AnAccelsVersionAndIdOutsideTheirRangesMakeNothing) {
  struct Bad {
    char const* name;
    std::function<void(Ptr<Out> const&)> section;
    std::string error;
  };
  // The first three rows carry a full set of arguments with one bad value; 0x80 is the first value
  // above the 0x7f limit and is written as a plain byte. The last row has good values but stops
  // after the version, so reading the next argument runs off the end.
  std::vector<Bad> const cases{
      {"version 3", [](Ptr<Out> const& o) { o << Zel::Name("a") << OlvaneAccelId(5) << 3 << 0u << EntityId(); },
       "SmbusAccel::Version"},
      {"version 0", [](Ptr<Out> const& o) { o << Zel::Name("a") << OlvaneAccelId(5) << 0 << 0u << EntityId(); },
       "SmbusAccel::Version"},
      {"id 0x80",
       [](Ptr<Out> const& o) { o << Zel::Name("a") << static_cast<unsigned char>(0x80) << 1 << 0u << EntityId(); },
       "OlvaneAccelId::value > 0x7f not allowed"},
      {"short", [](Ptr<Out> const& o) { o << Zel::Name("a") << OlvaneAccelId(5) << 1; },
       "attribute log record overrun"},
  };
  for (Bad const& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      SmbusAccel::_fwkType()->newEntity(sectionOf(c.section), {}, 1, nullptr);
      // Reached only when newEntity returns normally. ADD_FAILURE does not leave the loop, so the
      // remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (Zel::Exception const& e) {
      // The text is searched for as a part of the message, so the wording around it may change.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST_F(RootRecords, AnOrphanNamedInTheConstructorSectionIsAnnouncedFirst) {
  Ptr<Smbus> const bus = Smbus::SmbusIs("b");
  Ptr<SmbusDevice> const device = SmbusDevice::SmbusDeviceIs("d", SmbusDeviceId(0x21), bus.ptr());
  // Only the device is published. The bus gets its adapter because the device's constructor
  // section has to name it by id.
  demuxer()->rootPublish(device);
  // The root records (the bus's own state follows its record).
  std::vector<Frame> const frames = framesOf(out(), 1);
  ASSERT_GE(frames.size(), 2u);
  auto const busSa = bus->zelNboAttrLogSa(out());
  auto const deviceSa = device->zelNboAttrLogSa(out());
  // Both adapters are dereferenced below, so a missing one must end the test here.
  ASSERT_TRUE(busSa && deviceSa);
  EXPECT_EQ(frames[0], expected(rootCases[3], busSa->entityId()));
  // The table's device row has no bus and writes a zero id in the last place; this row writes the
  // bus's id there instead. `make` stays empty since expected() does not call it.
  RootCase const named{"device", {}, {"Hardware::SmbusDevice"}, [&](Ptr<Out> const& o) {
                         o << Zel::Name("d") << SmbusDeviceId(0x21) << busSa->entityId();
                       }};
  EXPECT_EQ(frames[1], expected(named, deviceSa->entityId()));
}

TEST_F(RootRecords, APeerMakesTheOrphanAndTheEntityThatNamesIt) {
  Ptr<SmbusTopologyNode> const node = SmbusTopologyNode::SmbusTopologyNodeIs("n", Cell::CellId(3));
  Ptr<SmbusAccelBlock> const block = SmbusAccelBlock::SmbusAccelBlockIs(OlvaneGlobalAccelId(4, 9), 40u, node.ptr());
  demuxer()->rootPublish(block);
  // Records are carried across by pumping both ends in turn. The number of rounds is fixed, so a
  // peer that never gets its entities fails the checks below rather than hanging the test.
  for (int round = 0; round < 4; ++round) {
    ends.first->pump();
    ends.second->pump();
  }
  EXPECT_EQ(ends.second->demuxer()->recordsRefused(), 0u) << ends.second->demuxer()->lastRefusal();
  std::vector<Ptr<Zel::Entity>> const& roots = ends.second->demuxer()->roots();
  // The order is part of the check: the node must be roots[0], because the block's record refers
  // to it by id and that id has to be known when the block is made.
  ASSERT_EQ(roots.size(), 2u);
  auto const copyNode = Zel::dynamicPtrCast<SmbusTopologyNode>(roots[0]);
  auto const copyBlock = Zel::dynamicPtrCast<SmbusAccelBlock>(roots[1]);
  ASSERT_TRUE(copyNode && copyBlock);
  EXPECT_EQ(copyNode->cellId(), Cell::CellId(3));
  EXPECT_EQ(copyBlock->id(), OlvaneGlobalAccelId(4, 9));
  EXPECT_EQ(copyBlock->offset(), 40u);
  // Compared by pointer with the peer's own node: the id in the block's record must lead to the
  // copy, not to a second node with equal values.
  EXPECT_EQ(copyBlock->node(), copyNode.ptr());
}

// Every member below the remounted adapter, of each kind, loses its log, its
// id and its enabled flag, and leaves the demuxer: also a bus's connection
// endpoints, whose adapters are the part library's.
TEST_F(RootRecords, ARemountReleasesTheAdaptersOfTheWholeSubtree) {
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("t");
  auto const sa = adapterOf(topology);
  // Over the threshold, changes are written at once instead of waiting for a flush, so each member
  // created below already has an enabled adapter when the loop collects them.
  overThreshold();
  Ptr<SmbusTopologyNode> const node = topology->nodeIs("n", Cell::CellId(3));
  Ptr<Smbus> const bus = node->smbusIs("b");
  Ptr<SmbusMux> const mux = node->muxIs("x");
  Ptr<SmbusIsolator> const isolator = node->isolatorIs("i");
  Ptr<SmbusAccelBlock> const block = node->accelBlockIs(OlvaneGlobalAccelId(4, 9), 40u);
  Ptr<SmbusDevice> const device = bus->deviceIs("d", SmbusDeviceId(1));
  Ptr<Partix::ConnectionEndpoint> const endpoint = bus->connectionEndpointIs(7);
  std::vector<Ptr<Zel::Entity>> const entities{node, bus, mux, isolator, block, device, endpoint};
  // These pointers keep the adapters alive through the remount, so that their state can still be
  // examined afterwards.
  std::vector<Ptr<Zel::Entity::ZelNboAttrLogSa>> members;
  for (auto const& entity : entities) {
    members.push_back(entity->zelNboAttrLogSa(out()));
    ASSERT_TRUE(members.back()) << entity->fullName();
    ASSERT_TRUE(members.back()->isEnabled()) << entity->fullName();
  }
  sa->doRemountSelf(nullptr);
  EXPECT_FALSE(sa->nboAttrLogOut());
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(std::string(entities[i]->fullName()));
    EXPECT_FALSE(members[i]->nboAttrLogOut());
    EXPECT_EQ(members[i]->entityId(), EntityId());
    EXPECT_FALSE(members[i]->isEnabled());
  }
  // Zero includes the topology's own adapter, not just the members in the list.
  EXPECT_EQ(demuxer()->reactorCount(), 0u);
}

// A bus remounted with no log releases its endpoints' adapters as it does
// its devices'; an endpoint asked for its adapter on no log answers the one
// on an open connection, as the model's entities do.
TEST_F(RootRecords, ABusRemountReleasesItsEndpointsAdapters) {
  Ptr<Smbus> const bus = Smbus::SmbusIs("b");
  auto const sa = adapterOf(bus);
  overThreshold();
  Ptr<Partix::ConnectionEndpoint> const endpoint = bus->connectionEndpointIs(7);
  auto const endpointSa = endpoint->zelNboAttrLogSa(out());
  ASSERT_TRUE(endpointSa && endpointSa->isEnabled());
  EXPECT_EQ(endpoint->zelNboAttrLogSa(nullptr), endpointSa);
  // Two reactors: the bus's adapter and the endpoint's. This is the starting point for the zero
  // expected after the remount.
  EXPECT_EQ(demuxer()->reactorCount(), 2u);
  sa->doRemountSelf(nullptr);
  EXPECT_FALSE(endpointSa->nboAttrLogOut());
  EXPECT_EQ(endpointSa->entityId(), EntityId());
  EXPECT_FALSE(endpointSa->isEnabled());
  EXPECT_EQ(demuxer()->reactorCount(), 0u);
  // The same question answered endpointSa before the remount; with the adapter off its log there
  // is none on an open connection to answer with.
  EXPECT_EQ(endpoint->zelNboAttrLogSa(nullptr), nullptr);
}

TEST_F(RootRecords, RemountingAnAdapterWithoutMembersIsTheFrameworksPartAlone) {
  Ptr<Smbus> const bus = Smbus::SmbusIs("b");
  auto const sa = adapterOf(bus);
  Ptr<Out> const other = Zel::NboAttrLog::Out::outIs();
  // Unlike the null remounts above, this moves the adapter to another log. The move alone writes
  // nothing there, not even a root record for the bus.
  sa->doRemountSelf(other);
  EXPECT_EQ(sa->nboAttrLogOut(), other);
  EXPECT_TRUE(framesOf(other).empty());
}

}  // namespace
