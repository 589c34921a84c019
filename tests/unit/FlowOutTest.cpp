// The adapters' flow-out classes under their names, and the scheduled flush:
// where it resumes when the output's budget runs out at each attribute, when
// entity ids run out, and what it writes on the way.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "FlowOuts.h"
#include "Zel/NboAttrLogConnection.h"

namespace {

using namespace Hardware;
using Zel::AttributeId;
using Zel::Ptr;
using Zel::NboAttrLog::Out;
using Attributes = std::vector<AttributeId>;

// ---------------------------------------------------------------------------
// The names of the flags: each setter, on the flow-out and on its word
// class, reaches the bit of its row and only that one.

struct SetterRow {
  // One flag of a flow-out. The callbacks take the base pointer and cast it themselves, so a row
  // works only on a flow-out made by its own table; the cast result is dereferenced without a
  // check.
  char const* name;
  // A bit position, not a mask, counted within the word that `word` reads. Two rows of one table
  // may share a position when their words differ, as both SmbusMux rows do with 0.
  unsigned bit;
  std::function<void(Ptr<Zel::NboAttrLog::FlowOut> const&, bool)> onFlowOut;
  std::function<std::uint32_t(Ptr<Zel::NboAttrLog::FlowOut> const&)> word;
  // Works on a copy of the word and returns the changed value, so it needs no flow-out.
  std::function<std::uint32_t(std::uint32_t, bool)> onWord;
};

// F and W are normally deduced from the member pointers. The type of such a pointer names the
// class that declares the member, so the SmbusMux and SmbusIsolator rows spell out F and W for
// members that come from the master; the pointers then convert from base to derived class.
template <class F, class W>
SetterRow setter(char const* name, unsigned bit, void (F::*onFlowOut)(bool), void (W::*onWord)(bool),
                 W (F::*word)() const) {
  // Captures nothing, so the callbacks below can hold it by value. The cast is made on each call
  // because the rows are stored under the base flow-out type.
  auto typed = [](Ptr<Zel::NboAttrLog::FlowOut> const& f) { return Zel::dynamicPtrCast<F>(f); };
  return {name, bit, [=](auto const& f, bool on) { (*typed(f).*onFlowOut)(on); },
          [=](auto const& f) { return (*typed(f).*word)().value(); },
          [=](std::uint32_t value, bool on) {
            // The word is built from the raw value, changed and read back; nothing reaches the
            // flow-out that the value was read from.
            W w(value);
            (w.*onWord)(on);
            return w.value();
          }};
}

// Makes a flow-out with no output and no adapter behind it, enough for tests that look only at its
// state. Only the start varies. Returning the base pointer gives each instance the same signature,
// so that it fits SetterTable::make.
template <class F>
Ptr<Zel::NboAttrLog::FlowOut> made(AttributeId start) {
  return F::FlowOutIs(Ptr<Out>(), Ptr<Zel::Entity::ZelNboAttrLogSa>(), Zel::ConnectDesc(), false, start);
}

using MasterF = SmbusMaster::ZelNboAttrLogSa::FlowOut;
using DeviceF = SmbusDevice::ZelNboAttrLogSa::FlowOut;
using MuxF = SmbusMux::ZelNboAttrLogSa::FlowOut;
using IsolatorF = SmbusIsolator::ZelNboAttrLogSa::FlowOut;
using SmbusF = Smbus::ZelNboAttrLogSa::FlowOut;
using NodeF = SmbusTopologyNode::ZelNboAttrLogSa::FlowOut;
using TopologyF = SmbusTopology::ZelNboAttrLogSa::FlowOut;
using AccelF = SmbusAccel::ZelNboAttrLogSa::FlowOut;
using EngineF = SmbusEngine::ZelNboAttrLogSa::FlowOut;

struct SetterTable {
  char const* type;
  // Called anew for each row and start, so that no row sees the bits another row left behind.
  std::function<Ptr<Zel::NboAttrLog::FlowOut>(AttributeId)> make;
  std::vector<SetterRow> rows;
};

// The rows of the flow-out classes with named setters. SmbusAccelBlock has no table, since its
// adapter uses the master's flow-out class. The classes derived from the master keep the inherited
// flag in word 0 and their own flags in word 1, where the positions begin at 0 again.
std::vector<SetterTable> setterTables() {
  return {
      {"SmbusMaster",
       made<MasterF>,
       {setter("isNondestructing", 0, &MasterF::zelIsIsNondestructingDirtyIs,
               &MasterF::ZelDirtyBitSet0::zelIsIsNondestructingDirtyIs, &MasterF::zelDirtyBitSet0)}},
      {"SmbusDevice",
       made<DeviceF>,
       {setter("isNondestructing", 0, &DeviceF::zelIsIsNondestructingDirtyIs,
               &DeviceF::ZelDirtyBitSet0::zelIsIsNondestructingDirtyIs, &DeviceF::zelDirtyBitSet0),
        setter("addrSize", 1, &DeviceF::zelIsAddrSizeDirtyIs, &DeviceF::ZelDirtyBitSet0::zelIsAddrSizeDirtyIs,
               &DeviceF::zelDirtyBitSet0),
        setter("writeNoStopReadCurrent", 2, &DeviceF::zelIsWriteNoStopReadCurrentDirtyIs,
               &DeviceF::ZelDirtyBitSet0::zelIsWriteNoStopReadCurrentDirtyIs, &DeviceF::zelDirtyBitSet0),
        setter("bug30005ExtraDelays", 3, &DeviceF::zelIsBug30005ExtraDelaysDirtyIs,
               &DeviceF::ZelDirtyBitSet0::zelIsBug30005ExtraDelaysDirtyIs, &DeviceF::zelDirtyBitSet0),
        setter("writeDelay", 4, &DeviceF::zelIsWriteDelayDirtyIs, &DeviceF::ZelDirtyBitSet0::zelIsWriteDelayDirtyIs,
               &DeviceF::zelDirtyBitSet0),
        setter("readDelay", 5, &DeviceF::zelIsReadDelayDirtyIs, &DeviceF::ZelDirtyBitSet0::zelIsReadDelayDirtyIs,
               &DeviceF::zelDirtyBitSet0),
        setter("busTimeout", 6, &DeviceF::zelIsBusTimeoutDirtyIs, &DeviceF::ZelDirtyBitSet0::zelIsBusTimeoutDirtyIs,
               &DeviceF::zelDirtyBitSet0)}},
      {"SmbusMux",
       made<MuxF>,
       {setter<MuxF, MasterF::ZelDirtyBitSet0>("isNondestructing", 0, &MuxF::zelIsIsNondestructingDirtyIs,
                                               &MasterF::ZelDirtyBitSet0::zelIsIsNondestructingDirtyIs,
                                               &MuxF::zelDirtyBitSet0),
        setter("upstreamBus", 0, &MuxF::zelUpstreamBusHasSyncedIs, &MuxF::ZelDirtyBitSet1::zelUpstreamBusHasSyncedIs,
               &MuxF::zelDirtyBitSet1)}},
      {"SmbusIsolator",
       made<IsolatorF>,
       {setter<IsolatorF, MasterF::ZelDirtyBitSet0>("isNondestructing", 0, &IsolatorF::zelIsIsNondestructingDirtyIs,
                                                    &MasterF::ZelDirtyBitSet0::zelIsIsNondestructingDirtyIs,
                                                    &IsolatorF::zelDirtyBitSet0),
        setter("device", 0, &IsolatorF::zelIsDeviceDirtyIs, &IsolatorF::ZelDirtyBitSet1::zelIsDeviceDirtyIs,
               &IsolatorF::zelDirtyBitSet1),
        setter("smbus", 1, &IsolatorF::zelSmbusHasSyncedIs, &IsolatorF::ZelDirtyBitSet1::zelSmbusHasSyncedIs,
               &IsolatorF::zelDirtyBitSet1)}},
      {"Smbus",
       made<SmbusF>,
       {setter("isNondestructing", 0, &SmbusF::zelIsIsNondestructingDirtyIs,
               &SmbusF::ZelDirtyBitSet0::zelIsIsNondestructingDirtyIs, &SmbusF::zelDirtyBitSet0),
        setter("smbusId", 1, &SmbusF::zelIsSmbusIdDirtyIs, &SmbusF::ZelDirtyBitSet0::zelIsSmbusIdDirtyIs,
               &SmbusF::zelDirtyBitSet0),
        setter("connectionEndpoint", 2, &SmbusF::zelConnectionEndpointHasSyncedIs,
               &SmbusF::ZelDirtyBitSet0::zelConnectionEndpointHasSyncedIs, &SmbusF::zelDirtyBitSet0),
        setter("device", 3, &SmbusF::zelDeviceHasSyncedIs, &SmbusF::ZelDirtyBitSet0::zelDeviceHasSyncedIs,
               &SmbusF::zelDirtyBitSet0)}},
      {"SmbusTopologyNode",
       made<NodeF>,
       {setter("isNondestructing", 0, &NodeF::zelIsIsNondestructingDirtyIs,
               &NodeF::ZelDirtyBitSet0::zelIsIsNondestructingDirtyIs, &NodeF::zelDirtyBitSet0),
        setter("smbus", 1, &NodeF::zelSmbusHasSyncedIs, &NodeF::ZelDirtyBitSet0::zelSmbusHasSyncedIs,
               &NodeF::zelDirtyBitSet0),
        setter("mux", 2, &NodeF::zelMuxHasSyncedIs, &NodeF::ZelDirtyBitSet0::zelMuxHasSyncedIs,
               &NodeF::zelDirtyBitSet0),
        setter("isolator", 3, &NodeF::zelIsolatorHasSyncedIs, &NodeF::ZelDirtyBitSet0::zelIsolatorHasSyncedIs,
               &NodeF::zelDirtyBitSet0),
        setter("accelBlock", 4, &NodeF::zelAccelBlockHasSyncedIs, &NodeF::ZelDirtyBitSet0::zelAccelBlockHasSyncedIs,
               &NodeF::zelDirtyBitSet0),
        setter("initialized", 5, &NodeF::zelIsInitializedDirtyIs, &NodeF::ZelDirtyBitSet0::zelIsInitializedDirtyIs,
               &NodeF::zelDirtyBitSet0)}},
      {"SmbusTopology",
       made<TopologyF>,
       {setter("isNondestructing", 0, &TopologyF::zelIsIsNondestructingDirtyIs,
               &TopologyF::ZelDirtyBitSet0::zelIsIsNondestructingDirtyIs, &TopologyF::zelDirtyBitSet0),
        setter("node", 1, &TopologyF::zelNodeHasSyncedIs, &TopologyF::ZelDirtyBitSet0::zelNodeHasSyncedIs,
               &TopologyF::zelDirtyBitSet0)}},
      {"SmbusAccel",
       made<AccelF>,
       {setter("isNondestructing", 0, &AccelF::zelIsIsNondestructingDirtyIs,
               &AccelF::ZelDirtyBitSet0::zelIsIsNondestructingDirtyIs, &AccelF::zelDirtyBitSet0),
        setter("ham", 1, &AccelF::zelIsHamDirtyIs, &AccelF::ZelDirtyBitSet0::zelIsHamDirtyIs, &AccelF::zelDirtyBitSet0),
        setter("busTimeoutToBits", 2, &AccelF::zelBusTimeoutToBitsHasSyncedIs,
               &AccelF::ZelDirtyBitSet0::zelBusTimeoutToBitsHasSyncedIs, &AccelF::zelDirtyBitSet0),
        setter("transient", 3, &AccelF::zelIsTransientDirtyIs, &AccelF::ZelDirtyBitSet0::zelIsTransientDirtyIs,
               &AccelF::zelDirtyBitSet0)}},
      {"SmbusEngine",
       made<EngineF>,
       {setter("isNondestructing", 0, &EngineF::zelIsIsNondestructingDirtyIs,
               &EngineF::ZelDirtyBitSet0::zelIsIsNondestructingDirtyIs, &EngineF::zelDirtyBitSet0),
        setter("agentId", 1, &EngineF::zelIsAgentIdDirtyIs, &EngineF::ZelDirtyBitSet0::zelIsAgentIdDirtyIs,
               &EngineF::zelDirtyBitSet0),
        setter("accel", 2, &EngineF::zelAccelHasSyncedIs, &EngineF::ZelDirtyBitSet0::zelAccelHasSyncedIs,
               &EngineF::zelDirtyBitSet0),
        setter("ready", 3, &EngineF::zelIsReadyDirtyIs, &EngineF::ZelDirtyBitSet0::zelIsReadyDirtyIs,
               &EngineF::zelDirtyBitSet0)}},
  };
}

// Compares whole words, so a setter that also touched a neighbouring bit would fail. For
// SmbusTopologyNode from 0 the word starts as 0x21: the row of bit 5 expects 0x21 after true and
// 0x01 after false, the row of bit 1 expects 0x23 and then 0x21.
TEST(FlowOut, EachNamedSetterReachesItsOwnBitOnly) {
  for (SetterTable const& table : setterTables()) {
    for (SetterRow const& row : table.rows) {
      SCOPED_TRACE(std::string(table.type) + " " + row.name);
      std::uint32_t const bit = std::uint32_t{1} << row.bit;
      // The two ends of the range: a flow-out from 0 starts with its values dirty, one from the
      // largest id with none owed, so the setters are tried on different starting words.
      for (AttributeId start : {0, 0x7fffffff}) {
        Ptr<Zel::NboAttrLog::FlowOut> const f = table.make(start);
        // Read before the first setter call, as each expectation below is worked out from it.
        std::uint32_t const before = row.word(f);
        row.onFlowOut(f, true);
        EXPECT_EQ(row.word(f), before | bit);
        // Clearing comes after setting, so the result is the starting word without the bit, which
        // differs from `before` when the bit was set at the start.
        row.onFlowOut(f, false);
        EXPECT_EQ(row.word(f), before & ~bit);
        // The word class gets the same starting value and must agree with the flow-out's own
        // setters.
        EXPECT_EQ(row.onWord(before, true), before | bit);
        EXPECT_EQ(row.onWord(before, false), before & ~bit);
      }
    }
  }
}

// The words of the named classes are the words of the rows: one start per
// type is enough here (FlowOutStateTest has the full table).
TEST(FlowOut, NamedClassesStartAsTheirRowsSay) {
  // 0x21 is bits 0 and 5, the dirty flags of isNondestructing and initialized. Bits 1 to 4 say
  // that a collection has synced, and from 0 none has.
  EXPECT_EQ(Zel::dynamicPtrCast<NodeF>(made<NodeF>(0))->zelDirtyBitSet0().value(), 0x21u);
  EXPECT_TRUE(made<NodeF>(0)->hasDirtyAttributes());
  // The start lies past 6 and 258, so isNondestructing and agentId are clean. What remains is bit
  // 3, ready, whose attribute 260 is still to come.
  auto const engine = Zel::dynamicPtrCast<EngineF>(made<EngineF>(259));
  EXPECT_EQ(engine->zelDirtyBitSet0().value(), 0x8u) << "only ready dirty; accel not synced at 259";
  auto const mux = Zel::dynamicPtrCast<MuxF>(made<MuxF>(0));
  EXPECT_EQ(mux->zelDirtyBitSet0().value(), 0x1u);
  // The mux's own word holds only the synced flag of upstreamBus, which is clear at the start; the
  // collection is owed precisely because the flag is clear.
  EXPECT_EQ(mux->zelDirtyBitSet1().value(), 0x0u);
  EXPECT_TRUE(mux->hasDirtyAttributes());
  for (auto const& table : setterTables())
    EXPECT_FALSE(table.make(-5)->hasDirtyAttributes()) << table.type << ": a negative start owes nothing";
}

TEST(FlowOut, DirtyKeysUnderTheirNames) {
  ferrow_test::LeakCheck leaks;
  // Starting at the largest id leaves nothing owed, so hasDirtyAttributes below answers for the
  // dirty keys alone.
  auto const smbus = Zel::dynamicPtrCast<SmbusF>(made<SmbusF>(0x7fffffff));
  Zel::Name const disk("disk");
  smbus->zelIsDeviceDirtyIs(disk, false);
  // Setting a key that is already there changes the flag of its entry and adds no second one; the
  // walk below finds a single entry, with the later value.
  smbus->zelIsDeviceDirtyIs(disk, true);
  SmbusF::ZelIsDeviceDirtyIterator it = smbus->zelIsDeviceDirtyIterator();
  ASSERT_TRUE(it);
  EXPECT_EQ(it.key(), disk);
  EXPECT_TRUE(it->flag());
  EXPECT_FALSE(++it) << "one entry for the name";
  EXPECT_TRUE(smbus->hasDirtyAttributes());
  EXPECT_TRUE(smbus->zelIsDeviceDirtyDel(disk));
  // The second removal finds no entry and says so by its result; it is no error.
  EXPECT_FALSE(smbus->zelIsDeviceDirtyDel(disk));
  EXPECT_FALSE(smbus->hasDirtyAttributes());

  // Makes the entry and puts it into the map in one step. Unlike the setter used for device above,
  // it refuses a key already present instead of changing the entry.
  Ptr<SmbusF::ZelZelIsConnectionEndpointDirty> const endpoint = smbus->newZelIsConnectionEndpointDirty(7u, true);
  EXPECT_EQ(endpoint->fwkKey(), 7u);
  EXPECT_EQ(ferrow_test::messageOf<Zel::NameInUseException>([&] { smbus->newZelIsConnectionEndpointDirty(7u, true); }),
            "Zel::HashMap: key 7 already in the map");
  // The static maker builds an entry outside the map, so the pointer here holds the only reference
  // and key 8 is not entered.
  Ptr<SmbusF::ZelZelIsConnectionEndpointDirty> const loose =
      SmbusF::ZelZelIsConnectionEndpointDirty::ZelZelIsConnectionEndpointDirtyIs(8u, true);
  EXPECT_EQ(loose->references(), 1u);

  // Every keyed collection has its map, with its key type.
  auto const mux = Zel::dynamicPtrCast<MuxF>(made<MuxF>(0x7fffffff));
  mux->zelIsUpstreamBusDirtyIs(MuxBusId(3), true);
  EXPECT_TRUE(mux->hasDirtyAttributes());
  EXPECT_TRUE(mux->zelIsUpstreamBusDirtyDel(MuxBusId(3)));
  auto const isolator = Zel::dynamicPtrCast<IsolatorF>(made<IsolatorF>(0x7fffffff));
  isolator->zelIsSmbusDirtyIs(SmbusId(5), true);
  EXPECT_EQ(isolator->zelIsSmbusDirtyIterator().key(), SmbusId(5));
  auto const node = Zel::dynamicPtrCast<NodeF>(made<NodeF>(0x7fffffff));
  // The four collections of a node have separate maps: the same name goes into three of them
  // without a clash, and the fourth takes a key of two numbers.
  node->zelIsAccelBlockDirtyIs(OlvaneGlobalAccelId(2, 3), true);
  node->zelIsIsolatorDirtyIs(disk, true);
  node->zelIsMuxDirtyIs(disk, true);
  node->zelIsSmbusDirtyIs(disk, true);
  EXPECT_EQ(node->zelIsAccelBlockDirtyIterator().key(), OlvaneGlobalAccelId(2, 3));
  auto const topology = Zel::dynamicPtrCast<TopologyF>(made<TopologyF>(0x7fffffff));
  topology->zelIsNodeDirtyIs(disk, true);
  EXPECT_EQ(topology->zelIsNodeDirtyIterator().key(), disk);
  auto const engine = Zel::dynamicPtrCast<EngineF>(made<EngineF>(0x7fffffff));
  engine->zelIsAccelDirtyIs(OlvaneAccelId(9), true);
  EXPECT_EQ(engine->zelIsAccelDirtyIterator().key(), OlvaneAccelId(9));
  auto const accel = Zel::dynamicPtrCast<AccelF>(made<AccelF>(0x7fffffff));
  // Entered neither in ascending order nor in the order of reversed bits, which would be 0, -7, 7.
  // The walk has to give -7, 0, 7, so this collection is ordered by the signed value of its key.
  for (int key : {7, -7, 0}) accel->zelIsBusTimeoutToBitsDirtyIs(SmbusTimeout(key), true);
  std::vector<int> keys;
  for (auto walk = accel->zelIsBusTimeoutToBitsDirtyIterator(); walk; ++walk) keys.push_back(walk.key());
  EXPECT_EQ(keys, (std::vector<int>{-7, 0, 7}));
}

// ---------------------------------------------------------------------------
// The scheduled flush, driven on adapters whose writers record their calls
// and can spend the output's budget, run out of entity ids, leave a
// collection unfinished or fail.

struct Script {
  // The members down to throwAt are set by a test, the rest are filled in by the recorders. An
  // attribute of 0 matches no writer, so a default script changes nothing. Initialisers that name
  // members must keep to the order of declaration. The default budget of -1 sets no limit.
  std::int64_t budget = -1;    // the output's budget when the flush starts
  AttributeId runOutAt = 0;    // this attribute's writer spends the output's budget
  AttributeId exhaustAt = 0;   // ... finds no entity id
  AttributeId unfinished = 0;  // this collection's resynchronisation leaves something
  AttributeId throwAt = 0;     // ... raises an error
  Attributes written{};        // the writers called, in order
  // Holds -1 for a call made while the adapter had no flow-out.
  Attributes named{};          // the flow-out's attribute at each call
  // Starts true and is only ever narrowed, so one call without the flag leaves it false for good.
  // It also stays true when no writer is called.
  bool handlingAll = true;     // isHandlingScheduledFlowOut at every call
};

// Stands in for an adapter of type Sa, replacing its writers with ones that note the call and
// carry out the script. Nothing is written for the attribute itself, so no writer here clears a
// dirty bit.
template <class Sa>
class Recorder : public Sa {
 public:
  using Sa::Sa;
  // Points at the fixture's own script, not at a copy, so a test may assign a new script after
  // making the adapter. It must be set before the first flush, since wrote() uses it unchecked.
  Script* script = nullptr;

