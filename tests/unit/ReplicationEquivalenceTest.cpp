// A randomized equivalence test of replication. From a seed, a random
// sequence of typed operations runs on a source topology and engine
// published on one end of an in-memory pair: creations, re-finds with other
// constructor arguments (the model's error is expected and ignored), deletions,
// every setter with valid and out-of-range enumeration numbers, references,
// connection endpoints' far ends and all four value collections, with random flow budgets, threshold settings,
// injected record errors and entity ids made unavailable. After each batch
// both ends are pumped until quiet and the canonical dumps of the source and
// of the peer's copy must be equal.
//
// FERROW_EQUIV_SEED=<n> runs that seed alone, FERROW_EQUIV_SEEDS=<n> runs
// n seeds from FERROW_EQUIV_FIRST (1 by default), FERROW_EQUIV_OPS=<n> sets
// the operations per sequence. A failure
// prints its seed and the shortest prefix of its sequence that still diverges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../../examples/ModelDump.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Partix/Partix.h"
#include "TwoEnds.h"
#include "Zel/Demuxer.h"
#include "Zel/Exception.h"

namespace {

using namespace Hardware;
using Zel::Ptr;

// One operation: its kind and the random numbers it picks its targets and
// arguments from. A kPump operation ends a batch.
struct Op {
  unsigned kind;
  unsigned a, b, c, d;
};
enum OpKind : unsigned {
  kNode,
  kBus,
  kMux,
  kIsolator,
  kBlock,
  kDevice,
  kDeviceSetting,
  kSmbusId,
  kEndpoint,
  kFarEnd,
  kMuxBus,
  kIsolatorBus,
  kIsolatorDevice,
  kEngineSetting,
  kAccel,
  kAccelSetting,
  kOutputSetting,
  kPump
};

std::vector<Op> sequenceOf(std::uint32_t seed, unsigned length) {
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  for (unsigned i = 0; i < length; ++i) {
    // Batches of about eight operations.
    unsigned const kind = rng() % 8 == 0 ? unsigned(kPump) : unsigned(rng() % kPump);
    ops.push_back({kind, unsigned(rng()), unsigned(rng()), unsigned(rng()), unsigned(rng())});
  }
  ops.push_back({kPump, 0, 0, 0, 0});
  return ops;
}

constexpr int kDelays[] = {0, 1, 10, 50, 3};               // 3 is out of range
constexpr int kTimeouts[] = {0, 35, 100, 250, 500, 1000};  // all enumerators
constexpr int kAddrSizes[] = {1, 2, 4, 3};                 // 3 is out of range

// The source, its peer over an in-memory pair, and the run of one sequence.
class World {
 public:
  World() {
    ends.first->sentBytesCopyIs(&sent);
    ends.second->demuxer()->replicaReadOnlyIs(true);
    ends.first->demuxer()->rootPublish(topology);
    ends.first->demuxer()->rootPublish(engine);
  }

  // Runs `ops`; answers the index of the first batch end after which the
  // copy differs from the source, if any.
  std::optional<std::size_t> run(std::vector<Op> const& ops, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (ops[i].kind == kPump) {
        pumpUntilQuiet(ops[i].a);
        if (!inStep()) return i;
      } else {
        apply(ops[i]);
      }
    }
    pumpUntilQuiet(0);
    if (!inStep()) return count;
    return std::nullopt;
  }

  bool inStep() const { return dumpOfSource() == dumpOfPeer(); }
  std::string dumpOfSource() const { return canonicalDump(*topology) + canonicalDump(*engine); }
  std::string dumpOfPeer() const {
    return ferrow_test::dumpOfRoot<SmbusTopology>(*ends.second) + ferrow_test::dumpOfRoot<SmbusEngine>(*ends.second);
  }

