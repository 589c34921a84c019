// The eight instantiating collections as the tests drive them, one row
// each: the owner, the member of index i added and removed, its key, the
// key and constructor arguments as written, and the owner adapter's
// resynchronisation of the collection.
#pragma once

#include <string>

#include "ChildRecordTestLog.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"

namespace ferrow_test {

using namespace Hardware;

// The suffix is the index plus one, so nameOf("d", 0) is "d1" and nameOf("d", 1) is "d2".
inline Zel::Name nameOf(char const* prefix, int i) { return Zel::Name(prefix + std::to_string(i + 1)); }

// The key alone makes an endpoint, so arguments() writes nothing and a creation record's body is
// the key followed directly by the member's id.
struct BusEndpoints {
  using Owner = Smbus;
  using Key = unsigned int;
  // An attribute number identifies a collection together with its owner type: 259 is also the
  // number of NodeBuses and EngineAccels, whose owners are different classes.
  static constexpr AttributeId number = 259;
  static Ptr<Smbus> owner() { return Smbus::SmbusIs("b"); }
  // Index 0 gives 7 and index 1 gives 8. add, del and the writing overload of key all derive the
  // key here, so the same index means the same member in each.
  static Key key(int i = 0) { return 7u + static_cast<unsigned>(i); }
  static auto add(Smbus& bus, int i = 0) { return bus.connectionEndpointIs(key(i)); }
  static void del(Smbus& bus, int i = 0) { bus.connectionEndpointDel(key(i)); }
  static void key(Ptr<Out> const& out, int i = 0) { out << key(i); }
  // The parameters are unused but have to stay, because the typed tests call arguments(out) on
  // every row alike.
  static void arguments(Ptr<Out> const&, int = 0) {}
  static bool resync(Smbus::ZelNboAttrLogSa& sa) { return sa.zelHandleConnectionEndpointSerializeColl(); }
};
struct BusDevices {
  using Owner = Smbus;
  using Key = Zel::Name;
  static constexpr AttributeId number = 260;
  static Ptr<Smbus> owner() { return Smbus::SmbusIs("b"); }
  static Key key(int i = 0) { return nameOf("d", i); }
  // The sum is an int and is cast back to one byte: index 0 gives 0x21, index 1 gives 0x22. add
  // and arguments both take the value from here, so the expected record cannot drift from the
  // device that was made.
  static SmbusDeviceId deviceId(int i) { return SmbusDeviceId(static_cast<unsigned char>(0x21 + i)); }
  static auto add(Smbus& bus, int i = 0) { return bus.deviceIs(key(i), deviceId(i)); }
  static void del(Smbus& bus, int i = 0) { bus.deviceDel(key(i)); }
  // The first argument tells the two overloads apart: key(i) returns the key, key(out, i) writes
  // it in the form the record carries.
  static void key(Ptr<Out> const& out, int i = 0) { out << key(i); }
  static void arguments(Ptr<Out> const& out, int i = 0) { out << deviceId(i); }
  static bool resync(Smbus::ZelNboAttrLogSa& sa) { return sa.zelHandleDeviceSerializeColl(); }
};
// Common part of the three node collections that are keyed by name and take no constructor
// arguments. It has no number, add, del or resync, so it is not a row itself; a derived struct
// supplies those.
struct NodeNamed {
  using Owner = SmbusTopologyNode;
  using Key = Zel::Name;
  static Ptr<SmbusTopologyNode> owner() { return SmbusTopologyNode::SmbusTopologyNodeIs("n", Cell::CellId(3)); }
  static Key key(int i = 0) { return nameOf("m", i); }
  static void key(Ptr<Out> const& out, int i = 0) { out << key(i); }
  static void arguments(Ptr<Out> const&, int = 0) {}
};
// Both overloads of key come from NodeNamed. Declaring another key here would hide the two of
// them, and the typed tests need both.
struct NodeBuses : NodeNamed {
  static constexpr AttributeId number = 259;
  static auto add(SmbusTopologyNode& node, int i = 0) { return node.smbusIs(key(i)); }
  static void del(SmbusTopologyNode& node, int i = 0) { node.smbusDel(key(i)); }
  static bool resync(SmbusTopologyNode::ZelNboAttrLogSa& sa) { return sa.zelHandleSmbusSerializeColl(); }
};
struct NodeMuxes : NodeNamed {
  static constexpr AttributeId number = 260;
  static auto add(SmbusTopologyNode& node, int i = 0) { return node.muxIs(key(i)); }
  static void del(SmbusTopologyNode& node, int i = 0) { node.muxDel(key(i)); }
  static bool resync(SmbusTopologyNode::ZelNboAttrLogSa& sa) { return sa.zelHandleMuxSerializeColl(); }
};
struct NodeIsolators : NodeNamed {
  static constexpr AttributeId number = 261;
  static auto add(SmbusTopologyNode& node, int i = 0) { return node.isolatorIs(key(i)); }
  static void del(SmbusTopologyNode& node, int i = 0) { node.isolatorDel(key(i)); }
  static bool resync(SmbusTopologyNode::ZelNboAttrLogSa& sa) { return sa.zelHandleIsolatorSerializeColl(); }
};
// The key is not a name, so this row stands apart from NodeNamed and borrows just its owner.
struct NodeAccelBlocks {
  using Owner = SmbusTopologyNode;
  using Key = OlvaneGlobalAccelId;
  static constexpr AttributeId number = 262;
  static Ptr<SmbusTopologyNode> owner() { return NodeNamed::owner(); }
  // Only the first part varies with the index: {4, 9}, then {5, 9}. The cast brings the int sum
  // back to eight bits.
  static Key key(int i = 0) { return {static_cast<std::uint8_t>(4 + i), 9}; }
  // Constructor argument of the block, 40 for index 0 and 41 for index 1; add passes it and
  // arguments writes it.
  static unsigned offset(int i) { return 40u + static_cast<unsigned>(i); }
  static auto add(SmbusTopologyNode& node, int i = 0) { return node.accelBlockIs(key(i), offset(i)); }
  static void del(SmbusTopologyNode& node, int i = 0) { node.accelBlockDel(key(i)); }
  static void key(Ptr<Out> const& out, int i = 0) { out << key(i); }
  static void arguments(Ptr<Out> const& out, int i = 0) { out << offset(i); }
  static bool resync(SmbusTopologyNode::ZelNboAttrLogSa& sa) { return sa.zelHandleAccelBlockSerializeColl(); }
};
struct TopologyNodes {
  using Owner = SmbusTopology;
  using Key = Zel::Name;
  static constexpr AttributeId number = 258;
  static Ptr<SmbusTopology> owner() { return SmbusTopology::SmbusTopologyIs("t"); }
  static Key key(int i = 0) { return nameOf("n", i); }
  // Index 0 gives cell 9 and index 1 cell 10, used both to make the node and to write its expected
  // record.
  static Cell::CellId cellId(int i) { return Cell::CellId(static_cast<std::uint16_t>(9 + i)); }
  static auto add(SmbusTopology& topology, int i = 0) { return topology.nodeIs(key(i), cellId(i)); }
  static void del(SmbusTopology& topology, int i = 0) { topology.nodeDel(key(i)); }
  static void key(Ptr<Out> const& out, int i = 0) { out << key(i); }
  static void arguments(Ptr<Out> const& out, int i = 0) { out << cellId(i); }
  static bool resync(SmbusTopology::ZelNboAttrLogSa& sa) { return sa.zelHandleNodeSerializeColl(); }
};
struct EngineAccels {
  using Owner = SmbusEngine;
  using Key = OlvaneAccelId;
  static constexpr AttributeId number = 259;
  static Ptr<SmbusEngine> owner() { return SmbusEngine::SmbusEngineIs("e"); }
  static Key key(int i = 0) { return OlvaneAccelId(static_cast<unsigned char>(5 + i)); }
  // These values have to agree with arguments() below: version2 is written there as 2, the third
  // argument is 64 for index 0 in both, and the null controller appears as a default EntityId.
  // Changing one side alone makes the expected record differ from the one sent.
  static auto add(SmbusEngine& engine, int i = 0) {
    return engine.accelIs(key(i), SmbusAccel::version2, 64u + static_cast<unsigned>(i), nullptr);
  }
  static void del(SmbusEngine& engine, int i = 0) { engine.accelDel(key(i)); }
  static void key(Ptr<Out> const& out, int i = 0) { out << key(i); }
  // No interrupt controller: 0 in its place.
  static void arguments(Ptr<Out> const& out, int i = 0) { out << 2 << 64u + static_cast<unsigned>(i) << EntityId(); }
  static bool resync(SmbusEngine::ZelNboAttrLogSa& sa) { return sa.zelHandleAccelSerializeColl(); }
};

using Collections = ::testing::Types<BusEndpoints, BusDevices, NodeBuses, NodeMuxes, NodeIsolators, NodeAccelBlocks,
                                     TopologyNodes, EngineAccels>;

}  // namespace ferrow_test
