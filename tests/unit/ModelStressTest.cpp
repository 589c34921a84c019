// A randomized stress test of the model. From fixed seeds it runs long random
// sequences of operations on a topology and an engine (creating, re-finding,
// deleting, every setter, the value collections, notifiees registering,
// withdrawing, moving and going away, handlers that throw or act from inside
// the notify loop, bus-master lookups on topologies with cycles) and tears
// everything down in a random order. Each operation runs on the model first;
// then a small shadow model replays it and predicts the state and what every
// notifiee hears; after every step the two are compared.
//
// FERROW_STRESS_SEED=<n> runs that seed alone, FERROW_STRESS_STEPS=<n> sets the
// number of steps per seed; a failure names its seed and step.
// FERROW_STRESS_TRACE=1 prints each operation and, at the end, how much the
// run exercised (notifications heard, reactions, deaths, refusals, lookups).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/FindBusMaster.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "Fixtures.h"
#include "Partix/Partix.h"
#include "Recorders.h"
#include "Zel/Exception.h"

namespace {

using namespace Hardware;
using namespace ferrow_test;

using Id = unsigned;   // an entity of the run; 0 is none
using NId = unsigned;  // a notifiee of the run

// The order of the enumerators is part of the code: watched() lists its weights by position, and
// kKinds sizes that table and the per-kind lists in Found. No entity of the run is bound as
// kMaster; it stands for the class of a notifiee that watches masters in general.
enum Kind { kTopology, kNode, kBus, kDevice, kEndpoint, kMaster, kMux, kIsolator, kBlock, kEngine, kAccel, kKinds };

// True for kMaster too, because notifiee kinds are passed here as well as entity kinds.
bool isMaster(Kind k) { return k == kMaster || k == kMux || k == kIsolator || k == kBlock; }

// run() makes this the process's own cell, and the shadow's lookup() compares node cells with the
// literal 7, so the two must change together.
constexpr Cell::CellId kOwnCell{7};
// A node in cell 0 or 7 lets a lookup through to its blocks, while one in cell 8 ends the search
// on the bus that the block drives.
constexpr unsigned kCells[] = {0, 7, 8};
constexpr unsigned kBlockAccels[] = {1, 2, 0x80};  // 0x80 makes the lookup's range error
// The tables of setter values are indexed by the random fields of Op: delays and address sizes by
// v (0 to 2), timeouts by x (0 to 3). A table shorter than its field's range would be read past
// its end.
constexpr int kDelays[] = {0, 1, 10};
constexpr int kTimeouts[] = {0, 35, 100, 250};
constexpr int kAddrSizes[] = {1, 2, 3};

// The order of the framework's hash maps: ascending hash, then key.
using Order = std::tuple<std::uint32_t, std::string, std::uint64_t>;
// The last part stays 0, so two names with the same hash are ordered by their text.
Order nameOrder(std::string const& name) { return {Zel::rhash(std::string_view(name)), name, 0}; }
// Reversed bits put the lowest bit first: the keys 1, 2, 3, 4 come out as 4, 2, 1, 3.
Order numberOrder(unsigned n) { return {Zel::bitReverse(n), "", n}; }
// A bus's map of masters is keyed by pointer, so its order depends on where the model allocated
// them. The hash takes the low 32 bits of the address, and the full address breaks ties.
Order addressOrder(std::uintptr_t a) { return {Zel::bitReverse(static_cast<std::uint32_t>(a)), "", a}; }
// The high byte is the accelerator and the low byte the agent: key 0x201 gives accelerator 2,
// agent 1.
OlvaneGlobalAccelId gidOf(unsigned key) {
  return OlvaneGlobalAccelId(static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key & 0xff));
}

// ---------------------------------------------------------------------------
// The shadow of one entity. Keys are numbers: a name is "<prefix><number>",
// a block's global id is accel << 8 | agent, a master key of a bus's smbusId
// is the master's run id.
struct SEnt {
  Kind kind;
  std::string name;
  unsigned key = 0;
  // Taken from the model through Op::createdAddress. The shadow needs it to predict the order in
  // which a bus walks its masters.
  std::uintptr_t address = 0;
  // A dead entity stays in the shadow until check() has compared it, so that the texts of keys
  // that name it can still be formed during the step.
  bool alive = true;
  Id parent = 0;
  int holds = 0;                                 // the test's handles, strong notifiees and running operations
  // An attribute missing here has not been set and counts as 0, except those that addChild() fills
  // in because the model starts them with another value or checkEntity() reads them with at().
  std::map<int, long> scalar;                    // settable and reference attributes, constructor arguments
  std::map<int, std::map<unsigned, long>> coll;  // attribute -> key -> child, value or entity
  // A plain back-pointer: references() does not count it, and die() resets it when the entity it
  // points to goes.
  Id link = 0;                                   // device: upstreamBus; block: node; endpoint: far end
  std::vector<NId> list;                         // registered notifiees in list order
};

// One notifiee of the run: the model's object and its log, and the shadow's
// view of it with the log it should have heard.
struct NRec {
  // Decides which entities the notifiee accepts and whose changes it hears; see accepts() and
  // hears(). For a master it may be kMaster or a different master kind than that of the entity
  // watched.
  Kind kind;  // of the notifiee class (kMaster for the plain master class)
  bool strong = true;
  bool adapter = false;
  bool throws = false;
  bool raw = false;  // put into a list by the entity's newNotifiee, without a notifier
  Zel::Ptr<Zel::PtrInterface::NotifieeConst> model;
  Log heard;
  // Kept apart from `armed` because the model completes an operation before the shadow replays it.
  // Each side uses up its own copy when the notifiee acts.
  int modelArmed = 0;
  // Shadow.
  bool alive = true;
  Id notifier = 0;
  Id listedOn = 0;  // of a raw notifiee
  // Independent of `notifier`: it can be toggled while there is none, and it keeps its value when
  // the notifier dies.
  bool registered = false;
  int armed = 0;
  Log expected;
};

// The values 1 to 3 are what opArm draws into Op::v, and 0 means not armed, so the numbers are
// stored directly in modelArmed and armed.
enum Reaction { kNone, kNestedOp, kDropSelf, kDropOther };

// An operation, with what the model made of it.
struct Op {
  int code = 0;
  // `a` is the entity acted on and `b` the second one, such as a bus to connect or a master to
  // set; 0 for `b` passes null to the model.
  Id a = 0, b = 0;
  NId n = 0;
  // Random choices whose meaning depends on the code. Unless choose() overwrites them, k is 0 to
  // 4, v is 0 to 2, w is 0 or 1 and x is 0 to 3.
  unsigned k = 0, v = 0, w = 0, x = 0;
  // Results.
  Id created = 0;
  // Recorded when the child is made, since the child may already be dead when the shadow replays
  // its creation.
  std::uintptr_t createdAddress = 0;
  std::string error;
  bool found = false;
  unsigned outAccel = 0, outSmbus = 0, outAgent = 0;
};

// Builds the operations that are not drawn at random: the roots' creation, the reactions that drop
// a notifiee, and the teardown.
Op opOf(int code, Id a, NId n = 0) {
  Op op;
  op.code = code;
  op.a = a;
  op.n = n;
  return op;
}

// The position of each code is its index in kWeights, so a new code needs a weight at the same
// place. A table left short would be filled with zeros, and the last codes would not be drawn.
enum OpCode {
  opNodeIs,
  opNodeDel,
  opInitialized,
  opChildIs,
  opChildDel,
  opChildDelAll,
  opChildIterDel,
  opBlockIs,
  opDeviceIs,
  opDeviceDel,
  opDeviceDelAll,
  opEndpointIs,
  opEndpointDel,
  opConnect,
  opSmbusIdIs,
  opSmbusIdDel,
  opSmbusIdDelAll,
  opDeviceSet,
  opUpstreamIs,
  opUpstreamDel,
  opUpstreamDelAll,
  opIsoDevice,
  opIsoSmbusIs,
  opIsoSmbusDel,
  opAccelIs,
  opAccelDel,
  opEngineSet,
  opAccelSet,
  opTimeoutIs,
  opTimeoutDel,
  opTimeoutDelAll,
  opZeroRefs,
  opNotifieeNew,
  opNotifieeRegistered,
  opNotifieeRetarget,
  opNotifieeDrop,
  opArm,
  opHold,
  opUnhold,
  opLookup,
  opNewChild,
  opNotifyNull,
  opRawNotifiee,
  opMarkedDrop,
  opBackPointer,
  opNondestructing,
  opCodes
};

// How often each operation is chosen: building up outweighs taking down, so
// that the topologies grow dense enough for cycles and lookups that find.
constexpr double kWeights[opCodes] = {
    4,  1, 2, 10, 2,  1, 1,  5,  // node, node delete, initialized, child, child delete, delete all, iterator, block
    6,  2, 1, 4,  1,  4, 10, 2,  // device, device delete, delete all, endpoint, endpoint delete, connect, smbusId
    1,  6, 8, 2,  1,  4, 3,  1,  // smbusId delete all, device setters, upstream bus, isolator device and buses
    4,  1, 2, 3,  4,  1, 1,  1,  // accelerators, engine and accelerator setters, timeouts, zero references
    12, 3, 3, 3,  10, 2, 2,      // notifiees, arming, holds
    8,  2, 1, 2,  1,             // lookup, new child, notify null, raw notifiee, marked notifiee
    2,  1,                       // back-pointers, nondestructing
};

// One run for one seed. execute() acts on the model and writes what came of it into the Op,
// replay() applies the same Op to the shadow, settle() carries out the deaths and check()
// compares. The model's handlers may start nested operations; these are kept in reactions_ and
// replayed at the same point of the shadow's notify loop.
class Stress {
 public:
  // The recorders' reactions capture `this`, so a copy would leave them pointing at the first
  // object.
  Stress(Stress const&) = delete;
  Stress& operator=(Stress const&) = delete;
  Stress(std::uint64_t seed, int steps) : rng_(seed), steps_(steps) {}

  void run() {
    // Declared first, so the cell stays set through all steps and the teardown.
    ProcessCell cell(kOwnCell);
    {
      // These four objects are shared by all accelerators and live as long as the run; objects()
      // counts them as its starting 4.
      intCtrls_[0] = Partix::IntCtrl::IntCtrlIs("ic0");
      intCtrls_[1] = Partix::IntCtrl::IntCtrlIs("ic1");
      hams_[1] = Partix::Ham::HamIs("ham1");
      hams_[2] = Partix::Ham::HamIs("ham2");
      // Code -1 tells bind() to make the shadow's entry at once, because the roots are created
      // without a replay.
      Op t = opOf(-1, 0);
      topologyHandle_ = SmbusTopology::SmbusTopologyIs("top");
      engineHandle_ = SmbusEngine::SmbusEngineIs("engine");
      topology_ = bind(t, topologyHandle_, kTopology, "top", 0, 0);
      engine_ = bind(t, engineHandle_, kEngine, "engine", 0, 0);
      // One hold for each of the two root handles; teardown() gives them up.
      ent(topology_).holds = ent(engine_).holds = 1;
      // The run ends at the first failure: from then on model and shadow may differ, and later
      // steps would report the consequences rather than the cause.
      for (step_ = 0; step_ < steps_ && !::testing::Test::HasFailure(); ++step_) {
        SCOPED_TRACE(testing::Message() << "step " << step_);
        Op op = choose(false);
        if (std::getenv("FERROW_STRESS_TRACE")) describe(op);
        execute(op);
        replay(op);
        settle();
        check();
      }
      if (!::testing::Test::HasFailure()) teardown();
      if (std::getenv("FERROW_STRESS_TRACE"))
        std::printf("heard %d, reactions %d, deaths %d, refusals %d, lookups found %d / not %d / range error %d\n",
                    stats_.heard, stats_.reactions, stats_.deaths, stats_.refusals, stats_.found, stats_.notFound,
                    stats_.rangeErrors);
    }
  }

 private:
  // -------------------------------------------------------------------------
  // Bookkeeping