  // What each replaced writer does. The call is recorded before the script acts, so a writer that
  // throws still appears in `written`. The result is false only for the scripted unfinished
  // attribute; writers of single values drop it.
  bool wrote(AttributeId attribute) {
    script->written.push_back(attribute);
    auto const flowOut = this->flowOut();
    script->named.push_back(flowOut ? flowOut->attrId() : -1);
    script->handlingAll = script->handlingAll && this->isHandlingScheduledFlowOut();
    // Comes before the budget and id steps, so a writer that throws changes neither.
    if (attribute == script->throwAt) throw std::runtime_error("writer failed");
    // Spends the budget after the flush has already chosen this attribute, so the effect shows
    // only in what the flush does next.
    if (attribute == script->runOutAt) this->nboAttrLogOut()->budgetIs(0);
    if (attribute == script->exhaustAt) flowOut->eidsExhaustedIs(true);
    return attribute != script->unfinished;
  }
  // Written by hand as it is common to the types; it is the 6 that heads the expected lists below.
  void onIsNondestructing() override { wrote(isNondestructingAttribute); }
};

// Chosen by pasting KIND onto the name, so each kind of attribute in a list needs a macro of that
// name here. A kind without one would not compile.
#define FLOW_OUT_TEST_WRITER(S, KIND, number, name, Name, ...) FLOW_OUT_TEST_WRITER_##KIND(number, Name)
// Constructor attributes and back pointers get no override and leave no trace in `written`.
#define FLOW_OUT_TEST_WRITER_CTOR(number, Name)
#define FLOW_OUT_TEST_WRITER_BACK_POINTER(number, Name)
// The overridden function returns void, so `unfinished` has no effect on a value.
#define FLOW_OUT_TEST_WRITER_SETTABLE(number, Name) \
  void on##Name() override { wrote(number); }
// Has no parameter list on purpose: the pasted name is replaced by the name of the settable macro,
// which then takes the arguments that follow it.
#define FLOW_OUT_TEST_WRITER_REFERENCE FLOW_OUT_TEST_WRITER_SETTABLE
// For a collection the result matters: true says that the resynchronisation finished, false that
// something is left.
#define FLOW_OUT_TEST_WRITER_VALUE_COLLECTION(number, Name) \
  bool zelHandle##Name##SerializeColl() override { return wrote(number); }
#define FLOW_OUT_TEST_WRITER_CHILD_COLLECTION FLOW_OUT_TEST_WRITER_VALUE_COLLECTION

// Passes the writer macro to the type's attribute list, which expands it once per attribute. The
// constructors are inherited, so make() can build the recorders alike. The closing semicolon is
// part of the macro, so the uses below have none.
#define FLOW_OUT_TEST_RECORDER(S, ATTRIBUTES)         \
  struct S##Recorder : Recorder<S::ZelNboAttrLogSa> { \
    using Recorder::Recorder;                         \
    ATTRIBUTES(FLOW_OUT_TEST_WRITER, S)               \
  };

