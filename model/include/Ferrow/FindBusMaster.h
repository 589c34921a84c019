// Which accelerator block drives a bus, directly or through multiplexers,
// isolators and connections between buses.
#pragma once

#include "Ferrow/Smbus.h"
#include "Ferrow/ValueTypes.h"
#include "HwOlvane/OlvaneId.h"

namespace Hardware {

// Searches depth first from `bus`: every master of a bus (in the order of its
// smbusId collection) before its connection endpoints; a multiplexer leads on
// to each of its upstream buses, an isolator to the bus of its device. The
// first accelerator block met among a bus's masters decides for that bus: if
// its node's cell is this process's cell, or 0, the answer is true, and
// `accelId`, `smbusId` (the id under which the block drives the bus it was
// found on) and `agentId` are written in that order; a block of another cell
// answers false for that bus at once. A bus already searched in this lookup
// (it answered false then, and would again), an isolator without a device, a
// block without a node and an endpoint whose far end is no bus lead nowhere;
// so each bus is searched at most once, and the walk keeps its own stack, so
// the length of a path is bounded by memory only. A master of another kind raises the internal
// error "Unknown master type". Null `accelId` or `smbusId` answer false; a null
// `agentId` is not written.
bool findBusMaster(OlvaneAccelId* accelId, SmbusId* smbusId, OlvaneAgentId* agentId, Smbus::PtrConst bus);

}  // namespace Hardware