 private:
  // Pumps both ends, each round with a random budget when `r` asks for
  // one, until nothing is scheduled or unsent; then the output's settings
  // and the id limit go back to their defaults and the ends are pumped once
  // more until quiet.
  void pumpUntilQuiet(unsigned r) {
    std::mt19937 rng(r);
    Ptr<Zel::NboAttrLog::Out> const& out = ends.first->out();
    for (int round = 0; round < 64; ++round) {
      if (r % 2) out->budgetIs(1 + rng() % 4);
      pumpOnce();
    }
    out->budgetIs(-1);
    out->flagIs(0);
    out->counterIs(0);
    ends.first->demuxer()->entityIdLimitIs(0);
    for (int round = 0; round < 1000 && !quiet(); ++round) pumpOnce();
    pumpOnce();
  }
  void pumpOnce() {
    ends.first->pump();
    ends.second->pump();
  }
  bool quiet() const {
    return ends.first->demuxer()->scheduledCount() == 0 && ends.first->out()->unsentBytes() == 0 &&
           ends.second->demuxer()->scheduledCount() == 0 && ends.second->out()->unsentBytes() == 0;
  }

  static std::string name(char const* prefix, unsigned k) { return prefix + std::to_string(k % 3); }

  Ptr<SmbusTopologyNode> nodeOf(unsigned k) const { return topology->node(name("n", k)); }
  Ptr<Smbus> busOf(unsigned k) const {
    auto const node = nodeOf(k);
    return node ? node->smbus(name("b", k / 3)) : nullptr;
  }
  Ptr<SmbusMaster> masterOf(unsigned k) const {
    auto const node = nodeOf(k);
    if (!node) return nullptr;
    switch (k / 3 % 3) {
      case 0:
        return node->mux(name("m", k / 9));
      case 1:
        return node->isolator(name("i", k / 9));
      default:
        return node->accelBlock(OlvaneGlobalAccelId(1, 1 + (k / 9) % 3));
    }
  }
  Ptr<SmbusDevice> deviceOf(unsigned k) const {
    auto const bus = busOf(k);
    return bus ? bus->device(name("d", k / 9)) : nullptr;
  }
  Ptr<SmbusAccel> accelOf(unsigned k) const { return engine->accel(OlvaneAccelId(1 + k % 3)); }

  // Creates when `r` is even (a re-find when the member exists, with
  // constructor arguments from `r` that may differ), else deletes.
  template <class Create, class Delete>
  static void createOrDelete(unsigned r, Create const& create, Delete const& del) {
    if (r % 3 != 2)
      create();
    else
      del();
  }

  void apply(Op const& op) {
    Ptr<Zel::NboAttrLog::Out> const& out = ends.first->out();
    out->failNextHeadersIs(refusals_);
    try {
      applyOrThrow(op);
    } catch (Zel::Exception const&) {
      // The model refused the operation (a range error, a name in use, a
      // constructor argument that differs): nothing changed on the source.
    }
    refusals_ = 0;
    out->failNextHeadersIs(0);
  }

