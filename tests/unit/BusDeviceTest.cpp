// Buses and devices: what a bus's three collections do beyond what every
// collection does (create, removal through iterators, their orders and
// positioned iterators), and what a bus announces when it dies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusMaster.h"
#include "Fixtures.h"
#include "Zel/Text.h"

namespace {

using namespace ferrow_test;
using Hardware::Smbus;
using Hardware::SmbusDevice;
using Hardware::SmbusId;
using Hardware::SmbusMaster;

using Devices = std::map<std::string, Zel::Ptr<SmbusDevice>>;

std::string text(Zel::Name const& name) { return std::string(name.text()); }

// The masters' names in the order of the bus's smbusId map.
std::vector<std::string> inMasterOrder(std::vector<Zel::Ptr<SmbusMaster>> masters) {
  std::vector<std::string> names;
  for (auto const& m : inMapOrder(std::move(masters))) names.push_back(text(m->name()));
  return names;
}

std::vector<std::string> deviceNames(Smbus const& bus) {
  std::vector<std::string> names;
  for (auto it = bus.deviceIteratorConst(); it; ++it) names.push_back(text(it->name()));
  return names;
}

std::vector<unsigned> endpointNumbers(Smbus const& bus) {
  std::vector<unsigned> numbers;
  for (auto it = bus.connectionEndpointIteratorConst(); it; ++it) numbers.push_back(it->id());
  return numbers;
}

std::vector<std::string> masterNames(Smbus& bus) {
  std::vector<std::string> names;
  for (auto it = bus.smbusIdIterator(); it; ++it) names.push_back(keyText(it.key()));
  return names;
}

// One announcement of a dying bus: the log entry and the attribute's number.
struct Announcement {
  std::string entry;
  Zel::AttributeId number;
};

class BusDeviceTest : public BusTest {
 protected:
  // Gives the bus endpoints 1 and 2 and devices d1 to d3, and answers what
  // the bus announces when it dies: its last reference, then its endpoints,
  // then its devices, each collection in its map's order.
  std::vector<Announcement> populate() {
    bus->connectionEndpointIs(1);
    bus->connectionEndpointIs(2);
    std::vector<Announcement> announced = {
        {"onZeroReferences", 5}, {"onConnectionEndpoint(2)", 259}, {"onConnectionEndpoint(1)", 259}};
    for (auto const& name : inMapOrder({"d1", "d2", "d3"})) {
      bus->deviceIs(Zel::Name(name), 1);
      announced.push_back({"onDevice(" + name + ")", 260});
    }
    return announced;
  }
};

// ---------------------------------------------------------------------------
// Devices.

TEST_F(BusDeviceTest, DeviceFactoryStoresItsArgumentsAndLinksToNothing) {
  SmbusDevice::Ptr device = SmbusDevice::SmbusDeviceIs("dev", 72, bus.ptr());

  EXPECT_EQ(text(device->name()), "dev");
  EXPECT_EQ(device->deviceId(), Hardware::SmbusDeviceId(72));
  EXPECT_EQ(device->upstreamBus(), bus.ptr());
  EXPECT_EQ(device->parent(), nullptr);
  EXPECT_EQ(device->addrSize(), Hardware::addrSize1);
  EXPECT_FALSE(device->writeNoStopReadCurrent());
  EXPECT_FALSE(device->bug30005ExtraDelays());
  EXPECT_EQ(device->writeDelay(), Hardware::delay0);
  EXPECT_EQ(device->readDelay(), Hardware::delay0);
  EXPECT_EQ(device->busTimeout(), Hardware::busTimeout100us);
  EXPECT_TRUE(deviceNames(*bus).empty());
}

// ---------------------------------------------------------------------------
// What children carry, and create.

// A device made by its bus carries its name and id and names the bus as its
// upstream bus, also once it has left the bus; an endpoint carries its
// number.
TEST_F(BusDeviceTest, ChildrenCarryTheirArguments) {
  SmbusDevice::Ptr device = bus->deviceIs("d1", 72);
  EXPECT_EQ(text(device->name()), "d1");
  EXPECT_EQ(device->deviceId(), Hardware::SmbusDeviceId(72));
  EXPECT_EQ(device->upstreamBus(), bus.ptr());
  bus->deviceDel("d1");
  EXPECT_EQ(device->upstreamBus(), bus.ptr());

  auto endpoint = bus->connectionEndpointIs(7);
  EXPECT_EQ(endpoint->id(), 7u);
  EXPECT_FALSE(bus->connectionEndpoint(8));
}

// newDevice and newConnectionEndpoint file silently; a key that is taken is
// refused and the member that has it stays.
TEST_F(BusDeviceTest, CreateAndInsertIsSilentAndRefusesATakenKey) {
  auto watcher = recorderOf<SmbusRecorder>(log, bus);

  auto device = bus->newDevice("d2", 5);
  auto endpoint = bus->newConnectionEndpoint(3);
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(device->parent(), bus.ptr());
  EXPECT_EQ(device->parentAttrId(), 260);
  EXPECT_EQ(device->upstreamBus(), bus.ptr());
  EXPECT_EQ(endpoint->parent(), bus.ptr());
  EXPECT_EQ(endpoint->parentAttrId(), 259);

  EXPECT_THROW(bus->newDevice("d2", 6), Zel::NameInUseException);
  EXPECT_THROW(bus->newConnectionEndpoint(3), Zel::NameInUseException);
  EXPECT_EQ(bus->device("d2").ptr(), device.ptr());
  EXPECT_EQ(device->deviceId(), Hardware::SmbusDeviceId(5));
  EXPECT_EQ(device->parent(), bus.ptr());
  EXPECT_EQ(deviceNames(*bus), std::vector<std::string>{"d2"});
  EXPECT_EQ(bus->connectionEndpoint(3).ptr(), endpoint.ptr());
  EXPECT_EQ(endpoint->parent(), bus.ptr());
  EXPECT_EQ(endpointNumbers(*bus), std::vector<unsigned>{3});
  EXPECT_EQ(log, Log{});
}

// ---------------------------------------------------------------------------
// Removing devices.

// Taking devices out of a bus through an iterator or all at once announces
// each removed device once, in the map's order, after it has left the map and
// lost its parent (the watcher logs the state it finds at each announcement);
// the others stay filed, and every device keeps the bus as its upstream bus
// while the bus lives.
TEST_F(BusDeviceTest, RemovingDevicesAnnouncesEachOnceWithTheParentCleared) {
  std::vector<std::string> const all = inMapOrder({"d1", "d2", "d3"});
  struct Case {
    char const* label;
    std::function<void(Smbus&)> remove;
    std::vector<std::string> removed;
  };
  std::vector<Case> const cases = {
      {"memberDel of the second in order",
       [](Smbus& bus) {
         auto it = bus.deviceIterator();
         ++it;
         it.memberDel();
         EXPECT_EQ(it.ptr(), nullptr);
         ++it;
         ASSERT_TRUE(it.ptr());
       },
       {all[1]}},
      {"deviceDelAll", [](Smbus& bus) { bus.deviceDelAll(); }, all},
  };

  for (Case const& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    bus = Smbus::SmbusIs("bus0");
    Devices held;
    for (auto const& name : all) held[name] = bus->newDevice(Zel::Name(name), 1);
    auto watcher = recorderOf<SmbusRecorder>(log, bus);
    watcher->reaction = [&](std::string const& entry) {
      std::string name = entry.substr(entry.find('(') + 1);
      name.pop_back();
      bool filed = bus->device(Zel::Name(name)).ptr() != nullptr;
      bool parented = held[name]->parent() != nullptr;
      log.push_back(name + (filed ? " filed" : " gone") + (parented ? " with parent" : " without parent"));
    };

    c.remove(*bus);

    Log expected;
    for (auto const& name : c.removed) {
      expected.push_back("onDevice(" + name + ")");
      expected.push_back(name + " gone without parent");
    }
    EXPECT_EQ(log, expected);
    std::vector<std::string> remaining;
    for (auto const& name : all)
      if (std::find(c.removed.begin(), c.removed.end(), name) == c.removed.end()) remaining.push_back(name);
    EXPECT_EQ(deviceNames(*bus), remaining);
    for (auto const& [name, device] : held) {
      SCOPED_TRACE(name);
      bool isRemoved = std::find(c.removed.begin(), c.removed.end(), name) != c.removed.end();
      EXPECT_EQ(device->parent(), isRemoved ? nullptr : bus.ptr());
      EXPECT_EQ(device->upstreamBus(), bus.ptr());
    }
  }
}

// ---------------------------------------------------------------------------
// Orders and positioned iterators.

TEST_F(BusDeviceTest, EndpointsIterateByBitReversedNumber) {
  auto watcher = recorderOf<SmbusRecorder>(log, bus);
  for (unsigned id : {1u, 2u, 3u, 4u}) bus->connectionEndpointIs(id);
  EXPECT_EQ(log, (Log{"onConnectionEndpoint(1)", "onConnectionEndpoint(2)", "onConnectionEndpoint(3)",
                      "onConnectionEndpoint(4)"}));
  EXPECT_EQ(endpointNumbers(*bus), (std::vector<unsigned>{4, 2, 1, 3}));

  // Hashes: 4 0x20000000, 2 0x40000000, 1 0x80000000, 3 0xc0000000; 8, 5 and 7
  // fall before 4, between 1 and 3, and after 3.
  struct Case {
    unsigned id;
    int startsAt;  // 0: at the end
  };
  Smbus const& constBus = *bus;
  for (Case c : {Case{4, 4}, Case{3, 3}, Case{8, 4}, Case{5, 3}, Case{7, 0}}) {
    SCOPED_TRACE(c.id);
    auto it = bus->connectionEndpointIteratorConst(c.id);
    auto constIt = constBus.connectionEndpointIteratorConst(c.id);
    EXPECT_EQ(it ? static_cast<int>(it->id()) : 0, c.startsAt);
    EXPECT_EQ(constIt ? static_cast<int>(constIt->id()) : 0, c.startsAt);
  }
}

TEST_F(BusDeviceTest, EndpointDelAllAnnouncesInTheMapsOrderWithTheParentCleared) {
  std::map<unsigned, Zel::Ptr<Partix::ConnectionEndpoint>> held;
  for (unsigned id : {1u, 2u, 3u, 4u}) held[id] = bus->newConnectionEndpoint(id);
  auto watcher = recorderOf<SmbusRecorder>(log, bus);
  watcher->reaction = [&](std::string const& entry) {
    unsigned id = std::stoul(entry.substr(entry.find('(') + 1));
    log.push_back(held[id]->parent() || bus->connectionEndpoint(id) ? "still filed" : "gone");
  };

  bus->connectionEndpointDelAll();
  EXPECT_EQ(log, (Log{"onConnectionEndpoint(4)", "gone", "onConnectionEndpoint(2)", "gone", "onConnectionEndpoint(1)",
                      "gone", "onConnectionEndpoint(3)", "gone"}));
  EXPECT_TRUE(endpointNumbers(*bus).empty());
}

// Devices iterate by the hash of their names. A positioned const iterator
// starts at its key's member or, for an absent key, at the member that
// follows the key's place, or at the end.
TEST_F(BusDeviceTest, DevicesIterateByNameHashAndPositionedIteratorsStartAtTheKeysPlace) {
  std::vector<std::string> const names = {"d1", "d2", "d3", "sensor", "eeprom"};
  for (auto const& name : names) bus->newDevice(Zel::Name(name), 1);
  std::vector<std::string> const order = inMapOrder(names);
  EXPECT_EQ(deviceNames(*bus), order);

  std::vector<std::string> walked;
  for (auto it = bus->deviceIterator(); it; ++it) walked.push_back(text(it.key()));
  EXPECT_EQ(walked, order);

  std::vector<std::string> probes = names;
  for (int i = 0; i < 40; ++i) probes.push_back("probe" + std::to_string(i));
  bool sawNext = false;
  bool sawEnd = false;
  Smbus const& constBus = *bus;
  for (auto const& probe : probes) {
    SCOPED_TRACE(probe);
    auto at = std::find_if(order.begin(), order.end(), [&](std::string const& name) {
      return std::tuple(Zel::rhash(probe), probe) <= std::tuple(Zel::rhash(name), name);
    });
    std::string expected = at == order.end() ? "<end>" : *at;
    if (std::find(names.begin(), names.end(), probe) == names.end()) (at == order.end() ? sawEnd : sawNext) = true;
    auto it = bus->deviceIteratorConst(Zel::Name(probe));
    auto constIt = constBus.deviceIteratorConst(Zel::Name(probe));
    EXPECT_EQ(it ? text(it->name()) : "<end>", expected);
    EXPECT_EQ(constIt ? text(constIt->name()) : "<end>", expected);
  }
  EXPECT_TRUE(sawNext && sawEnd) << "the probes should cover both an absent key with a follower and one past the end";
}

// ---------------------------------------------------------------------------
// The smbusId value collection.

// Another id for a master is written into the entry it has, and announced.
TEST_F(BusDeviceTest, SmbusIdOverwritesInPlace) {
  Zel::Ptr<SmbusMaster> m = SmbusMaster::SmbusMasterIs("m");
  Zel::Ptr<SmbusMaster> n = SmbusMaster::SmbusMasterIs("n");
  bus->smbusIdIs(m, SmbusId(5));
  auto record = bus->zelSmbusId(m);
  ASSERT_TRUE(record);
  auto watcher = recorderOf<SmbusRecorder>(log, bus);

  bus->smbusIdIs(m, SmbusId(6));
  EXPECT_EQ(log, Log{"onSmbusId(m)"});
  EXPECT_EQ(bus->zelSmbusId(m).ptr(), record.ptr());
  EXPECT_EQ(bus->smbusId(m), SmbusId(6));
  EXPECT_EQ(bus->smbusId(n), SmbusId(0));
}

TEST_F(BusDeviceTest, NullMasterIsAKeyLikeAnyOther) {
  auto watcher = recorderOf<SmbusRecorder>(log, bus);
  Zel::Ptr<SmbusMaster> none;

  bus->smbusIdIs(none, SmbusId(3));
  EXPECT_EQ(log, Log{"onSmbusId(null)"});
  EXPECT_EQ(bus->smbusId(none), SmbusId(3));
  EXPECT_EQ(masterNames(*bus), std::vector<std::string>{"null"});
  auto it = bus->smbusIdIterator(none);
  ASSERT_TRUE(it.ptr());
  EXPECT_FALSE(it.key());
  EXPECT_EQ(bus->smbusIdDel(none), SmbusId(3));
  EXPECT_EQ(log, (Log{"onSmbusId(null)", "onSmbusId(null)"}));
}

TEST_F(BusDeviceTest, BusKeepsEveryMasterThatHasAnEntry) {
  Zel::Ptr<SmbusMaster> master = SmbusMaster::SmbusMasterIs("m");
  Zel::EntityLink<SmbusMaster> alive(master.ptr());
  bus->smbusIdIs(master, SmbusId(1));

  master = nullptr;
  ASSERT_TRUE(alive);
  EXPECT_EQ(masterNames(*bus), std::vector<std::string>{"m"});

  bus->smbusIdDel(Zel::Ptr<SmbusMaster>(alive.ptr()));
  EXPECT_FALSE(alive);
}

TEST_F(BusDeviceTest, SmbusIdIteratesByBitReversedMasterAddress) {
  std::vector<Zel::Ptr<SmbusMaster>> masters;
  for (int i = 0; i < 6; ++i) {
    masters.push_back(SmbusMaster::SmbusMasterIs(Zel::Name("m" + std::to_string(i))));
    bus->smbusIdIs(masters.back(), SmbusId(static_cast<unsigned char>(i + 1)));
  }
  std::vector<std::string> const order = inMasterOrder(masters);
  EXPECT_EQ(masterNames(*bus), order);
  std::vector<std::string> records;
  for (auto it = bus->zelSmbusIdIterator(); it; ++it) records.push_back(keyText(it->fwkKey()));
  EXPECT_EQ(records, order);

  // Positioned at a master: at its own record, or at the end without one.
  for (auto const& m : masters) {
    auto it = bus->smbusIdIterator(m);
    ASSERT_TRUE(it.ptr());
    EXPECT_EQ(it.key().ptr(), m.ptr());
  }
  Zel::Ptr<SmbusMaster> outsider = SmbusMaster::SmbusMasterIs("outsider");
  EXPECT_FALSE(bus->smbusIdIterator(outsider));
  EXPECT_FALSE(bus->smbusIdIterator(Zel::Ptr<SmbusMaster>()));
}

TEST_F(BusDeviceTest, SmbusIdRemovalsThroughIteratorsAnnounceEachOnce) {
  std::vector<Zel::Ptr<SmbusMaster>> masters;
  for (char const* name : {"a", "b", "c"}) {
    masters.push_back(SmbusMaster::SmbusMasterIs(name));
    bus->newSmbusId(masters.back(), SmbusId(1));
  }
  std::vector<std::string> const order = inMasterOrder(masters);
  auto watcher = recorderOf<SmbusRecorder>(log, bus);

  auto it = bus->zelSmbusIdIterator();
  it.memberDel();
  EXPECT_EQ(log, Log{"onSmbusId(" + order[0] + ")"});
  EXPECT_EQ(masterNames(*bus), (std::vector<std::string>{order[1], order[2]}));

  log.clear();
  bus->smbusIdDelAll();
  EXPECT_EQ(log, (Log{"onSmbusId(" + order[1] + ")", "onSmbusId(" + order[2] + ")"}));
  EXPECT_TRUE(masterNames(*bus).empty());
}

// ---------------------------------------------------------------------------
// Lifetimes.

// A dying bus announces its endpoints, then its devices, to the notifiees that
// hold no reference on it; its smbusId entries go silently and let their
// masters go.
TEST_F(BusDeviceTest, DestroyedBusAnnouncesEndpointsThenDevicesButNoSmbusIds) {
  std::vector<Announcement> const announced = populate();
  std::vector<Zel::EntityLink<SmbusMaster>> masters;
  for (char const* name : {"m1", "m2"}) {
    auto master = SmbusMaster::SmbusMasterIs(name);
    bus->smbusIdIs(master, SmbusId(2));
    masters.emplace_back(master.ptr());
  }
  Zel::EntityLink<SmbusDevice> device(bus->device("d1").ptr());
  auto watcher = recorderOf<SmbusRecorder>(log, bus, Hold::weak);
  // A handler may take (and drop) a counted pointer to the dying bus.
  watcher->reaction = [&](std::string const&) {
    Zel::Ptr<Zel::PtrInterface const> notifier = watcher->notifier();
    auto const* entity = dynamic_cast<Zel::Entity const*>(notifier.ptr());
    log.push_back(entity ? "from " + text(entity->name()) : "from nobody");
  };

  bus = nullptr;

  Log expected;
  for (Announcement const& a : announced) {
    expected.push_back(a.entry);
    expected.push_back("from bus0");
  }
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(device);
  for (auto const& master : masters) EXPECT_FALSE(master);
  EXPECT_FALSE(watcher->notifier());
  EXPECT_EQ(watcher->name(), Zel::String8());
}

TEST_F(BusDeviceTest, DeviceHeldElsewhereOutlivesItsBus) {
  SmbusDevice::Ptr device = bus->deviceIs("d1", 1);
  auto busWatcher = recorderOf<SmbusRecorder>(log, bus, Hold::weak, "bus");
  busWatcher->reaction = [&](std::string const& entry) {
    if (entry == "onDevice(d1)") log.push_back(device->parent() ? "d1 has its parent" : "d1 without parent");
  };
  auto deviceWatcher = recorderOf<SmbusDeviceRecorder>(log, device, Hold::strong, "dev");

  bus = nullptr;

  EXPECT_EQ(log, (Log{"bus:onZeroReferences", "bus:onDevice(d1)", "d1 without parent"}));
  EXPECT_EQ(device->upstreamBus(), nullptr);
  EXPECT_EQ(device->parent(), nullptr);
  device->readDelayIs(Hardware::delay1ms);
  EXPECT_EQ(log.back(), "dev:onReadDelay");
}

// A notifiee that is still registered when its bus dies forgets the bus and
// can go later; one that holds the bus's last reference takes the bus with it.
TEST_F(BusDeviceTest, NotifieesOfADeadBusAreSafe) {
  bus->deviceIs("d1", 1);
  auto weak = recorderOf<SmbusRecorder>(log, bus, Hold::weak);
  bus = nullptr;
  EXPECT_FALSE(weak->notifier());
  weak = nullptr;

  bus = Smbus::SmbusIs("bus1");
  bus->deviceIs("d1", 1);
  Zel::EntityLink<Smbus> alive(bus.ptr());
  auto strong = recorderOf<SmbusRecorder>(log, bus);
  bus = nullptr;
  ASSERT_TRUE(alive);
  log.clear();
  strong = nullptr;
  EXPECT_FALSE(alive);
  EXPECT_EQ(log, Log{});
}

// An exception that a notifiee lets out of its exception report while the
// bus dies stays inside the destructor; every member is still announced once.
// The report ends each notify loop, so a notifiee after the failing one hears
// nothing.
TEST_F(BusDeviceTest, FailingNotifieeDuringTeardownIsContained) {
  std::vector<Announcement> const announced = populate();
  Zel::EntityLink<SmbusDevice> device(bus->device("d1").ptr());
  auto failing = recorderOf<SmbusRecorder>(log, bus, Hold::weak);
  failing->throwOn("on*");
  failing->throwOn("exception*");
  auto after = recorderOf<SmbusRecorder>(log, bus, Hold::weak, "after");

  EXPECT_NO_THROW(bus = nullptr);

  Log expected;
  for (Announcement const& a : announced) {
    expected.push_back(a.entry);
    expected.push_back("exception(" + std::to_string(a.number) + ")");
  }
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(device);
}

// When the last reference goes, the notifiees hear onZeroReferences first; a
// reference taken there keeps the bus alive.
TEST_F(BusDeviceTest, ReferenceTakenAtZeroReferencesKeepsTheBus) {
  bus->deviceIs("d1", 1);
  Zel::EntityLink<Smbus> alive(bus.ptr());
  Smbus::Ptr revived;
  auto watcher = recorderOf<SmbusRecorder>(log, bus, Hold::weak);
  watcher->reaction = [&](std::string const& entry) {
    if (entry == "onZeroReferences" && log.size() == 1) revived = alive.ptr();
  };

  bus = nullptr;
  ASSERT_TRUE(alive);
  EXPECT_EQ(log, Log{"onZeroReferences"});
  EXPECT_TRUE(revived->device("d1"));

  revived = nullptr;
  EXPECT_FALSE(alive);
  EXPECT_EQ(log, (Log{"onZeroReferences", "onZeroReferences", "onDevice(d1)"}));
}

TEST_F(BusDeviceTest, DeviceAndPlainMasterDestructorsAnnounceNothing) {
  SmbusDevice::Ptr device = SmbusDevice::SmbusDeviceIs("dev", 1, nullptr);
  device->readDelayIs(Hardware::delay10ms);
  auto deviceWatcher = recorderOf<SmbusDeviceRecorder>(log, device, Hold::weak, "dev");
  Zel::Ptr<SmbusMaster> master = SmbusMaster::SmbusMasterIs("m");
  auto masterWatcher = recorderOf<SmbusMasterRecorder>(log, master, Hold::weak, "master");

  device = nullptr;
  master = nullptr;

  EXPECT_EQ(log, (Log{"dev:onZeroReferences", "master:onZeroReferences"}));
  EXPECT_FALSE(deviceWatcher->notifier());
  EXPECT_FALSE(masterWatcher->notifier());
}

}  // namespace