FLOW_OUT_TEST_RECORDER(SmbusMaster, FERROW_SMBUS_MASTER_ATTRIBUTES)
FLOW_OUT_TEST_RECORDER(SmbusAccelBlock, FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES)
FLOW_OUT_TEST_RECORDER(SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES)
FLOW_OUT_TEST_RECORDER(SmbusMux, FERROW_SMBUS_MUX_ATTRIBUTES)
FLOW_OUT_TEST_RECORDER(SmbusIsolator, FERROW_SMBUS_ISOLATOR_ATTRIBUTES)
FLOW_OUT_TEST_RECORDER(Smbus, FERROW_SMBUS_ATTRIBUTES)
FLOW_OUT_TEST_RECORDER(SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES)
FLOW_OUT_TEST_RECORDER(SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES)
FLOW_OUT_TEST_RECORDER(SmbusAccel, FERROW_SMBUS_ACCEL_ATTRIBUTES)
FLOW_OUT_TEST_RECORDER(SmbusEngine, FERROW_SMBUS_ENGINE_ATTRIBUTES)

using Adapter = Zel::Entity::ZelNboAttrLogSa;
// Tested in adapter() before a flow-out is made, so it is never passed on as a start.
constexpr AttributeId noFlowOut = -1;  // as a flow-out start: make none