  void applyOrThrow(Op const& op) {
    unsigned const a = op.a, b = op.b, c = op.c, d = op.d;
    switch (op.kind) {
      case kNode:
        createOrDelete(
            b, [&] { topology->nodeIs(name("n", a), Cell::CellId(static_cast<std::uint16_t>(c % 2))); },
            [&] { topology->nodeDel(name("n", a)); });
        if (auto const node = nodeOf(a); node && d % 4 == 0) node->initializedIs(d % 8 == 0);
        break;
      case kBus:
        if (auto const node = nodeOf(a))
          createOrDelete(
              b, [&] { node->smbusIs(name("b", c)); }, [&] { node->smbusDel(name("b", c)); });
        break;
      case kMux:
        if (auto const node = nodeOf(a))
          createOrDelete(
              b, [&] { node->muxIs(name("m", c)); }, [&] { node->muxDel(name("m", c)); });
        break;
      case kIsolator:
        if (auto const node = nodeOf(a))
          createOrDelete(
              b, [&] { node->isolatorIs(name("i", c)); }, [&] { node->isolatorDel(name("i", c)); });
        break;
      case kBlock:
        if (auto const node = nodeOf(a))
          createOrDelete(
              b, [&] { node->accelBlockIs(OlvaneGlobalAccelId(1, 1 + c % 3), 0x100 * (d % 2)); },
              [&] { node->accelBlockDel(OlvaneGlobalAccelId(1, 1 + c % 3)); });
        break;
      case kDevice:
        if (auto const bus = busOf(a))
          createOrDelete(
              b, [&] { bus->deviceIs(name("d", c), SmbusDeviceId(static_cast<unsigned char>(d % 3))); },
              [&] { bus->deviceDel(name("d", c)); });
        break;
      case kDeviceSetting:
        if (auto const device = deviceOf(a)) {
          switch (b % 6) {
            case 0:
              device->addrSizeIs(static_cast<SmbusAddrSize>(kAddrSizes[c % 4]));
              break;
            case 1:
              device->writeNoStopReadCurrentIs(c % 2);
              break;
            case 2:
              device->bug30005ExtraDelaysIs(c % 2);
              break;
            case 3:
              device->writeDelayIs(static_cast<SmbusDelay>(kDelays[c % 5]));
              break;
            case 4:
              device->readDelayIs(static_cast<SmbusDelay>(kDelays[c % 5]));
              break;
            default:
              device->busTimeoutIs(static_cast<SmbusTimeout>(c % 7 == 6 ? 7 : kTimeouts[c % 6]));
              break;
          }
        }
        break;
      case kSmbusId:
        if (auto const bus = busOf(a)) {
          if (b % 3 == 2) {
            bus->smbusIdDel(masterOf(c));
          } else if (auto const master = masterOf(c)) {
            // 0x80 is out of range.
            bus->smbusIdIs(master, SmbusId(static_cast<unsigned char>(d % 5 == 4 ? 0x80 : d % 4)));
          }
        }
        break;
      case kEndpoint:
        if (auto const bus = busOf(a))
          createOrDelete(
              b, [&] { bus->connectionEndpointIs(c % 3); }, [&] { bus->connectionEndpointDel(c % 3); });
        break;
      case kFarEnd:
        // A bus of the model or none; the bus may leave the model later.
        if (auto const bus = busOf(a))
          if (auto const endpoint = bus->connectionEndpoint(c % 3))
            endpoint->otherEndConnectedToIs(b % 4 == 0 ? nullptr : busOf(d).ptr());
        break;
      case kMuxBus:
        if (auto const mux = Zel::dynamicPtrCast<SmbusMux>(masterOf(a))) {
          MuxBusId const key(static_cast<unsigned char>(c % 3));
          if (b % 3 == 2)
            mux->upstreamBusDel(key);
          else
            mux->upstreamBusIs(key, busOf(d));
        }
        break;
      case kIsolatorBus:
        if (auto const isolator = Zel::dynamicPtrCast<SmbusIsolator>(masterOf(a))) {
          SmbusId const key(static_cast<unsigned char>(c % 5 == 4 ? 0x80 : c % 3));
          if (b % 3 == 2)
            isolator->smbusDel(key);
          else
            isolator->smbusIs(key, busOf(d));
        }
        break;
      case kIsolatorDevice:
        if (auto const isolator = Zel::dynamicPtrCast<SmbusIsolator>(masterOf(a))) isolator->deviceIs(deviceOf(b));
        break;
      case kEngineSetting:
        if (b % 2)
          engine->agentIdIs(static_cast<unsigned char>(c % 4));
        else
          engine->readyIs(c % 2);
        break;
      case kAccel:
        // Versions 1 and 2 are the enumerators, 3 is out of range.
        createOrDelete(
            b,
            [&] {
              engine->accelIs(OlvaneAccelId(1 + a % 3), static_cast<SmbusAccel::Version>(1 + c % 3), 16 * (d % 2),
                              intCtrls[d / 2 % 2]);
            },
            [&] { engine->accelDel(OlvaneAccelId(1 + a % 3)); });
        break;
      case kAccelSetting:
        if (auto const accel = accelOf(a)) {
          switch (b % 4) {
            case 0:
              accel->hamIs(c % 3 == 2 ? nullptr : hams[c % 2]);
              break;
            case 1:
              accel->transientIs(c % 2);
              break;
            case 2:
              accel->busTimeoutToBitsIs(static_cast<SmbusTimeout>(kTimeouts[c % 6]),
                                        Zel::U2(static_cast<std::uint16_t>(d % 3)));
              break;
            default:
              accel->busTimeoutToBitsDel(static_cast<SmbusTimeout>(kTimeouts[c % 6]));
              break;
          }
        }
        break;
      case kOutputSetting: {
        Ptr<Zel::NboAttrLog::Out> const& out = ends.first->out();
        switch (a % 4) {
          case 0:
            out->budgetIs(b % 4);
            break;
          case 3:
            // Entity ids unavailable until the batch's end: every record
            // that needs one is deferred.
            ends.first->demuxer()->entityIdLimitIs(1);
            break;
          case 1:
            out->flagIs(b % 2);
            out->counterIs(c % 2 ? 0xC001u : 0u);
            break;
          default:
            refusals_ = 1 + b % 9;
            break;  // 9 defers a record that carries ids; any refusal defers one that does not
        }
        break;
      }
      default:
        break;
    }
  }

