// Members removed from the model that hold each other (a bus naming its
// masters, a multiplexer or an isolator naming its buses): a ring that
// nothing outside it holds is freed, whoever let go of it last; a ring that a
// program, the model or an attribute-log adapter still holds keeps every
// reference it has.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Fixtures.h"
#include "TwoEnds.h"
#include "Zel/Demuxer.h"
#include "Zel/Dir.h"
#include "Zel/EntityLink.h"
#include "Zel/NboAttrLogConnection.h"
#include "Zel/Ptr.h"

namespace {

using namespace ferrow_test;
using Hardware::Smbus;
using Hardware::SmbusDevice;
using Hardware::SmbusIsolator;
using Hardware::SmbusMux;
using Hardware::SmbusTopology;
using Hardware::SmbusTopologyNode;

// A topology "t" with the node "n" (cell 1) and, in it, the bus "b", the
// isolator "i" and the multiplexer "m".
struct Model {
  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("t");
  Zel::Ptr<SmbusTopologyNode> node = topology->nodeIs("n", 1);
  Zel::Ptr<Smbus> b = node->smbusIs("b");
  Zel::Ptr<SmbusIsolator> i = node->isolatorIs("i");
  Zel::Ptr<SmbusMux> m = node->muxIs("m");
  // The bus and the isolator name each other; the isolator's device sits
  // on the bus.
  void busAndIsolator() const {
    b->smbusIdIs(i, 1);
    i->smbusIs(1, b);
    i->deviceIs(b->deviceIs("d", 7));
  }
  // The same, and the multiplexer joins the ring: the bus names it, it
  // names a second bus "c", which the isolator drives.
  void threeMembers() const {
    busAndIsolator();
    Zel::Ptr<Smbus> const c = node->smbusIs("c");
    b->smbusIdIs(m, 2);
    m->upstreamBusIs(1, c);
    c->smbusIdIs(i, 3);
    i->smbusIs(3, c);
  }
};

// Each case builds its ring in a fresh model, takes its members out of the
// model and lets go of every pointer it kept: nothing may be left.
TEST(RemovedRings, ARingNothingHoldsIsFreed) {
  struct Case {
    char const* what;
    std::function<void(Model&)> run;
  };
  std::vector<Case> const cases = {
      {"bus, then isolator",
       [](Model& w) {
         w.busAndIsolator();
         w.node->smbusDel("b");
         w.node->isolatorDel("i");
       }},
      {"isolator, then bus",
       [](Model& w) {
         w.busAndIsolator();
         w.node->isolatorDel("i");
         w.node->smbusDel("b");
       }},
      {"bus and multiplexer",
       [](Model& w) {
         w.b->smbusIdIs(w.m, 2);
         w.m->upstreamBusIs(1, w.b);
         w.node->muxDel("m");
         w.node->smbusDel("b");
       }},
      {"three members, with the node's delete-alls",
       [](Model& w) {
         w.threeMembers();
         w.node->smbusDelAll();
         w.node->muxDelAll();
         w.node->isolatorDelAll();
       }},
      {"across two nodes",
       [](Model& w) {
         Zel::Ptr<SmbusTopologyNode> const other = w.topology->nodeIs("n2", 2);
         Zel::Ptr<SmbusIsolator> const far = other->isolatorIs("far");
         w.b->smbusIdIs(far, 1);
         far->smbusIs(1, w.b);
         other->isolatorDel("far");
         w.node->smbusDel("b");
       }},
      {"made outside the model",
       [](Model& w) {
         w.b = Smbus::SmbusIs("free");
         w.i = SmbusIsolator::SmbusIsolatorIs("free");
         w.busAndIsolator();
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    LeakCheck leakCheck;
    Log log;
    Zel::Ptr<SmbusDeviceRecorder> recorder;
    {
      Model w;
      c.run(w);
      if (Zel::Ptr<SmbusDevice> const device = w.b->device("d"))
        recorder = weakRecorderOf<SmbusDeviceRecorder>(log, device, "d");
    }
    if (recorder) {
      EXPECT_EQ(recorder->notifier(), nullptr) << "the device's bus is freed, and the device with it";
    }
    recorder = nullptr;
  }
}

// While a program holds one member of a removed ring, every member keeps
// what it names (the device keeps its bus); once it lets go, all are freed.
TEST(RemovedRings, AHeldMemberKeepsTheRingWhole) {
  struct Case {
    char const* what;
    // What the program keeps of the model.
    std::function<Zel::Ptr<Zel::PtrInterface const>(Model const&)> keep;
  };
  std::vector<Case> const cases = {
      {"the isolator", [](Model const& w) { return w.i; }},
      {"the bus", [](Model const& w) { return w.b; }},
      {"the isolator's entry", [](Model const& w) { return w.i->zelSmbus(1); }},
      {"the bus's entry", [](Model const& w) { return w.b->zelSmbusId(w.i); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    LeakCheck leakCheck;
    Zel::EntityLink<Smbus> bus;
    Zel::EntityLink<SmbusIsolator> isolator;
    Zel::EntityLink<SmbusDevice> device;
    Zel::Ptr<Zel::PtrInterface const> kept;
    {
      Model w;
      w.busAndIsolator();
      kept = c.keep(w);
      bus = w.b.ptr();
      isolator = w.i.ptr();
      device = w.b->device("d").ptr();
      w.node->smbusDel("b");
      w.node->isolatorDel("i");
    }
    ASSERT_TRUE(bus && isolator && device);
    EXPECT_EQ(bus->parent(), nullptr);
    EXPECT_EQ(isolator->parent(), nullptr);
    EXPECT_EQ(isolator->smbus(1).ptr(), bus.ptr());
    EXPECT_EQ(bus->smbusId(isolator.ptr()), 1);
    EXPECT_EQ(isolator->device().ptr(), device.ptr());
    EXPECT_EQ(device->upstreamBus(), bus.ptr());
    EXPECT_EQ(bus->device("d").ptr(), device.ptr());
    kept = nullptr;
    EXPECT_FALSE(bus || isolator || device);
  }
}

// A device that a program holds outlives its bus's ring, out of the bus:
// its back-pointer reads null once the bus is gone, never before. The bus
// lets go of its masters silently and goes as any bus does, announcing its
// device's removal.
TEST(RemovedRings, AHeldDeviceLosesItsBusWithTheRing) {
  LeakCheck leakCheck;
  Log log;
  Zel::Ptr<SmbusDevice> device;
  Zel::EntityLink<Smbus> bus;
  Zel::Ptr<SmbusRecorder> recorder;
  {
    Model w;
    w.busAndIsolator();
    device = w.b->device("d");
    bus = w.b.ptr();
    recorder = weakRecorderOf<SmbusRecorder>(log, w.b, "b");
    w.node->smbusDel("b");
    EXPECT_EQ(device->upstreamBus(), bus.ptr());
    w.node->isolatorDel("i");
    log.clear();
  }
  EXPECT_FALSE(bus);
  EXPECT_EQ(log, (Log{"b:onZeroReferences", "b:onDevice(d)"}));
  EXPECT_EQ(device->upstreamBus(), nullptr);
  EXPECT_EQ(device->parent(), nullptr);
  recorder = nullptr;
}

// Entities entered in a directory have it for their parent; when the
// directory goes they are outside the model, and a ring of them goes too.
TEST(RemovedRings, ARingInADirectoryGoesWithIt) {
  LeakCheck leakCheck;
  Zel::Ptr<Zel::Dir> dir = Zel::Dir::DirIs("dir");
  Zel::EntityLink<Smbus> bus;
  {
    Zel::Ptr<Smbus> const b = Smbus::SmbusIs("b");
    Zel::Ptr<SmbusIsolator> const i = SmbusIsolator::SmbusIsolatorIs("i");
    b->smbusIdIs(i, 1);
    i->smbusIs(1, b);
    dir->entryIs(b);
    dir->entryIs(i);
    bus = b.ptr();
  }
  ASSERT_TRUE(bus);
  EXPECT_EQ(bus->parent(), dir.ptr());
  dir = nullptr;
  EXPECT_FALSE(bus);
}

// A removed member that the model takes up again (a multiplexer of the node
// names the removed bus) keeps its ring whole; once the model lets go of it,
// the ring is freed.
TEST(RemovedRings, AMemberTheModelNamesAgainKeepsTheRing) {
  LeakCheck leakCheck;
  Model w;
  w.busAndIsolator();
  Zel::EntityLink<Smbus> bus(w.b.ptr());
  Zel::EntityLink<SmbusIsolator> isolator(w.i.ptr());
  w.node->smbusDel("b");
  w.m->upstreamBusIs(4, w.b);
  w.node->isolatorDel("i");
  w.b = nullptr;
  w.i = nullptr;
  ASSERT_TRUE(bus && isolator);
  EXPECT_EQ(isolator->smbus(1).ptr(), bus.ptr());
  EXPECT_EQ(bus->smbusId(isolator.ptr()), 1);
  w.m->upstreamBusDel(4);
  EXPECT_FALSE(bus || isolator);
}

// Published, the ring's members have adapters on the source and on the copy,
// which hold them. Once the members have left the model on both ends, each
// end's pump lets go of their adapters, and the rings go, with the
// connection still open.
TEST(RemovedRings, TheAdaptersOfARingGoAtTheEndOfAPump) {
  Zel::Connection::Pair const ends = Zel::Connection::memoryPair();
  Model w;
  ends.first->demuxer()->rootPublish(w.topology);
  w.busAndIsolator();
  pumpBoth(ends, 8);
  Zel::Ptr<SmbusTopology> const copy = rootOf<SmbusTopology>(*ends.second);
  ASSERT_TRUE(copy && copy->node("n") && copy->node("n")->isolator("i"));
  Zel::EntityLink<Smbus> bus(w.b.ptr());
  Zel::EntityLink<SmbusIsolator> isolator(w.i.ptr());
  Zel::EntityLink<Smbus> copyBus(copy->node("n")->smbus("b").ptr());
  Zel::EntityLink<SmbusIsolator> copyIsolator(copy->node("n")->isolator("i").ptr());
  ASSERT_TRUE(copyBus && copyIsolator);
  ASSERT_EQ(copyIsolator->smbus(1).ptr(), copyBus.ptr());
  ASSERT_TRUE(w.b->zelNboAttrLogSa(ends.first->out()));
  w.b = nullptr;
  w.i = nullptr;
  w.node->smbusDel("b");
  pumpBoth(ends, 8);
  w.node->isolatorDel("i");
  pumpBoth(ends, 8);
  EXPECT_FALSE(bus || isolator);
  EXPECT_FALSE(copyBus || copyIsolator);
  EXPECT_EQ(Hardware::canonicalDump(*copy), Hardware::canonicalDump(*w.topology));
  EXPECT_EQ(ends.second->framesRefused(), 0u) << ends.second->lastRefusal();
}

}  // namespace
