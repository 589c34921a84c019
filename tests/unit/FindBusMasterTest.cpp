// Hardware::findBusMaster: which accelerator block drives a bus, through
// multiplexers, isolators and connections; the cell rule; the order of the
// walk; what it skips; cycles; its errors; and that it changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/FindBusMaster.h"
#include "Ferrow/SmbusTopology.h"
#include "Fixtures.h"
#include "Partix/Partix.h"
#include "Zel/Exception.h"

namespace {

using namespace Hardware;
using namespace ferrow_test;
using ferrow_test::PrintTo;

constexpr Cell::CellId kOwnCell{7};
constexpr Cell::CellId kOtherCell{8};

// What the outputs hold before a lookup; a lookup that answers false or
// fails must leave them so.
constexpr unsigned kAccelSentinel = 0x55;
constexpr unsigned kSmbusSentinel = 0x66;
constexpr unsigned kAgentSentinel = 0x77;

// The process runs in cell 7; a topology has a node of that cell, one of
// cell 8 and one of cell 0. The outputs start at their sentinels.
class FindBusMasterTest : public ::testing::Test {
 protected:
  FindBusMasterTest() { resetOutputs(); }

  Smbus::Ptr bus(char const* name) { return own->smbusIs(name); }
  // Buses of the node `own`, by name: auto [a, b] = buses("a", "b").
  template <class... Names>
  std::array<Smbus::Ptr, sizeof...(Names)> buses(Names... names) {
    return {bus(names)...};
  }

  // A block of `node` with the global id (accel, agent).
  Zel::Ptr<SmbusAccelBlock> block(Zel::Ptr<SmbusTopologyNode> const& node, unsigned accel, unsigned agent) {
    return node->accelBlockIs(OlvaneGlobalAccelId(static_cast<std::uint8_t>(accel), static_cast<std::uint8_t>(agent)),
                              0x1000);
  }

  static void drives(Zel::Ptr<SmbusMaster> const& master, Smbus::Ptr const& driven, unsigned id) {
    driven->smbusIdIs(master, SmbusId(static_cast<unsigned char>(id)));
  }

  // A multiplexer with its upstream buses.
  Zel::Ptr<SmbusMux> mux(char const* name, std::initializer_list<std::pair<unsigned, Smbus::Ptr>> upstream) {
    Zel::Ptr<SmbusMux> m = own->muxIs(name);
    for (auto const& [key, upstreamBus] : upstream)
      m->upstreamBusIs(MuxBusId(static_cast<unsigned char>(key)), upstreamBus);
    return m;
  }

  // An isolator whose device sits on `deviceBus`.
  Zel::Ptr<SmbusIsolator> isolator(char const* name, Smbus::Ptr const& deviceBus) {
    Zel::Ptr<SmbusIsolator> s = own->isolatorIs(name);
    s->deviceIs(deviceBus->deviceIs(name, SmbusDeviceId(1)));
    return s;
  }

  static void connect(Smbus::Ptr const& from, unsigned number, Zel::Entity* farEnd) {
    from->connectionEndpointIs(number)->otherEndConnectedToIs(farEnd);
  }

  bool find(Smbus::PtrConst const& from) { return findBusMaster(&accelId, &smbusId, &agentId, from); }

  // Two masters, the first made by `makeFirst`, the second by `makeSecond`,
  // such that the first comes before the second among the masters of a bus
  // (an order their addresses decide). Makes masters of both kinds until some
  // pair of those made stands so; the others stay where they were made. The
  // attempts make one to three of the first kind, so that an allocator that
  // hands out addresses in a fixed rhythm cannot keep every pair in one order.
  template <class MakeFirst, class MakeSecond>
  static std::pair<Zel::Ptr<SmbusMaster>, Zel::Ptr<SmbusMaster>> inMasterOrder(MakeFirst const& makeFirst,
                                                                               MakeSecond const& makeSecond) {
    std::vector<Zel::Ptr<SmbusMaster>> firsts, seconds;
    for (int attempt = 0; attempt < 16; ++attempt) {
      for (int n = 0; n <= attempt % 3; ++n) firsts.push_back(makeFirst());
      seconds.push_back(makeSecond());
      for (auto const& first : firsts)
        for (auto const& second : seconds)
          if (inMapOrder(std::vector<Zel::Ptr<SmbusMaster>>{second, first}).front() == first) return {first, second};
    }
    ADD_FAILURE() << "no two masters in the order wanted";
    return {firsts.front(), seconds.front()};
  }

  void resetOutputs() {
    accelId = OlvaneAccelId(kAccelSentinel);
    smbusId = SmbusId(kSmbusSentinel);
    agentId = OlvaneAgentId(kAgentSentinel);
  }

  void expectOutputs(unsigned accel, unsigned smbus, unsigned agent) const {
    EXPECT_EQ(unsigned(accelId.value()), accel);
    EXPECT_EQ(unsigned(smbusId.value()), smbus);
    EXPECT_EQ(unsigned(agentId.value()), agent);
  }
  void expectUnwritten() const { expectOutputs(kAccelSentinel, kSmbusSentinel, kAgentSentinel); }

  ProcessCell cell{kOwnCell};
  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("topology");
  Zel::Ptr<SmbusTopologyNode> own = topology->nodeIs("own", kOwnCell);
  Zel::Ptr<SmbusTopologyNode> other = topology->nodeIs("other", kOtherCell);
  Zel::Ptr<SmbusTopologyNode> zero = topology->nodeIs("zero", Cell::CellId(0));

