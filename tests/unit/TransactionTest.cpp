// Transaction markers from a peer: a begin marks every member of a
// collection, records clear the marks of the members they name, an end
// deletes what is still marked; an abort changes nothing. A change of sync
// mode runs such passes over every collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "InboundFixture.h"
#include "Recorders.h"

namespace ferrow_test {
namespace {

using namespace Hardware;
using Zel::EntityId;
using Zel::Ptr;
using Zel::StreamAdapter;
using Out = Zel::NboAttrLog::Out;
constexpr auto begin = StreamAdapter::transactionBegin;
constexpr auto abort_ = StreamAdapter::transactionAbort;
constexpr auto end = StreamAdapter::transactionEnd;

class Transaction : public Receiver {};

TEST_F(Transaction, AnEndDeletesTheEntriesNotReceivedSinceTheBegin) {
  for (unsigned k : {1u, 2u, 3u}) mux->upstreamBusIs(MuxBusId(k), bus);
  EntityId const m = idOf(mux);
  marker(m, 258, begin);
  send(m, 258, [&](Ptr<Out> const& out) { out << MuxBusId(3) << idOf(bus2); });
  marker(m, 258, end);
  EXPECT_FALSE(mux->zelUpstreamBus(MuxBusId(1)));
  EXPECT_FALSE(mux->zelUpstreamBus(MuxBusId(2)));
  EXPECT_EQ(mux->upstreamBus(MuxBusId(3)), bus2);
  EXPECT_EQ(demuxer().recordsRefused(), 0u);
}

TEST_F(Transaction, AnAbortChangesNothing) {
  for (unsigned k : {1u, 2u}) mux->upstreamBusIs(MuxBusId(k), bus);
  accel->busTimeoutToBitsIs(busTimeout35ms, Zel::U2(1));
  std::string const before = dump();
  for (auto const& [eid, aid] : {std::pair{idOf(mux), 258}, {idOf(bus), 260}, {idOf(accel), 263}}) {
    marker(eid, aid, begin);
    marker(eid, aid, abort_);
    EXPECT_FALSE(demuxer().flowIn(eid));
  }
  EXPECT_EQ(dump(), before);
}

TEST_F(Transaction, ChildrenNotAnnouncedAreDeletedAndAnnouncedOnesStay) {
  Ptr<SmbusDevice> const kept = bus->deviceIs("kept", SmbusDeviceId(4));
  Ptr<SmbusDevice> const marked = bus->deviceIs("marked", SmbusDeviceId(5));
  EntityId const keptId = idOf(kept);
  idOf(marked);
  Log log;
  auto const recorder = recorderOf<SmbusRecorder>(log, bus);
  EntityId const b = idOf(bus);
  marker(b, 260, begin);
  EXPECT_TRUE(saOf(marked)->isMarkedForDeletion());
  send(b, 260, [&](Ptr<Out> const& out) { out << Zel::Name("kept") << SmbusDeviceId(4) << keptId; });
  EXPECT_FALSE(saOf(kept)->isMarkedForDeletion());
  marker(b, 260, end);
  // "d" has no adapter on the log and counts as marked.
  EXPECT_EQ(bus->device("kept"), kept);
  EXPECT_FALSE(bus->device("marked"));
  EXPECT_FALSE(bus->device("d"));
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (Log{"onDevice(d)", "onDevice(marked)"}));
}

TEST_F(Transaction, TheFlowInIsMadeAtTheFirstBeginAndEndedByItsEnd) {
  EntityId const b = idOf(bus);
  Ptr<SmbusDevice> const other = bus->deviceIs("other", SmbusDeviceId(4));
  saOf(other);
  marker(b, 258, begin);
  ASSERT_TRUE(demuxer().flowIn(b));
  EXPECT_EQ(demuxer().flowIn(b)->aid(), 258);
  // A second begin makes no second flow-in, and marks all the same.
  marker(b, 260, begin);
  EXPECT_EQ(demuxer().flowIn(b)->aid(), 258);
  EXPECT_TRUE(saOf(other)->isMarkedForDeletion());
  // An end of another attribute sweeps that one and leaves the flow-in.
  marker(b, 260, end);
  EXPECT_FALSE(bus->device("other"));
  ASSERT_TRUE(demuxer().flowIn(b));
  EXPECT_FALSE(demuxer().flowIn(b)->handlingTransaction());
  marker(b, 258, end);
  EXPECT_FALSE(demuxer().flowIn(b));
  // An attribute that is no collection: the bookkeeping only.
  std::string const before = dump();
  marker(idOf(accel), 264, begin);
  EXPECT_EQ(demuxer().flowIn(idOf(accel))->aid(), 264);
  marker(idOf(accel), 264, end);
  EXPECT_EQ(dump(), before);
}

TEST_F(Transaction, WhileResynchronisingABeginMakesNoFlowInButMarks) {
  Ptr<StreamAdapter> const sa = saOf(mux);
  mux->upstreamBusIs(MuxBusId(1), bus);
  sa->isResynchronizingIs(true);
  sa->handleAttrTransaction(258, begin, 0);
  EXPECT_FALSE(demuxer().flowIn(sa->entityId()));
  EXPECT_TRUE(mux->zelUpstreamBus(MuxBusId(1))->zelMarkedForDeletion());
  sa->handleAttrTransaction(258, end, 0);
  EXPECT_FALSE(mux->zelUpstreamBus(MuxBusId(1)));
}

TEST_F(Transaction, SyncModeRunsPassesOnEveryCollectionOfAnActiveAdapter) {
  Ptr<StreamAdapter> const sa = saOf(bus);
  Ptr<StreamAdapter> const deviceSa = saOf(device);
  bus->smbusIdIs(mux, SmbusId(1));
  // Not active: the framework's part only.
  sa->syncModeIs(StreamAdapter::SyncMode{2});
  EXPECT_EQ(sa->syncMode(), 2u);
  EXPECT_FALSE(deviceSa->isMarkedForDeletion());
  EXPECT_FALSE(demuxer().flowIn(sa->entityId()));
  sa->isActiveIs(true);
  sa->syncModeIs(StreamAdapter::SyncMode{2});
  EXPECT_EQ(demuxer().flowIn(sa->entityId())->aid(), 258);
  EXPECT_TRUE(deviceSa->isMarkedForDeletion());
  EXPECT_TRUE(bus->zelSmbusId(mux)->zelMarkedForDeletion());
  // A demuxer that is closing runs no pass.
  demuxer().stateIs(Zel::NboAttrLog::Demuxer::closing);
  sa->syncModeIs(StreamAdapter::SyncMode{1});
  EXPECT_TRUE(bus->device("d"));
  demuxer().stateIs(Zel::NboAttrLog::Demuxer::running);
  sa->syncModeIs(StreamAdapter::SyncMode{1});
  EXPECT_FALSE(bus->device("d"));
  EXPECT_FALSE(bus->zelSmbusId(mux));
  // Types without collections: the framework's part only.
  Ptr<StreamAdapter> const device2Sa = saOf(bus2->deviceIs("d2", SmbusDeviceId(1)));
  device2Sa->isActiveIs(true);
  device2Sa->syncModeIs(StreamAdapter::SyncMode{1});
  EXPECT_TRUE(bus2->device("d2"));
}

// Puts a device back whenever it is removed.
class Restorer : public Smbus::Notifiee {
 public:
  explicit Restorer(Smbus* bus) noexcept : bus_(bus) {}
  using Smbus::Notifiee::onDevice;
  void onDevice(Zel::Name key) override {
    if (!bus_->device(key)) bus_->deviceIs(key, SmbusDeviceId(1));
  }

