// The value-collection entry records [eid, A, 1, 0, 0, 0 | key, value] and
// their removals [eid, -A, 1, 0, 0, 0 | key], for each of the four value
// collections: what an added and a removed entry write in each mode, how an
// entry is owed (by its key, or the masters of a bus as a whole), and the
// entries whose ids are not to be had yet.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../../examples/ModelDump.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Fixtures.h"
#include "OutboundRecords.h"
#include "TwoEnds.h"

namespace {

using namespace ferrow_test;
using namespace Hardware;
using Anchor = Zel::Entity::ZelNboAttrLogSa::HandlingScheduledFlowOutAnchor;

// What a case sets up: the adapter of the entity, the entry's addition and
// removal with the bodies of their records, whether the entry is owed, and
// a way to owe it beforehand.
struct Subject {
  Ptr<Zel::Entity> entity;
  Ptr<SaBase> sa;
  std::function<void()> add;
  std::function<void()> remove;
  Bytes added;
  Bytes removed;
  struct Owing {
    std::function<bool()> owed;
    std::function<void()> owe;
    std::function<void()> handle;  // the change handler called for the entry's key
    bool byKey;                    // owed by its key, else the collection as a whole
  } owing;
  bool owed() const { return owing.owed(); }
};

// How row D's entry `key` is owed in the flow-out of class F of `sa`.
template <class F, class D>
Subject::Owing owingOf(Ptr<SaBase> const& sa, Param<typename D::Key> key) {
  auto const flowOut = [sa] { return Zel::dynamicPtrCast<F>(sa->flowOut()); };
  typename D::Key const held = key;
  auto const handle = [sa, held] {
    typename D::Key named = held;
    sa->doNotification(D::number, &named);
  };
  if constexpr (IsPtr<typename D::Key>::value)
    return {[flowOut] { return flowOut() && flowOut()->template flag<D>(); },
            [flowOut] { flowOut()->template flagIs<D>(true); }, handle, false};
  else
    return {[flowOut, held] { return flowOut() && flowOut()->template dirtyKeys<D>().memberRaw(held); },
            [flowOut, held] { flowOut()->template dirtyKeyIs<replication::DirtyKey<D>>(held, true); }, handle, true};
}

using EntryCase = RecordCase<Subject>;

std::vector<EntryCase> const entryCases = {
    {"BusTimeoutToBitsOfAnAccelerator", 263,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusAccel> const accel =
           SmbusAccel::SmbusAccelIs("accel", OlvaneAccelId(1), SmbusAccel::Version(0), 0, nullptr);
       Ptr<SaBase> const sa = t.adapterOf(*accel, flags);
       return Subject{
           accel,
           sa,
           [accel] { accel->busTimeoutToBitsIs(busTimeout35ms, Zel::U2(2)); },
           [accel] { accel->busTimeoutToBitsDel(busTimeout35ms); },
           body([](auto const& out) { out << 35 << static_cast<unsigned char>(2); }),
           body([](auto const& out) { out << 35; }),
           owingOf<SmbusAccel::ZelNboAttrLogSa::FlowOut, SmbusAccel::ZelAttributeBusTimeoutToBits>(sa, busTimeout35ms)};
     }},
    {"UpstreamBusOfAMux", 258,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusMux> const mux = SmbusMux::SmbusMuxIs("mux");
       Ptr<Smbus> const bus = Smbus::SmbusIs("bus");
       Zel::EntityId const busId = t.adapterOf(*bus)->entityId();
       Ptr<SaBase> const sa = t.adapterOf(*mux, flags);
       return Subject{mux,
                      sa,
                      [mux, bus] { mux->upstreamBusIs(MuxBusId(3), bus); },
                      [mux] { mux->upstreamBusDel(MuxBusId(3)); },
                      body([busId](auto const& out) { out << MuxBusId(3) << busId; }),
                      body([](auto const& out) { out << MuxBusId(3); }),
                      owingOf<SmbusMux::ZelNboAttrLogSa::FlowOut, SmbusMux::ZelAttributeUpstreamBus>(sa, MuxBusId(3))};
     }},
    {"SmbusOfAnIsolator", 259,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusIsolator> const isolator = SmbusIsolator::SmbusIsolatorIs("isolator");
       Ptr<Smbus> const bus = Smbus::SmbusIs("bus");
       Zel::EntityId const busId = t.adapterOf(*bus)->entityId();
       Ptr<SaBase> const sa = t.adapterOf(*isolator, flags);
       return Subject{
           isolator,
           sa,
           [isolator, bus] { isolator->smbusIs(SmbusId(4), bus); },
           [isolator] { isolator->smbusDel(SmbusId(4)); },
           body([busId](auto const& out) { out << SmbusId(4) << busId; }),
           body([](auto const& out) { out << SmbusId(4); }),
           owingOf<SmbusIsolator::ZelNboAttrLogSa::FlowOut, SmbusIsolator::ZelAttributeSmbus>(sa, SmbusId(4))};
     }},
    {"SmbusIdOfABus", 258,
     [](OutboundRecords& t, Flags flags) {
       Ptr<Smbus> const bus = Smbus::SmbusIs("bus");
       Ptr<SmbusMaster> const master = SmbusMux::SmbusMuxIs("mux");
       Zel::EntityId const masterId = t.adapterOf(*master)->entityId();
       Ptr<SaBase> const sa = t.adapterOf(*bus, flags);
       return Subject{bus,
                      sa,
                      [bus, master] { bus->smbusIdIs(master, SmbusId(9)); },
                      [bus, master] { bus->smbusIdDel(master); },
                      body([masterId](auto const& out) { out << masterId << SmbusId(9); }),
                      body([masterId](auto const& out) { out << masterId; }),
                      owingOf<Smbus::ZelNboAttrLogSa::FlowOut, Smbus::ZelAttributeSmbusId>(sa, master)};
     }},
};