  OlvaneAccelId accelId;
  SmbusId smbusId;
  OlvaneAgentId agentId;
};

// ---------------------------------------------------------------------------
// The cell rule. Bus a is driven by one block (accelerator 3, agent 9) under
// 0x21 and has an endpoint to a bus that a block of cell 0 drives: a block of
// this process's cell or of cell 0 is the answer (masters come before
// endpoints); a block of another cell ends the search of bus a, endpoints
// included.

struct CellCase {
  char const* name;
  std::uint16_t processCell;
  std::uint16_t blockCell;
  bool found;
};

class FindBusMasterCellTest : public FindBusMasterTest, public ::testing::WithParamInterface<CellCase> {};

TEST_P(FindBusMasterCellTest, DecidesByTheCellOfTheBlocksNode) {
  CellCase const& c = GetParam();
  Cell::cellIdIs(c.processCell);
  auto node = topology->nodeIs("case", c.blockCell);
  auto [a, b] = buses("a", "b");
  drives(block(node, 3, 9), a, 0x21);
  connect(a, 1, b.ptr());
  drives(block(zero, 4, 4), b, 0x22);

  EXPECT_EQ(find(a), c.found);
  if (c.found)
    expectOutputs(3, 0x21, 9);
  else
    expectUnwritten();
}

constexpr CellCase kCellCases[] = {
    {"ownCell", 7, 7, true},
    {"cellZero", 7, 0, true},
    {"cellZeroInCellOne", 1, 0, true},
    {"cellZeroInCellFFFF", 0xffff, 0, true},
    {"otherCell", 7, 8, false},
    {"otherCellBecomesOwn", 8, 8, true},
    {"ownCellBecomesOther", 8, 7, false},
};

INSTANTIATE_TEST_SUITE_P(FindBusMasterCells, FindBusMasterCellTest, ::testing::ValuesIn(kCellCases), CaseName());

// ---------------------------------------------------------------------------
// Routes

TEST_F(FindBusMasterTest, ThroughMuxGivesTheIdAtTheBlocksBus) {
  auto [a, b] = buses("a", "b");
  drives(mux("m", {{1, b}}), a, 7);
  drives(block(own, 3, 9), b, 5);

  EXPECT_TRUE(find(a));
  expectOutputs(3, 5, 9);
}

TEST_F(FindBusMasterTest, ThroughIsolatorFollowsTheBusOfItsDevice) {
  auto [a, b, c] = buses("a", "b", "c");
  auto s = isolator("s", b);
  drives(s, a, 7);
  drives(block(own, 3, 9), b, 0x15);
  // The isolator's own buses are not the way on.
  s->smbusIs(SmbusId(1), c);
  drives(block(own, 6, 6), c, 0x16);

  EXPECT_TRUE(find(a));
  expectOutputs(3, 0x15, 9);
}

TEST_F(FindBusMasterTest, ThroughEndpointSkippingAnEmptyFarEnd) {
  auto [a, b] = buses("a", "b");
  a->connectionEndpointIs(2);  // tried first, leads nowhere
  connect(a, 1, b.ptr());
  drives(block(own, 3, 9), b, 0x30);

  EXPECT_TRUE(find(a));
  expectOutputs(3, 0x30, 9);
}

// A multiplexer's upstream buses are searched completely, their endpoints
// included, before the next one.
TEST_F(FindBusMasterTest, DepthFirstThroughAnUpstreamBusBeforeTheNext) {
  auto [a, b, c, d] = buses("a", "b", "c", "d");
  drives(mux("m", {{2, b}, {1, c}}), a, 1);  // key 2 comes before key 1
  connect(b, 1, d.ptr());
  drives(block(own, 0xd, 0xd), d, 0x2d);
  drives(block(own, 0xc, 0xc), c, 0x2c);

  EXPECT_TRUE(find(a));
  expectOutputs(0xd, 0x2d, 0xd);
}

// A foreign block ends the search of its own bus only: the multiplexer that
// led there goes on with its next upstream bus, and the bus above with its
// endpoints.
TEST_F(FindBusMasterTest, ForeignStopIsLocalToItsBus) {
  auto [a, b, c, d, e] = buses("a", "b", "c", "d", "e");
  auto m = mux("m", {{4, b}, {2, e}});  // key 4 comes before key 2
  drives(m, a, 1);
  drives(block(other, 0xb, 0xb), b, 0x2b);
  connect(b, 1, d.ptr());  // never tried: b stops at its foreign block
  drives(block(own, 0xd, 0xd), d, 0x2d);
  drives(block(own, 0xe, 0xe), e, 0x2e);
  connect(a, 1, c.ptr());
  drives(block(own, 0xc, 0xc), c, 0x2c);

  EXPECT_TRUE(find(a));
  expectOutputs(0xe, 0x2e, 0xe);

  m->upstreamBusIs(MuxBusId(2), nullptr);
  resetOutputs();
  EXPECT_TRUE(find(a));
  expectOutputs(0xc, 0x2c, 0xc);
}

// The masters of one bus are tried in their collection's order, which
// follows their addresses; the first block met decides for the bus, and a
// multiplexer met before it is searched first. Each case makes masters of the
// two kinds until one of each stands in the case's order, so that every order
// is tried whatever addresses a run gives.

enum class Kind { ownBlock, otherBlock, zeroBlock, muxToOwnBlock, muxToOtherBlock };
enum class Winner { first, second, none };

struct FirstMasterCase {
  char const* name;
  Kind first;  // comes first among the masters of the bus
  Kind second;
  Winner winner;
};

class FindBusMasterFirstMasterTest : public FindBusMasterTest, public ::testing::WithParamInterface<FirstMasterCase> {};

TEST_P(FindBusMasterFirstMasterTest, DecidesInTheOrderOfTheMasters) {
  FirstMasterCase const& c = GetParam();
  auto [a, mine, theirs] = buses("a", "mine", "theirs");
  drives(block(own, 0x7b, 0x7b), mine, 0x2b);
  drives(block(other, 0x7c, 0x7c), theirs, 0x2c);
  // Blocks of the first kind have ids from 0x10, of the second from 0x40.
  int made = 0;
  // The buses are captured by name: clang 14 cannot capture structured bindings.
  auto make = [&, mine = mine, theirs = theirs](Kind kind, unsigned base) -> Zel::Ptr<SmbusMaster> {
    unsigned const id = base + static_cast<unsigned>(made++);
    std::string const name = "m" + std::to_string(id);
    switch (kind) {
      case Kind::ownBlock:
        return block(own, id, id);
      case Kind::otherBlock:
        return block(other, id, id);
      case Kind::zeroBlock:
        return block(zero, id, id);
      case Kind::muxToOwnBlock:
        return mux(name.c_str(), {{1, mine}});
      case Kind::muxToOtherBlock:
        return mux(name.c_str(), {{1, theirs}});
    }
    return {};
  };
  auto [first, second] = inMasterOrder([&] { return make(c.first, 0x10); }, [&] { return make(c.second, 0x40); });
  drives(first, a, 0x11);
  drives(second, a, 0x12);
  ASSERT_EQ(a->smbusIdIteratorConst()->fwkKey(), first);

  // What the lookup gives when `master`, under `id`, is the one that decides.
  auto expectFoundThrough = [&](Zel::Ptr<SmbusMaster> const& master, unsigned id) {
    if (auto const* b = dynamic_cast<SmbusAccelBlock const*>(master.ptr()))
      expectOutputs(b->id().accelId(), id, b->id().agentId());
    else
      expectOutputs(0x7b, 0x2b, 0x7b);
  };
  EXPECT_EQ(find(a), c.winner != Winner::none);
  switch (c.winner) {
    case Winner::first:
      expectFoundThrough(first, 0x11);
      break;
    case Winner::second:
      expectFoundThrough(second, 0x12);
      break;
    case Winner::none:
      expectUnwritten();
      break;
  }
}

constexpr FirstMasterCase kFirstMasterCases[] = {
    {"ownBlockBeforeOtherBlock", Kind::ownBlock, Kind::otherBlock, Winner::first},
    {"otherBlockBeforeOwnBlock", Kind::otherBlock, Kind::ownBlock, Winner::none},
    {"ownBlockBeforeOwnBlock", Kind::ownBlock, Kind::ownBlock, Winner::first},
    {"zeroBlockBeforeOtherBlock", Kind::zeroBlock, Kind::otherBlock, Winner::first},
    {"otherBlockBeforeZeroBlock", Kind::otherBlock, Kind::zeroBlock, Winner::none},
    {"muxBeforeOtherBlock", Kind::muxToOwnBlock, Kind::otherBlock, Winner::first},
    {"otherBlockBeforeMux", Kind::otherBlock, Kind::muxToOwnBlock, Winner::none},
    {"muxBeforeOwnBlock", Kind::muxToOwnBlock, Kind::ownBlock, Winner::first},
    {"ownBlockBeforeMux", Kind::ownBlock, Kind::muxToOwnBlock, Winner::first},
    {"deadEndMuxBeforeOwnBlock", Kind::muxToOtherBlock, Kind::ownBlock, Winner::second},
    {"ownBlockBeforeDeadEndMux", Kind::ownBlock, Kind::muxToOtherBlock, Winner::first},
};

INSTANTIATE_TEST_SUITE_P(FindBusMasterFirstMaster, FindBusMasterFirstMasterTest, ::testing::ValuesIn(kFirstMasterCases),
                         CaseName());

// ---------------------------------------------------------------------------
// Order among upstream buses and among endpoints: the collections' order,
// ascending by the bit-reversed key. Each key k leads to a bus whose block
// has agent k.

enum class Via { mux, endpoint };

struct OrderCase {
  char const* name;
  Via via;
  unsigned firstKey;  // inserted first
  unsigned secondKey;
  unsigned winner;
};

class FindBusMasterOrderTest : public FindBusMasterTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(FindBusMasterOrderTest, FollowsTheCollectionsOrder) {
  OrderCase const& c = GetParam();
  auto a = bus("a");
  auto m = own->muxIs("m");
  if (c.via == Via::mux) drives(m, a, 1);
  for (unsigned key : {c.firstKey, c.secondKey}) {
    auto target = bus(("bus" + std::to_string(key)).c_str());
    drives(block(own, 0x40 + key, key), target, 0x20 + key);
    if (c.via == Via::mux)
      m->upstreamBusIs(MuxBusId(static_cast<unsigned char>(key)), target);
    else
      connect(a, key, target.ptr());
  }

