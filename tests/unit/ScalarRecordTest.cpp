// The scalar attribute records [eid, A, 1, 0, 0, 0 | value]: for a change of
// each kind of scalar row, what is written in each mode (deferred to a
// flush, at once over the threshold, at the output's say when immediate
// transmission is not allowed); the gates before them; references with the
// ids of other entities and their bounded retry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "OutboundRecords.h"
#include "Partix/Partix.h"

namespace {

using namespace ferrow_test;
using namespace Hardware;
namespace rep = Hardware::replication;

// What a case sets up: the adapter of the entity, the change, the body of
// the record that the change makes, and the attribute's dirty bit.
struct Subject {
  Ptr<Zel::Entity> entity;
  Ptr<SaBase> sa;
  std::function<void()> change;
  Bytes body;
  std::function<bool()> dirty;
};

// The dirty bit of row D in the flow-out of class F of `sa` (false without).
template <class F, class D>
std::function<bool()> dirtyBit(Ptr<SaBase> const& sa) {
  return [sa] {
    Ptr<F> const flowOut = Zel::dynamicPtrCast<F>(sa->flowOut());
    return flowOut && flowOut->template flag<D>();
  };
}

template <class S, class D, class F = typename S::ZelNboAttrLogSa::FlowOut>
Subject subjectOf(Ptr<S> const& entity, Ptr<SaBase> const& sa, std::function<void()> change, Bytes body) {
  return {entity, sa, std::move(change), std::move(body), dirtyBit<F, D>(sa)};
}

using ScalarCase = RecordCase<Subject>;

class ScalarRecords : public RecordCases<Subject> {
 protected:
  Record expected(Subject const& s) const { return recordOf(s, s.body); }
};

template <class T>
Bytes valueBody(T value) {
  return body([value](auto const& out) { out << value; });
}

std::vector<ScalarCase> const scalarCases = {
    {"BoolReadyOfAnEngine", 260,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine");
       return subjectOf<SmbusEngine, SmbusEngine::ZelAttributeReady>(
           engine, t.adapterOf(*engine, flags), [engine] { engine->readyIs(true); }, valueBody(true));
     }},
    {"ByteAgentIdOfAnEngine", 258,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine");
       return subjectOf<SmbusEngine, SmbusEngine::ZelAttributeAgentId>(
           engine, t.adapterOf(*engine, flags), [engine] { engine->agentIdIs(7); },
           valueBody(static_cast<unsigned char>(7)));
     }},
    {"EnumerationReadDelayOfADevice", 263,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusDevice> const device = SmbusDevice::SmbusDeviceIs("device", SmbusDeviceId(3), nullptr);
       return subjectOf<SmbusDevice, SmbusDevice::ZelAttributeReadDelay>(
           device, t.adapterOf(*device, flags), [device] { device->readDelayIs(delay50ms); }, valueBody(50));
     }},
    {"EnumerationNumberOutsideItsEnumerators", 264,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusDevice> const device = SmbusDevice::SmbusDeviceIs("device", SmbusDeviceId(3), nullptr);
       return subjectOf<SmbusDevice, SmbusDevice::ZelAttributeBusTimeout>(
           device, t.adapterOf(*device, flags), [device] { device->busTimeoutIs(static_cast<SmbusTimeout>(-7)); },
           valueBody(-7));
     }},
    {"InitializedOfANode", 263,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusTopologyNode> const node = SmbusTopologyNode::SmbusTopologyNodeIs("node", Cell::CellId(2));
       return subjectOf<SmbusTopologyNode, SmbusTopologyNode::ZelAttributeInitialized>(
           node, t.adapterOf(*node, flags), [node] { node->initializedIs(true); }, valueBody(true));
     }},
    // (An entity is made nondestructing first, so that the change lets it go.)
    {"IsNondestructingOfABus", 6,
     [](OutboundRecords& t, Flags flags) {
       Ptr<Smbus> const bus = Smbus::SmbusIs("bus");
       bus->isNondestructingIs(true);
       return subjectOf<Smbus, rep::IsNondestructingAttribute>(
           bus, t.adapterOf(*bus, flags), [bus] { bus->isNondestructingIs(false); }, valueBody(false));
     }},
    // A mux's isNondestructing is SmbusMaster's: its record under the mux's
    // id, its dirty bit in the master part of the mux's flow-out.
    {"IsNondestructingOfAMuxIsTheMastersAttribute", 6,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusMux> const mux = SmbusMux::SmbusMuxIs("mux");
       mux->isNondestructingIs(true);
       return subjectOf<SmbusMux, rep::IsNondestructingAttribute, SmbusMaster::ZelNboAttrLogSa::FlowOut>(
           mux, t.adapterOf(*mux, flags), [mux] { mux->isNondestructingIs(false); }, valueBody(false));
     }},
    {"NullReferenceDeviceOfAnIsolatorIsEntityIdZero", 258,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusIsolator> const isolator = SmbusIsolator::SmbusIsolatorIs("isolator");
       Ptr<SmbusDevice> const device = SmbusDevice::SmbusDeviceIs("device", SmbusDeviceId(3), nullptr);
       isolator->deviceIs(device);
       return subjectOf<SmbusIsolator, SmbusIsolator::ZelAttributeDevice>(
           isolator, t.adapterOf(*isolator, flags), [isolator] { isolator->deviceIs(nullptr); },
           valueBody(Zel::EntityId(0)));
     }},
    {"ReferenceHamOfAnAcceleratorIsItsEntityId", 262,
     [](OutboundRecords& t, Flags flags) {
       Ptr<SmbusAccel> const accel =
           SmbusAccel::SmbusAccelIs("accel", OlvaneAccelId(1), SmbusAccel::Version(0), 0, nullptr);
       Ptr<Partix::Ham> const ham = Partix::Ham::HamIs("ham");
       Ptr<SaBase> const hamSa = t.adapterOf(*ham);
       return subjectOf<SmbusAccel, SmbusAccel::ZelAttributeHam>(
           accel, t.adapterOf(*accel, flags), [accel, ham] { accel->hamIs(ham); }, valueBody(hamSa->entityId()));
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryKind, ScalarRecords, ::testing::ValuesIn(scalarCases), CaseName{});

TEST_P(ScalarRecords, ImmediateAllowedDefersToTheFlush) {
  Subject const s = subject();
  s.change();
  EXPECT_TRUE(records().empty());
  ASSERT_TRUE(s.sa->flowOut());
  EXPECT_EQ(s.sa->flowOut()->attrId(), GetParam().attribute);
  EXPECT_TRUE(s.dirty());
  // A second change before the flush travels in the same record.
  s.change();
  demuxer()->runFlowOuts();
  EXPECT_EQ(records(), std::vector{expected(s)});
}

TEST_P(ScalarRecords, AreWrittenAtOnceOverTheThreshold) {
  Subject const s = subject();
  overThresholdIs(true);
  s.change();
  EXPECT_EQ(records(), std::vector{expected(s)});
  EXPECT_FALSE(s.sa->flowOut());
}

TEST_P(ScalarRecords, ImmediateNotAllowedWritesAsTheOutputSays) {
  struct Mode {
    bool over;
    bool outputTakes;
  };
  for (Mode const mode : {Mode{false, true}, Mode{true, true}, Mode{false, false}, Mode{true, false}}) {
    SCOPED_TRACE(::testing::Message() << "over " << mode.over << ", output takes " << mode.outputTakes);
    Subject const s = subject(publishing(false));
    overThresholdIs(mode.over);
    out()->immediateOkIs(mode.outputTakes);
    s.change();
    ASSERT_FALSE(s.sa->prepareLog().empty());
    EXPECT_EQ(s.sa->prepareLog().back(), (Zel::StreamAdapter::PrepareQuestion{GetParam().attribute, !mode.over}));
    if (mode.outputTakes) {
      EXPECT_EQ(records(), std::vector{expected(s)});
    } else {
      EXPECT_TRUE(records().empty());
    }
    EXPECT_EQ(s.dirty(), !mode.outputTakes);
    EXPECT_FALSE(s.sa->isActive());
  }
}

// The threshold: over only when the log's flag is set and its counter is
// above 0xC000, compared unsigned.
TEST_F(OutboundRecords, OnlyALogOverTheThresholdTakesAChangeAtOnce) {
  struct Case {
    std::uint8_t flag;
    std::uint32_t counter;
    bool atOnce;
  };
  for (Case const c :
       {Case{0, 0xFFFFFFFF, false}, Case{1, 0xC000, false}, Case{1, 0xC001, true}, Case{1, 0xFFFFFFFF, true}}) {
    SCOPED_TRACE(::testing::Message() << "flag " << int(c.flag) << ", counter " << c.counter);
    Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine");
    Ptr<SaBase> const sa = adapterOf(*engine);
    records();
    out()->flagIs(c.flag);
    out()->counterIs(c.counter);
    engine->readyIs(true);
    EXPECT_EQ(records().size(), c.atOnce ? 1u : 0u);
    EXPECT_EQ(static_cast<bool>(sa->flowOut()), !c.atOnce);
  }
}

// A record without ids that the log refuses is owed, not lost, and the
// caller's change stands: the flush writes it once the log takes it.
TEST_F(OutboundRecords, ARefusedRecordIsOwedAndTheFlushWritesIt) {
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine");
  Ptr<SaBase> const sa = adapterOf(*engine);
  overThresholdIs(true);
  records();
  out()->failNextHeadersIs(1);
  EXPECT_NO_THROW(engine->readyIs(true));
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(out()->hasStagedRecord());
  ASSERT_TRUE(sa->flowOut());
  EXPECT_TRUE(sa->flowOut()->eidsExhausted());
  demuxer()->runFlowOuts();
  std::vector<Record> const written = records();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].attribute, 260);
  EXPECT_FALSE(sa->flowOut());
}

