// The attribute-log state adapters of the ten entity types: X::ZelNboAttrLogSa
// carries an entity to one output log and hears of its changes, before any
// other notifiee, through its nested notifiee
// X::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_. The adapters of SmbusMux,
// SmbusIsolator and SmbusAccelBlock derive from SmbusMaster's.
#pragma once

#include "Ferrow/PatternMacros.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMaster.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "FlowOut.h"
#include "ValueCollectionRecords.h"
#include "Zel/StreamAdapter.h"

namespace Hardware {

FERROW_STATE_ADAPTER_CLASS(SmbusMaster, ENTITY, FERROW_SMBUS_MASTER_ATTRIBUTES, FERROW_SA_FLOW_OUT)
FERROW_STATE_ADAPTER_CLASS(SmbusDevice, ENTITY, FERROW_SMBUS_DEVICE_ATTRIBUTES, FERROW_SA_FLOW_OUT)
FERROW_STATE_ADAPTER_CLASS(SmbusMux, MASTER, FERROW_SMBUS_MUX_ATTRIBUTES, FERROW_SA_FLOW_OUT)
FERROW_STATE_ADAPTER_CLASS(SmbusAccelBlock, MASTER, FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES, FERROW_SA_NO_FLOW_OUT)
FERROW_STATE_ADAPTER_CLASS(SmbusIsolator, MASTER, FERROW_SMBUS_ISOLATOR_ATTRIBUTES, FERROW_SA_FLOW_OUT)
FERROW_STATE_ADAPTER_CLASS(Smbus, ENTITY, FERROW_SMBUS_ATTRIBUTES, FERROW_SA_FLOW_OUT)
FERROW_STATE_ADAPTER_CLASS(SmbusTopologyNode, ENTITY, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES, FERROW_SA_FLOW_OUT)
FERROW_STATE_ADAPTER_CLASS(SmbusTopology, ENTITY, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES, FERROW_SA_FLOW_OUT)
FERROW_STATE_ADAPTER_CLASS(SmbusAccel, ENTITY, FERROW_SMBUS_ACCEL_ATTRIBUTES, FERROW_SA_FLOW_OUT)
FERROW_STATE_ADAPTER_CLASS(SmbusEngine, ENTITY, FERROW_SMBUS_ENGINE_ATTRIBUTES, FERROW_SA_FLOW_OUT)

}  // namespace Hardware