  EXPECT_TRUE(find(a));
  expectOutputs(0x40 + c.winner, 0x20 + c.winner, c.winner);
}

constexpr OrderCase kOrderCases[] = {
    {"muxKey2Before1", Via::mux, 1, 2, 2},        {"muxKey4Before2", Via::mux, 2, 4, 4},
    {"muxKey1Before3", Via::mux, 3, 1, 1},        {"muxKey0First", Via::mux, 5, 0, 0},
    {"endpoint2Before1", Via::endpoint, 1, 2, 2}, {"endpoint4Before2", Via::endpoint, 2, 4, 4},
    {"endpoint1Before3", Via::endpoint, 3, 1, 1}, {"endpoint0First", Via::endpoint, 5, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(FindBusMasterOrder, FindBusMasterOrderTest, ::testing::ValuesIn(kOrderCases), CaseName());

// Subclasses of the kinds of master, and of the bus, are followed as their
// kinds are: a subclassed multiplexer leads to a bus driven by a subclassed
// isolator, whose device sits on a bus with an endpoint to a subclassed bus,
// driven by a subclassed block.
class SubclassedMux : public SmbusMux {
 public:
  using SmbusMux::SmbusMux;
};
class SubclassedIsolator : public SmbusIsolator {
 public:
  using SmbusIsolator::SmbusIsolator;
};
class SubclassedBlock : public SmbusAccelBlock {
 public:
  using SmbusAccelBlock::SmbusAccelBlock;
};
class SubclassedBus : public Smbus {
 public:
  using Smbus::Smbus;
};

TEST_F(FindBusMasterTest, SubclassesAreFollowedAsTheirKinds) {
  auto [a, b, c] = buses("a", "b", "c");
  auto m = Zel::newPtr<SubclassedMux>(Zel::Name("m"));
  m->upstreamBusIs(MuxBusId(1), b);
  drives(m, a, 1);
  auto s = Zel::newPtr<SubclassedIsolator>(Zel::Name("s"));
  s->deviceIs(c->deviceIs("s", SmbusDeviceId(1)));
  drives(s, b, 2);
  auto d = Zel::newPtr<SubclassedBus>(Zel::Name("d"));
  connect(c, 1, d.ptr());
  drives(Zel::newPtr<SubclassedBlock>(OlvaneGlobalAccelId(3, 9), 0x1000u, own.ptr()), d, 0x44);

  EXPECT_TRUE(find(a));
  expectOutputs(3, 0x44, 9);
}

// ---------------------------------------------------------------------------
// Errors and the out-parameters

enum class Unknown { plainMaster, nullMaster };

struct UnknownMasterCase {
  char const* name;
  Unknown master;
  bool behindMux;  // on a bus the walk reaches through a multiplexer
};

class FindBusMasterUnknownTest : public FindBusMasterTest, public ::testing::WithParamInterface<UnknownMasterCase> {};

TEST_P(FindBusMasterUnknownTest, RaisesInternalError) {
  UnknownMasterCase const& c = GetParam();
  auto [a, b] = buses("a", "b");
  Smbus::Ptr holder = c.behindMux ? b : a;
  if (c.behindMux) drives(mux("m", {{1, b}}), a, 1);
  Zel::Ptr<SmbusMaster> master;
  if (c.master == Unknown::plainMaster) master = SmbusMaster::SmbusMasterIs("plain");
  drives(master, holder, 2);

  Zel::ExceptionIdSet internal;
  internal += Zel::InternalException::kId;
  try {
    find(a);
    ADD_FAILURE() << "no exception";
  } catch (Zel::InternalException const& error) {
    EXPECT_STREQ(error.what(), "Unknown master type");
    EXPECT_EQ(error.ids(), internal);
  }
  expectUnwritten();
}

constexpr UnknownMasterCase kUnknownMasterCases[] = {
    {"plainMaster", Unknown::plainMaster, false},
    {"nullMaster", Unknown::nullMaster, false},
    {"plainMasterBehindMux", Unknown::plainMaster, true},
    {"nullMasterBehindMux", Unknown::nullMaster, true},
};

INSTANTIATE_TEST_SUITE_P(FindBusMasterUnknown, FindBusMasterUnknownTest, ::testing::ValuesIn(kUnknownMasterCases),
                         CaseName());

// Which outputs are given: without accelId or smbusId the answer is false and
// nothing is written; without agentId a hit still writes the other two.
struct OutputsCase {
  char const* name;
  bool accel;
  bool smbus;
  bool agent;
  bool found;
};

class FindBusMasterOutputsTest : public FindBusMasterTest, public ::testing::WithParamInterface<OutputsCase> {};

TEST_P(FindBusMasterOutputsTest, AnswersByTheOutputsGiven) {
  OutputsCase const& c = GetParam();
  auto a = bus("a");
  drives(block(own, 3, 9), a, 0x21);

  EXPECT_EQ(findBusMaster(c.accel ? &accelId : nullptr, c.smbus ? &smbusId : nullptr, c.agent ? &agentId : nullptr, a),
            c.found);
  if (c.found)
    expectOutputs(3, 0x21, c.agent ? 9 : kAgentSentinel);
  else
    expectUnwritten();
}

constexpr OutputsCase kOutputsCases[] = {
    {"all", true, true, true, true},
    {"noAgentId", true, true, false, true},
    {"noAccelId", false, true, true, false},
    {"noSmbusId", true, false, true, false},
    {"onlyAgentId", false, false, true, false},
};

INSTANTIATE_TEST_SUITE_P(FindBusMasterOutputs, FindBusMasterOutputsTest, ::testing::ValuesIn(kOutputsCases),
                         CaseName());

// An accelerator byte above 0x7f is refused before it is stored: all three
// outputs keep their values, also when the block is found a level down.
TEST_F(FindBusMasterTest, AcceleratorByteAbove7fRaisesAndWritesNothing) {
  auto a = bus("a");
  auto top = bus("top");
  drives(block(own, 0x80, 9), a, 0x21);
  drives(mux("m", {{1, a}}), top, 1);

  for (Smbus::Ptr const& from : {a, top}) {
    EXPECT_EQ(rangeErrorOf([&] { find(from); }), "OlvaneAccelId::value > 0x7f not allowed");
    expectUnwritten();
  }
}

TEST_F(FindBusMasterTest, NullBusAnswersFalse) {
  EXPECT_FALSE(find(Smbus::PtrConst()));
  expectUnwritten();
}

// ---------------------------------------------------------------------------
// Cycles: a bus already on the current path leads nowhere.

TEST_F(FindBusMasterTest, CycleThroughMuxesEndsWithFalse) {
  auto [a, b] = buses("a", "b");
  drives(mux("m1", {{1, b}}), a, 1);
  drives(mux("m2", {{1, a}}), b, 1);

  EXPECT_FALSE(find(a));
  EXPECT_FALSE(find(b));
  expectUnwritten();
}

TEST_F(FindBusMasterTest, SelfLoopsEndWithFalse) {
  auto a = bus("a");
  connect(a, 1, a.ptr());
  drives(isolator("s", a), a, 1);  // its device sits on the bus it drives
  drives(mux("m", {{1, a}}), a, 2);

  EXPECT_FALSE(find(a));
  expectUnwritten();
}

TEST_F(FindBusMasterTest, RingOfEndpointsEndsAndABlockOffTheRingIsFound) {
  auto [a, b, c] = buses("a", "b", "c");
  connect(a, 1, b.ptr());
  connect(b, 2, a.ptr());  // tried before endpoint 1
  connect(b, 1, c.ptr());

  EXPECT_FALSE(find(a));
  EXPECT_FALSE(find(b));
  expectUnwritten();

  drives(block(own, 3, 9), c, 0x2c);
  EXPECT_TRUE(find(a));
  expectOutputs(3, 0x2c, 9);
  resetOutputs();
  EXPECT_TRUE(find(b));
  expectOutputs(3, 0x2c, 9);
}

TEST_F(FindBusMasterTest, MuxLeadingBackToItsBusStillReachesTheNextUpstreamBus) {
  auto [a, b] = buses("a", "b");
  drives(mux("m", {{2, a}, {1, b}}), a, 1);  // key 2, back to a, comes first
  drives(block(own, 3, 9), b, 0x2b);

  EXPECT_TRUE(find(a));
  expectOutputs(3, 0x2b, 9);
}

// ---------------------------------------------------------------------------
// Paths that meet again: a bus already searched in this lookup is not searched
// again, and the walk goes on with what comes after it.

TEST_F(FindBusMasterTest, SharedBusIsSearchedOnceAndTheWalkGoesOn) {
  auto [a, b, c, d, e] = buses("a", "b", "c", "d", "e");
  drives(mux("m", {{2, b}, {1, c}}), a, 1);  // key 2 comes before key 1
  drives(mux("mb", {{1, d}}), b, 1);
  drives(mux("mc", {{1, d}}), c, 1);  // d again: nothing there
  connect(c, 1, e.ptr());
  drives(block(own, 3, 9), e, 0x2e);

  EXPECT_TRUE(find(a));
  expectOutputs(3, 0x2e, 9);
}

// The ladder: two buses a level, each above the bottom driven by a
// multiplexer whose upstream buses are both buses of the level below, so that
// the routes to the bottom double with each level.
class FindBusMasterLadderTest : public FindBusMasterTest {
 protected:
  // The buses of the ladder, level by level; the walk starts at top()[0].
  void build(int depth) {
    for (int level = 0; level <= depth; ++level) {
      std::string const suffix = std::to_string(level);
      levels.push_back({bus(("a" + suffix).c_str()), bus(("b" + suffix).c_str())});
      if (level == 0) continue;
      for (Smbus::Ptr const& above : levels[level - 1])
        drives(mux(("m" + std::string(above->name().text())).c_str(), {{1, levels[level][0]}, {2, levels[level][1]}}),
               above, 1);
    }
  }
  Smbus::Ptr const& top() const { return levels.front()[0]; }
  std::array<Smbus::Ptr, 2> const& bottom() const { return levels.back(); }

  std::vector<std::array<Smbus::Ptr, 2>> levels;
};

TEST_F(FindBusMasterLadderTest, DeepLadderAnswersFalseWithoutABlockAndFindsOneAtTheBottom) {
  build(2000);
  EXPECT_FALSE(find(top()));
  expectUnwritten();

  drives(block(own, 3, 9), bottom()[1], 0x2b);
  EXPECT_TRUE(find(top()));
  expectOutputs(3, 0x2b, 9);
}

// A chain of 200,000 buses, one after the other through multiplexers,
// isolators and endpoints in turn: the walk's depth is not bounded by the
// thread's stack.
TEST_F(FindBusMasterTest, ChainOf200000Buses) {
  constexpr int kBuses = 200000;
  Smbus::Ptr const first = bus("bus0");
  Smbus::Ptr last = first;
  for (int i = 1; i < kBuses; ++i) {
    std::string const name = "bus" + std::to_string(i);
    Smbus::Ptr next = bus(name.c_str());
    if (i % 3 == 0)
      drives(mux(name.c_str(), {{1, next}}), last, 1);
    else if (i % 3 == 1)
      drives(isolator(name.c_str(), next), last, 1);
    else
      connect(last, 1, next.ptr());
    last = std::move(next);
  }
  EXPECT_FALSE(find(first));
  expectUnwritten();

  drives(block(own, 3, 9), last, 0x2c);
  EXPECT_TRUE(find(first));
  expectOutputs(3, 0x2c, 9);
}

// ---------------------------------------------------------------------------
// Against a reference: the walk written as a plain recursion that guards only
// the current path. It searches a bus again each time a path reaches it, which
// is slow where paths meet again but gives the answer, the block and the
// error the lookup must give.

class ReferenceWalk {
 public:
  ReferenceWalk(OlvaneAccelId* accelId, SmbusId* smbusId, OlvaneAgentId* agentId)
      : accelId_(accelId), smbusId_(smbusId), agentId_(agentId) {}

  bool find(Smbus const* bus) {
    if (!bus || std::find(path_.begin(), path_.end(), bus) != path_.end()) return false;
    path_.push_back(bus);
    bool const found = findFrom(*bus);
    path_.pop_back();
    return found;
  }

 private:
  bool findFrom(Smbus const& bus) {
    for (auto entry = bus.smbusIdIteratorConst(); entry; ++entry) {
      SmbusMaster const* master = entry->fwkKey().ptr();
      if (auto const* block = dynamic_cast<SmbusAccelBlock const*>(master)) {
        if (!block->node()) continue;
        Cell::CellId const cell = block->node()->cellId();
        if (cell != Cell::cellId() && cell != Cell::CellId(0)) return false;
        accelId_->valueIs(block->id().accelId());
        smbusId_->valueIs(entry->fwkValue().value());
        if (agentId_) agentId_->valueIs(block->id().agentId());
        return true;
      }
      if (auto const* mux = dynamic_cast<SmbusMux const*>(master)) {
        for (auto upstream = mux->upstreamBusIteratorConst(); upstream; ++upstream)
          if (find(upstream->fwkValue().ptr())) return true;
      } else if (auto const* isolator = dynamic_cast<SmbusIsolator const*>(master)) {
        if (isolator->device() && find(isolator->device()->upstreamBus())) return true;
      } else {
        throw Zel::InternalException("Unknown master type", Zel::ExceptionIdSet());
      }
    }
    for (auto endpoint = bus.connectionEndpointIteratorConst(); endpoint; ++endpoint)
      if (find(dynamic_cast<Smbus const*>(endpoint->otherEndConnectedTo().ptr()))) return true;
    return false;
  }

  OlvaneAccelId* accelId_;
  SmbusId* smbusId_;
  OlvaneAgentId* agentId_;
  std::vector<Smbus const*> path_;
};

// What a lookup gave: "true", "false" or the message of its error, and the
// three outputs afterwards.
using Outcome = std::tuple<std::string, unsigned, unsigned, unsigned>;

template <class Lookup>
Outcome outcomeOf(Lookup const& lookup) {
  OlvaneAccelId accelId(kAccelSentinel);
  SmbusId smbusId(kSmbusSentinel);
  OlvaneAgentId agentId(kAgentSentinel);
  std::string answer;
  try {
    answer = lookup(&accelId, &smbusId, &agentId) ? "true" : "false";
  } catch (Zel::Exception const& error) {
    answer = error.what();
  }
  return {answer, accelId.value(), smbusId.value(), agentId.value()};
}

Outcome lookupOutcome(Smbus::PtrConst const& from) {
  return outcomeOf(
      [&](auto* accelId, auto* smbusId, auto* agentId) { return findBusMaster(accelId, smbusId, agentId, from); });
}

Outcome referenceOutcome(Smbus::PtrConst const& from) {
  return outcomeOf([&](auto* accelId, auto* smbusId, auto* agentId) {
    return ReferenceWalk(accelId, smbusId, agentId).find(from.ptr());
  });
}

enum class Bottom { none, ownOnA, ownOnB, otherOnAOwnOnB, otherOnBoth };

TEST_F(FindBusMasterLadderTest, SmallLaddersAgreeWithTheReference) {
  for (int depth = 1; depth <= 10; ++depth) {
    for (Bottom bottomBlocks :
         {Bottom::none, Bottom::ownOnA, Bottom::ownOnB, Bottom::otherOnAOwnOnB, Bottom::otherOnBoth}) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << ", bottom " << static_cast<int>(bottomBlocks));
      topology = SmbusTopology::SmbusTopologyIs("ladder");
      own = topology->nodeIs("own", kOwnCell);
      other = topology->nodeIs("other", kOtherCell);
      levels.clear();
      build(depth);
      auto const [a, b] = bottom();
      if (bottomBlocks == Bottom::ownOnA) drives(block(own, 1, 1), a, 0x21);
      if (bottomBlocks == Bottom::otherOnAOwnOnB || bottomBlocks == Bottom::otherOnBoth)
        drives(block(other, 2, 2), a, 0x22);
      if (bottomBlocks == Bottom::ownOnB || bottomBlocks == Bottom::otherOnAOwnOnB) drives(block(own, 3, 3), b, 0x23);
      if (bottomBlocks == Bottom::otherOnBoth) drives(block(other, 4, 4), b, 0x24);
      for (auto const& level : levels)
        for (Smbus::Ptr const& from : level) EXPECT_EQ(lookupOutcome(from), referenceOutcome(from));
    }
  }
}

// Small random topologies, every kind of master and endpoint among them,
// cycles and paths that meet again included: the lookup from every bus gives
// what the reference gives.
class RandomTopology {
 public:
  explicit RandomTopology(std::uint32_t seed) : random_(seed) {
    int const buses = 1 + pick(7);
    for (int i = 0; i < buses; ++i) buses_.push_back(own_->smbusIs(newName("bus")));
    for (Smbus::Ptr const& bus : buses_) {
      for (int masters = pick(4); masters > 0; --masters) bus->smbusIdIs(newMaster(), SmbusId(pick(0x80)));
      for (int endpoints = pick(3); endpoints > 0; --endpoints) {
        auto const endpoint = bus->connectionEndpointIs(static_cast<unsigned>(pick(8)));
        int const farEnd = pick(10);
        // None, an entity that is no bus, or a bus.
        Zel::Entity* const entity = farEnd == 0   ? nullptr
                                    : farEnd == 1 ? static_cast<Zel::Entity*>(own_.ptr())
                                                  : anyBus().ptr();
        endpoint->otherEndConnectedToIs(entity);
      }
    }
  }