class EntryRecords : public RecordCases<Subject> {
 protected:
  Record added(Subject const& s) const { return recordOf(s, s.added); }
  Record removed(Subject const& s) const { return recordOf(s, s.removed, true); }
};

INSTANTIATE_TEST_SUITE_P(EveryCollection, EntryRecords, ::testing::ValuesIn(entryCases), CaseName{});

TEST_P(EntryRecords, AreWrittenAtOnceOverTheThreshold) {
  Subject const s = subject();
  overThresholdIs(true);
  s.add();
  s.remove();
  EXPECT_EQ(records(), (std::vector{added(s), removed(s)}));
  EXPECT_FALSE(s.sa->flowOut());
}

TEST_P(EntryRecords, ImmediateAllowedOwesToTheFlush) {
  Subject const s = subject();
  s.add();
  EXPECT_TRUE(records().empty());
  ASSERT_TRUE(s.sa->flowOut());
  EXPECT_EQ(s.sa->flowOut()->attrId(), GetParam().attribute);
  EXPECT_TRUE(s.owed());
}

TEST_P(EntryRecords, ThatAreAbsentAreWrittenAsRemovalsEvenIfNeverSent) {
  Subject const s = subject();
  overThresholdIs(true);
  s.owing.handle();
  EXPECT_EQ(records(), std::vector{removed(s)});
}

// With immediate transmission not allowed, an entry owed by its key is
// written only when the output takes it and the log is over the threshold,
// and is then no longer owed; an entry of the masters of a bus is written
// whenever the output takes it, leaving the collection's bit as it was.
TEST_P(EntryRecords, ImmediateNotAllowedWritesAsTheOutputSays) {
  struct Mode {
    bool over;
    bool outputTakes;
    bool owedBefore;
  };
  for (Mode const mode : {Mode{true, true, true}, Mode{false, true, true}, Mode{false, true, false},
                          Mode{true, false, false}, Mode{false, false, false}}) {
    SCOPED_TRACE(::testing::Message() << "over " << mode.over << ", output takes " << mode.outputTakes
                                      << ", owed before " << mode.owedBefore);
    Subject const s = subject(publishing(false));
    overThresholdIs(mode.over);
    if (mode.owedBefore) {
      demuxer()->createFlowOut(s.sa, {}, false, 0x7fffffff);
      s.owing.owe();
    }
    out()->immediateOkIs(mode.outputTakes);
    s.add();
    ASSERT_FALSE(s.sa->prepareLog().empty());
    bool const hint = !s.owing.byKey && !mode.over;
    EXPECT_EQ(s.sa->prepareLog().back(), (Zel::StreamAdapter::PrepareQuestion{GetParam().attribute, hint}));
    bool const written = mode.outputTakes && (mode.over || !s.owing.byKey);
    if (written) {
      EXPECT_EQ(records(), std::vector{added(s)});
      EXPECT_EQ(s.owed(), !s.owing.byKey && mode.owedBefore);
    } else {
      EXPECT_TRUE(records().empty());
      EXPECT_TRUE(s.owed());
      EXPECT_FALSE(s.sa->flowOut()->eidsExhausted());
    }
    EXPECT_FALSE(s.sa->isActive());
  }
}

// Inside a flush, an entry held back stops the collection's pass there (as
// ids not yet available do), so that the entry stays owed.
TEST_P(EntryRecords, HeldBackInsideAFlushStopThePass) {
  Subject const s = subject(publishing(false));
  out()->immediateOkIs(false);
  demuxer()->createFlowOut(s.sa, {}, false, 0x7fffffff);
  {
    Anchor const flushing(s.sa.ptr(), true);
    s.add();
  }
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(s.owed());
  EXPECT_TRUE(s.sa->flowOut()->eidsExhausted());
}

