#include "Ferrow/FindBusMaster.h"

#include <algorithm>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopologyNode.h"

namespace Hardware {

namespace {

class Walk {
 public:
  Walk(OlvaneAccelId* accelId, SmbusId* smbusId, OlvaneAgentId* agentId)
      : accelId_(accelId), smbusId_(smbusId), agentId_(agentId) {}

  // The caller holds `bus` for the length of the call.
  bool find(Smbus const* bus) {
    if (!bus || std::find(path_.begin(), path_.end(), bus) != path_.end()) return false;
    path_.push_back(bus);
    bool found = findFrom(*bus);
    path_.pop_back();
    return found;
  }

 private:
  bool findFrom(Smbus const& bus) {
    for (auto entry = bus.smbusIdIteratorConst(); entry; ++entry) {
      SmbusMaster const* master = entry->fwkKey().ptr();
      if (auto const* block = dynamic_cast<SmbusAccelBlock const*>(master)) {
        Zel::Ptr<SmbusTopologyNode const> node(block->node());
        if (!node) continue;
        Cell::CellId cell = node->cellId();
        if (cell != Cell::cellId() && cell != Cell::CellId(0)) return false;
        accelId_->valueIs(block->id().accelId());
        smbusId_->valueIs(entry->fwkValue().value());
        if (agentId_) agentId_->valueIs(block->id().agentId());
        return true;
      }
      if (auto const* mux = dynamic_cast<SmbusMux const*>(master)) {
        for (auto upstream = mux->upstreamBusIteratorConst(); upstream; ++upstream)
          if (find(upstream->fwkValue().ptr())) return true;
        continue;
      }
      if (auto const* isolator = dynamic_cast<SmbusIsolator const*>(master)) {
        Zel::Ptr<SmbusDevice> device = isolator->device();
        if (!device) continue;
        Smbus::PtrConst upstream(device->upstreamBus());
        if (find(upstream.ptr())) return true;
        continue;
      }
      throw Zel::InternalException("Unknown master type", Zel::ExceptionIdSet());
    }
    for (auto endpoint = bus.connectionEndpointIteratorConst(); endpoint; ++endpoint) {
      Zel::Ptr<Zel::Entity> farEnd = endpoint->otherEndConnectedTo();
      Smbus::PtrConst otherEndBus(dynamic_cast<Smbus const*>(farEnd.ptr()));
      if (find(otherEndBus.ptr())) return true;
    }
    return false;
  }

  OlvaneAccelId* accelId_;
  SmbusId* smbusId_;
  OlvaneAgentId* agentId_;
  std::vector<Smbus const*> path_;
};

}  // namespace

bool findBusMaster(OlvaneAccelId* accelId, SmbusId* smbusId, OlvaneAgentId* agentId, Smbus::PtrConst bus) {
  if (!smbusId || !accelId) return false;
  return Walk(accelId, smbusId, agentId).find(bus.ptr());
}

}  // namespace Hardware