  std::vector<Smbus::Ptr> const& buses() const { return buses_; }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  Smbus::Ptr const& anyBus() { return buses_[static_cast<std::size_t>(pick(static_cast<int>(buses_.size())))]; }
  std::string newName(char const* prefix) { return prefix + std::to_string(names_++); }

  // Of 24 masters, one is of no known kind (or null), seven are multiplexers,
  // four isolators (one in five without a device) and twelve blocks.
  Zel::Ptr<SmbusMaster> newMaster() {
    int const kind = pick(24);
    if (kind == 0) {
      if (pick(2)) return nullptr;
      return SmbusMaster::SmbusMasterIs("plain");
    }
    switch (kind / 4) {
      case 0:
      case 1: {
        auto const mux = own_->muxIs(newName("mux"));
        for (int upstream = pick(4); upstream > 0; --upstream)
          mux->upstreamBusIs(MuxBusId(static_cast<unsigned char>(pick(8))), pick(8) ? anyBus() : nullptr);
        return mux;
      }
      case 2: {
        auto const isolator = own_->isolatorIs(newName("isolator"));
        if (pick(5)) isolator->deviceIs(anyBus()->deviceIs(newName("device"), SmbusDeviceId(1)));
        return isolator;
      }
      default: {
        // One block in ten has no node; one in sixteen an accelerator byte
        // above 0x7f.
        auto const accel = static_cast<std::uint8_t>(pick(16) ? pick(0x80) : 0x80 + pick(0x80));
        OlvaneGlobalAccelId const id(accel, static_cast<std::uint8_t>(names_++));
        if (pick(10) == 0) return SmbusAccelBlock::SmbusAccelBlockIs(id, 0, nullptr);
        SmbusTopologyNode* const nodes[] = {own_.ptr(), other_.ptr(), zero_.ptr()};
        return nodes[pick(3)]->accelBlockIs(id, 0);
      }
    }
  }