// One connection end, and adapters on its output whose writers follow the
// fixture's script.
class Flush : public ::testing::Test {
 protected:
  // A new adapter of the named type, with its flow-out made from
  // `flowOutStart` (or none).
  Ptr<Adapter> adapter(std::string const& type, AttributeId flowOutStart) {
    // Static, so it is built once and outlives the fixture object of any one test. The makers
    // therefore capture nothing and are given the fixture as an argument. An unknown type name
    // makes at() throw std::out_of_range.
    static std::map<std::string, std::function<Ptr<Adapter>(Flush&)>> const makers = {
        {"SmbusMaster", [](Flush& t) { return t.make<SmbusMasterRecorder>(SmbusMaster::SmbusMasterIs(name)); }},
        {"SmbusAccelBlock",
         [](Flush& t) {
           return t.make<SmbusAccelBlockRecorder>(
               SmbusAccelBlock::SmbusAccelBlockIs(OlvaneGlobalAccelId(1, 2), 0, nullptr));
         }},
        {"SmbusDevice",
         [](Flush& t) {
           return t.make<SmbusDeviceRecorder>(SmbusDevice::SmbusDeviceIs(name, SmbusDeviceId(1), nullptr));
         }},
        {"SmbusMux", [](Flush& t) { return t.make<SmbusMuxRecorder>(SmbusMux::SmbusMuxIs(name)); }},
        {"SmbusIsolator", [](Flush& t) { return t.make<SmbusIsolatorRecorder>(SmbusIsolator::SmbusIsolatorIs(name)); }},
        {"Smbus", [](Flush& t) { return t.make<SmbusRecorder>(Smbus::SmbusIs(name)); }},
        {"SmbusTopologyNode",
         [](Flush& t) {
           return t.make<SmbusTopologyNodeRecorder>(SmbusTopologyNode::SmbusTopologyNodeIs(name, Cell::CellId(1)));
         }},
        {"SmbusTopology", [](Flush& t) { return t.make<SmbusTopologyRecorder>(SmbusTopology::SmbusTopologyIs(name)); }},
        {"SmbusAccel",
         [](Flush& t) {
           return t.make<SmbusAccelRecorder>(
               SmbusAccel::SmbusAccelIs(name, OlvaneAccelId(1), SmbusAccel::version1, 0, nullptr));
         }},
        {"SmbusEngine", [](Flush& t) { return t.make<SmbusEngineRecorder>(SmbusEngine::SmbusEngineIs(name)); }},
    };
    Ptr<Adapter> const sa = makers.at(type)(*this);
    // The demuxer makes the flow-out through the adapter, so its class is the one the adapter
    // chooses rather than one the test names.
    if (flowOutStart != noFlowOut) ends.first->demuxer()->createFlowOut(sa, Zel::ConnectDesc(), false, flowOutStart);
    return sa;
  }
  // The flush from `start`, with the output's budget of the script.
  AttributeId flush(Ptr<Adapter> const& sa, AttributeId start) {
    // Set again on each flush because the output is shared by the fixture's adapters, and a writer
    // of an earlier case may have left its budget at 0.
    out()->budgetIs(script.budget);
    return sa->handleAttrFlowOut(start);
  }
  // The attributes of the abort markers committed on the output.
  Attributes abortMarkers() const {
    // Reads the frames still held by the output, in their order there. Markers with another
    // transaction type are skipped.
    Attributes found;
    for (auto const& frame : out()->decode())
      if (frame.frame.kind == Zel::NboAttrLog::Wire::FrameKind::marker && frame.frame.transactionType == 1)
        found.push_back(frame.frame.header.attributeId);
    return found;
  }
  Ptr<Out> const& out() const { return ends.first->out(); }
  // Names FlushCase ahead of its definition, which follows the fixture; the body therefore comes
  // after both.
  void expectFlushes(std::span<struct FlushCase const> cases);

