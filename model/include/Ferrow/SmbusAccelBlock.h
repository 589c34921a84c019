// Hardware::SmbusAccelBlock: an accelerator block, the master that drives a
// bus directly. It is known by its global accelerator id and has the empty
// name.
#pragma once

#include "Ferrow/PatternMacros.h"
#include "Ferrow/SmbusMaster.h"
#include "HwOlvane/OlvaneId.h"

namespace Hardware {

class SmbusTopologyNode;

#define FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES(X, S) \
  X(S, CTOR, 258, id, Id, OlvaneGlobalAccelId)    \
  X(S, CTOR, 259, offset, Offset, unsigned int)   \
  X(S, BACK_POINTER, 260, node, Node, SmbusTopologyNode)

class SmbusAccelBlock : public SmbusMaster {
  FERROW_MASTER_ENTITY(SmbusAccelBlock, FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES)
  FERROW_COLLECTION_MEMBER(SmbusAccelBlock, id_)

 public:
  // Links the block to nothing: it is in no node's collection.
  static Zel::ValidPtr<SmbusAccelBlock> SmbusAccelBlockIs(OlvaneGlobalAccelId id, unsigned int offset,
                                                          SmbusTopologyNode* node);
  SmbusAccelBlock(OlvaneGlobalAccelId id, unsigned int offset, SmbusTopologyNode* node);
  ~SmbusAccelBlock() override;
};

}  // namespace Hardware