  std::mt19937 random_;
  int names_ = 0;
  Zel::Ptr<SmbusTopology> topology_ = SmbusTopology::SmbusTopologyIs("random");
  Zel::Ptr<SmbusTopologyNode> own_ = topology_->nodeIs("own", kOwnCell);
  Zel::Ptr<SmbusTopologyNode> other_ = topology_->nodeIs("other", kOtherCell);
  Zel::Ptr<SmbusTopologyNode> zero_ = topology_->nodeIs("zero", Cell::CellId(0));
  std::vector<Smbus::Ptr> buses_;
};

TEST_F(FindBusMasterTest, RandomTopologiesAgreeWithTheReference) {
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    RandomTopology const random(seed);
    for (Smbus::Ptr const& from : random.buses()) {
      SCOPED_TRACE(testing::Message() << "from " << from->name().text());
      ASSERT_EQ(lookupOutcome(from), referenceOutcome(from));
    }
  }
}

// ---------------------------------------------------------------------------
// What the walk cannot follow it skips, and goes on: bus a carries the
// obstacle and an endpoint 1 to bus c, which a block drives. Without that
// endpoint the answer is false. Run under AddressSanitizer for the entities
// that are gone.

enum class Obstacle {
  isolatorWithoutDevice,
  endpointToNonBus,
  blockWithoutNode,
  blockOfDestroyedNode,
  muxRecordWithoutBus,
  destroyedBusOfDevice,
};

