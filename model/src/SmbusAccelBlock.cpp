/*
 * Creates an accelerator block, a bus master identified by a global accelerator id.
 */
#include "Ferrow/SmbusAccelBlock.h"

#include "PatternDefinitions.h"

#include "Ferrow/SmbusTopologyNode.h"

namespace Hardware {

FERROW_MASTER_ENTITY_DEFINITIONS(SmbusAccelBlock, FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES)

Zel::ValidPtr<SmbusAccelBlock> SmbusAccelBlock::SmbusAccelBlockIs(OlvaneGlobalAccelId id, unsigned int offset,
                                                                  SmbusTopologyNode* node) {
  return Zel::newPtr<SmbusAccelBlock>(id, offset, node);
}
// The base receives a default-constructed name, the same for each block, so the name does not tell
// blocks apart.
SmbusAccelBlock::SmbusAccelBlock(OlvaneGlobalAccelId id, unsigned int offset, SmbusTopologyNode* node)
    : SmbusMaster(Zel::Name()), id_(id), offset_(offset), node_(node) {}
SmbusAccelBlock::~SmbusAccelBlock() = default;

}  // namespace Hardware