TEST_F(OutboundRecords, AMountAdapterThatOutlivedItsEntityWritesNothing) {
  Flags flags = publishing();
  flags.isMountRemoteIs(true);
  Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("engine");
  Ptr<SaBase> const engineSa = adapterOf(*engine, flags);
  Ptr<SmbusMux> mux = SmbusMux::SmbusMuxIs("mux");
  Ptr<SaBase> const muxSa = adapterOf(*mux, flags);
  overThresholdIs(true);
  records();
  engine = nullptr;
  mux = nullptr;
  MuxBusId key(1);
  engineSa->doNotification(260, nullptr);
  muxSa->doNotification(258, &key);
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(engineSa->flowOut());
  EXPECT_FALSE(muxSa->flowOut());
}

// The gates, on one scalar: each case leaves nothing written.
struct Gate {
  char const* name;
  std::function<void(Ptr<SaBase> const&, Zel::NboAttrLog::Demuxer&)> close;
};

class ScalarGates : public OutboundRecords, public ::testing::WithParamInterface<Gate> {};

INSTANTIATE_TEST_SUITE_P(
    EachGate, ScalarGates,
    ::testing::Values(Gate{"Resynchronizing", [](auto const& sa, auto&) { sa->isResynchronizingIs(true); }},
                      Gate{"EchoOfAnInboundRecord",
                           [](auto const& sa, auto& demuxer) { demuxer.flowInIs(sa->entityId())->aidIs(260); }},
                      Gate{"NotEnabled", [](auto const& sa, auto&) { sa->isEnabledIs(false); }},
                      Gate{"MarkedNonSerializing", [](auto const& sa, auto&) { sa->isNonSerializingIs(true); }},
                      Gate{"BothPrimary", [](auto const& sa, auto&) { sa->bothPrimaryIs(true); }}),
    CaseName{});