struct ObstacleCase {
  char const* name;
  Obstacle obstacle;
};

class FindBusMasterSkipTest : public FindBusMasterTest, public ::testing::WithParamInterface<ObstacleCase> {};

TEST_P(FindBusMasterSkipTest, SkipsWhatItCannotFollow) {
  auto a = bus("a");
  switch (GetParam().obstacle) {
    case Obstacle::isolatorWithoutDevice:
      drives(own->isolatorIs("s"), a, 1);
      break;
    case Obstacle::endpointToNonBus:
      connect(a, 2, own.ptr());  // tried before endpoint 1
      break;
    case Obstacle::blockWithoutNode:
      drives(SmbusAccelBlock::SmbusAccelBlockIs(OlvaneGlobalAccelId(1, 1), 0, nullptr), a, 1);
      break;
    case Obstacle::blockOfDestroyedNode: {
      Zel::Ptr<SmbusTopologyNode> gone = topology->nodeIs("gone", kOwnCell);
      auto orphan = block(gone, 1, 1);
      drives(orphan, a, 1);
      gone = nullptr;
      topology->nodeDel("gone");
      ASSERT_EQ(orphan->node(), nullptr);
      break;
    }
    case Obstacle::muxRecordWithoutBus:
      drives(own->muxIs("m"), a, 1);
      own->mux("m")->newUpstreamBus(MuxBusId(1), nullptr);
      break;
    case Obstacle::destroyedBusOfDevice: {
      auto gone = bus("gone");
      drives(block(own, 1, 1), gone, 1);
      auto s = isolator("s", gone);
      drives(s, a, 1);
      gone = nullptr;
      own->smbusDel("gone");
      ASSERT_EQ(s->device()->upstreamBus(), nullptr);
      break;
    }
  }
  auto c = bus("c");
  drives(block(own, 3, 9), c, 0x2c);
  connect(a, 1, c.ptr());

  EXPECT_TRUE(find(a));
  expectOutputs(3, 0x2c, 9);

  a->connectionEndpointDel(1);
  resetOutputs();
  EXPECT_FALSE(find(a));
  expectUnwritten();
}

