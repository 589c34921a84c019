// The program of the user's guide (docs/guide.md shows it whole): builds a
// topology, watches a device, changes its settings, asks which accelerator
// block drives a bus, and tears everything down.
#include <iostream>

#include "Cell/CellId.h"
#include "Ferrow/FindBusMaster.h"
#include "Ferrow/SmbusTopology.h"
#include "Zel/Exception.h"

using namespace Hardware;

// A notifiee of a device: it overrides the handlers of the changes it wants
// to hear; the others do nothing.
class Watcher : public SmbusDevice::NotifieeConst {
 public:
  void onReadDelay() override { std::cout << "heard readDelay " << device()->readDelay() << '\n'; }
  void onBusTimeout() override { std::cout << "heard busTimeout " << device()->busTimeout() << '\n'; }

 private:
  SmbusDevice const* device() const { return static_cast<SmbusDevice const*>(zelNotifierRaw()); }
};

int main() {
  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("board");
  Zel::Ptr<Watcher> watcher = Zel::newPtr<Watcher>();
  {
    // Build: a node of this cell, an accelerator block at offset 0x1000, a
    // bus it drives as SmbusId 16, and a device with the id 72 on the bus.
    Zel::ValidPtr<SmbusTopologyNode> node = topology->nodeIs("host", Cell::cellId());
    Zel::ValidPtr<SmbusAccelBlock> block = node->accelBlockIs(OlvaneGlobalAccelId(3, 1), 0x1000);
    Zel::ValidPtr<Smbus> bus = node->smbusIs("smb0");
    bus->smbusIdIs(block, 16);
    Zel::ValidPtr<SmbusDevice> sensor = bus->deviceIs("temp0", 72);

    // Watch the device. A weak notifiee does not keep the device alive.
    watcher->notifierIs(sensor);
    watcher->isRegisteredNotifieeIs(true);
    watcher->isWeakReferenceIs(true);

    // Change settings; setting the value a device already has is no change.
    sensor->readDelayIs(delay1ms);
    sensor->readDelayIs(delay1ms);
    sensor->busTimeoutIs(busTimeout35ms);

    // Asking again for a device of that name under another id is refused.
    try {
      bus->deviceIs("temp0", 73);
    } catch (Zel::Exception const& error) {
      std::cout << "refused: " << error.what() << '\n';
    }

    // Look up the accelerator block that drives the bus.
    OlvaneAccelId accelId;
    SmbusId smbusId;
    OlvaneAgentId agentId;
    if (findBusMaster(&accelId, &smbusId, &agentId, Smbus::PtrConst(bus)))
      std::cout << "smb0 is driven by " << valueToStrep(accelId) << " of " << valueToStrep(agentId) << " as SmbusId "
                << smbusId << '\n';
  }

  // Tear down: the topology owns the node, the node its block and bus, the
  // bus its device. Deleting the node from the topology releases all of it.
  topology->nodeDelAll();
  std::cout << "watcher still has a device: " << (watcher->notifier() ? "yes" : "no") << '\n';
}