  Zel::Connection::Pair ends = Zel::Connection::memoryPair();

 public:
  std::vector<std::uint8_t> sent;  // every byte the source wrote

 private:
  std::uint32_t refusals_ = 0;  // for the next operation's records
  Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("board");
  Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("engine0");
  Ptr<Partix::IntCtrl> intCtrls[2] = {Partix::IntCtrl::IntCtrlIs("ic0"), Partix::IntCtrl::IntCtrlIs("ic1")};
  Ptr<Partix::Ham> hams[2] = {Partix::Ham::HamIs("h0"), Partix::Ham::HamIs("h1")};
};

unsigned fromEnvironment(char const* variable, unsigned fallback) {
  char const* text = std::getenv(variable);
  return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

// Runs the sequence of `seed`; on a divergence reports the seed, the
// shortest diverging prefix and the two dumps after it.
void expectEquivalent(std::uint32_t seed, unsigned length) {
  std::vector<Op> const ops = sequenceOf(seed, length);
  if (!World().run(ops, ops.size())) return;
  std::size_t prefix = 1;
  while (!World().run(ops, prefix)) ++prefix;
  std::string trace;
  for (std::size_t i = 0; i < prefix; ++i)
    trace += "  op " + std::to_string(i) + ": kind " + std::to_string(ops[i].kind) + " (" + std::to_string(ops[i].a) +
             ", " + std::to_string(ops[i].b) + ", " + std::to_string(ops[i].c) + ", " + std::to_string(ops[i].d) +
             ")\n";
  World world;
  world.run(ops, prefix);
  ADD_FAILURE() << "seed " << seed << " diverges; shortest failing prefix: " << prefix << " operations\n"
                << trace << "source:\n"
                << world.dumpOfSource() << "peer:\n"
                << world.dumpOfPeer();
}

// CI runs seeds 1 to 200 of 200 operations here, and a few long sequences
// below.
TEST(ReplicationEquivalence, ThePeersCopyEqualsTheSourceAfterEveryBatch) {
  unsigned const length = fromEnvironment("FERROW_EQUIV_OPS", 200);
  if (std::getenv("FERROW_EQUIV_SEED")) return expectEquivalent(fromEnvironment("FERROW_EQUIV_SEED", 0), length);
  unsigned const first = fromEnvironment("FERROW_EQUIV_FIRST", 1);
  unsigned const seeds = fromEnvironment("FERROW_EQUIV_SEEDS", 200);
  for (std::uint32_t seed = first; seed < first + seeds; ++seed) expectEquivalent(seed, length);
}

// Long sequences reach what short ones rarely do: members removed, named
// again and replaced under their keys while records wait for ids, after the
// peer let its copies go.
TEST(ReplicationEquivalence, LongSequencesToo) {
  for (std::uint32_t seed = 1; seed <= 16; ++seed) expectEquivalent(seed, 1000);
  for (std::uint32_t seed = 1; seed <= 4; ++seed) expectEquivalent(seed, 2000);
}

// Writes a session as an input of the session fuzz target: a byte that
// seeds its piece sizes, then the session (FERROW_EQUIV_WRITE_SESSIONS=DIR).
void writeSession(char const* dir, std::uint32_t seed, std::vector<std::uint8_t> const& session) {
  std::ofstream out(std::string(dir) + "/session-" + std::to_string(seed), std::ios::binary);
  out.put(static_cast<char>(seed % 256));
  out.write(reinterpret_cast<char const*>(session.data()), static_cast<std::streamsize>(session.size()));
}

// The session of a sequence, played again into fresh copies in pieces of
// many sizes, gives every copy the source's state: how the stream is cut
// into reads does not change what a copy ends with.
TEST(ReplicationEquivalence, ACopyEndsTheSameWhereverItsReadsCutTheStream) {
  unsigned const length = fromEnvironment("FERROW_EQUIV_OPS", 200);
  unsigned const first = fromEnvironment("FERROW_EQUIV_FIRST", 1);
  unsigned const seeds = fromEnvironment("FERROW_EQUIV_REPLAY_SEEDS", 10);
  for (std::uint32_t seed = first; seed < first + seeds; ++seed) {
    std::vector<Op> const ops = sequenceOf(seed, length);
    World world;
    if (world.run(ops, ops.size())) continue;  // a divergence the test above reports
    std::string const source = world.dumpOfSource();
    if (char const* const dir = std::getenv("FERROW_EQUIV_WRITE_SESSIONS")) writeSession(dir, seed, world.sent);
    std::vector<std::size_t> sizes = {world.sent.size(), 1, 2, 3, 7, 29, 31, 64, 100, 288, 1000};
    for (std::size_t const size : sizes) {
      std::string const copy = ferrow_test::replay(world.sent, [size] { return size; });
      EXPECT_EQ(copy, source) << "seed " << seed << ", " << world.sent.size() << " bytes in pieces of " << size;
    }
    std::mt19937 rng(seed);
    std::string const copy = ferrow_test::replay(world.sent, [&rng] { return 1 + rng() % 300; });
    EXPECT_EQ(copy, source) << "seed " << seed << ", " << world.sent.size() << " bytes in random pieces";
  }
}

// The two changes the generator leaves out, which the source's model takes
// and the peer refuses: the refusal leaves the copy as it was, and the next
// change still arrives.
class PeerRefusal : public ::testing::Test {
 public:
  Zel::Connection::Pair const ends = Zel::Connection::memoryPair();
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("engine0");
  Ptr<SmbusAccel> const accel =
      engine->accelIs(OlvaneAccelId(1), SmbusAccel::version1, 16, Partix::IntCtrl::IntCtrlIs("ic"));

  PeerRefusal() {
    accel->busTimeoutToBitsIs(busTimeout35ms, Zel::U2(1));
    ends.first->demuxer()->rootPublish(engine);
  }
  void pump() { ferrow_test::pumpBoth(ends, 16); }
  std::string copy() const { return ferrow_test::dumpOfRoot<SmbusEngine>(*ends.second); }
  std::uint64_t refused() const { return ends.second->demuxer()->recordsRefused(); }
};

TEST_F(PeerRefusal, ABusTimeoutKeyOutsideTheEnumeratorsIsRefusedAndLeavesTheCopyAsItWas) {
  pump();
  std::string const before = copy();
  ASSERT_EQ(before, canonicalDump(*engine));
  std::uint64_t const refusedBefore = refused();

  accel->busTimeoutToBitsIs(static_cast<SmbusTimeout>(7), Zel::U2(2));
  pump();
  EXPECT_EQ(refused(), refusedBefore + 1);
  EXPECT_EQ(copy(), before);

  accel->busTimeoutToBitsDel(static_cast<SmbusTimeout>(7));
  accel->transientIs(true);
  pump();
  EXPECT_EQ(copy(), canonicalDump(*engine));
}

// An accelerator outside an engine reaches the peer as a root, whose
// version is read strictly: one outside the enumerators makes nothing there.
TEST_F(PeerRefusal, AnAcceleratorOutsideAnEngineWithAVersionOutsideTheEnumeratorsIsRefused) {
  pump();
  std::string const before = copy();
  std::size_t const roots = ends.second->demuxer()->roots().size();
  std::uint64_t const refusedBefore = refused();

  Ptr<SmbusAccel> const outside =
      SmbusAccel::SmbusAccelIs("a9", OlvaneAccelId(9), static_cast<SmbusAccel::Version>(3), 0, nullptr);
  ends.first->demuxer()->rootPublish(outside);
  pump();
  EXPECT_EQ(refused(), refusedBefore + 1);
  EXPECT_EQ(ends.second->demuxer()->roots().size(), roots);
  EXPECT_EQ(copy(), before);

  accel->transientIs(true);
  pump();
  EXPECT_EQ(copy(), canonicalDump(*engine));
}

}  // namespace