constexpr ObstacleCase kObstacleCases[] = {
    {"isolatorWithoutDevice", Obstacle::isolatorWithoutDevice},
    {"endpointToNonBus", Obstacle::endpointToNonBus},
    {"blockWithoutNode", Obstacle::blockWithoutNode},
    {"blockOfDestroyedNode", Obstacle::blockOfDestroyedNode},
    {"muxRecordWithoutBus", Obstacle::muxRecordWithoutBus},
    {"destroyedBusOfDevice", Obstacle::destroyedBusOfDevice},
};

INSTANTIATE_TEST_SUITE_P(FindBusMasterSkip, FindBusMasterSkipTest, ::testing::ValuesIn(kObstacleCases), CaseName());

// ---------------------------------------------------------------------------
// The lookup changes nothing: a notifiee on every entity it passes hears
// nothing, and it leaves no reference behind.

// Recorders on a set of entities, and the reference counts those entities
// had.
class Listeners {
 public:
  template <class R, class E>
  void listen(char const* tag, Zel::Ptr<E> const& entity) {
    recorders_.push_back(recorderOf<R>(log, entity, Hold::strong, tag));
    counted_.emplace_back(tag, entity.ptr());
  }

  std::map<std::string, std::uint32_t> references() const {
    std::map<std::string, std::uint32_t> counts;
    for (auto const& [tag, entity] : counted_) counts[tag] = entity->references();
    return counts;
  }

