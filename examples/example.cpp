// Builds a small SMBus topology and an accelerator engine, watches one device
// while its settings change, shows a call the model refuses, prints the
// topology and the engine as a tree, and asks for every bus which accelerator
// block drives it. Then it mirrors both: a second process holds a read-only
// copy over a socket pair while a short script changes the source; after
// each step the copy prints its tree and its bus-master lookups, and both
// ends compare the digests of their canonical dumps. Any divergence makes it
// exit non-zero.
//
//   ferrow-example                  the whole run, the copy in a child process
//   ferrow-example --listen PATH    the source, serving copies at a Unix socket
//   ferrow-example --connect PATH   a copy of the source at PATH
//
// The collections are hash maps, whose order depends on hashes (and, for the
// masters of a bus, on addresses), so every list is printed sorted: by name,
// or by number where the key is a number. Ids and offsets are printed in hex
// where this file writes them in hex.
#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Cell/CellId.h"
#include "Ferrow/FindBusMaster.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "Zel/Exception.h"
#include "Zel/NboAttrLogConnection.h"
#include "mirror.h"

using namespace Hardware;

namespace {

std::string text(Zel::String8 const& s) { return s.string(); }
std::string text(Zel::Name const& n) { return std::string(n.text()); }

std::string hex(unsigned value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// The members an iterator walks, sorted by `key` of each member.
template <class Iterator, class Key>
auto sorted(Iterator it, Key const& key) {
  std::vector<decltype(it.ptr())> members;
  for (; it; ++it) members.push_back(it.ptr());
  std::ranges::sort(members, {}, [&key](auto const* member) { return key(*member); });
  return members;
}
auto const byName = [](auto const& entity) { return text(entity.name()); };
auto const byKey = [](auto const& record) { return record.fwkKey(); };

// How a master is shown: its kind and name (a block by its id).
std::string masterText(SmbusMaster const* master) {
  if (auto const* block = dynamic_cast<SmbusAccelBlock const*>(master))
    return "block " + text(valueToStrep(block->id()));
  if (dynamic_cast<SmbusMux const*>(master)) return "mux " + text(master->name());
  if (dynamic_cast<SmbusIsolator const*>(master)) return "isolator " + text(master->name());
  return "master " + text(master->name());
}

// Prints every change of one device as it hears it.
class DeviceWatcher : public SmbusDevice::NotifieeConst {
 public:
  void onAddrSize() override { print("addrSize", device().addrSize()); }
  void onWriteDelay() override { print("writeDelay", device().writeDelay()); }
  void onReadDelay() override { print("readDelay", device().readDelay()); }
  void onBusTimeout() override { print("busTimeout", device().busTimeout()); }
  void onWriteNoStopReadCurrent() override { print("writeNoStopReadCurrent", device().writeNoStopReadCurrent()); }
  void onBug30005ExtraDelays() override { print("bug30005ExtraDelays", device().bug30005ExtraDelays()); }

 private:
  SmbusDevice const& device() const { return *static_cast<SmbusDevice const*>(zelNotifierRaw()); }
  template <class Value>
  void print(char const* attribute, Value const& value) const {
    std::cout << "  heard " << device().name() << ' ' << attribute << " = " << std::boolalpha << value << '\n';
  }
};

void printBus(Smbus const& bus, std::string const& indent) {
  std::cout << indent << "bus " << bus.name() << '\n';
  for (auto const* entry :
       sorted(bus.smbusIdIteratorConst(), [](auto const& record) { return masterText(record.fwkKey().ptr()); }))
    std::cout << indent << "  driven by " << masterText(entry->fwkKey().ptr()) << " as SmbusId "
              << hex(entry->fwkValue().value()) << '\n';
  for (auto const* endpoint : sorted(bus.connectionEndpointIteratorConst(), [](auto const& e) { return e.id(); })) {
    Zel::Ptr<Zel::Entity> far = endpoint->otherEndConnectedTo();
    std::cout << indent << "  endpoint " << endpoint->id() << " -> " << (far ? text(far->fullName()) : "nothing")
              << '\n';
  }
  for (auto const* device : sorted(bus.deviceIteratorConst(), byName))
    std::cout << indent << "  device " << device->name() << " id " << hex(device->deviceId().value()) << ' '
              << device->addrSize() << " write " << device->writeDelay() << " read " << device->readDelay() << ' '
              << device->busTimeout() << (device->writeNoStopReadCurrent() ? " writeNoStopReadCurrent" : "")
              << (device->bug30005ExtraDelays() ? " bug30005ExtraDelays" : "") << '\n';
}

void printTopology(SmbusTopology const& topology) {
  std::cout << "topology " << topology.name() << '\n';
  for (auto const* node : sorted(topology.nodeIteratorConst(), byName)) {
    std::cout << "  node " << node->name() << " cell " << Cell::valueToStrep(node->cellId())
              << (node->initialized() ? " initialized" : "") << '\n';
    for (auto const* bus : sorted(node->smbusIteratorConst(), byName)) printBus(*bus, "    ");
    for (auto const* mux : sorted(node->muxIteratorConst(), byName)) {
      std::cout << "    mux " << mux->name() << '\n';
      for (auto const* up : sorted(mux->upstreamBusIteratorConst(), byKey))
        std::cout << "      upstream " << up->fwkKey() << " -> bus " << up->fwkValue()->name() << '\n';
    }
    for (auto const* iso : sorted(node->isolatorIteratorConst(), byName)) {
      Zel::Ptr<SmbusDevice> device = iso->device();
      std::cout << "    isolator " << iso->name() << " device " << (device ? text(device->fullName()) : "none") << '\n';
      for (auto const* bus : sorted(iso->smbusIteratorConst(), byKey))
        std::cout << "      smbus " << hex(bus->fwkKey().value()) << " -> bus " << bus->fwkValue()->name() << '\n';
    }
    for (auto const* block : sorted(node->accelBlockIteratorConst(), [](auto const& b) { return b.offset(); }))
      std::cout << "    block " << valueToStrep(block->id()) << " offset " << hex(block->offset()) << '\n';
  }
}

void printEngine(SmbusEngine const& engine) {
  std::cout << "engine " << engine.name() << " agent " << unsigned(engine.agentId()) << (engine.ready() ? " ready" : "")
            << '\n';
  for (auto const* accel : sorted(engine.accelIteratorConst(), byName)) {
    Zel::Ptr<Partix::Ham> ham = accel->ham();
    std::cout << "  accel " << accel->name() << ' ' << accel->version() << " offset " << hex(accel->offset())
              << " interrupts " << accel->interruptCtrl()->name() << " ham " << (ham ? text(ham->name()) : "none")
              << (accel->transient() ? " transient" : "") << '\n';
    // An ordered map: ascending by timeout.
    for (auto bits = accel->busTimeoutToBitsIteratorConst(); bits; ++bits)
      std::cout << "    " << bits->fwkKey() << " -> " << unsigned(bits->fwkValue().value()) << '\n';
  }
}

void printLookups(SmbusTopology const& topology) {
  std::cout << "bus masters\n";
  for (auto const* node : sorted(topology.nodeIteratorConst(), byName))
    for (auto const* bus : sorted(node->smbusIteratorConst(), byName)) {
      OlvaneAccelId accelId;
      SmbusId smbusId;
      OlvaneAgentId agentId;
      std::cout << "  " << node->name() << '/' << bus->name() << ": ";
      if (findBusMaster(&accelId, &smbusId, &agentId, Smbus::PtrConst(bus)))
        std::cout << valueToStrep(accelId) << " of " << valueToStrep(agentId) << " as SmbusId " << hex(smbusId.value())
                  << '\n';
      else
        std::cout << "no accelerator block of this cell\n";
    }
}

// The example's topology and engine, built as the demonstration goes.
struct Example {
  Zel::Ptr<SmbusTopology> topology;
  Zel::Ptr<SmbusEngine> engine;
};

Example build() {
  Cell::CellId const here = Cell::cellId();
  Cell::CellId const elsewhere(7);

  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("board");

  // The host's node: an accelerator block drives two buses directly.
  auto host = topology->nodeIs("host", here);
  auto block = host->accelBlockIs(OlvaneGlobalAccelId(3, 1), 0x1000);
  auto smb0 = host->smbusIs("smb0");
  auto smb1 = host->smbusIs("smb1");
  smb0->smbusIdIs(block, 0x10);
  smb1->smbusIdIs(block, 0x11);

  // A multiplexer on smb0 leads to two downstream buses.
  auto mux = host->muxIs("mux0");
  mux->upstreamBusIs(0, smb0);
  for (char const* name : {"mux0.ch0", "mux0.ch1"}) host->smbusIs(name)->smbusIdIs(mux, 0x70);

  // An isolator, controlled by a device on smb1, drives the isolated bus.
  auto isolated = host->smbusIs("iso0.out");
  auto isolator = host->isolatorIs("iso0");
  isolator->deviceIs(smb1->deviceIs("iso0.ctl", 0x3a));
  isolator->smbusIs(0x20, isolated);
  isolated->smbusIdIs(isolator, 0x20);

  // Devices with their settings.
  auto sensor = host->smbus("mux0.ch0")->deviceIs("temp0", 0x48);
  sensor->addrSizeIs(addrSize1);
  sensor->readDelayIs(delay1ms);
  auto eeprom = host->smbus("mux0.ch1")->deviceIs("eeprom0", 0x50);
  eeprom->addrSizeIs(addrSize2);
  eeprom->writeDelayIs(delay10ms);
  eeprom->busTimeoutIs(busTimeout35ms);

  // The fan is watched while it is set up. Setting a value it already has
  // (the second busTimeoutIs) is no change, so the watcher hears nothing.
  auto fan = isolated->deviceIs("fan0", 0x2c);
  std::cout << "watching fan0\n";
  auto watcher = Zel::newPtr<DeviceWatcher>();
  watcher->notifierIs(fan);
  watcher->isRegisteredNotifieeIs(true);
  fan->writeNoStopReadCurrentIs(true);
  fan->bug30005ExtraDelaysIs(true);
  fan->busTimeoutIs(busTimeout100ms);
  fan->busTimeoutIs(busTimeout100ms);
  watcher->isRegisteredNotifieeIs(false);

  // A second fan0 under another id is refused; the first one is unchanged.
  try {
    isolated->deviceIs("fan0", 0x2d);
  } catch (Zel::Exception const& error) {
    std::cout << "refused: " << error.what() << '\n';
  }

  // An expansion bus reaches smb1 through a connection.
  auto expansion = host->smbusIs("expansion");
  expansion->connectionEndpointIs(1)->otherEndConnectedToIs(smb1.ptr());
  host->initializedIs(true);

  // A node of another cell: its block drives its own bus, and a connection
  // from the host leads there.
  auto remote = topology->nodeIs("bmc", elsewhere);
  auto remoteBus = remote->smbusIs("bmc.smb");
  remoteBus->smbusIdIs(remote->accelBlockIs(OlvaneGlobalAccelId(1, 2), 0x2000), 0x10);
  remoteBus->deviceIs("psu0", 0x58)->readDelayIs(delay50ms);
  host->smbusIs("to-bmc")->connectionEndpointIs(2)->otherEndConnectedToIs(remoteBus.ptr());

  // The accelerator engine.
  Zel::Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("engine0");
  engine->agentIdIs(1);
  auto interrupts = Partix::IntCtrl::IntCtrlIs("pic0");
  auto accel = engine->accelIs(3, SmbusAccel::version2, 0x1000, interrupts);
  accel->hamIs(Partix::Ham::HamIs("ham0"));
  accel->busTimeoutToBitsIs(busTimeout35ms, 1);
  accel->busTimeoutToBitsIs(busTimeout250ms, 2);
  accel->busTimeoutToBitsIs(busTimeout1000ms, 3);
  engine->accelIs(4, SmbusAccel::version1, 0x1100, interrupts)->transientIs(true);
  engine->readyIs(true);
  return {topology, engine};
}

// The changes the mirror session makes on the source, one step at a time.
struct Step {
  char const* what;
  std::function<void(Example const&)> change;
};

std::vector<Step> const& script() {
  static std::vector<Step> const steps = {
      {"add temp1 on smb0 and remove eeprom0",
       [](Example const& e) {
         auto host = e.topology->node("host");
         host->smbus("smb0")->deviceIs("temp1", 0x49)->readDelayIs(delay10ms);
         host->smbus("mux0.ch1")->deviceDel("eeprom0");
       }},
      {"change the settings of temp0 and fan0",
       [](Example const& e) {
         auto host = e.topology->node("host");
         auto temp0 = host->smbus("mux0.ch0")->device("temp0");
         temp0->addrSizeIs(addrSize2);
         temp0->readDelayIs(delay50ms);
         auto fan0 = host->smbus("iso0.out")->device("fan0");
         fan0->busTimeoutIs(busTimeout35ms);
         fan0->writeNoStopReadCurrentIs(false);
       }},
      {"remove mux0's upstream entry 0",
       [](Example const& e) { e.topology->node("host")->mux("mux0")->upstreamBusDel(0); }},
      {"replace node bmc with one of cell 9",
       [](Example const& e) {
         e.topology->nodeDel("bmc");
         auto bmc = e.topology->nodeIs("bmc", Cell::CellId(9));
         auto bus = bmc->smbusIs("bmc.smb");
         bus->smbusIdIs(bmc->accelBlockIs(OlvaneGlobalAccelId(1, 2), 0x2000), 0x10);
         bus->deviceIs("psu0", 0x58);
       }},
      {"change the timeouts of accel 3",
       [](Example const& e) {
         auto accel = e.engine->accel(3);
         accel->busTimeoutToBitsDel(busTimeout35ms);
         accel->busTimeoutToBitsIs(busTimeout250ms, 3);
         accel->busTimeoutToBitsIs(busTimeout100ms, 0);
       }},
  };
  return steps;
}

// What the copy shows at each checkpoint: its tree and its lookups.
void showCopy(std::uint64_t n, SmbusTopology const* topology, SmbusEngine const* engine, bool inStep) {
  std::cout << "copy at checkpoint " << n << " (cell " << Cell::valueToStrep(Cell::cellId()) << ")\n";
  if (topology) {
    printTopology(*topology);
    printLookups(*topology);
  }
  if (engine) printEngine(*engine);
  std::cout << (inStep ? "copy in step\n" : "copy DIVERGED from the source\n") << std::flush;
}

// The copy end on `connection`: 0 when every checkpoint was in step.
int runCopy(Zel::Ptr<Zel::Connection> const& connection) {
  mirror::Copy copy(connection, showCopy);
  bool const ok = copy.run() && copy.checkpoints() != 0;
  if (!connection->error().empty()) std::cout << "copy: " << connection->error() << '\n';
  std::cout << "copy: " << copy.checkpoints() << " checkpoints, " << copy.diverged() << " diverged\n" << std::flush;
  return ok ? 0 : 1;
}

// The source end: the script, a checkpoint after the initial state and
// after each step. A copy that goes away is replaced by the next one
// `nextCopy` gives (which is published the whole state); without one the
// session fails. True when every checkpoint was in step.
bool runSource(Example const& example, std::function<Zel::Ptr<Zel::Connection>()> const& nextCopy) {
  mirror::Source source(example.topology, example.engine);
  bool ok = true;
  auto const checkpoint = [&](char const* what) {
    for (;;) {
      if (source.inStep()) return;
      if (source.connection()->isOpen()) {
        std::cout << "source: the copy diverged after " << what << '\n';
        ok = false;
        return;
      }
      std::cout << "source: the copy went away (" << source.connection()->error() << ")\n";
      Zel::Ptr<Zel::Connection> next = nextCopy();
      if (!next) {
        ok = false;
        return;
      }
      source.connectionIs(next);
    }
  };
  source.connectionIs(nextCopy());
  std::cout << "source: published\n" << std::flush;
  checkpoint("publishing");
  for (std::size_t i = 0; i < script().size(); ++i) {
    std::cout << "source: step " << i + 1 << ": " << script()[i].what << '\n' << std::flush;
    script()[i].change(example);
    checkpoint(script()[i].what);
  }
  source.bye();
  std::cout << "source: " << source.checkpoints() << " checkpoints, " << (ok ? "all in step" : "DIVERGED") << '\n';
  return ok;
}

// The whole run: the copy in a child process over a socket pair.
int mirrorInChild(Example const& example) {
  std::cout << "\nmirror over a socket pair\n" << std::flush;
  pid_t child = -1;
  auto const forkCopy = [&]() -> Zel::Ptr<Zel::Connection> {
    if (child != -1) return {};
    Zel::Connection::Pair ends = Zel::Connection::socketPair();
    child = fork();
    if (child < 0) Zel::throwInternalException("fork failed");
    if (child == 0) {
      ends.first->close();
      _exit(runCopy(ends.second));
    }
    ends.second->close();
    return ends.first;
  };
  bool const ok = runSource(example, forkCopy);
  int status = 0;
  bool const copyOk = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok && copyOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--connect") == 0) return runCopy(Zel::Connection::unixConnection(argv[2]));
  if (argc != 1 && !(argc == 3 && std::strcmp(argv[1], "--listen") == 0)) {
    std::cerr << "usage: ferrow-example [--listen PATH | --connect PATH]\n";
    return 2;
  }
  Example const example = build();
  printTopology(*example.topology);
  printEngine(*example.engine);
  printLookups(*example.topology);
  if (argc == 1) return mirrorInChild(example);

  Zel::Ptr<Zel::Connection::Listener> const listener = Zel::Connection::Listener::unixListener(argv[2]);
  auto const accept = [&] {
    std::cout << "source: waiting for a copy at " << argv[2] << '\n' << std::flush;
    for (;;) {
      pollfd waiting{listener->fd(), POLLIN, 0};
      ::poll(&waiting, 1, -1);
      if (Zel::Ptr<Zel::Connection> connection = listener->accept()) return connection;
    }
  };
  return runSource(example, accept) ? 0 : 1;
}
