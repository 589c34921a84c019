// The attribute descriptors the library caches at load: which, and in which
// order, per entity type, as written out in the reference data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Handles.h"

namespace {

using Names = std::vector<std::string>;
namespace hi = Hardware::introspection;

// Copies the library's name list for X into a vector of strings, so that one comparison covers
// content, length and order, and a mismatch is printed as readable text.
template <class X>
Names handleNamesOf() {
  return Names(hi::handleNames<X>.begin(), hi::handleNames<X>.end());
}

// Each row pairs the list taken from the library with one written out by hand. Swapping two names
// fails just as a missing one does, because the position in the list determines the handle's
// index. The rows for SmbusMux, SmbusAccelBlock and SmbusIsolator have no "isNondestructing"
// entry, unlike the others.
TEST(IntrospectionHandles, EachEntityTypeCachesItsDeclaredAttributesInFetchOrder) {
  struct Case {
    char const* type;
    Names actual;
    Names expected;
  } const cases[] = {
      {"SmbusMaster",
       handleNamesOf<Hardware::SmbusMaster>(),
       {"isNondestructing", "zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface"}},
      {"SmbusDevice",
       handleNamesOf<Hardware::SmbusDevice>(),
       {"isNondestructing", "zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "deviceId", "addrSize",
        "writeNoStopReadCurrent", "bug30005ExtraDelays", "writeDelay", "readDelay", "busTimeout", "upstreamBus",
        "fwkKey"}},
      {"SmbusMux",
       handleNamesOf<Hardware::SmbusMux>(),
       {"zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "upstreamBus", "fwkKey"}},
      {"SmbusAccelBlock",
       handleNamesOf<Hardware::SmbusAccelBlock>(),
       {"zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "id", "offset", "node", "fwkKey"}},
      {"SmbusIsolator",
       handleNamesOf<Hardware::SmbusIsolator>(),
       {"zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "device", "smbus", "fwkKey"}},
      {"Smbus",
       handleNamesOf<Hardware::Smbus>(),
       {"isNondestructing", "zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "smbusId", "connectionEndpoint",
        "device", "fwkKey"}},
      {"SmbusTopologyNode",
       handleNamesOf<Hardware::SmbusTopologyNode>(),
       {"isNondestructing", "zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "cellId", "smbus", "mux",
        "isolator", "accelBlock", "initialized", "fwkKey"}},
      {"SmbusTopology",
       handleNamesOf<Hardware::SmbusTopology>(),
       {"isNondestructing", "zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "node"}},
      {"SmbusAccel",
       handleNamesOf<Hardware::SmbusAccel>(),
       {"isNondestructing", "zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "id", "version", "offset",
        "interruptCtrl", "ham", "busTimeoutToBits", "transient", "fwkKey"}},
      {"SmbusEngine",
       handleNamesOf<Hardware::SmbusEngine>(),
       {"isNondestructing", "zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "agentId", "accel", "ready"}},
  };
  for (Case const& c : cases) EXPECT_EQ(c.actual, c.expected) << c.type;
  // The total is the sum of the lists above: 3 + 12 + 4 + 6 + 5 + 7 + 10 + 4 + 11 + 6 = 68. Adding
  // an attribute to a type changes both its row and this number.
  EXPECT_EQ(hi::handleCount, 68u);
  // Handles are placed type after type, in load order.
  static_assert(hi::handleIndex<Hardware::SmbusMaster>("isNondestructing") == 0);
  // SmbusMaster takes indexes 0 to 2, so SmbusDevice starts at 3; "addrSize" is at position 4 of
  // its list, counted from zero, which gives 7.
  static_assert(hi::handleIndex<Hardware::SmbusDevice>("addrSize") == 3 + 4);
  // SmbusEngine comes last and starts at 62, so "ready" at position 5 gets 67, the highest index.
  // A longer list in any earlier type shifts this value and stops the build.
  static_assert(hi::handleIndex<Hardware::SmbusEngine>("ready") == 67);
}

}  // namespace