  SEnt& ent(Id id) { return shadow_.at(id); }
  // The link does not keep the entity alive: it reads null once the entity has died, which is what
  // check() compares with the shadow's `alive`. Id 0 has no link and gives null too.
  Zel::Entity* live(Id id) const {
    auto it = links_.find(id);
    return it == links_.end() ? nullptr : it->second->ptr();
  }
  // Null for id 0, for a dead entity and for one of another class. The setters that take Op::b
  // rely on this to pass null for 0.
  template <class T>
  T* as(Id id) const {
    return dynamic_cast<T*>(live(id));
  }
  // Addresses stay in ids_ after a death and can be taken again by a new object, so an id counts
  // only when its link still leads to this very entity. The result is 0 for an entity that has no
  // run id yet.
  Id idOf(Zel::Entity const* e) const {
    if (!e) return 0;
    auto it = ids_.find(reinterpret_cast<std::uintptr_t>(e));
    return it != ids_.end() && live(it->second) == e ? it->second : 0;
  }
  // Needs n of at least 1: n - 1 would wrap around for 0, so callers test for an empty list first.
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
  bool chance(unsigned percent) { return pick(100) < percent; }

  // Gives an entity the model made its run id; returns the id.
  template <class T>
  Id bind(Op& op, Zel::Ptr<T> const& entity, Kind kind, std::string name, unsigned key, Id parent) {
    // Ids are not reused, so an id left over from a dead entity cannot come to mean a new one.
    Id id = nextId_++;
    links_[id] = std::make_unique<Zel::EntityLink<Zel::Entity>>(entity.ptr());
    // The cast to Zel::Entity comes before the address is taken, so that it matches the pointer
    // type that idOf() looks up.
    auto address = reinterpret_cast<std::uintptr_t>(static_cast<Zel::Entity*>(entity.ptr()));
    ids_[address] = id;
    kinds_[id] = kind;
    op.created = id;
    op.createdAddress = address;
    // For the other codes the shadow's entry is made later by replay(), from op.created and
    // op.createdAddress.
    if (op.code == -1) create(op, kind, std::move(name), key, parent);
    return id;
  }
  // The shadow's side of a creation.
  Id create(Op const& op, Kind kind, std::string name, unsigned key, Id parent) {
    // The shadow cannot invent an id, as it takes the model's. Callers must cope with the 0
    // returned after this failure.
    if (!op.created) {
      ADD_FAILURE() << "the model made no entity where the shadow makes one";
      return 0;
    }
    SEnt e;
    e.kind = kind;
    e.name = std::move(name);
    e.key = key;
    e.address = op.createdAddress;
    e.parent = parent;
    shadow_[op.created] = std::move(e);
    return op.created;
  }

  // What the model holds, found from the roots and the test's handles.
  struct Found {
    std::vector<Id> of[kKinds];
  };
  Found found() const {
    Found f;
    // An entity held by a handle may also be reached from its parent, and would be twice as likely
    // to be picked if it were listed twice.
    std::set<Id> seen;
    // A child whose creation is still being announced has no run id yet, since bind() runs after
    // the model's call returns. It is left out here, so a nested operation cannot pick it as its
    // target.
    auto add = [&](Zel::Entity const* e, Kind k) {
      Id id = idOf(e);
      if (id && seen.insert(id).second) f.of[k].push_back(id);
    };
    auto bus = [&](Smbus const* b) {
      add(b, kBus);
      for (auto d = b->deviceIteratorConst(); d; ++d) add(d.ptr(), kDevice);
      for (auto c = b->connectionEndpointIteratorConst(); c; ++c) add(c.ptr(), kEndpoint);
    };
    auto node = [&](SmbusTopologyNode const* n) {
      add(n, kNode);
      for (auto b = n->smbusIteratorConst(); b; ++b) bus(b.ptr());
      for (auto m = n->muxIteratorConst(); m; ++m) add(m.ptr(), kMux);
      for (auto i = n->isolatorIteratorConst(); i; ++i) add(i.ptr(), kIsolator);
      for (auto b = n->accelBlockIteratorConst(); b; ++b) add(b.ptr(), kBlock);
    };
    if (auto* t = as<SmbusTopology>(topology_)) {
      add(t, kTopology);
      for (auto n = t->nodeIteratorConst(); n; ++n) node(n.ptr());
    }
    if (auto* e = as<SmbusEngine>(engine_)) {
      add(e, kEngine);
      for (auto a = e->accelIteratorConst(); a; ++a) add(a.ptr(), kAccel);
    }
    // A handle can keep an entity that has left its parent. A held node or bus is walked with its
    // children, because these are then reachable from nowhere else.
    for (auto const& [id, handle] : handles_) {
      Kind k = kinds_.at(id);
      if (k == kNode)
        node(as<SmbusTopologyNode>(id));
      else if (k == kBus)
        bus(as<Smbus>(id));
      else
        add(live(id), k);
    }
    return f;
  }

  // -------------------------------------------------------------------------
  // Choosing an operation from what the model holds.

  Op choose(bool nested) {
    Found f = found();
    // Gives 0 when there is none of the kind, which sends most cases back for another draw.
    auto any = [&](Kind k) -> Id { return f.of[k].empty() ? 0 : f.of[k][pick(f.of[k].size())]; };
    auto anyMaster = [&]() -> Id {
      Kind ks[] = {kMux, kIsolator, kBlock};
      return any(ks[pick(3)]);
    };
    // A draw that does not fit the present state is thrown away as a whole and all fields are
    // drawn again, so the real frequencies differ from kWeights while few entities exist.
    for (;;) {
      Op op;
      op.code = std::discrete_distribution<int>(std::begin(kWeights), std::end(kWeights))(rng_);
      // The ranges are small on purpose of collision: the same keys and values come up again and
      // again, which exercises finding a child again, replacing a value and setting the same one.
      op.k = pick(5);
      op.v = pick(3);
      op.w = pick(2);
      op.x = pick(4);
      switch (op.code) {
        case opNodeIs:
          op.a = topology_;
          op.v = kCells[pick(3)];
          break;
        case opNodeDel:
          op.a = topology_;
          break;
        case opInitialized:
        case opChildIs:
        case opChildDel:
        case opChildDelAll:
        case opChildIterDel:
          op.a = any(kNode);
          break;
        case opBlockIs:
          op.a = any(kNode);
          // The shift binds tighter than the bar: accelerator 2 and agent 1 give 0x201, the number
          // that gidOf() takes apart.
          op.k = kBlockAccels[pick(3)] << 8 | pick(2);
          // Two possible offsets, 16 and 32, so asking again for an existing block is refused
          // about half the time.
          op.v = 16 * (1 + pick(2));
          break;
        case opDeviceIs:
        case opDeviceDel:
        case opDeviceDelAll:
        case opEndpointIs:
        case opEndpointDel:
        case opSmbusIdDelAll:
          op.a = any(kBus);
          break;
        case opConnect:
          op.a = any(kEndpoint);
          op.b = chance(80) ? any(kBus) : 0;
          break;
        case opSmbusIdIs:
        case opSmbusIdDel:
          op.a = any(kBus);
          op.b = anyMaster();
          // One of 0, 9, 18 and 27. The value 0 is an ordinary id here and does not remove the
          // entry.
          op.v = pick(4) * 9;
          // Only a bus in a node drives masters: a node that dies clears
          // what its buses hold, so no bus and master outside the tree keep
          // each other alive.
          if (!op.a || !op.b || (op.code == opSmbusIdIs && !live(op.a)->parent())) continue;
          break;
        case opDeviceSet:
          op.a = any(kDevice);
          // The attribute numbers 259 to 264 of the device's setters. Number 258 is the device id,
          // which is given at construction.
          op.k = 259 + pick(6);
          break;
        case opUpstreamIs:
          op.a = any(kMux);
          op.b = chance(80) ? any(kBus) : 0;
          break;
        case opUpstreamDel:
        case opUpstreamDelAll:
          op.a = any(kMux);
          break;
        case opIsoDevice:
          op.a = any(kIsolator);
          op.b = chance(80) ? any(kDevice) : 0;
          break;
        case opIsoSmbusIs:
          op.a = any(kIsolator);
          op.b = chance(80) ? any(kBus) : 0;
          break;
        case opIsoSmbusDel:
          op.a = any(kIsolator);
          break;
        case opAccelIs:
        case opAccelDel:
        case opEngineSet:
          op.a = engine_;
          break;
        case opAccelSet:
        case opTimeoutIs:
        case opTimeoutDel:
        case opTimeoutDelAll:
          op.a = any(kAccel);
          break;
        case opZeroRefs:
          op.a = any(static_cast<Kind>(pick(kKinds)));
          break;
        case opNotifieeNew:
          op.a = any(watched());
          if (!op.a || kinds_.at(op.a) == kEndpoint) continue;
          break;
        case opNotifieeRegistered:
        case opNotifieeDrop:
        case opArm:
          op.n = op.code == opArm ? anyListener() : anyNotifiee(nested);
          if (!op.n || (op.code == opArm && nested)) continue;
          // The Reaction to arm, 1 to 3; the other two codes of this case ignore it.
          op.v = 1 + pick(3);
          break;
        case opNotifieeRetarget:
          op.n = anyNotifiee(nested);
          // The kind is drawn without regard to the notifiee's class, so many targets are ones it
          // does not accept. The shadow then expects it to end up with no notifier, the same as
          // for 0.
          op.a = chance(85) ? any(static_cast<Kind>(pick(kKinds))) : 0;
          if (!op.n) continue;
          break;
        case opHold:
        case opUnhold:
          if (nested && op.code == opHold) continue;
          if (op.code == opHold) {
            op.a = any(static_cast<Kind>(pick(kKinds)));
          } else {
            if (handles_.empty()) continue;
            // Picks among the held entities, not among the handles: one held three times is as
            // likely as one held once.
            op.a = std::next(handles_.begin(), pick(handles_.size()))->first;
          }
          break;
        case opLookup:
          op.a = any(kBus);
          break;
        case opNewChild:
          op.a = any(kNode);
          break;
        case opNotifyNull: {
          // Each of these kinds has a case in both execute() and replay(), where the engine is the
          // default one. A kind added here needs a case in each.
          Kind ks[] = {kTopology, kNode, kBus, kMux, kEngine};
          op.a = any(ks[pick(5)]);
          break;
        }
        case opRawNotifiee:
          op.a = any(static_cast<Kind>(pick(kKinds)));
          // Neither makeRecorder() nor listRaw() has a case for an endpoint; it would fall into
          // the default of each and be treated as another class.
          if (!op.a || kinds_.at(op.a) == kEndpoint) continue;
          break;
        case opMarkedDrop:
          op.n = anyNotifiee(nested);
          if (!op.n) continue;
          break;
        case opBackPointer:
          // The flag w chooses between a device's bus and a block's node, and both execute() and
          // replay() read it again to tell the two apart.
          if (op.w) {
            op.a = any(kDevice);
            op.b = chance(80) ? any(kBus) : 0;
          } else {
            op.a = any(kBlock);
            op.b = chance(80) ? any(kNode) : 0;
          }
          break;
        case opNondestructing:
          op.a = any(watched());
          break;
      }
      // These codes act on a notifiee and leave `a` at 0, except opNotifieeRetarget, where 0 means
      // no new notifier.
      bool needsEntity = op.code != opNotifieeRegistered && op.code != opNotifieeDrop && op.code != opArm &&
                         op.code != opNotifieeRetarget && op.code != opMarkedDrop;
      // A notifiee put into a list by the entity's newNotifiee alone has no
      // notifier to change or leave: it only hears, and goes.
      if ((op.code == opNotifieeRegistered || op.code == opNotifieeRetarget || op.code == opArm) &&
          notifiees_.at(op.n)->raw)
        continue;
      if (needsEntity && !op.a) continue;
      return op;
    }
  }

  void describe(Op const& op) const {
    std::printf("step %d: op %d a=%u b=%u n=%u k=%u v=%u w=%u x=%u objects %lld\n", step_, op.code, op.a, op.b, op.n,
                op.k, op.v, op.w, op.x, static_cast<long long>(allocations_.objects()));
  }