  // Declared first so that it is destroyed last, after the script and the connection pair, and
  // counts only what is still allocated once they are gone.
  ferrow_test::LeakCheck leaks;
  Zel::Connection::Pair ends = Zel::Connection::memoryPair();
  Script script;

 private:
  // Static so that the makers, which capture nothing, can use it.
  static inline Zel::Name const name{"e"};
  template <class R, class E>
  Ptr<Adapter> make(Ptr<E> const& entity) {
    Ptr<R> const sa = Zel::newPtr<R>(Zel::StreamAdapter::Zel_BitSet(), entity, 1u, out(), nullptr);
    // Done here, before the adapter is handed out, so that no writer can run without a script.
    sa->script = &script;
    return sa;
  }
};

// One flush and its outcome. flowOutStart settles what is owed, start where the flush begins. With
// "SmbusEngine", 259 and 258, the flush begins at agentId, finds it clean because the flow-out
// starts later, and writes 259 and 260.
struct FlushCase {
  char const* type;
  AttributeId flowOutStart;
  AttributeId start;
  Script script;
  // The attribute to begin the next flush from, or 0 when there is none to resume.
  AttributeId resume;
  Attributes written;
};

// The budget stays without limit until the writer of `attribute` sets it to 0.
Script runOutAt(AttributeId attribute) { return {.runOutAt = attribute}; }
Script const unlimited{};
// The output has no room even before the first writer.
Script const noBudget{.budget = 0};