  Log log;

 private:
  std::vector<Zel::Ptr<Zel::PtrInterface>> recorders_;
  std::vector<std::pair<std::string, Zel::PtrInterface const*>> counted_;
};

TEST_F(FindBusMasterTest, ChangesNothing) {
  auto [a, b, c, d] = buses("a", "b", "c", "d");
  auto m = mux("m", {{1, b}});
  auto s = isolator("s", c);
  auto foreign = block(other, 1, 1);
  auto mine = block(own, 3, 9);
  drives(m, a, 7);
  drives(s, a, 8);
  drives(foreign, b, 0x2b);
  connect(c, 1, d.ptr());
  drives(mine, d, 0x2d);

  Listeners listeners;
  listeners.listen<SmbusTopologyRecorder>("topology", topology);
  listeners.listen<SmbusTopologyNodeRecorder>("own", own);
  listeners.listen<SmbusTopologyNodeRecorder>("other", other);
  listeners.listen<SmbusRecorder>("a", a);
  listeners.listen<SmbusRecorder>("b", b);
  listeners.listen<SmbusRecorder>("c", c);
  listeners.listen<SmbusRecorder>("d", d);
  listeners.listen<SmbusDeviceRecorder>("device", s->device());
  listeners.listen<SmbusMuxRecorder>("m", m);
  listeners.listen<SmbusIsolatorRecorder>("s", s);
  listeners.listen<SmbusAccelBlockRecorder>("foreign", foreign);
  listeners.listen<SmbusAccelBlockRecorder>("mine", mine);
  auto before = listeners.references();

  EXPECT_TRUE(find(a));
  expectOutputs(3, 0x2d, 9);
  EXPECT_FALSE(find(b));
  EXPECT_EQ(listeners.references(), before);
  EXPECT_THAT(listeners.log, ::testing::IsEmpty());

  // The recorders do hear a change.
  drives(mine, a, 0x30);
  EXPECT_THAT(listeners.log, ::testing::ElementsAre("a:onSmbusId(accel3@agent9)"));
}

}  // namespace