  // The kind of entity a new notifiee watches; the busier kinds more often.
  Kind watched() {
    // By position in Kind. Endpoints weigh 0 because the run has no recorder for them, and kMaster
    // because no entity has that kind.
    static constexpr double weights[kKinds] = {2, 3, 4, 2, 0, 0, 2, 1, 1, 2, 2};
    return static_cast<Kind>(std::discrete_distribution<int>(std::begin(weights), std::end(weights))(rng_));
  }

  // A strong notifiee that is registered with a live entity.
  NId anyListener() {
    // Being strong matters: an armed notifiee holds its notifier, so it is not called for that
    // entity's death. Reactions therefore do not depend on the exact moment at which model and
    // shadow let an entity die.
    std::vector<NId> candidates;
    for (auto const& [nid, r] : notifiees_)
      if (r->model && r->strong && !r->raw && r->model->zelNotifierRaw() && r->model->isRegisteredNotifiee())
        candidates.push_back(nid);
    return candidates.empty() ? 0 : candidates[pick(candidates.size())];
  }

  // Inside a reaction the notifiees whose handlers are still running are left out, so one of them
  // can be dropped only by its own kDropSelf. Records whose model pointer is already gone are left
  // out too.
  NId anyNotifiee(bool nested) {
    std::vector<NId> candidates;
    for (auto const& [nid, r] : notifiees_)
      if (r->model && !(nested && running(nid))) candidates.push_back(nid);
    return candidates.empty() ? 0 : candidates[pick(candidates.size())];
  }
  bool running(NId nid) const {
    for (NId r : reacting_)
      if (r == nid) return true;
    return false;
  }

  // -------------------------------------------------------------------------
  // The model's side.

  static std::string name(char const* prefix, unsigned k) { return prefix + std::to_string(k); }
  // A bus (0), multiplexer (1) or isolator (2) of a node.
  static std::string childName(unsigned which, unsigned k) {
    return name(which == 0 ? "b" : which == 1 ? "m" : "i", k);
  }
  // The numbers 0, 1, 2 are also the offsets from attribute 259 of the node's bus, multiplexer and
  // isolator collections.
  static Kind childKind(unsigned which) { return which == 0 ? kBus : which == 1 ? kMux : kIsolator; }

  // Keeps the text of a refusal for the replay to compare. Other exception types pass through and
  // fail the test.
  template <class Call>
  void catching(Op& op, Call&& call) {
    try {
      call();
    } catch (Zel::Exception const& e) {
      op.error = e.what();
    }
  }

  // Create-or-refind; a new child gets its run id.
  template <class T, class Make>
  void made(Op& op, Zel::Ptr<T> const& before, Make const& make, Kind kind) {
    // `before` is looked up by the caller ahead of the call. If it is set, the call finds the
    // child again or refuses, and op.created stays 0, which refind() checks.
    catching(op, [&] {
      auto child = make();
      // Runs after the child was announced inside make(), so reactions to the announcement have
      // happened already. The name, key and parent are left blank because the replay supplies
      // them.
      if (!before) bind(op, child, kind, "", 0, 0);
    });
  }

  // Deletes the member at position `k` through a deleting iterator.
  template <class It>
  static void deleteAt(It it, unsigned k) {
    // A position at or past the end deletes nothing; the replay makes the same test by comparing x
    // with the number of keys.
    for (unsigned i = 0; it && i < k; ++i) ++it;
    if (it) it.memberDel();
  }

  // Deleting buses from a node first clears their masters; no notifiee acts
  // meanwhile, so none can give a leaving bus a master again.
  static bool quiet(Op const& op) { return (op.code == opChildDel || op.code == opChildDelAll) && op.v == 0; }

  void execute(Op& op) {
    // Without this pointer an operation that gives up the last reference, such as opUnhold, or a
    // handler that does so, could destroy the entity in mid-call. It is released when the function
    // returns, and the replay mirrors it with an extra hold.
    Zel::Ptr<Zel::Entity> target(live(op.a));  // the operation holds its entity
    // A nested call stays quiet when the outer operation is, and the value that was there is put
    // back at the end, since execute() runs again from react().
    bool const wasQuiet = std::exchange(modelQuiet_, modelQuiet_ || quiet(op));
    switch (op.code) {
      case opNodeIs: {
        auto t = as<SmbusTopology>(op.a);
        made(
            op, t->node(name("n", op.k)), [&] { return t->nodeIs(name("n", op.k), Cell::CellId(op.v)); }, kNode);
        break;
      }
      case opNodeDel:
        // Of the six combinations of v and w, one deletes all nodes, one deletes at a position and
        // the other four delete by name.
        if (op.v == 0 && op.w == 0)
          as<SmbusTopology>(op.a)->nodeDelAll();
        else if (op.v == 1 && op.w == 0)
          deleteAt(as<SmbusTopology>(op.a)->nodeIterator(), op.x);
        else
          as<SmbusTopology>(op.a)->nodeDel(name("n", op.k));
        break;
      case opInitialized:
        as<SmbusTopologyNode>(op.a)->initializedIs(op.w);
        break;
      case opChildIs:
      case opNewChild: {
        // Create-or-refind, or create-and-insert (silent; refused for a key in use).
        auto n = as<SmbusTopologyNode>(op.a);
        std::string nm = childName(op.v, op.k);
        // newSmbus() and its like announce nothing and throw for a key in use, while smbusIs() and
        // its like announce and return the existing child.
        bool insert = op.code == opNewChild;
        if (op.v == 0)
          made(
              op, n->smbus(nm), [&] { return insert ? n->newSmbus(nm) : n->smbusIs(nm); }, kBus);
        if (op.v == 1)
          made(
              op, n->mux(nm), [&] { return insert ? n->newMux(nm) : n->muxIs(nm); }, kMux);
        if (op.v == 2)
          made(
              op, n->isolator(nm), [&] { return insert ? n->newIsolator(nm) : n->isolatorIs(nm); }, kIsolator);
        break;
      }
      case opChildDel: {
        auto n = as<SmbusTopologyNode>(op.a);
        if (op.v == 0) {
          // The masters go while the bus still belongs to the node. A bus that left with them
          // would go on holding them, and a multiplexer among them could hold the bus in turn.
          if (auto b = n->smbus(name("b", op.k))) b->smbusIdDelAll();
          n->smbusDel(name("b", op.k));
        }
        if (op.v == 1) n->muxDel(name("m", op.k));
        if (op.v == 2) n->isolatorDel(name("i", op.k));
        if (op.v == 3) n->accelBlockDel(gidOf(kBlockAccels[op.k % 3] << 8 | op.w));
        break;
      }
      case opChildDelAll: {
        auto n = as<SmbusTopologyNode>(op.a);
        if (op.v == 0) {
          for (auto b = n->smbusIterator(); b; ++b) b->smbusIdDelAll();
          n->smbusDelAll();
        }
        if (op.v == 1) n->muxDelAll();
        if (op.v == 2) n->isolatorDelAll();
        if (op.v == 3) n->accelBlockDelAll();
        break;
      }
      case opChildIterDel: {
        auto n = as<SmbusTopologyNode>(op.a);
        // Here v counts from the multiplexers, so the attribute is 260 + v, unlike opChildDel,
        // where v = 0 means the buses.
        if (op.v == 0) deleteAt(n->muxIterator(), op.x);
        if (op.v == 1) deleteAt(n->isolatorIterator(), op.x);
        if (op.v == 2) deleteAt(n->accelBlockIterator(), op.x);
        break;
      }
      case opBlockIs: {
        auto n = as<SmbusTopologyNode>(op.a);
        made(
            op, n->accelBlock(gidOf(op.k)), [&] { return n->accelBlockIs(gidOf(op.k), op.v); }, kBlock);
        break;
      }
      case opDeviceIs: {
        auto b = as<Smbus>(op.a);
        made(
            op, b->device(name("d", op.k)),
            [&] { return b->deviceIs(name("d", op.k), SmbusDeviceId(static_cast<unsigned char>(1 + op.w))); }, kDevice);
        break;
      }
      case opDeviceDel:
        if (op.w)
          as<Smbus>(op.a)->deviceDel(name("d", op.k));
        else
          deleteAt(as<Smbus>(op.a)->deviceIterator(), op.x);
        break;
      case opDeviceDelAll:
        as<Smbus>(op.a)->deviceDelAll();
        break;
      case opEndpointIs: {
        auto b = as<Smbus>(op.a);
        // Endpoint ids run from 1 to 5; the replay adds the same 1.
        made(
            op, b->connectionEndpoint(op.k + 1), [&] { return b->connectionEndpointIs(op.k + 1); }, kEndpoint);
        break;
      }
      case opEndpointDel:
        as<Smbus>(op.a)->connectionEndpointDel(op.k + 1);
        break;
      case opConnect:
        as<Partix::ConnectionEndpoint>(op.a)->otherEndConnectedToIs(live(op.b));
        break;
      case opSmbusIdIs:
        as<Smbus>(op.a)->smbusIdIs(Zel::Ptr<SmbusMaster>(as<SmbusMaster>(op.b)),
                                   SmbusId(static_cast<unsigned char>(op.v)));
        break;
      case opSmbusIdDel:
        as<Smbus>(op.a)->smbusIdDel(Zel::Ptr<SmbusMaster>(as<SmbusMaster>(op.b)));
        break;
      case opSmbusIdDelAll:
        as<Smbus>(op.a)->smbusIdDelAll();
        break;
      case opDeviceSet: {
        auto d = as<SmbusDevice>(op.a);
        switch (op.k) {
          case 259:
            d->addrSizeIs(static_cast<SmbusAddrSize>(kAddrSizes[op.v]));
            break;
          case 260:
            d->writeNoStopReadCurrentIs(op.w);
            break;
          case 261:
            d->bug30005ExtraDelaysIs(op.w);
            break;
          case 262:
            d->writeDelayIs(static_cast<SmbusDelay>(kDelays[op.v]));
            break;
          case 263:
            d->readDelayIs(static_cast<SmbusDelay>(kDelays[op.v]));
            break;
          case 264:
            d->busTimeoutIs(static_cast<SmbusTimeout>(kTimeouts[op.x]));
            break;
        }
        break;
      }
      case opUpstreamIs:
        as<SmbusMux>(op.a)->upstreamBusIs(MuxBusId(static_cast<unsigned char>(op.x)), Smbus::Ptr(as<Smbus>(op.b)));
        break;
      case opUpstreamDel:
        as<SmbusMux>(op.a)->upstreamBusDel(MuxBusId(static_cast<unsigned char>(op.x)));
        break;
      case opUpstreamDelAll:
        as<SmbusMux>(op.a)->upstreamBusDelAll();
        break;
      case opIsoDevice:
        as<SmbusIsolator>(op.a)->deviceIs(SmbusDevice::Ptr(as<SmbusDevice>(op.b)));
        break;
      case opIsoSmbusIs:
        as<SmbusIsolator>(op.a)->smbusIs(SmbusId(static_cast<unsigned char>(op.x)), Smbus::Ptr(as<Smbus>(op.b)));
        break;
      case opIsoSmbusDel:
        as<SmbusIsolator>(op.a)->smbusDel(SmbusId(static_cast<unsigned char>(op.x)));
        break;
      case opAccelIs: {
        auto e = as<SmbusEngine>(op.a);
        // The ids run from 1 to 5, well inside the limit of 0x7f that the lookup's range error
        // names.
        OlvaneAccelId id(static_cast<unsigned char>(op.k + 1));
        made(
            op, e->accel(id),
            [&] {
              // The version is 1 or 2 and the offset 0x100 or 0x200: v = 0 and v = 2 both give
              // 0x100, so that offset comes up twice as often.
              return e->accelIs(id, static_cast<SmbusAccel::Version>(1 + op.w), 0x100 * (1 + op.v % 2),
                                intCtrls_[op.x % 2]);
            },
            kAccel);
        break;
      }
      case opAccelDel:
        as<SmbusEngine>(op.a)->accelDel(OlvaneAccelId(static_cast<unsigned char>(op.k + 1)));
        break;
      case opEngineSet:
        if (op.w)
          as<SmbusEngine>(op.a)->agentIdIs(static_cast<unsigned char>(op.v));
        else
          as<SmbusEngine>(op.a)->readyIs(op.v % 2);
        break;
      case opAccelSet:
        if (op.w)
          as<SmbusAccel>(op.a)->transientIs(op.v % 2);
        else
          as<SmbusAccel>(op.a)->hamIs(hams_[op.v]);
        break;
      case opTimeoutIs:
        as<SmbusAccel>(op.a)->busTimeoutToBitsIs(static_cast<SmbusTimeout>(kTimeouts[op.x]), Zel::U2(op.v));
        break;
      case opTimeoutDel:
        as<SmbusAccel>(op.a)->busTimeoutToBitsDel(static_cast<SmbusTimeout>(kTimeouts[op.x]));
        break;
      case opTimeoutDelAll:
        as<SmbusAccel>(op.a)->busTimeoutToBitsDelAll();
        break;
      case opZeroRefs:
        // The setter announces the last reference although `target` still holds the entity, so
        // nothing dies. The replay expects the announcement for either value of w.
        live(op.a)->zeroReferencesIs(op.w);
        break;
      case opNotifieeNew:
        newNotifiee(op);
        break;
      case opNotifieeRegistered: {
        NRec& r = *notifiees_[op.n];
        r.model->isRegisteredNotifieeIs(!r.model->isRegisteredNotifiee());
        break;
      }
      case opNotifieeRetarget:
        notifiees_[op.n]->model->notifierIs(Zel::Ptr<Zel::PtrInterface const>(live(op.a)));
        break;
      case opNotifieeDrop:
        // The record stays in notifiees_ with its log, so a drop from inside the notifiee's own
        // handler leaves react() and the log intact, and anything heard afterwards shows up as a
        // difference.
        notifiees_[op.n]->model = nullptr;
        break;
      case opArm:
        notifiees_[op.n]->modelArmed = static_cast<int>(op.v);
        break;
      case opHold:
        handles_[op.a].push_back(target);
        break;
      case opUnhold:
        // The entity may lose its last handle here; `target` puts off its death until this
        // function returns.
        handles_[op.a].pop_back();
        // An emptied list is removed so that choose() does not pick an entity with no handle to
        // give up.
        if (handles_[op.a].empty()) handles_.erase(op.a);
        break;
      case opNotifyNull:
        // Announces a key with a null member. Nothing in the collection changes, and the notifiees
        // hear it whether or not the key is present.
        switch (kinds_.at(op.a)) {
          case kTopology:
            as<SmbusTopology>(op.a)->nodeNotify(name("n", op.k), nullptr);
            break;
          case kNode:
            as<SmbusTopologyNode>(op.a)->muxNotify(name("m", op.k), nullptr);
            break;
          case kBus:
            as<Smbus>(op.a)->deviceNotify(name("d", op.k), nullptr);
            break;
          case kMux:
            as<SmbusMux>(op.a)->upstreamBusNotify(MuxBusId(static_cast<unsigned char>(op.x)), nullptr);
            break;
          default:
            as<SmbusEngine>(op.a)->accelNotify(OlvaneAccelId(static_cast<unsigned char>(op.k + 1)), nullptr);
            break;
        }
        break;
      case opRawNotifiee:
        newNotifiee(op);
        break;
      case opBackPointer:
        if (op.w)
          as<SmbusDevice>(op.a)->upstreamBusIs(as<Smbus>(op.b));
        else
          as<SmbusAccelBlock>(op.a)->nodeIs(as<SmbusTopologyNode>(op.b));
        break;
      case opNondestructing:
        // Never left set: a nondestructing entity would outlive the run.
        live(op.a)->isNondestructingIs(true);
        // Setting the same value again has to be silent. The replay expects two announcements from
        // these three calls, one for each real change.
        live(op.a)->isNondestructingIs(true);
        live(op.a)->isNondestructingIs(false);
        break;
      case opMarkedDrop:
        notifiees_[op.n]->model->zelMarkedForDeletionIs(true);
        notifiees_[op.n]->model = nullptr;
        break;
      case opLookup: {
        // Marker values that the shadow's Answer starts with too, so a lookup that finds nothing
        // must leave all three outputs as they were.
        OlvaneAccelId accel(0x55);
        SmbusId smbus(0x66);
        OlvaneAgentId agent(0x77);
        catching(op, [&] { op.found = findBusMaster(&accel, &smbus, &agent, Smbus::PtrConst(as<Smbus>(op.a))); });
        op.outAccel = accel.value();
        op.outSmbus = smbus.value();
        op.outAgent = agent.value();
        break;
      }
    }
    modelQuiet_ = wasQuiet;
  }

