// Builds a small SMBus topology and an accelerator engine, prints them as a
// tree, and asks for every bus which accelerator block drives it.
#include <iostream>
#include <string>

#include "Cell/CellId.h"
#include "Ferrow/FindBusMaster.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"

using namespace Hardware;

namespace {

std::string text(Zel::String8 const& s) { return s.string(); }
std::string text(Zel::Name const& n) { return std::string(n.text()); }

// How a master is shown: its kind and name (a block by its id).
std::string masterText(SmbusMaster const* master) {
  if (auto const* block = dynamic_cast<SmbusAccelBlock const*>(master)) return "block " + text(valueToStrep(block->id()));
  if (dynamic_cast<SmbusMux const*>(master)) return "mux " + text(master->name());
  if (dynamic_cast<SmbusIsolator const*>(master)) return "isolator " + text(master->name());
  return "master " + text(master->name());
}

void printBus(Smbus const& bus, std::string const& indent) {
  std::cout << indent << "bus " << bus.name() << '\n';
  for (auto it = bus.smbusIdIteratorConst(); it; ++it)
    std::cout << indent << "  driven by " << masterText(it->fwkKey().ptr()) << " as SmbusId " << it->fwkValue()
              << '\n';
  for (auto it = bus.connectionEndpointIteratorConst(); it; ++it) {
    Zel::Ptr<Zel::Entity> far = it->otherEndConnectedTo();
    std::cout << indent << "  endpoint " << it->id() << " -> " << (far ? text(far->fullName()) : "nothing") << '\n';
  }
  for (auto it = bus.deviceIteratorConst(); it; ++it)
    std::cout << indent << "  device " << it->name() << " id " << it->deviceId() << ' ' << it->addrSize()
              << " write " << it->writeDelay() << " read " << it->readDelay() << ' ' << it->busTimeout()
              << (it->writeNoStopReadCurrent() ? " writeNoStopReadCurrent" : "")
              << (it->bug30005ExtraDelays() ? " bug30005ExtraDelays" : "") << '\n';
}

void printTopology(SmbusTopology const& topology) {
  std::cout << "topology " << topology.name() << '\n';
  for (auto node = topology.nodeIteratorConst(); node; ++node) {
    std::cout << "  node " << node->name() << " cell " << Cell::valueToStrep(node->cellId())
              << (node->initialized() ? " initialized" : "") << '\n';
    for (auto bus = node->smbusIteratorConst(); bus; ++bus) printBus(*bus, "    ");
    for (auto mux = node->muxIteratorConst(); mux; ++mux) {
      std::cout << "    mux " << mux->name() << '\n';
      for (auto up = mux->upstreamBusIteratorConst(); up; ++up)
        std::cout << "      upstream " << up->fwkKey() << " -> bus " << up->fwkValue()->name() << '\n';
    }
    for (auto iso = node->isolatorIteratorConst(); iso; ++iso) {
      Zel::Ptr<SmbusDevice> device = iso->device();
      std::cout << "    isolator " << iso->name() << " device " << (device ? text(device->fullName()) : "none")
                << '\n';
      for (auto bus = iso->smbusIteratorConst(); bus; ++bus)
        std::cout << "      smbus " << bus->fwkKey() << " -> bus " << bus->fwkValue()->name() << '\n';
    }
    for (auto block = node->accelBlockIteratorConst(); block; ++block)
      std::cout << "    block " << valueToStrep(block->id()) << " offset " << block->offset() << '\n';
  }
}

void printEngine(SmbusEngine const& engine) {
  std::cout << "engine " << engine.name() << " agent " << unsigned(engine.agentId())
            << (engine.ready() ? " ready" : "") << '\n';
  for (auto accel = engine.accelIteratorConst(); accel; ++accel) {
    Zel::Ptr<Partix::Ham> ham = accel->ham();
    std::cout << "  accel " << accel->name() << ' ' << accel->version() << " offset " << accel->offset()
              << " interrupts " << accel->interruptCtrl()->name() << " ham " << (ham ? text(ham->name()) : "none")
              << (accel->transient() ? " transient" : "") << '\n';
    for (auto bits = accel->busTimeoutToBitsIteratorConst(); bits; ++bits)
      std::cout << "    " << bits->fwkKey() << " -> " << unsigned(bits->fwkValue().value()) << '\n';
  }
}

void printLookups(SmbusTopology const& topology) {
  std::cout << "bus masters\n";
  for (auto node = topology.nodeIteratorConst(); node; ++node)
    for (auto bus = node->smbusIteratorConst(); bus; ++bus) {
      OlvaneAccelId accelId;
      SmbusId smbusId;
      OlvaneAgentId agentId;
      std::cout << "  " << node->name() << '/' << bus->name() << ": ";
      if (findBusMaster(&accelId, &smbusId, &agentId, Smbus::PtrConst(bus.ptr())))
        std::cout << valueToStrep(accelId) << " of " << valueToStrep(agentId) << " as SmbusId " << smbusId << '\n';
      else
        std::cout << "no accelerator block of this cell\n";
    }
}

}  // namespace

int main() {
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
  auto fan = isolated->deviceIs("fan0", 0x2c);
  fan->writeNoStopReadCurrentIs(true);
  fan->bug30005ExtraDelaysIs(true);
  fan->busTimeoutIs(busTimeout100ms);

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

  printTopology(*topology);
  printEngine(*engine);
  printLookups(*topology);
}