// A flow-out from 0 owes everything; the budget runs out in the writer of
// each attribute in turn: a flush resumes at the next attribute, at 0 after
// the last, and after a finished collection at 0 only when nothing is owed.
FlushCase const budgetCases[] = {
    {"SmbusMaster", 0, 0, unlimited, 0, {6}},
    {"SmbusMaster", 0, 0, runOutAt(6), 0, {6}},
    {"SmbusAccelBlock", 0, 0, runOutAt(6), 0, {6}},
    {"SmbusDevice", 0, 0, unlimited, 0, {6, 259, 260, 261, 262, 263, 264}},
    {"SmbusDevice", 0, 0, runOutAt(6), 259, {6}},
    {"SmbusDevice", 0, 0, runOutAt(259), 260, {6, 259}},
    {"SmbusDevice", 0, 0, runOutAt(260), 261, {6, 259, 260}},
    {"SmbusDevice", 0, 0, runOutAt(261), 262, {6, 259, 260, 261}},
    {"SmbusDevice", 0, 0, runOutAt(262), 263, {6, 259, 260, 261, 262}},
    {"SmbusDevice", 0, 0, runOutAt(263), 264, {6, 259, 260, 261, 262, 263}},
    {"SmbusDevice", 0, 0, runOutAt(264), 0, {6, 259, 260, 261, 262, 263, 264}},
    {"SmbusMux", 0, 0, unlimited, 0, {6, 258}},
    {"SmbusMux", 0, 0, runOutAt(6), 258, {6}},
    {"SmbusMux", 0, 0, runOutAt(258), 0, {6, 258}},
    {"SmbusIsolator", 0, 0, runOutAt(6), 258, {6}},
    {"SmbusIsolator", 0, 0, runOutAt(258), 259, {6, 258}},
    {"SmbusIsolator", 0, 0, runOutAt(259), 0, {6, 258, 259}},
    {"Smbus", 0, 0, unlimited, 0, {6, 258, 259, 260}},
    {"Smbus", 0, 0, runOutAt(6), 258, {6}},
    {"Smbus", 0, 0, runOutAt(258), 259, {6, 258}},
    {"Smbus", 0, 0, runOutAt(259), 260, {6, 258, 259}},
    {"Smbus", 0, 0, runOutAt(260), 0, {6, 258, 259, 260}},
    {"SmbusTopologyNode", 0, 0, unlimited, 0, {6, 259, 260, 261, 262, 263}},
    {"SmbusTopologyNode", 0, 0, runOutAt(6), 259, {6}},
    {"SmbusTopologyNode", 0, 0, runOutAt(259), 260, {6, 259}},
    {"SmbusTopologyNode", 0, 0, runOutAt(260), 261, {6, 259, 260}},
    {"SmbusTopologyNode", 0, 0, runOutAt(261), 262, {6, 259, 260, 261}},
    {"SmbusTopologyNode", 0, 0, runOutAt(262), 263, {6, 259, 260, 261, 262}},
    {"SmbusTopologyNode", 0, 0, runOutAt(263), 0, {6, 259, 260, 261, 262, 263}},
    {"SmbusTopology", 0, 0, runOutAt(6), 258, {6}},
    {"SmbusTopology", 0, 0, runOutAt(258), 0, {6, 258}},
    {"SmbusAccel", 0, 0, runOutAt(6), 262, {6}},
    {"SmbusAccel", 0, 0, runOutAt(262), 263, {6, 262}},
    {"SmbusAccel", 0, 0, runOutAt(263), 264, {6, 262, 263}},
    {"SmbusAccel", 0, 0, runOutAt(264), 0, {6, 262, 263, 264}},
    {"SmbusEngine", 0, 0, unlimited, 0, {6, 258, 259, 260}},
    {"SmbusEngine", 0, 0, runOutAt(6), 258, {6}},
    {"SmbusEngine", 0, 0, runOutAt(258), 259, {6, 258}},
    {"SmbusEngine", 0, 0, runOutAt(259), 260, {6, 258, 259}},
    {"SmbusEngine", 0, 0, runOutAt(260), 0, {6, 258, 259, 260}},
};