  // A recorder of the kind of the entity (or of the plain master class),
  // strong or weak, perhaps an attribute-log adapter, perhaps throwing.
  void newNotifiee(Op& op) {
    Kind k = kinds_.at(op.a);
    // One in four notifiees of a master is of the plain master class. It shares the master's list
    // but hears just the announcements made to every class: the last reference and the
    // nondestructing flag.
    if (isMaster(k) && op.x == 0) k = kMaster;
    NId nid = nextNotifiee_++;
    // The recorder is handed the log inside this record, so the record sits behind a pointer and
    // keeps its address when it moves into notifiees_.
    auto r = std::make_unique<NRec>();
    r->kind = k;
    r->raw = op.code == opRawNotifiee;
    r->strong = op.w || r->raw;  // a raw notifiee never turns weak
    // About one notifiee in fifteen is an adapter and one in five throws; no notifiee is both, as
    // the two need different values of k.
    r->adapter = op.v == 0 && op.k == 0;
    r->throws = op.k == 1;
    // adapter and throws must be set before this call, because recorder() reads them.
    r->model = makeRecorder(*r, nid);
    if (r->raw)
      listRaw(*r->model, k, op.a);
    else
      watch(*r->model, Zel::Ptr<Zel::Entity>(live(op.a)), r->strong ? Hold::strong : Hold::weak);
    op.n = nid;
    notifiees_[nid] = std::move(r);
  }

  // Puts a notifiee into the entity's list through its newNotifiee alone.
  void listRaw(Zel::PtrInterface::NotifieeConst& n, Kind k, Id id) {
    // The cast goes to the notifiee class of the entity type passed in. For the three master kinds
    // that is the class of SmbusMaster, which recorders of any master kind derive from.
    auto put = [&](auto* entity) {
      using N = typename std::remove_pointer_t<decltype(entity)>::NotifieeConst;
      entity->newNotifiee(dynamic_cast<N*>(&n));
    };
    switch (k) {
      case kTopology:
        put(as<SmbusTopology>(id));
        break;
      case kNode:
        put(as<SmbusTopologyNode>(id));
        break;
      case kBus:
        put(as<Smbus>(id));
        break;
      case kDevice:
        put(as<SmbusDevice>(id));
        break;
      case kEngine:
        put(as<SmbusEngine>(id));
        break;
      case kAccel:
        put(as<SmbusAccel>(id));
        break;
      default:
        put(as<SmbusMaster>(id));
        break;
    }
  }

  template <class R>
  Zel::Ptr<Zel::PtrInterface::NotifieeConst> recorder(NRec& r, NId nid) {
    auto p = Zel::newPtr<R>(r.heard);
    // The notifiee is captured by number, and react() looks its record up again, so the recorder
    // holds no pointer to the record in its reaction.
    p->reaction = [this, nid](std::string const&) { react(nid); };
    // Having such a reactor is what makes the model put the notifiee at the front of a list;
    // listIn() does the same for `adapter`.
    if (r.adapter) p->reactor = Zel::newPtr<AttrLogAdapterStandIn>();
    if (r.throws) p->throwOn("on*");
    return p;
  }
  Zel::Ptr<Zel::PtrInterface::NotifieeConst> makeRecorder(NRec& r, NId nid) {
    switch (r.kind) {
      case kTopology:
        return recorder<SmbusTopologyRecorder>(r, nid);
      case kNode:
        return recorder<SmbusTopologyNodeRecorder>(r, nid);
      case kBus:
        return recorder<SmbusRecorder>(r, nid);
      case kDevice:
        return recorder<SmbusDeviceRecorder>(r, nid);
      case kMaster:
        return recorder<SmbusMasterRecorder>(r, nid);
      case kMux:
        return recorder<SmbusMuxRecorder>(r, nid);
      case kIsolator:
        return recorder<SmbusIsolatorRecorder>(r, nid);
      case kBlock:
        return recorder<SmbusAccelBlockRecorder>(r, nid);
      case kEngine:
        return recorder<SmbusEngineRecorder>(r, nid);
      default:
        return recorder<SmbusAccelRecorder>(r, nid);
    }
  }

  // A handler of the model calls this after it has logged its entry. An
  // armed notifiee acts once, at most two levels deep.
  void react(NId nid) {
    NRec& r = *notifiees_[nid];
    // An armed notifiee that may not act now stays armed for a later call. The conditions must
    // match those in notify(), or the two sides would disagree on who acted.
    if (closing_ || modelQuiet_ || !r.modelArmed || reacting_.size() >= 2) return;
    Reaction what = static_cast<Reaction>(r.modelArmed);
    // Disarmed before acting, so that a change made by its own operation does not set it off
    // again.
    r.modelArmed = 0;
    reacting_.push_back(nid);
    Op op;
    if (what == kNestedOp) op = choose(true);
    if (what == kDropSelf) op = opOf(opNotifieeDrop, 0, nid);
    if (what == kDropOther) {
      op = opOf(opNotifieeDrop, 0, anyNotifiee(true));
      // No case of execute() or replay() has this code, so both do nothing. The reaction is still
      // recorded, because the shadow will look for one.
      if (!op.n) op.code = opCodes;  // no other notifiee: nothing to do
    }
    // The slot is taken before the operation runs, so reactions stand in the order in which they
    // began: one at slot 0 that sets off another finds it at slot 1. An index is used because
    // deeper reactions can make the vector move its elements.
    std::size_t slot = reactions_.size();
    reactions_.push_back({nid, op});
    execute(op);
    // The stored copy was made before the run; this puts in the results, such as the id of a
    // created child, that the replay needs.
    reactions_[slot].second = op;
    reacting_.pop_back();
  }

  // -------------------------------------------------------------------------
  // The shadow's side.

  // The text of a key in a log entry, as the recorders write it.
  std::string keyText(Kind owner, int attribute, unsigned key) const {
    switch (owner) {
      case kTopology:
        return name("n", key);
      case kNode:
        if (attribute == 262) return ferrow_test::keyText(gidOf(key));
        return name(attribute == 259 ? "b" : attribute == 260 ? "m" : "i", key);
      case kBus:
        if (attribute == 258) {
          // A block has no name, so its entry is written by its global id. The key is the master's
          // run id, which is still in the shadow even if the master has died in this step.
          SEnt const& m = shadow_.at(key);
          return m.kind == kBlock ? ferrow_test::keyText(gidOf(m.key)) : m.name;
        }
        if (attribute == 259) return std::to_string(key);
        return name("d", key);
      case kMux:
        return ferrow_test::keyText(MuxBusId(static_cast<unsigned char>(key)));
      case kIsolator:
        return ferrow_test::keyText(SmbusId(static_cast<unsigned char>(key)));
      case kEngine:
        return ferrow_test::keyText(OlvaneAccelId(static_cast<unsigned char>(key)));
      default:
        return ferrow_test::keyText(static_cast<SmbusTimeout>(key));
    }
  }
  Order orderOf(Kind owner, int attribute, unsigned key) const {
    if (owner == kBus && attribute == 258) return addressOrder(shadow_.at(key).address);
    if (owner == kAccel) return {0, "", key};  // ordered by key
    // Blocks are ordered by the model's own hash of the global id, not by the reversed bits of the
    // number.
    if (owner == kNode && attribute == 262) return {gidOf(key).hash(), "", key};
    if ((owner == kBus && attribute == 259) || owner == kMux || owner == kIsolator || owner == kEngine)
      return numberOrder(key);
    return nameOrder(keyText(owner, attribute, key));
  }
  std::vector<unsigned> keysInOrder(Id owner, int attribute) const {
    SEnt const& e = shadow_.at(owner);
    // The shadow's maps are sorted by plain key, so the model's order is worked out afresh on each
    // call.
    std::vector<std::pair<Order, unsigned>> keys;
    if (auto c = e.coll.find(attribute); c != e.coll.end())
      for (auto const& [key, value] : c->second) keys.push_back({orderOf(e.kind, attribute, key), key});
    std::sort(keys.begin(), keys.end());
    std::vector<unsigned> out;
    for (auto const& [o, key] : keys) out.push_back(key);
    return out;
  }

