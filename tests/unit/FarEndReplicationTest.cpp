// A connection endpoint's far end holds its entity weakly: it reads null once
// that entity is gone. When the far end leaves the model with its node, the
// source's endpoint ends with no far end, and so does the peer's copy, at
// the end of the pump that read the source's quiet output and for good; the
// bus that left is never announced to the peer as a root of its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../../examples/ModelDump.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Partix/Partix.h"
#include "TwoEnds.h"
#include "Zel/Demuxer.h"

namespace {

using namespace Hardware;
using Zel::Ptr;

class FarEnd : public ::testing::Test {
 public:
  Zel::Connection::Pair const ends = Zel::Connection::memoryPair();
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("board");

  FarEnd() {
    ends.second->demuxer()->replicaReadOnlyIs(true);
    ends.first->demuxer()->rootPublish(topology);
  }
  bool quiet() const { return ends.first->demuxer()->scheduledCount() == 0 && ends.first->out()->unsentBytes() == 0; }
  std::string copy() const { return ferrow_test::dumpOfRoot<SmbusTopology>(*ends.second); }
  // Pumps the source, then the peer, until the source is quiet and the
  // peer has read all it sent; at the end of that pump the copy equals the
  // source.
  void pumpUntilQuiet() {
    for (int round = 0; round < 64; ++round) {
      ends.first->pump();
      bool const sourceQuiet = quiet();
      ends.second->pump();
      if (!sourceQuiet) continue;
      EXPECT_EQ(copy(), canonicalDump(*topology)) << "at the end of round " << round;
      return;
    }
    ADD_FAILURE() << "the source never went quiet";
  }
};

TEST_F(FarEnd, AFarEndThatLeavesTheModelWithItsNodeIsNullOnBothEnds) {
  for (int pumped = 0; pumped < 4; ++pumped) {
    SCOPED_TRACE(pumped);
    {
      Ptr<Smbus> const b0 = topology->nodeIs("n1", Cell::CellId(1))->smbusIs("b0");
      Ptr<Smbus> const b1 = topology->nodeIs("n2", Cell::CellId(2))->smbusIs("b1");
      if (pumped & 1) pumpUntilQuiet();
      b1->connectionEndpointIs(1)->otherEndConnectedToIs(b0.ptr());
      if (pumped & 2) pumpUntilQuiet();
    }
    topology->nodeDel("n1");
    pumpUntilQuiet();
    EXPECT_FALSE(topology->node("n2")->smbus("b1")->connectionEndpoint(1)->otherEndConnectedTo());
    ASSERT_TRUE(ferrow_test::rootOf<SmbusTopology>(*ends.second));
    EXPECT_EQ(ends.second->demuxer()->roots().size(), 1u);
    pumpUntilQuiet();
    topology->nodeDel("n2");
    pumpUntilQuiet();
  }
}

// While the far end is held by the program, it stays the far end on both
// ends, also out of the model; once the program lets it go, it is null on
// both.
TEST_F(FarEnd, AFarEndHeldOutsideTheModelStaysUntilItIsLetGo) {
  Ptr<Smbus> b0 = topology->nodeIs("n1", Cell::CellId(1))->smbusIs("b0");
  Ptr<Smbus> const b1 = topology->nodeIs("n2", Cell::CellId(2))->smbusIs("b1");
  b1->connectionEndpointIs(1)->otherEndConnectedToIs(b0.ptr());
  pumpUntilQuiet();
  topology->nodeDel("n1");
  pumpUntilQuiet();
  EXPECT_EQ(b1->connectionEndpoint(1)->otherEndConnectedTo().ptr(), b0.ptr());
  b0 = nullptr;
  pumpUntilQuiet();
  EXPECT_FALSE(b1->connectionEndpoint(1)->otherEndConnectedTo());
}

// The session of the first case, played again into fresh copies in pieces
// of every size from 1 to 300 bytes: every copy ends as the source.
TEST_F(FarEnd, ACopyOfTheSessionEndsTheSameInPiecesOfEverySize) {
  std::vector<std::uint8_t> session;
  ends.first->sentBytesCopyIs(&session);
  {
    Ptr<Smbus> const b0 = topology->nodeIs("n1", Cell::CellId(1))->smbusIs("b0");
    Ptr<Smbus> const b1 = topology->nodeIs("n2", Cell::CellId(2))->smbusIs("b1");
    b1->deviceIs("d0", SmbusDeviceId(1))->readDelayIs(delay10ms);
    pumpUntilQuiet();
    b1->connectionEndpointIs(1)->otherEndConnectedToIs(b0.ptr());
    b1->connectionEndpointIs(2)->otherEndConnectedToIs(b1.ptr());
  }
  topology->nodeDel("n1");
  pumpUntilQuiet();
  ends.first->sentBytesCopyIs(nullptr);
  std::string const source = canonicalDump(*topology);
  for (std::size_t size = 1; size <= 300; ++size)
    EXPECT_EQ(ferrow_test::replay(session, [size] { return size; }), source)
        << session.size() << " bytes in pieces of " << size;
}

}  // namespace
