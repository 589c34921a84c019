// Hardware::SmbusTopologyNode: one node of a topology, tagged with the cell it
// describes; it holds that part's buses, multiplexers, isolators and
// accelerator blocks.
#pragma once

#include "Cell/CellId.h"
#include "Ferrow/PatternMacros.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "HwOlvane/OlvaneId.h"

namespace Hardware {

#define FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES(X, S)                                                              \
  X(S, CTOR, 258, cellId, CellId, Cell::CellId)                                                                  \
  X(S, CHILD_COLLECTION, 259, smbus, Smbus, Zel::Name, Smbus, Smbus::SmbusIs(key))                               \
  X(S, CHILD_COLLECTION, 260, mux, Mux, Zel::Name, SmbusMux, SmbusMux::SmbusMuxIs(key))                          \
  X(S, CHILD_COLLECTION, 261, isolator, Isolator, Zel::Name, SmbusIsolator, SmbusIsolator::SmbusIsolatorIs(key)) \
  X(S, CHILD_COLLECTION, 262, accelBlock, AccelBlock, OlvaneGlobalAccelId, SmbusAccelBlock,                      \
    SmbusAccelBlock::SmbusAccelBlockIs(key, offset, this), (unsigned int, offset))                               \
  X(S, SETTABLE, 263, initialized, Initialized, bool, false)

class SmbusTopologyNode : public Zel::Entity {
  FERROW_ENTITY(SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES)
  FERROW_COLLECTION_MEMBER(SmbusTopologyNode, Zel::Entity::name())

 public:
  static Zel::ValidPtr<SmbusTopologyNode> SmbusTopologyNodeIs(Zel::Name name, Cell::CellId cellId);
  SmbusTopologyNode(Zel::Name name, Cell::CellId cellId) noexcept;
  // Announces the removal of its buses, then multiplexers, isolators and
  // blocks. Before that it releases, silently, what its buses, multiplexers
  // and isolators hold of each other, so that rings between them go too.
  ~SmbusTopologyNode() override;
};

}  // namespace Hardware