  // The handler of each attribute, from the types' attribute tables.
  static char const* handlerName(Kind k, int attribute) {
// Turns each row of an attribute table into a map entry from kind and number to the handler's
// name, ignoring the further columns. A row for upstreamBus thus gives "onUpstreamBus".
#define FERROW_STRESS_HANDLER(K, KIND, number, name, Name, ...) {{K, number}, "on" #Name},
    static std::map<std::pair<int, int>, char const*> const names = {
        FERROW_SMBUS_TOPOLOGY_ATTRIBUTES(FERROW_STRESS_HANDLER, kTopology) FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES(
            FERROW_STRESS_HANDLER, kNode) FERROW_SMBUS_ATTRIBUTES(FERROW_STRESS_HANDLER, kBus)
            FERROW_SMBUS_DEVICE_ATTRIBUTES(FERROW_STRESS_HANDLER, kDevice) FERROW_SMBUS_MUX_ATTRIBUTES(
                FERROW_STRESS_HANDLER, kMux) FERROW_SMBUS_ISOLATOR_ATTRIBUTES(FERROW_STRESS_HANDLER, kIsolator)
                FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES(FERROW_STRESS_HANDLER, kBlock) FERROW_SMBUS_ENGINE_ATTRIBUTES(
                    FERROW_STRESS_HANDLER, kEngine) FERROW_SMBUS_ACCEL_ATTRIBUTES(FERROW_STRESS_HANDLER, kAccel)};
#undef FERROW_STRESS_HANDLER
    // Throws for an attribute that the kind's table does not list, which ends the test rather than
    // comparing with a made-up name.
    return names.at({k, attribute});
  }

  // Whether a notifiee of class `n` hears a change of entity kind `k` (the
  // masters share one list; only the subclass's own notifiees hear its
  // changes).
  static bool hears(Kind n, Kind k) { return n == k; }

  // The notify loop over a snapshot of the entity's list.
  void notify(Id id, int attribute, std::string const& entry, bool everyClass = false) {
    SEnt& e = ent(id);
    // Reactions may change the list during the loop. A notifiee that joins meanwhile is not
    // called, and one that is merely unregistered still is.
    std::vector<NId> snapshot = e.list;
    for (NId nid : snapshot) {
      NRec& r = *notifiees_[nid];
      // One dropped by an earlier handler of this same loop is passed over.
      if (!r.alive) continue;
      if (!everyClass && !hears(r.kind, e.kind)) continue;
      r.expected.push_back(entry);
      ++stats_.heard;
      // The counterpart of the test in react(), with depth_ for the size of reacting_ and quiet_
      // for modelQuiet_.
      if (r.armed && depth_ < 2 && !quiet_) {
        int what = r.armed;
        r.armed = 0;
        ++depth_;
        replayReaction(nid, what);
        --depth_;
      }
      // The exception comes after the reaction: a throwing notifiee that acts logs its entry, then
      // whatever its operation makes it hear, then "exception(n)". It is expected even if the
      // notifiee has just dropped itself.
      if (r.throws) r.expected.push_back("exception(" + std::to_string(attribute) + ")");
    }
  }
  void announce(Id id, int attribute) { notify(id, attribute, handlerName(ent(id).kind, attribute)); }
  void announce(Id id, int attribute, unsigned key) {
    notify(id, attribute,
           std::string(handlerName(ent(id).kind, attribute)) + "(" + keyText(ent(id).kind, attribute, key) + ")");
  }

  void replayReaction(NId nid, int what) {
    // The model's reactions are consumed strictly in order, so a wrong notifiee at the next place
    // means that the two sides called their handlers in different orders.
    if (reactionNext_ >= reactions_.size() || reactions_[reactionNext_].first != nid) {
      ADD_FAILURE() << "notifiee " << nid << " should have acted (" << what << ") and did not";
      return;
    }
    ++stats_.reactions;
    // The index moves on before the replay, because that replay may consume the following, deeper
    // reactions.
    replay(reactions_[reactionNext_++].second);
  }

  void setScalar(Id id, int attribute, long value) {
    // The lookup creates a missing attribute as 0, so setting 0 or false on a fresh entity counts
    // as no change and is silent.
    long& field = ent(id).scalar[attribute];
    if (field == value) return;
    field = value;
    announce(id, attribute);
  }

  Id child(Id owner, int attribute, unsigned key) {
    auto& c = ent(owner).coll[attribute];
    auto it = c.find(key);
    // The stored value of a child collection is the child's run id; 0 means that the key is
    // absent.
    return it == c.end() ? 0 : static_cast<Id>(it->second);
  }
  // A child leaves its parent's collection and the notifiees hear of it.
  void removeChild(Id owner, int attribute, unsigned key) {
    Id c = child(owner, attribute, key);
    if (!c) return;
    // The child is out of the collection, and has no parent, before anyone is told, so a reaction
    // can already make a new child under the same key.
    ent(owner).coll[attribute].erase(key);
    ent(c).parent = 0;
    // A reaction's replay ends with settle(), which would otherwise let the child die in the
    // middle of the announcement.
    ++ent(c).holds;  // the removed member lives until the announcement is over
    announce(owner, attribute, key);
    --ent(c).holds;
  }
  void removeAll(Id owner, int attribute) {
    // The keys are worked out again after each removal, because a handler may add or delete
    // entries. The loop ends when the collection is found empty, so entries added meanwhile go
    // too.
    for (;;) {
      std::vector<unsigned> keys = keysInOrder(owner, attribute);
      if (keys.empty()) return;
      // What the entry holds differs by owner: for a bus it is the key (a master), for a
      // multiplexer or isolator the value (a bus), and for an accelerator's timeouts nothing. All
      // else is a child.
      if (ent(owner).kind == kBus && attribute == 258)
        deleteEntry(owner, attribute, keys.front(), keys.front());
      else if (ent(owner).kind == kMux || ent(owner).kind == kIsolator)
        deleteEntry(owner, attribute, keys.front(), -1);
      else if (ent(owner).kind == kAccel)
        deleteEntry(owner, attribute, keys.front(), 0);
      else
        removeChild(owner, attribute, keys.front());
    }
  }
  // Calls `f` on each child the way a deleting iterator walks the live map:
  // from each member on to the first one ordered after it, holding it.
  template <class F>
  void forEachInOrder(Id owner, int attribute, F const& f) {
    SEnt const& o = ent(owner);
    // The walk remembers the place in the order rather than an index, so entries that come or go
    // behind it do not shift it.
    std::optional<Order> last;
    for (;;) {
      std::optional<std::pair<Order, unsigned>> next;
      for (unsigned key : keysInOrder(owner, attribute)) {
        Order order = orderOf(o.kind, attribute, key);
        if (!last || order > *last) {
          next = {order, key};
          break;
        }
      }
      if (!next) return;
      last = next->first;
      Id c = child(owner, attribute, next->second);
      ++ent(c).holds;
      f(c);
      --ent(c).holds;
    }
  }

  // A new child with its attributes, announced.
  void addChild(Op const& op, Id owner, int attribute, unsigned key, Kind kind, std::string nm,
                std::map<int, long> scalars = {}, Id link = 0) {
    Id c = create(op, kind, std::move(nm), key, owner);
    if (!c) return;
    // Attributes and link are filled in before the announcement and without one of their own:
    // handlers hear of the child, not of its initial values.
    ent(c).scalar = std::move(scalars);
    ent(c).link = link;
    ent(owner).coll[attribute][key] = c;
    announce(owner, attribute, key);
  }
  // Create-or-refind: an existing child whose constructor argument differs
  // refuses with the name-in-use error.
  bool refind(Op const& op, Id owner, int attribute, unsigned key, int argument, long value, char const* text) {
    // Returns true when the child existed, and the caller adds one when it is false. `argument` is
    // the child's constructor attribute, or 0 for kinds that have none to compare.
    Id c = child(owner, attribute, key);
    if (!c) {
      EXPECT_NE(op.created, 0u) << "no child made for key " << key;
      return false;
    }
    EXPECT_EQ(op.created, 0u) << "a child made for the existing key " << key;
    // A node made with cell 7 and asked for again with cell 8 must be refused with a text that
    // names "_cellId"; asked for with 7 it is found without error.
    bool differs = argument && ent(c).scalar.at(argument) != value;
    stats_.refusals += differs;
    if (differs)
      EXPECT_TRUE(op.error.starts_with("Reinstantiating the entity with name ") &&
                  op.error.find(std::string(" where constructor parameter attribute ") + text +
                                " has a different value of ") != std::string::npos)
          << op.error;
    else
      EXPECT_EQ(op.error, "");
    return true;
  }

  // A value collection entry: the same value is silent; an entity value of
  // none removes the entry.
  void setEntry(Id owner, int attribute, unsigned key, long value, bool entityValue) {
    auto& c = ent(owner).coll[attribute];
    auto it = c.find(key);
    if (it != c.end() && it->second == value) return;
    // Applies to values that are entities. For a bus's ids and the timeouts entityValue is false,
    // and 0 is stored like any other number.
    if (entityValue && value == 0) {
      if (it == c.end()) return;
      Id held = static_cast<Id>(it->second);
      c.erase(it);
      // The removed bus must outlast the announcement, as a reaction's replay would otherwise
      // settle it away.
      ++ent(held).holds;
      announce(owner, attribute, key);
      --ent(held).holds;
      return;
    }
    c[key] = value;
    announce(owner, attribute, key);
  }
  // Deletes an entry; `held` is the entity the entry held (-1: its value),
  // which lives until the announcement is over.
  void deleteEntry(Id owner, int attribute, unsigned key, long held) {
    auto& c = ent(owner).coll[attribute];
    auto it = c.find(key);
    if (it == c.end()) return;
    // Read before the erase, which makes the iterator invalid. A negative `held` takes the entry's
    // value, 0 means that nothing was held, and any other number is the entity itself.
    Id entity = static_cast<Id>(held < 0 ? it->second : held);
    c.erase(it);
    if (entity) ++ent(entity).holds;
    announce(owner, attribute, key);
    if (entity) --ent(entity).holds;
  }

