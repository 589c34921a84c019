// Hardware::SmbusTopology: the root of an SMBus topology, holding its nodes.
#pragma once

#include "Cell/CellId.h"
#include "Ferrow/PatternMacros.h"
#include "Ferrow/SmbusTopologyNode.h"

namespace Hardware {

#define FERROW_SMBUS_TOPOLOGY_ATTRIBUTES(X, S)                          \
  X(S, CHILD_COLLECTION, 258, node, Node, Zel::Name, SmbusTopologyNode, \
    SmbusTopologyNode::SmbusTopologyNodeIs(key, cellId), (Cell::CellId, cellId))

class SmbusTopology : public Zel::Entity {
  FERROW_ENTITY(SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES)

 public:
  static Zel::ValidPtr<SmbusTopology> SmbusTopologyIs(Zel::Name name);
  explicit SmbusTopology(Zel::Name name) noexcept;
  // Announces the removal of every node.
  ~SmbusTopology() override;
};

}  // namespace Hardware
