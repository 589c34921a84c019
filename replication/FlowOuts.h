// The flow-out classes X::ZelNboAttrLogSa::FlowOut of the nine types that
// have one (SmbusAccelBlock's adapter uses SmbusMaster's): what an adapter
// owes its log, read from the type's attribute rows (replication/FlowOut.h).
// SmbusMux's and SmbusIsolator's derive from SmbusMaster's.
#pragma once

#include "FlowOut.h"
#include "StateAdapter.h"

namespace Hardware {

FERROW_FLOW_OUT(SmbusMaster, FERROW_SMBUS_MASTER_ATTRIBUTES)
FERROW_FLOW_OUT(SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES)
FERROW_MASTER_FLOW_OUT(SmbusMux, FERROW_SMBUS_MUX_ATTRIBUTES)
FERROW_MASTER_FLOW_OUT(SmbusIsolator, FERROW_SMBUS_ISOLATOR_ATTRIBUTES)
FERROW_FLOW_OUT(Smbus, FERROW_SMBUS_ATTRIBUTES)
FERROW_FLOW_OUT(SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES)
FERROW_FLOW_OUT(SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES)
FERROW_FLOW_OUT(SmbusAccel, FERROW_SMBUS_ACCEL_ATTRIBUTES)
FERROW_FLOW_OUT(SmbusEngine, FERROW_SMBUS_ENGINE_ATTRIBUTES)

}  // namespace Hardware