  void replay(Op const& op) {
    bool const wasQuiet = std::exchange(quiet_, quiet_ || quiet(op));
    // The counterpart of `target` in execute(): the entity outlives its own operation.
    if (op.a && shadow_.count(op.a)) ++ent(op.a).holds;
    Id a = op.a;
    switch (op.code) {
      case opNodeIs:
        // Attribute numbers are counted per type: the first 258 is the topology's collection of
        // nodes, the second the node's own cell id.
        if (!refind(op, a, 258, op.k, 258, op.v, "_cellId"))
          addChild(op, a, 258, op.k, kNode, name("n", op.k), {{258, op.v}});
        break;
      case opNodeDel:
        if (op.v == 0 && op.w == 0) {
          removeAll(a, 258);
        } else if (op.v == 1 && op.w == 0) {
          // The position refers to the order before the deletion, as for the model's iterator,
          // which starts at the first member and steps x times.
          std::vector<unsigned> keys = keysInOrder(a, 258);
          if (op.x < keys.size()) removeChild(a, 258, keys[op.x]);
        } else {
          removeChild(a, 258, op.k);
        }
        break;
      case opInitialized:
        setScalar(a, 263, op.w);
        break;
      case opChildIs: {
        int attribute = 259 + static_cast<int>(op.v);
        if (!refind(op, a, attribute, op.k, 0, 0, ""))
          addChild(op, a, attribute, op.k, childKind(op.v), childName(op.v, op.k));
        break;
      }
      case opChildDel:
        if (op.v == 0) {
          if (Id b = child(a, 259, op.k)) {
            // Its masters are taken away one by one with announcements, and the bus must stay
            // alive through them.
            ++ent(b).holds;
            removeAll(b, 258);
            --ent(b).holds;
          }
        }
        removeChild(a, 259 + static_cast<int>(op.v), op.v == 3 ? (kBlockAccels[op.k % 3] << 8 | op.w) : op.k);
        break;
      case opChildDelAll:
        if (op.v == 0) forEachInOrder(a, 259, [&](Id bus) { removeAll(bus, 258); });
        removeAll(a, 259 + static_cast<int>(op.v));
        break;
      case opChildIterDel: {
        // Multiplexers, isolators and blocks for v = 0, 1, 2, as in execute().
        int attribute = 260 + static_cast<int>(op.v);
        std::vector<unsigned> keys = keysInOrder(a, attribute);
        if (op.x < keys.size()) removeChild(a, attribute, keys[op.x]);
        break;
      }
      case opBlockIs:
        // The node is both the owner and the initial back-pointer, passed last. The name is empty
        // because blocks are known by their global id.
        if (!refind(op, a, 262, op.k, 259, op.v, "_offset")) addChild(op, a, 262, op.k, kBlock, "", {{259, op.v}}, a);
        break;
      case opDeviceIs:
        // All seven attributes get a value because checkEntity() reads each with at(). The address
        // size starts at 1, the rest at 0, and the bus is the device's first back-pointer.
        if (!refind(op, a, 260, op.k, 258, 1 + op.w, "_deviceId"))
          addChild(op, a, 260, op.k, kDevice, name("d", op.k),
                   {{258, 1 + op.w}, {259, 1}, {260, 0}, {261, 0}, {262, 0}, {263, 0}, {264, 0}}, a);
        break;
      case opDeviceDel:
        if (op.w) {
          removeChild(a, 260, op.k);
        } else {
          std::vector<unsigned> keys = keysInOrder(a, 260);
          if (op.x < keys.size()) removeChild(a, 260, keys[op.x]);
        }
        break;
      case opDeviceDelAll:
        removeAll(a, 260);
        break;
      case opEndpointIs:
        // An endpoint has no constructor argument beyond its id, so finding it again cannot be
        // refused and nothing is compared.
        if (!child(a, 259, op.k + 1)) addChild(op, a, 259, op.k + 1, kEndpoint, std::to_string(op.k + 1));
        break;
      case opEndpointDel:
        removeChild(a, 259, op.k + 1);
        break;
      case opConnect:
        // Silent, as endpoints have no notifiees in this run, and uncounted: the far bus may die
        // and leave the link at 0.
        ent(a).link = op.b;
        break;
      case opSmbusIdIs:
        // The key is the master's run id and the value the bus id, so driving a second master adds
        // an entry and giving the same master another id replaces one.
        setEntry(a, 258, op.b, op.v, false);
        break;
      case opSmbusIdDel:
        deleteEntry(a, 258, op.b, op.b);
        break;
      case opSmbusIdDelAll:
        removeAll(a, 258);
        break;
      case opDeviceSet: {
        // Uses the same tables and fields as the setters in execute(); the remaining attributes
        // are flags taken from w.
        long value = op.k == 259                  ? kAddrSizes[op.v]
                     : op.k == 262 || op.k == 263 ? kDelays[op.v]
                     : op.k == 264                ? kTimeouts[op.x]
                                                  : op.w;
        setScalar(a, static_cast<int>(op.k), value);
        break;
      }
      case opUpstreamIs:
        setEntry(a, 258, op.x, op.b, true);
        break;
      case opUpstreamDel:
        deleteEntry(a, 258, op.x, -1);
        break;
      case opUpstreamDelAll:
        removeAll(a, 258);
        break;
      case opIsoDevice:
        // The device is stored by run id like a plain value, but references() counts it, so
        // replacing it can let the former device die.
        setScalar(a, 258, op.b);
        break;
      case opIsoSmbusIs:
        setEntry(a, 259, op.x, op.b, true);
        break;
      case opIsoSmbusDel:
        deleteEntry(a, 259, op.x, -1);
        break;
      case opAccelIs: {
        unsigned key = op.k + 1;
        Id c = child(a, 259, key);
        if (c) {
          SEnt& acc = ent(c);
          // The arguments are compared in this order and the refusal names the first that differs.
          // If an accelerator of version 1 at 0x100 is asked for as version 2 at 0x200, the text
          // speaks of "_version".
          char const* which = acc.scalar.at(259) != 1 + op.w                 ? "_version"
                              : acc.scalar.at(260) != 0x100 * (1 + op.v % 2) ? "_offset"
                              : acc.scalar.at(261) != op.x % 2               ? "_interruptCtrl"
                                                                             : nullptr;
          EXPECT_EQ(op.created, 0u);
          if (which)
            EXPECT_NE(op.error.find(std::string(which) + " has a different value of "), std::string::npos) << op.error;
          else
            EXPECT_EQ(op.error, "");
        } else {
          // Attribute 263 is missing on purpose of form: it is the collection of timeouts, which
          // lives in `coll` and starts empty.
          addChild(op, a, 259, key, kAccel, ferrow_test::keyText(OlvaneAccelId(static_cast<unsigned char>(key))),
                   {{259, 1 + op.w}, {260, 0x100 * (1 + op.v % 2)}, {261, op.x % 2}, {262, 0}, {264, 0}});
        }
        break;
      }
      case opAccelDel:
        removeChild(a, 259, op.k + 1);
        break;
      case opEngineSet:
        if (op.w)
          setScalar(a, 258, op.v);
        else
          setScalar(a, 260, op.v % 2);
        break;
      case opAccelSet:
        if (op.w)
          setScalar(a, 264, op.v % 2);
        else
          setScalar(a, 262, op.v);
        break;
      case opTimeoutIs:
        setEntry(a, 263, static_cast<unsigned>(kTimeouts[op.x]), op.v, false);
        break;
      case opTimeoutDel:
        deleteEntry(a, 263, static_cast<unsigned>(kTimeouts[op.x]), 0);
        break;
      case opTimeoutDelAll:
        removeAll(a, 263);
        break;
      case opZeroRefs:
        notify(a, 5, "onZeroReferences", true);
        break;
      case opNotifieeNew: {
        NRec& r = *notifiees_.at(op.n);
        if (accepts(r.kind, ent(a).kind)) {
          r.notifier = a;
          r.registered = true;
          // Listed at once, because a watching notifiee starts out registered.
          listIn(op.n, a);
          if (r.strong) ++ent(a).holds;
        }
        break;
      }
      case opNotifieeRegistered: {
        NRec& r = *notifiees_.at(op.n);
        r.registered = !r.registered;
        // Without a notifier the flag changes alone, and the notifiee joins a list when it is next
        // given one.
        if (r.notifier) {
          if (r.registered)
            listIn(op.n, r.notifier);
          else
            listOut(op.n, r.notifier);
        }
        break;
      }
      case opNotifieeRetarget: {
        NRec& r = *notifiees_.at(op.n);
        // A recorder for multiplexers pointed at a device gets none, while one pointed at an
        // isolator is accepted, as both are masters.
        Id next = a && accepts(r.kind, ent(a).kind) ? a : 0;
        // The same notifier again changes nothing: the notifiee keeps its place in the list
        // instead of moving to the end.
        if (next == r.notifier) break;
        Id old = r.notifier;
        r.notifier = next;
        if (r.strong) {
          // A weak notifiee changes no count and can lose its notifier at any time.
          if (next) ++ent(next).holds;
          if (old) --ent(old).holds;
        }
        if (r.registered) {
          if (old) listOut(op.n, old);
          if (next) listIn(op.n, next);
        }
        break;
      }
      case opNotifieeDrop:
        dropNotifiee(op.n);
        break;
      case opArm:
        notifiees_.at(op.n)->armed = static_cast<int>(op.v);
        break;
      case opHold:
        ++ent(a).holds;
        break;
      case opUnhold:
        --ent(a).holds;
        break;
      case opLookup:
        checkLookup(op);
        break;
      case opNewChild: {
        int attribute = 259 + static_cast<int>(op.v);
        if (child(a, attribute, op.k)) {
          EXPECT_EQ(op.created, 0u);
          char const* const collection = op.v == 0 ? "smbus" : op.v == 1 ? "mux" : "isolator";
          EXPECT_EQ(op.error, "SmbusTopologyNode::" + std::string(collection) + ": key \"" + childName(op.v, op.k) +
                                  "\" already in the collection");
        } else {
          // Inserted without an announcement, which is the difference from opChildIs.
          Id c = create(op, childKind(op.v), childName(op.v, op.k), op.k, a);
          if (c) ent(a).coll[attribute][op.k] = c;
        }
        break;
      }
      case opNotifyNull:
        // The same collections and keys as in execute(): nodes, multiplexers, devices, upstream
        // buses and accelerators.
        switch (ent(a).kind) {
          case kTopology:
            announce(a, 258, op.k);
            break;
          case kNode:
            announce(a, 260, op.k);
            break;
          case kBus:
            announce(a, 260, op.k);
            break;
          case kMux:
            announce(a, 258, op.x);
            break;
          default:
            announce(a, 259, op.k + 1);
            break;
        }
        break;
      case opRawNotifiee: {
        NRec& r = *notifiees_.at(op.n);
        // Listed without a notifier and without a hold, so the entity may die and leave the
        // notifiee with nothing to leave.
        r.listedOn = a;
        listIn(op.n, a);
        break;
      }
      case opMarkedDrop:
        dropNotifiee(op.n);
        break;
      case opBackPointer:
        // The same pointer again is silent. Attribute 265 is the device's bus and 260 the block's
        // node.
        if (ent(a).link != op.b) {
          ent(a).link = op.b;
          announce(a, op.w ? 265 : 260);
        }
        break;
      case opNondestructing:
        // One announcement for setting the flag and one for clearing it; the repeated setting in
        // between makes none.
        notify(a, 6, "onIsNondestructing", true);
        notify(a, 6, "onIsNondestructing", true);
        break;
    }
    // The entity is released at the end, as `target` is on return from execute(), and the quiet
    // state ends before the deaths that follow.
    if (op.a && shadow_.count(op.a)) --ent(op.a).holds;
    quiet_ = wasQuiet;
    settle();
  }

  // A notifiee that goes leaves every list it is in and releases its
  // notifier.
  void dropNotifiee(NId nid) {
    NRec& r = *notifiees_.at(nid);
    r.alive = false;
    // A raw notifiee has just listedOn and any other just a notifier, so at most one of the two
    // removals applies.
    if (r.listedOn) listOut(nid, r.listedOn);
    if (r.notifier) {
      if (r.registered) listOut(nid, r.notifier);
      if (r.strong) --ent(r.notifier).holds;
    }
  }