TEST_P(ScalarGates, WriteNothingAndMarkNothing) {
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine");
  Ptr<SaBase> const sa = adapterOf(*engine);
  overThresholdIs(true);
  records();
  GetParam().close(sa, *demuxer());
  engine->readyIs(true);
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(sa->flowOut());
}

TEST_F(OutboundRecords, ResynchronizingWritesThroughTheMessageChannelAndLeavesIsActive) {
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine");
  Ptr<Zel::MsgChannel::Constrainer::ZelEntry> const entry = Zel::MsgChannel::Constrainer::ZelEntry::zelEntryIs();
  entry->modeIs(4);
  Ptr<SaBase> const sa = adapterOf(*engine, publishing(), entry.ptr());
  sa->isResynchronizingIs(true);
  sa->isActiveIs(true);
  engine->readyIs(true);
  using Write = Zel::MsgChannel::Constrainer::ZelEntry::Write;
  EXPECT_EQ(entry->writeLog(), std::vector{(Write{sa->entityId(), 260, false})});
  EXPECT_TRUE(sa->isActive());
  EXPECT_TRUE(records().empty());
}

TEST_F(OutboundRecords, AnActiveAdapterWritesNothingAndIsLeftInactive) {
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine");
  Ptr<SaBase> const sa = adapterOf(*engine);
  overThresholdIs(true);
  records();
  sa->isActiveIs(true);
  engine->readyIs(true);
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(sa->isActive());
}

TEST_F(OutboundRecords, AReadOnlyAdapterRaisesTheReadOnlyErrorNamingTheAttribute) {
  Ptr<SmbusDevice> const device = SmbusDevice::SmbusDeviceIs("device", SmbusDeviceId(3), nullptr);
  Ptr<Hardware::SmbusMux> const mux = SmbusMux::SmbusMuxIs("mux");
  Flags flags = publishing();
  flags.isReadOnlyIs(true);
  Ptr<SaBase> const deviceSa = adapterOf(*device, flags);
  Ptr<SaBase> const muxSa = adapterOf(*mux, flags);
  // The framework's reactor was ready at load, so the cached descriptors
  // name the attribute.
  EXPECT_EQ(messageOf<Zel::ReadOnlyException>([&] { deviceSa->doNotification(263, nullptr); }),
            "read-only attribute: readDelay");
  EXPECT_EQ(messageOf<Zel::ReadOnlyException>([&] { muxSa->doNotification(6, nullptr); }),
            "read-only attribute: isNondestructing");
  // Through the entity's notification the error goes to the adapter's
  // exception handler; the entity keeps its value; nothing is owed.
  device->readDelayIs(delay10ms);
  EXPECT_EQ(device->readDelay(), delay10ms);
  EXPECT_EQ(deviceSa->exceptionLog().count, 1u);
  EXPECT_EQ(deviceSa->exceptionLog().attribute, 263);
  EXPECT_FALSE(deviceSa->flowOut());
  EXPECT_TRUE(records().empty());
  // Made writable, it writes.
  deviceSa->convertedToWritableIs(true);
  overThresholdIs(true);
  device->readDelayIs(delay1ms);
  EXPECT_EQ(records(), (std::vector<Record>{{deviceSa->entityId().value(), 263, valueBody(1)}}));
}

