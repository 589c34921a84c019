#include "Ferrow/SmbusTopologyNode.h"

#include "PatternDefinitions.h"

namespace Hardware {

FERROW_ENTITY_DEFINITIONS(SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES)

Zel::ValidPtr<SmbusTopologyNode> SmbusTopologyNode::SmbusTopologyNodeIs(Zel::Name name, Cell::CellId cellId) {
  return Zel::newPtr<SmbusTopologyNode>(std::move(name), cellId);
}
SmbusTopologyNode::SmbusTopologyNode(Zel::Name name, Cell::CellId cellId) noexcept
    : Zel::Entity(std::move(name)), cellId_(cellId) {}

SmbusTopologyNode::~SmbusTopologyNode() {
  // A bus holds its masters, and a multiplexer or isolator holds its buses:
  // release those holds first, or such pairs would keep each other alive.
  // The walks use constant iterators because a deleting one would take a
  // counted reference on this node while it is being destroyed; the children
  // themselves are not constant, so casting the constness away is sound.
  for (auto it = smbusIteratorConst(); it; ++it) const_cast<Smbus*>(it.ptr())->zelReleaseReferences();
  for (auto it = muxIteratorConst(); it; ++it) const_cast<SmbusMux*>(it.ptr())->zelReleaseReferences();
  for (auto it = isolatorIteratorConst(); it; ++it) const_cast<SmbusIsolator*>(it.ptr())->zelReleaseReferences();
  zelDeleteAllChildren();
}

}  // namespace Hardware