  // Wider than hears(): a notifiee of one master kind may watch a master of another kind, but
  // hears of it just what is announced to every class.
  static bool accepts(Kind notifiee, Kind entity) {
    return notifiee == entity || (isMaster(notifiee) && isMaster(entity));
  }
  void listIn(NId nid, Id id) {
    auto& list = ent(id).list;
    // Adapters go to the front and the others to the end, so an adapter that joins later is called
    // earlier.
    if (notifiees_[nid]->adapter)
      list.insert(list.begin(), nid);
    else
      list.push_back(nid);
  }
  void listOut(NId nid, Id id) {
    auto& list = ent(id).list;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == nid) {
        list.erase(it);
        return;
      }
  }

  // How many counted references each live entity has: the holds, its
  // parent's collection, the entries of buses (their masters), multiplexers
  // and isolators (their buses) and the isolators' devices.
  std::map<Id, int> references() const {
    std::map<Id, int> n;
    for (auto const& [id, e] : shadow_) {
      // The dead contribute nothing, which is how a death releases what the entity held.
      if (!e.alive) continue;
      // Adds an entry even for a sum of 0; settle() finds the entities that must die by these zero
      // counts.
      n[id] += e.holds + (e.parent ? 1 : 0);
      if (e.kind == kBus)
        if (auto c = e.coll.find(258); c != e.coll.end())
          for (auto const& [master, value] : c->second) ++n[master];
      if (e.kind == kMux || e.kind == kIsolator)
        if (auto c = e.coll.find(e.kind == kMux ? 258 : 259); c != e.coll.end())
          for (auto const& [key, bus] : c->second) ++n[static_cast<Id>(bus)];
      if (e.kind == kIsolator)
        if (auto d = e.scalar.find(258); d != e.scalar.end() && d->second) ++n[static_cast<Id>(d->second)];
    }
    return n;
  }
  int references(Id id) const { return references()[id]; }

  // Every entity without a reference dies, and what its death releases.
  void settle() {
    // One death can take away the last reference of others, so the counts are worked out again
    // after each. The loop ends because every round but the last marks one more entity dead.
    for (bool again = true; again;) {
      again = false;
      for (auto const& [id, count] : references())
        if (count == 0) {
          die(id);
          again = true;
          break;
        }
    }
  }

  void die(Id id) {
    ++stats_.deaths;
    // Announced while the entity still has all its contents and its list, to notifiees of every
    // class.
    notify(id, 5, "onZeroReferences", true);
    SEnt& e = ent(id);
    // While its children are being removed the count is still zero, and a settle() inside would
    // otherwise pick the same entity again.
    ++e.holds;  // the destructor runs once
    if (e.kind == kTopology) removeAll(id, 258);
    if (e.kind == kNode) {
      // Buses lose their masters, multiplexers their upstream buses and isolators their buses and
      // device, all without announcements. This breaks the rings among the children; otherwise the
      // children would stay alive after the node.
      for (unsigned key : keysInOrder(id, 259)) ent(child(id, 259, key)).coll.erase(258);
      for (unsigned key : keysInOrder(id, 260)) ent(child(id, 260, key)).coll.erase(258);
      for (unsigned key : keysInOrder(id, 261)) {
        ent(child(id, 261, key)).coll.erase(259);
        ent(child(id, 261, key)).scalar[258] = 0;
      }
      // Then the children leave in attribute order, buses, multiplexers, isolators and blocks,
      // each with an announcement that the node's remaining notifiees hear.
      for (int attribute = 259; attribute <= 262; ++attribute) removeAll(id, attribute);
    }
    if (e.kind == kBus) {
      // Endpoints go before devices, both announced. The masters are dropped silently below with
      // the rest of the collections.
      removeAll(id, 259);
      removeAll(id, 260);
    }
    if (e.kind == kEngine) removeAll(id, 259);
    SEnt& dead = ent(id);
    dead.alive = false;
    dead.coll.clear();
    if (dead.kind == kIsolator) dead.scalar.erase(258);
    for (auto& [nid, r] : notifiees_) {
      // The notifier is forgotten but `registered` keeps its value, which check() compares with
      // the model's flag.
      if (r->notifier == id) r->notifier = 0;
      if (r->listedOn == id) r->listedOn = 0;
    }
    dead.list.clear();
    // Devices, blocks and endpoints that pointed at the dead entity now point at nothing;
    // checkEntity() expects null in the model.
    for (auto& [oid, o] : shadow_)
      if (o.link == id) o.link = 0;
  }

  // The bus-master lookup on the shadow: every master of a bus in the map's
  // order before its endpoints; a bus met again answers false.
  struct Answer {
    bool found = false;
    bool rangeError = false;
    // The same markers that execute() puts into the outputs before the call.
    unsigned accel = 0x55, smbus = 0x66, agent = 0x77;
  };
  bool lookup(Id bus, std::set<Id>& visited, Answer& answer) const {
    // The set is shared by the whole search, not kept per path, so a ring ends and a bus reached
    // by two routes is searched once. A link of 0 also answers false.
    if (!bus || !shadow_.at(bus).alive || !visited.insert(bus).second) return false;
    SEnt const& b = shadow_.at(bus);
    for (unsigned master : keysInOrder(bus, 258)) {
      SEnt const& m = shadow_.at(master);
      if (m.kind == kBlock) {
        // A block without a node says nothing, and the search goes on with the next master.
        if (!m.link) continue;
        unsigned cell = static_cast<unsigned>(shadow_.at(m.link).scalar.at(258));
        // A block in another cell, such as 8, ends the search on this bus altogether: its later
        // masters and its endpoints are not tried. The caller may still find an answer by another
        // way.
        if (cell != 7 && cell != 0) return false;
        // Returning true stops the whole search, as the model's exception does; rangeError tells
        // it apart from a find. Accelerator 0x80 is the one in kBlockAccels that gets here.
        if ((m.key >> 8) > 0x7f) {
          answer.rangeError = true;
          return true;
        }
        // A block with key 0x201 driven under bus id 9 answers accelerator 2, bus id 9 and agent
        // 1. The id comes from the bus that drives the block, not from the one where the search
        // began.
        answer = {true, false, m.key >> 8, static_cast<unsigned>(b.coll.at(258).at(master)), m.key & 0xff};
        return true;
      }
      if (m.kind == kMux) {
        // A multiplexer is passed through to each of its upstream buses in the map's order.
        for (unsigned key : keysInOrder(master, 258))
          if (lookup(static_cast<Id>(m.coll.at(258).at(key)), visited, answer)) return true;
      }
      if (m.kind == kIsolator) {
        Id device = m.scalar.count(258) ? static_cast<Id>(m.scalar.at(258)) : 0;
        // An isolator is passed through its device to the bus of that device; its own collection
        // of buses plays no part.
        if (device && lookup(shadow_.at(device).link, visited, answer)) return true;
      }
    }
    // Endpoints are tried last, after all masters failed, and lead to the bus at the far end.
    for (unsigned key : keysInOrder(bus, 259))
      if (lookup(shadow_.at(static_cast<Id>(b.coll.at(259).at(key))).link, visited, answer)) return true;
    return false;
  }
  void checkLookup(Op const& op) {
    Answer expected;
    std::set<Id> visited;
    lookup(op.a, visited, expected);
    ++(expected.rangeError ? stats_.rangeErrors : expected.found ? stats_.found : stats_.notFound);
    SCOPED_TRACE("lookup from bus " + shadow_.at(op.a).name);
    if (expected.rangeError) {
      EXPECT_EQ(op.error, "OlvaneAccelId::value > 0x7f not allowed");
      // When the accelerator is out of range, the bus id must still hold its marker. The other two
      // outputs are not compared in this case.
      EXPECT_EQ(op.outSmbus, 0x66u);
      return;
    }
    EXPECT_EQ(op.error, "");
    EXPECT_EQ(op.found, expected.found);
    EXPECT_EQ(op.outAccel, expected.accel);
    EXPECT_EQ(op.outSmbus, expected.smbus);
    EXPECT_EQ(op.outAgent, expected.agent);
  }

  // -------------------------------------------------------------------------
  // Comparing the model with the shadow.

  void sameKeys(Id id, int attribute, std::vector<unsigned> const& modelOrder) const {
    // Comparing the vectors checks the order as well as the set of keys.
    EXPECT_EQ(modelOrder, keysInOrder(id, attribute))
        << "collection " << attribute << " of " << shadow_.at(id).name << " (" << id << ")";
  }
  static unsigned nameKey(Zel::Name const& n) {
    // Drops the one-letter prefix: "b3" gives 3. The prefixes in childName() and the other names
    // must therefore stay one character long.
    return static_cast<unsigned>(std::stoul(std::string(n.text().substr(1))));
  }

  // The counted objects the shadow predicts: the controllers and HAMs, every
  // live entity and value-collection entry, every notifiee and its adapter
  // stand-in.
  std::int64_t objects() const {
    // The two interrupt controllers and the two HAMs; the roots are counted with the other
    // entities.
    std::int64_t n = 4;
    for (auto const& [id, e] : shadow_) {
      if (!e.alive) continue;
      ++n;
      // Entries of value collections are counted objects of their own, while members of child
      // collections are entities counted already. A bus with two masters, three devices and no
      // endpoint makes 1 + 2 + 3 = 6, the masters themselves not included.
      bool values = e.kind == kBus || e.kind == kMux || e.kind == kIsolator || e.kind == kAccel;
      if (values)
        for (auto const& [attribute, c] : e.coll)
          if (e.kind != kBus || attribute == 258) n += static_cast<std::int64_t>(c.size());
    }
    for (auto const& [nid, r] : notifiees_)
      if (r->alive) n += r->adapter ? 2 : 1;
    return n;
  }

  void check() {
    EXPECT_EQ(allocations_.objects(), objects()) << "counted objects";
    // Fewer replayed than recorded means that the model let a notifiee act where the shadow did
    // not; the opposite case is reported by replayReaction().
    EXPECT_EQ(reactionNext_, reactions_.size()) << "a notifiee acted that should not have";
    reactions_.clear();
    reactionNext_ = 0;
    for (auto const& [id, e] : shadow_) {
      SCOPED_TRACE(testing::Message() << "entity " << id << " " << e.name);
      Zel::Entity* m = live(id);
      // Stops this function at once, because the comparisons below need both sides to exist or
      // both to be gone.
      ASSERT_EQ(m != nullptr, e.alive) << "alive; model references " << (m ? m->references() : 0) << ", shadow "
                                       << references(id);
      if (!m) continue;
      Zel::Entity const* parent = e.parent ? live(e.parent) : nullptr;
      EXPECT_EQ(m->parent(), parent);
      for (NId nid : e.list) EXPECT_TRUE(notifiees_.at(nid)->alive);
      checkEntity(id, e, m);
    }
    // The dead are checked once, then forgotten.
    for (auto it = shadow_.begin(); it != shadow_.end();) {
      if (it->second.alive) {
        ++it;
        continue;
      }
      // The entry in ids_ may stay, as idOf() no longer accepts it once the link is gone.
      links_.erase(it->first);
      kinds_.erase(it->first);
      it = shadow_.erase(it);
    }
    for (auto& [nid, r] : notifiees_) {
      SCOPED_TRACE(testing::Message() << "notifiee " << nid);
      // Each log is compared on its own, so the order of calls is checked within a notifiee and
      // not across notifiees. Dropped notifiees are included and must have heard nothing more.
      EXPECT_EQ(r->heard, r->expected);
      // Cleared after each step, so a difference shows the entries of that step alone.
      r->heard.clear();
      r->expected.clear();
      if (r->model) {
        // For a raw notifiee, and for one whose notifier has died, the id is 0 and null is
        // expected.
        EXPECT_EQ(r->model->zelNotifierRaw(), static_cast<Zel::PtrInterface const*>(live(r->notifier)));
        EXPECT_EQ(r->model->isRegisteredNotifiee(), r->registered);
        EXPECT_EQ(r->model->isWeakReference(), !r->strong);
      }
    }
  }

  // An entry's value; -1 when there is no entry.
  static long valueAt(SEnt const& e, int attribute, unsigned key) {
    auto c = e.coll.find(attribute);
    if (c == e.coll.end()) return -1;
    // The result -1 cannot be mistaken for a stored value, as ids and attribute values here are 0
    // or more.
    auto it = c->second.find(key);
    return it == c->second.end() ? -1 : it->second;
  }

  // The entity's notifiee list holds the shadow's, in its order.
  template <class T>
  void sameList(T const& entity, SEnt const& e) const {
    // Both sides are turned into the same pointer type first, so that equal notifiees give equal
    // addresses.
    std::vector<Zel::PtrInterface const*> now, want;
    for (auto* member : entity.zelNotifiees().members()) now.push_back(member);
    for (NId nid : e.list) want.push_back(notifiees_.at(nid)->model.ptr());
    EXPECT_EQ(now, want) << "notifiee list";
  }

  // Checks the notifiee list first, then the attributes and collections. The two switches are
  // separate because the three master kinds share one list type but have different contents.
  void checkEntity(Id id, SEnt const& e, Zel::Entity* m) {
    switch (e.kind) {
      case kTopology:
        sameList(*static_cast<SmbusTopology*>(m), e);
        break;
      case kNode:
        sameList(*static_cast<SmbusTopologyNode*>(m), e);
        break;
      case kBus:
        sameList(*static_cast<Smbus*>(m), e);
        break;
      case kDevice:
        sameList(*static_cast<SmbusDevice*>(m), e);
        break;
      case kMux:
      case kIsolator:
      case kBlock:
        sameList(*static_cast<SmbusMaster*>(m), e);
        break;
      case kEngine:
        sameList(*static_cast<SmbusEngine*>(m), e);
        break;
      case kAccel:
        sameList(*static_cast<SmbusAccel*>(m), e);
        break;
      default:
        break;
    }
    // A collection of the model, walked with its constant iterator, holds
    // the shadow's entries in the map's order.
    auto sameEntries = [&](auto it, int attribute, auto keyOf, auto valueOf) {
      std::vector<unsigned> keys;
      for (; it; ++it) {
        keys.push_back(keyOf(*it));
        EXPECT_EQ(static_cast<long>(valueOf(*it)), valueAt(e, attribute, keys.back())) << "entry of " << attribute;
      }
      sameKeys(id, attribute, keys);
    };
    auto sameChildren = [&](auto it, int attribute, auto keyOf) {
      // The value compared for a child is its run id, so a child replaced by another with the same
      // key is noticed.
      sameEntries(it, attribute, keyOf, [&](auto const& member) { return idOf(&member); });
    };
    switch (e.kind) {
      case kTopology:
        sameChildren(static_cast<SmbusTopology*>(m)->nodeIteratorConst(), 258,
                     [](auto& n) { return nameKey(n.name()); });
        break;
      case kNode: {
        auto* n = static_cast<SmbusTopologyNode*>(m);
        EXPECT_EQ(n->cellId().value(), e.scalar.at(258));
        // A node that was not given this attribute has no entry in the shadow, which counts as
        // false.
        EXPECT_EQ(n->initialized(), e.scalar.count(263) && e.scalar.at(263));
        sameChildren(n->smbusIteratorConst(), 259, [](auto& c) { return nameKey(c.name()); });
        sameChildren(n->muxIteratorConst(), 260, [](auto& c) { return nameKey(c.name()); });
        sameChildren(n->isolatorIteratorConst(), 261, [](auto& c) { return nameKey(c.name()); });
        // The model's number for the global id is expected to equal the shadow's key, accelerator
        // << 8 | agent.
        sameChildren(n->accelBlockIteratorConst(), 262, [](auto& c) { return unsigned(c.id().value()); });
        break;
      }
      case kBus: {
        auto* b = static_cast<Smbus*>(m);
        sameChildren(b->deviceIteratorConst(), 260, [](auto& c) { return nameKey(c.name()); });
        sameChildren(b->connectionEndpointIteratorConst(), 259, [](auto& c) { return c.id(); });
        sameEntries(
            b->smbusIdIteratorConst(), 258, [&](auto& r) { return idOf(r.fwkKey().ptr()); },
            [](auto& r) { return r.fwkValue().value(); });
        break;
      }
      case kDevice: {
        auto* d = static_cast<SmbusDevice*>(m);
        // Listed in the order of the attribute numbers 258 to 264, because the expected vector
        // below is built by counting through them.
        std::vector<long> now = {d->deviceId().value(),    d->addrSize(),   d->writeNoStopReadCurrent(),
                                 d->bug30005ExtraDelays(), d->writeDelay(), d->readDelay(),
                                 d->busTimeout()};
        std::vector<long> want;
        for (int attribute = 258; attribute <= 264; ++attribute) want.push_back(e.scalar.at(attribute));
        EXPECT_EQ(now, want);
        // Both are null after the bus has died while the device lived on.
        EXPECT_EQ(static_cast<Zel::Entity*>(d->upstreamBus()), live(e.link));
        break;
      }
      case kEndpoint:
        EXPECT_EQ(static_cast<Partix::ConnectionEndpoint*>(m)->otherEndConnectedTo().ptr(), live(e.link));
        break;
      case kMux: {
        sameEntries(
            static_cast<SmbusMux*>(m)->upstreamBusIteratorConst(), 258, [](auto& r) { return r.fwkKey().value(); },
            [&](auto& r) { return idOf(r.fwkValue().ptr()); });
        break;
      }
      case kIsolator: {
        auto* s = static_cast<SmbusIsolator*>(m);
        EXPECT_EQ(idOf(s->device().ptr()), e.scalar.count(258) ? e.scalar.at(258) : 0);
        sameEntries(
            s->smbusIteratorConst(), 259, [](auto& r) { return r.fwkKey().value(); },
            [&](auto& r) { return idOf(r.fwkValue().ptr()); });
        break;
      }
      case kBlock: {
        auto* b = static_cast<SmbusAccelBlock*>(m);
        EXPECT_EQ(b->id().value(), e.key);
        EXPECT_EQ(b->offset(), e.scalar.at(259));
        EXPECT_EQ(static_cast<Zel::Entity*>(b->node()), live(e.link));
        break;
      }
      case kEngine: {
        auto* x = static_cast<SmbusEngine*>(m);
        EXPECT_EQ(x->agentId(), e.scalar.count(258) ? e.scalar.at(258) : 0);
        EXPECT_EQ(x->ready(), e.scalar.count(260) && e.scalar.at(260));
        sameChildren(x->accelIteratorConst(), 259, [](auto& c) { return unsigned(c.id().value()); });
        break;
      }
      case kAccel: {
        auto* a = static_cast<SmbusAccel*>(m);
        EXPECT_EQ(a->version(), e.scalar.at(259));
        EXPECT_EQ(a->offset(), e.scalar.at(260));
        EXPECT_EQ(a->interruptCtrl(), intCtrls_[e.scalar.at(261)]);
        EXPECT_EQ(a->ham(), hams_[e.scalar.at(262)]);
        EXPECT_EQ(a->transient(), e.scalar.at(264) != 0);
        sameEntries(
            a->busTimeoutToBitsIteratorConst(), 263, [](auto& r) { return static_cast<unsigned>(r.fwkKey()); },
            [](auto& r) { return r.fwkValue().value(); });
        break;
      }
      default:
        break;
    }
  }

  // Takes everything down in a random order: the test's handles, the
  // notifiees and the two roots; then nothing may be left.
  void teardown() {
    SCOPED_TRACE("teardown");
    // Each drop is one separate step, so an entity held three times gives three entries and may
    // lose its last handle late in the sequence.
    std::vector<Op> drops;
    for (auto const& [id, handle] : handles_)
      for (std::size_t i = 0; i < handle.size(); ++i) drops.push_back(opOf(opUnhold, id));
    for (auto const& [nid, r] : notifiees_)
      if (r->model) drops.push_back(opOf(opNotifieeDrop, 0, nid));
    for (Id root : {topology_, engine_}) {
      drops.push_back(opOf(opUnhold, root));
      // A root may also be held through handles_, by operations with k = 0. The mark keeps its own
      // handle apart, which is given up without execute(), since that would take one from
      // handles_.
      drops.back().k = 1;  // the root's own handle
    }
    std::shuffle(drops.begin(), drops.end(), rng_);
    for (Op& op : drops) {
      if (::testing::Test::HasFailure()) return;
      if (std::getenv("FERROW_STRESS_TRACE")) describe(op);
      if (op.code == opUnhold && op.k == 1) {
        if (op.a == topology_)
          topologyHandle_ = nullptr;
        else
          engineHandle_ = nullptr;
        // The replay takes off the hold that run() gave the root and then lets it die if nothing
        // else keeps it.
        replay(op);
      } else {
        execute(op);
        replay(op);
      }
      // Compared after each drop, so a failure names the first drop that went wrong rather than
      // the state at the end.
      check();
    }
    // check() has removed the dead by now, so whatever is left here was kept alive by a reference
    // that should be gone.
    for (auto const& [id, e] : shadow_) EXPECT_FALSE(e.alive) << "entity " << id << " " << e.name << " left alive";
  }

 public:
  // After a failure the run stops where it is: everything is withdrawn
  // before it goes, so that no handler runs while the run comes apart.
  ~Stress() {
    // Set before anything is released, so that handlers called from here on still log but do not
    // act.
    closing_ = true;
    for (auto& [nid, r] : notifiees_)
      if (r->model) r->model->isRegisteredNotifieeIs(false);
    // The notifiees go last, after the handles; the strong ones keep their entities until then.
    handles_.clear();
    topologyHandle_ = nullptr;
    engineHandle_ = nullptr;
    notifiees_.clear();
  }

 private:
  struct Stats {
    int heard = 0, reactions = 0, deaths = 0, refusals = 0, found = 0, notFound = 0, rangeErrors = 0;
  } stats_;
  // Declared ahead of the members that hold model objects, so it is constructed before them and
  // destroyed after them.
  Allocations allocations_;
  // The single source of random choices, also for nested operations and the teardown's order. The
  // shadow draws nothing from it. A draw added anywhere changes all later steps of a seed.
  std::mt19937_64 rng_;
  int steps_;
  int step_ = 0;
  std::map<Id, SEnt> shadow_;
  // Uncounted links, so that watching an entity does not keep it alive.
  std::map<Id, std::unique_ptr<Zel::EntityLink<Zel::Entity>>> links_;
  std::map<std::uintptr_t, Id> ids_;
  // Kept apart from the shadow because the model's side asks for the kind of a new entity before
  // the shadow has replayed its creation.
  std::map<Id, Kind> kinds_;
  std::map<Id, std::vector<Zel::Ptr<Zel::Entity>>> handles_;
  std::map<NId, std::unique_ptr<NRec>> notifiees_;
  // The reactions of the present step in the order in which they began; check() empties the list.
  std::vector<std::pair<NId, Op>> reactions_;
  std::size_t reactionNext_ = 0;
  // The notifiees whose reactions are running now, innermost last. Its size limits the depth.
  std::vector<NId> reacting_;
  int depth_ = 0;
  bool closing_ = false;
  // Two flags, because the model has finished the whole operation before the shadow starts on it.
  bool modelQuiet_ = false, quiet_ = false;
  // Starts at 1, since 0 means no entity; the same holds for notifiees.
  Id nextId_ = 1;
  NId nextNotifiee_ = 1;
  Id topology_ = 0, engine_ = 0;
  Zel::Ptr<Zel::Entity> topologyHandle_, engineHandle_;
  Zel::Ptr<Partix::IntCtrl> intCtrls_[2];
  // The first entry stays null, so that choosing 0 takes the HAM away.
  Zel::Ptr<Partix::Ham> hams_[3];
};

