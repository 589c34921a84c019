// The copy of docs/replication.md (the page shows it whole): connects to the
// source at a Unix socket, holds a read-only copy of the topology it is
// sent, prints each change it hears of the bus smb0 through notifiees, and
// answers each checkpoint of the source once it has caught up with it.
#include <poll.h>

#include <iostream>
#include <vector>

#include "Ferrow/SmbusTopology.h"
#include "Zel/Demuxer.h"
#include "Zel/Exception.h"
#include "Zel/NboAttrLogConnection.h"

using namespace Hardware;

// Hears a device's readDelay.
class DeviceWatcher : public SmbusDevice::NotifieeConst {
 public:
  void onReadDelay() override {
    std::cout << "heard: " << device()->name() << " readDelay " << device()->readDelay() << '\n';
  }

 private:
  SmbusDevice const* device() const { return static_cast<SmbusDevice const*>(zelNotifierRaw()); }
};

// Hears the devices of a bus come and go, and watches each device.
class BusWatcher : public Smbus::NotifieeConst {
 public:
  void watch(Smbus const* bus) {
    notifierIs(Zel::Ptr<Smbus const>(bus));
    isRegisteredNotifieeIs(true);
    isWeakReferenceIs(true);
    for (auto device = bus->deviceIteratorConst(); device; ++device) watch(device.ptr());
  }
  void onDevice(Zel::Name name) override {
    Zel::Ptr<SmbusDevice const> const device = static_cast<Smbus const*>(zelNotifierRaw())->device(name);
    std::cout << "heard: device " << name << (device ? " added" : " removed") << '\n';
    if (device) watch(device.ptr());
  }

 private:
  void watch(SmbusDevice const* device) {
    Zel::Ptr<DeviceWatcher> const watcher = Zel::newPtr<DeviceWatcher>();
    watcher->notifierIs(Zel::Ptr<SmbusDevice const>(device));
    watcher->isRegisteredNotifieeIs(true);
    watcher->isWeakReferenceIs(true);  // a removed device goes, and its watcher names none
    devices_.push_back(watcher);
  }
  std::vector<Zel::Ptr<DeviceWatcher>> devices_;
};

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ferrow-replication-copy PATH\n";
    return 2;
  }
  Zel::Ptr<Zel::Connection> source;
  try {
    source = Zel::Connection::unixConnection(argv[1]);
  } catch (Zel::Exception const& error) {
    std::cerr << "ferrow-replication-copy: " << error.what() << '\n';
    return 1;
  }
  source->demuxer()->replicaReadOnlyIs(true);  // changes flow from the source only
  Zel::Ptr<BusWatcher> const watcher = Zel::newPtr<BusWatcher>();
  std::uint64_t answered = 0;
  while (source->isOpen()) {
    pollfd fds[] = {{source->readFd(), POLLIN, 0}, {source->outputWaiting() ? source->writeFd() : -1, POLLOUT, 0}};
    ::poll(fds, 2, -1);
    source->pump();
    // A checkpoint received: everything the source sent before it has been
    // applied.
    if (!source->lastCheckpoint() || source->lastCheckpoint()->number == answered) continue;
    answered = source->lastCheckpoint()->number;
    Zel::Ptr<SmbusTopology> topology;
    for (Zel::Ptr<Zel::Entity> const& root : source->demuxer()->roots())
      if (!topology) topology = Zel::dynamicPtrCast<SmbusTopology>(root);
    Zel::Ptr<SmbusTopologyNode const> const node = topology ? topology->node("host") : nullptr;
    Zel::Ptr<Smbus const> const bus = node ? node->smbus("smb0") : nullptr;
    if (bus && !watcher->notifier()) watcher->watch(bus.ptr());
    std::cout << "copy: caught up with checkpoint " << answered << ':';
    if (bus)
      for (auto device = bus->deviceIteratorConst(); device; ++device)
        std::cout << ' ' << device->name() << ' ' << device->readDelay();
    std::cout << std::endl;
    source->out()->checkpointIs(answered, 0);  // the answer
  }
  if (source->byeReceived()) {
    std::cout << "copy: the source said goodbye\n";
    return 0;
  }
  std::cout << "copy: the source went away (" << source->error() << ")\n";
  return 1;
}