// References: the referred entity's id on the log, obtained when the record
// is written.
class ReferenceRecords : public OutboundRecords {
 protected:
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("topology");
  Ptr<SmbusTopologyNode> const node = topology->nodeIs("node", Cell::CellId(1));
  Ptr<Smbus> const bus = node->smbusIs("bus");
  Ptr<SmbusIsolator> const isolator = node->isolatorIs("isolator");
  Ptr<SaBase> const isolatorSa = adapterOf(*isolator);

  Record deviceRecord(Zel::EntityId device) const { return {isolatorSa->entityId().value(), 258, valueBody(device)}; }
  bool dirty() const {
    return dirtyBit<SmbusIsolator::ZelNboAttrLogSa::FlowOut, SmbusIsolator::ZelAttributeDevice>(isolatorSa)();
  }
};

TEST_F(ReferenceRecords, AnEntityWithoutAnIdYetDefersTheRecordWithIdsExhausted) {
  // The device is a child of a published bus, not yet announced (and not
  // owed by the bus: it was there when the bus was published).
  Ptr<SmbusDevice> const device = bus->deviceIs("device", SmbusDeviceId(5));
  adapterOf(*bus);
  overThresholdIs(true);
  records();
  isolator->deviceIs(device);
  EXPECT_TRUE(records().empty());
  ASSERT_TRUE(isolatorSa->flowOut());
  EXPECT_TRUE(dirty());
  EXPECT_TRUE(isolatorSa->flowOut()->eidsExhausted());
  EXPECT_EQ(isolatorSa->flowOut()->attrId(), 258);
  EXPECT_FALSE(isolatorSa->isActive());
  // Once the device has its id, the flush writes the record.
  Ptr<SaBase> const deviceSa = adapterOf(*device);
  records();
  demuxer()->runFlowOuts();
  EXPECT_EQ(records(), std::vector{deviceRecord(deviceSa->entityId())});
}

TEST_F(ReferenceRecords, AnOrphanIsAnnouncedAsARootFirst) {
  Ptr<SmbusDevice> const orphan = SmbusDevice::SmbusDeviceIs("orphan", SmbusDeviceId(5), nullptr);
  overThresholdIs(true);
  records();
  isolator->deviceIs(orphan);
  Ptr<SaBase> const orphanSa = orphan->zelNboAttrLogSa(out());
  ASSERT_TRUE(orphanSa);
  EXPECT_TRUE(orphanSa->isEnabled());
  std::vector<Record> const written = records();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), deviceRecord(orphanSa->entityId()));
  EXPECT_FALSE(isolatorSa->flowOut());
}

TEST_F(ReferenceRecords, ARecordRefusedIsWrittenAgainAtMostEightMoreTimesThenDeferred) {
  Ptr<SmbusDevice> const device = SmbusDevice::SmbusDeviceIs("device", SmbusDeviceId(5), nullptr);
  Ptr<SaBase> const deviceSa = adapterOf(*device);
  struct Case {
    std::uint32_t refusals;
    bool written;
  };
  for (Case const c : {Case{1, true}, Case{8, true}, Case{9, false}}) {
    SCOPED_TRACE(c.refusals);
    isolator->deviceIs(nullptr);
    overThresholdIs(true);
    records();
    out()->failNextHeadersIs(c.refusals);
    isolator->deviceIs(device);
    EXPECT_EQ(out()->failNextHeaders(), 0u);
    if (c.written) {
      EXPECT_EQ(records(), std::vector{deviceRecord(deviceSa->entityId())});
      EXPECT_FALSE(isolatorSa->flowOut());
    } else {
      EXPECT_TRUE(records().empty());
      EXPECT_FALSE(out()->hasStagedRecord());
      ASSERT_TRUE(isolatorSa->flowOut());
      EXPECT_TRUE(dirty());
      EXPECT_TRUE(isolatorSa->flowOut()->eidsExhausted());
      // Never dropped: the flush writes it.
      overThresholdIs(false);
      demuxer()->runFlowOuts();
      EXPECT_EQ(records(), std::vector{deviceRecord(deviceSa->entityId())});
    }
  }
}

}  // namespace