std::vector<std::uint64_t> seeds() {
  // Base 0 accepts both decimal and 0x notation. The hexadecimal digits of a test's name need the
  // 0x in front to be used here.
  if (char const* seed = std::getenv("FERROW_STRESS_SEED")) return {std::strtoull(seed, nullptr, 0)};
  std::vector<std::uint64_t> fixed;
  // The product wraps around at 64 bits, which is well defined for unsigned numbers: s = 2 gives
  // 0x3C6EF372FE94F82A.
  for (std::uint64_t s = 1; s <= 16; ++s) fixed.push_back(s * 0x9e3779b97f4a7c15ull);
  return fixed;
}

int steps() {
  char const* steps = std::getenv("FERROW_STRESS_STEPS");
  // A text that is not a number counts as 0: no random steps are made, and the roots are set up
  // and taken down.
  return steps ? std::atoi(steps) : 800;
}

class ModelStressTest : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  // The text of an interrupt controller in a refusal names its type, whose
  // descriptors the framework makes on first use and keeps.
  static void SetUpTestSuite() { Partix::IntCtrl::_fwkType(); }
};

TEST_P(ModelStressTest, ModelMatchesShadow) {
  SCOPED_TRACE(testing::Message() << "rerun with FERROW_STRESS_SEED=" << GetParam());
  // Declared before the run, so it is destroyed after the temporary Stress object has gone with
  // everything it held.
  LeakCheck leakCheck;
  Stress(GetParam(), steps()).run();
}

// Each run is named by its seed, in hexadecimal ("seed9E3779B97F4A7C15").
INSTANTIATE_TEST_SUITE_P(Seeds, ModelStressTest, ::testing::ValuesIn(seeds()), [](auto const& info) {
  // The prefix, 16 digits and the final zero take 21 characters. The name has no punctuation
  // because test names allow letters, digits and underscores.
  char name[32];
  std::snprintf(name, sizeof name, "seed%016llX", static_cast<unsigned long long>(info.param));
  return std::string(name);
});

}  // namespace