 private:
  Smbus* bus_;  // the test holds it
};

TEST_F(Transaction, AnEndSweepIsBoundedWhenANotifieePutsMembersBack) {
  Ptr<Restorer> const restorer = Zel::newPtr<Restorer>(bus.ptr());
  watch(*restorer, bus);
  marker(idOf(bus), 260, end);
  EXPECT_TRUE(bus->device("d"));
  EXPECT_EQ(demuxer().recordsRefused(), 0u);
}

// Notes, at each removal of a device, whether the bus's adapter counts as
// handling its peer's resynchronisation of the devices (a writer that asks
// sends no removal back to the peer).
class FlowInProbe : public Smbus::Notifiee {
 public:
  FlowInProbe(Ptr<StreamAdapter> sa, std::vector<bool>& heard) : sa_(std::move(sa)), heard_(heard) {}
  using Smbus::Notifiee::onDevice;
  void onDevice(Zel::Name) override { heard_.push_back(sa_->handlingFlowInFor(260)); }

 private:
  Ptr<StreamAdapter> sa_;
  std::vector<bool>& heard_;
};

TEST_F(Transaction, TheEndSweepRunsWhileTheAdapterHandlesThePeersTransaction) {
  Ptr<StreamAdapter> const sa = saOf(bus);
  std::vector<bool> heard;
  Ptr<FlowInProbe> const probe = Zel::newPtr<FlowInProbe>(sa, heard);
  watch(*probe, bus);
  marker(sa->entityId(), 260, begin);
  EXPECT_TRUE(sa->handlingFlowInFor(260));
  marker(sa->entityId(), 260, end);
  EXPECT_EQ(heard, std::vector<bool>{true});
  EXPECT_FALSE(sa->handlingFlowInFor(260));
}

}  // namespace
}  // namespace ferrow_test