TEST_F(OutboundRecords, AnEntryIsWrittenThroughTheMessageChannelWithItsKeyInModeFour) {
  Ptr<SmbusMux> const mux = SmbusMux::SmbusMuxIs("mux");
  Ptr<Zel::MsgChannel::Constrainer::ZelEntry> const entry = Zel::MsgChannel::Constrainer::ZelEntry::zelEntryIs();
  entry->modeIs(4);
  Ptr<SaBase> const sa = adapterOf(*mux, publishing(), entry.ptr());
  mux->upstreamBusIs(MuxBusId(2), Smbus::SmbusIs("bus"));
  using Write = Zel::MsgChannel::Constrainer::ZelEntry::Write;
  EXPECT_EQ(entry->writeLog(), std::vector{(Write{sa->entityId(), 258, true})});
}

TEST_F(OutboundRecords, AMasterKeyNotAnnouncedYetOwesTheMastersOfTheBusAsAWholeWithIdsExhausted) {
  // The master's nearest published ancestor is not its parent: it cannot be
  // announced yet.
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("topology");
  adapterOf(*topology);
  Ptr<SmbusTopologyNode> const node = topology->nodeIs("node", Cell::CellId(1));
  Ptr<SmbusIsolator> const master = node->isolatorIs("isolator");
  Ptr<Smbus> const bus = Smbus::SmbusIs("bus");
  Ptr<SaBase> const sa = adapterOf(*bus);
  overThresholdIs(true);
  records();
  bus->smbusIdIs(master, SmbusId(2));
  EXPECT_TRUE(records().empty());
  auto const flowOut = Zel::dynamicPtrCast<Smbus::ZelNboAttrLogSa::FlowOut>(sa->flowOut());
  ASSERT_TRUE(flowOut);
  EXPECT_TRUE(flowOut->flag<Smbus::ZelAttributeSmbusId>());
  EXPECT_TRUE(flowOut->eidsExhausted());
  EXPECT_EQ(flowOut->attrId(), 258);
}

TEST_F(OutboundRecords, AnEntryRefusedNineTimesIsOwedByItsKeyWithIdsExhausted) {
  Ptr<SmbusMux> const mux = SmbusMux::SmbusMuxIs("mux");
  Ptr<Smbus> const bus = Smbus::SmbusIs("bus");
  adapterOf(*bus);
  Ptr<SaBase> const sa = adapterOf(*mux);
  overThresholdIs(true);
  records();
  out()->failNextHeadersIs(9);
  mux->upstreamBusIs(MuxBusId(1), bus);
  EXPECT_TRUE(records().empty());
  auto const flowOut = Zel::dynamicPtrCast<SmbusMux::ZelNboAttrLogSa::FlowOut>(sa->flowOut());
  ASSERT_TRUE(flowOut);
  EXPECT_TRUE(flowOut->dirtyKeys<SmbusMux::ZelAttributeUpstreamBus>().memberRaw(MuxBusId(1)));
  EXPECT_TRUE(flowOut->eidsExhausted());
}

TEST_F(OutboundRecords, AReadOnlyAdapterRefusesAnEntryNamingItsCollection) {
  Ptr<SmbusIsolator> const isolator = SmbusIsolator::SmbusIsolatorIs("isolator");
  Flags flags = publishing();
  flags.isReadOnlyIs(true);
  Ptr<SaBase> const sa = adapterOf(*isolator, flags);
  SmbusId key(1);
  // The framework's reactor was ready at load, so the cached descriptor
  // names the collection.
  EXPECT_EQ(messageOf<Zel::ReadOnlyException>([&] { sa->doNotification(259, &key); }), "read-only attribute: smbus");
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(sa->flowOut());
}

// Between two peers: a master entry written over the threshold while the
// master has no id on the log yet is owed, and reaches the peer once the
// master is announced.
TEST(ValueCollectionReplication, AMasterEntryWrittenBeforeItsMasterIsAnnouncedReachesThePeer) {
  Zel::Connection::Pair const ends = Zel::Connection::memoryPair();
  ends.second->demuxer()->replicaReadOnlyIs(true);
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("board");
  ends.first->demuxer()->rootPublish(topology);
  Ptr<Zel::NboAttrLog::Out> const& out = ends.first->out();
  auto const pump = [&](int budget) { ferrow_test::pumpBoth(ends, 64, budget); };
  Ptr<SmbusTopologyNode> const n0 = topology->nodeIs("n0", Cell::CellId(0));
  Ptr<Smbus> const bus = n0->smbusIs("b0");
  Ptr<SmbusTopologyNode> const n1 = topology->nodeIs("n1", Cell::CellId(1));
  pump(2);
  Ptr<SmbusAccelBlock> const block = n1->accelBlockIs(OlvaneGlobalAccelId(1, 1), 0);
  out->flagIs(1);
  out->counterIs(0xC001u);
  bus->smbusIdIs(block, SmbusId(0));
  out->flagIs(0);
  out->counterIs(0);
  pump(-1);
  EXPECT_EQ(ends.first->demuxer()->scheduledCount(), 0u);
  EXPECT_EQ(ferrow_test::dumpOfRoot<SmbusTopology>(*ends.second), canonicalDump(*topology));
}

}  // namespace