// Where a flush begins, what clean attributes it passes over, and where it
// stops otherwise.
FlushCase const startCases[] = {
    // No room from the start: the first attribute of the list, nothing written.
    {"SmbusEngine", 0, 0, noBudget, 6, {}},
    {"SmbusMux", 0, 0, noBudget, 6, {}},
    // Begins at an attribute of the list; a clean one is passed over.
    {"SmbusEngine", 0, 258, noBudget, 259, {258}},
    {"SmbusEngine", 259, 258, unlimited, 0, {259, 260}},
    {"SmbusDevice", 262, 0, unlimited, 0, {262, 263, 264}},
    {"SmbusIsolator", 259, 258, unlimited, 0, {259}},
    {"Smbus", 259, 258, unlimited, 0, {259, 260}},
    // An attribute of no list: nothing.
    {"SmbusEngine", 0, 7, unlimited, 0, {}},
    {"SmbusEngine", 0, 261, unlimited, 0, {}},
    {"SmbusDevice", 0, 258, unlimited, 0, {}},
    {"SmbusDevice", 0, 265, unlimited, 0, {}},
    {"SmbusMaster", 0, 258, unlimited, 0, {}},
    // No room after a value: the next attribute, even with nothing owed.
    {"SmbusEngine", 0x7fffffff, 6, noBudget, 258, {}},
    // The masters' subclasses hand 7 to 257 to the master's flush, which
    // handles none of them.
    {"SmbusMux", 0, 100, unlimited, 0, {258}},
    {"SmbusMux", 0, 100, noBudget, 258, {}},
    {"SmbusIsolator", 0, 257, unlimited, 0, {258, 259}},
    // A finished collection with nothing else owed ends the flush.
    {"SmbusEngine", 0x7fffffff, 259, runOutAt(259), 0, {259}},
    {"SmbusEngine", 260, 259, runOutAt(259), 260, {259}},
    // An unfinished collection is resumed, but the flush goes on while there
    // is room; the last of a list is resumed.
    {"SmbusEngine", 0, 259, {.runOutAt = 259, .unfinished = 259}, 259, {259}},
    {"SmbusEngine", 0, 259, {.unfinished = 259}, 0, {259, 260}},
    {"SmbusMux", 0, 258, {.unfinished = 258}, 258, {258}},
    {"Smbus", 0, 0, {.runOutAt = 258, .unfinished = 258}, 258, {6, 258}},
    // Entity ids run out: the same attribute again, whatever the room.
    {"SmbusEngine", 0, 0, {.exhaustAt = 258}, 258, {6, 258}},
    {"SmbusEngine", 0, 0, {.exhaustAt = 259}, 259, {6, 258, 259}},
    {"SmbusMaster", 0, 0, {.exhaustAt = 6}, 6, {6}},
    {"SmbusMux", 0, 6, {.exhaustAt = 6}, 6, {6}},
    {"SmbusAccelBlock", 0, 6, {.exhaustAt = 6}, 6, {6}},
    {"SmbusIsolator", 0, 0, {.exhaustAt = 259}, 259, {6, 258, 259}},
    // No flow-out: nothing to flush.
    {"SmbusEngine", noFlowOut, 0, unlimited, 0, {}},
    {"SmbusEngine", noFlowOut, 258, unlimited, 0, {}},
};

// Runs each case on a new adapter, all of them on the fixture's one output.
void Flush::expectFlushes(std::span<FlushCase const> cases) {
  for (FlushCase const& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ", flow-out from " + std::to_string(c.flowOutStart) + ", flush from " +
                 std::to_string(c.start));
    // Also empties the records of the case before, as the scripts in the tables hold none. It must
    // precede the flush, not follow it.
    script = c.script;
    Ptr<Adapter> const sa = adapter(c.type, c.flowOutStart);
    EXPECT_EQ(flush(sa, c.start), c.resume);
    EXPECT_EQ(script.written, c.written);
    // The flow-out's attribute was noted inside each writer, so equal lists mean that it was set
    // before the call, not after.
    EXPECT_EQ(script.named, c.written) << "each attribute named in the flow-out before its writer";
    EXPECT_TRUE(script.handlingAll) << "isHandlingScheduledFlowOut set for the writers";
    // The flag was false before the flush, so it has to be false again afterwards.
    EXPECT_FALSE(sa->isHandlingScheduledFlowOut()) << "the flag has its value back";
  }
}

// For SmbusDevice with the budget spent at 261, the writers of 6, 259, 260 and 261 run and the
// flush answers 262. Spent at 264, the last, it answers 0, the same as with no limit.
TEST_F(Flush, ResumesAfterTheAttributeWhereTheBudgetRanOut) { expectFlushes(budgetCases); }
TEST_F(Flush, BeginsAndStopsWhereTheListSays) { expectFlushes(startCases); }

TEST_F(Flush, WholeCollectionStaysOwedUntilItWentOut) {
  for (bool finished : {true, false}) {
    // An unfinished attribute of 0 matches no writer, so the collection counts as finished.
    script = {.unfinished = finished ? 0 : 258};
    Ptr<Adapter> const sa = adapter("Smbus", 258);
    // The answer is 0 both times: with room left, the flush goes on past an unfinished collection
    // to the end of the list. What is still owed shows only in the dirty bit checked below.
    EXPECT_EQ(flush(sa, 258), 0);
    EXPECT_EQ(script.written, (Attributes{258, 259, 260}));
    auto const f = Zel::dynamicPtrCast<SmbusF>(sa->flowOut());
    EXPECT_EQ(f->zelDirtyBitSet0().value() & 0x2u, finished ? 0u : 0x2u) << "smbusId's bit";
  }
}

// Values' dirty bits are cleared by their writers only, once the record
// is out; the flush leaves them.
TEST_F(Flush, LeavesTheValuesDirtyBits) {
  Ptr<Adapter> const sa = adapter("SmbusEngine", 0);
  EXPECT_EQ(flush(sa, 0), 0);
  // 0xb is bits 0, 1 and 3: isNondestructing, agentId and ready, still dirty because the recorders
  // clear nothing. Bit 2, the synced flag of accel, is expected to be clear as well.
  EXPECT_EQ(Zel::dynamicPtrCast<EngineF>(sa->flowOut())->zelDirtyBitSet0().value(), 0xbu);
}

TEST_F(Flush, SendsThePendingAbortsOnEveryCall) {
  // The device's list lacks 258, has 259, and is begun at its head by 0. The aborts have to go out
  // in each case, even where the flush finds no attribute to handle.
  for (AttributeId start : {258, 259, 0}) {
    SCOPED_TRACE(start);
    // Drops what the round before left unsent, or its markers would be found again among this
    // round's.
    out()->committedDel(out()->unsentBytes());
    Ptr<Adapter> const sa = adapter("SmbusDevice", 0x7fffffff);
    // Entered as 300, then 259, and expected on the output in ascending order. The flow-out starts
    // at the largest id, so no writer has anything to do.
    sa->flowOut()->pendingAbortIs(300);
    sa->flowOut()->pendingAbortIs(259);
    EXPECT_EQ(flush(sa, start), 0);
    EXPECT_EQ(abortMarkers(), (Attributes{259, 300}));
    EXPECT_TRUE(sa->flowOut()->pendingAborts().empty());
    EXPECT_TRUE(script.written.empty());
  }
}

TEST_F(Flush, ClearsExhaustedIdsFirstAndRestoresItsFlagOnAnError) {
  Ptr<Adapter> const sa = adapter("SmbusEngine", 0);
  // Left over as if from an earlier flush. Were it not cleared at the start, the flush would stop
  // at 6, as it does when the writer of 6 runs out of ids; instead it gets as far as 259.
  sa->flowOut()->eidsExhaustedIs(true);
  script.throwAt = 259;
  EXPECT_THROW(flush(sa, 0), std::runtime_error);
  EXPECT_EQ(script.written, (Attributes{6, 258, 259}));
  EXPECT_FALSE(sa->flowOut()->eidsExhausted());
  // The flow-out still names the attribute whose writer failed.
  EXPECT_EQ(sa->flowOut()->attrId(), 259);
  EXPECT_FALSE(sa->isHandlingScheduledFlowOut());
  // With the flag already true, restoring it and merely clearing it give different results; the
  // check above, from false, could not tell them apart.
  sa->isHandlingScheduledFlowOutIs(true);
  // A whole new script, so the records and the throw at 259 are gone; this time the first writer
  // fails.
  script = {.throwAt = 6};
  EXPECT_THROW(flush(sa, 0), std::runtime_error);
  EXPECT_TRUE(sa->isHandlingScheduledFlowOut()) << "its previous value";
}

TEST_F(Flush, EachAdapterMakesAndFindsItsOwnFlowOutClass) {
  struct Case {
    char const* type;
    // dynamic_cast to the master's class also accepts the classes derived from it, so the rows
    // that expect the plain master class rule those out by name.
    std::function<bool(Zel::NboAttrLog::FlowOut*)> isOwn;
  } const cases[] = {
      {"SmbusMaster", [](auto* f) { return dynamic_cast<MasterF*>(f) && !dynamic_cast<MuxF*>(f); }},
      {"SmbusAccelBlock",
       [](auto* f) { return dynamic_cast<MasterF*>(f) && !dynamic_cast<MuxF*>(f) && !dynamic_cast<IsolatorF*>(f); }},
      {"SmbusMux", [](auto* f) { return dynamic_cast<MuxF*>(f) != nullptr; }},
      {"SmbusIsolator", [](auto* f) { return dynamic_cast<IsolatorF*>(f) != nullptr; }},
      {"Smbus", [](auto* f) { return dynamic_cast<SmbusF*>(f) != nullptr; }},
      {"SmbusEngine", [](auto* f) { return dynamic_cast<EngineF*>(f) != nullptr; }},
  };
  for (Case const& c : cases) {
    Ptr<Adapter> const sa = adapter(c.type, 0);
    EXPECT_TRUE(c.isOwn(sa->flowOut().ptr())) << c.type;
    // The link runs both ways: the adapter finds its flow-out, and the flow-out points back to
    // that very adapter.
    EXPECT_EQ(sa->flowOut()->streamAdapter(), sa.ptr()) << c.type;
  }
  auto const engine = Zel::dynamicPtrCast<SmbusEngine::ZelNboAttrLogSa>(adapter("SmbusEngine", 0));
  EXPECT_TRUE(engine->flowOut());
  auto const mux = Zel::dynamicPtrCast<SmbusMux::ZelNboAttrLogSa>(adapter("SmbusMux", 0));
  EXPECT_TRUE(mux->flowOut());
  // The qualified call picks the master's version of flowOut() instead of the mux's own.
  EXPECT_TRUE(mux->SmbusMaster::ZelNboAttrLogSa::flowOut()) << "the master part finds it as its own";
}

// An adapter releases the resume point of one of its keyed collections,
// named by the flow-out, and only when the bookmark is that collection's.
TEST_F(Flush, AdapterReleasesTheResumePointOfItsNamedCollection) {
  // attrId is what the flow-out names when the state is freed, bookmarkOf the collection that the
  // bookmark was stored for. In the Smbus row with 259 and 260 they differ, so the bookmark stays;
  // with 260 for both it is released.
  struct Case {
    char const* type;
    AttributeId attrId;
    AttributeId bookmarkOf;
    std::function<void(Zel::NboAttrLog::FlowOut*, AttributeId)> store;
    bool released;
  };
  // Stores a bookmark keyed by name; the one below is keyed by MuxBusId. Rows expecting a release
  // use the key type of their collection.
  auto name = [](Zel::NboAttrLog::FlowOut* f, AttributeId a) {
    Zel::NboAttrLog::zelFlowOutBookmarkEnq(f, a, Zel::Name("disk"));
  };
  auto muxBus = [](Zel::NboAttrLog::FlowOut* f, AttributeId a) {
    Zel::NboAttrLog::zelFlowOutBookmarkEnq(f, a, MuxBusId(2));
  };
  Case const cases[] = {
      {"Smbus", 260, 260, name, true},          {"Smbus", 6, 260, name, false},
      {"Smbus", 259, 260, name, false},         {"SmbusTopologyNode", 261, 261, name, true},
      {"SmbusMux", 258, 258, muxBus, true},     {"SmbusMux", 6, 258, muxBus, false},
      {"SmbusAccelBlock", 6, 6, muxBus, false}, {"SmbusDevice", 259, 259, name, false},
  };
  for (Case const& c : cases) {
    Ptr<Adapter> const sa = adapter(c.type, 0);
    Ptr<Zel::NboAttrLog::FlowOut> const f = sa->flowOut();
    // The bookmark goes in first and the attribute is named after it, so the state being freed is
    // the row's pair of values.
    c.store(f.ptr(), c.bookmarkOf);
    f->attrIdIs(c.attrId);
    sa->freeResyncState(f);
    // Matching ids are not enough: SmbusDevice at 259 and SmbusAccelBlock at 6 keep their
    // bookmarks, since those attributes are single values and not keyed collections.
    EXPECT_EQ(f->hasBookmark(), !c.released) << c.type << " at " << c.attrId;
  }
  // A null flow-out is accepted. There is nothing to compare here; the call only has to return.
  adapter("Smbus", 0)->freeResyncState(nullptr);
}

}  // namespace
