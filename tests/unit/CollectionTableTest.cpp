// Every keyed collection of every entity type, as one table: create-or-refind,
// deletion of one member and of all, an announcement without a member, and
// what the owner's destruction announces while a notifiee keeps failing. A
// second table refuses the re-creation of a child with other constructor
// arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Cell/CellId.h"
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
#include "Fixtures.h"
#include "HwOlvane/OlvaneId.h"
#include "Partix/Partix.h"
#include "Zel/Exception.h"
#include "Zel/Text.h"
#include "Zel/U2.h"

namespace {

using namespace ferrow_test;
using namespace Hardware;

// The operations of one collection, over an owner `e` and a key `k`: create
// (or refind), get, the record that holds the member, delete, delete all, and
// announce without a member.
template <class Is, class Get, class Record, class Del, class DelAll, class Notify>
struct Operations {
  std::string handler;
  Is is;
  Get get;
  Record record;
  Del del;
  DelAll delAll;
  Notify notify;
};
template <class... Op>
Operations<Op...> operations(std::string handler, Op... op) {
  return {std::move(handler), std::move(op)...};
}

#define COMMON_OPERATIONS(name)                                                             \
  [](auto& e, auto const& k) { return e.name##Del(k); }, [](auto& e) { e.name##DelAll(); }, \
      [](auto& e, auto const& k) { e.name##Notify(k, nullptr); }

// A collection of children, made with the given constructor arguments.
#define CHILDREN(name, Name, ...)                                                                            \
  operations(                                                                                                \
      "on" #Name,                                                                                            \
      [=](auto& e, auto const& k) { return decltype(e.name(k))(e.name##Is(k __VA_OPT__(, ) __VA_ARGS__)); }, \
      [](auto& e, auto const& k) { return e.name(k); }, [](auto& e, auto const& k) { return e.name(k); },    \
      COMMON_OPERATIONS(name))

// A collection of values; create sets `value`.
#define VALUES(name, Name, value)                                                                              \
  operations(                                                                                                  \
      "on" #Name,                                                                                              \
      [=](auto& e, auto const& k) {                                                                            \
        e.name##Is(k, value);                                                                                  \
        return value;                                                                                          \
      },                                                                                                       \
      [](auto& e, auto const& k) { return e.name(k); }, [](auto& e, auto const& k) { return e.zel##Name(k); }, \
      COMMON_OPERATIONS(name))

// One row, typed: how to make the owner, the collection's number, three keys,
// the operations, and the recorder R that hears the owner.
template <class R, class E, class K, class Ops>
struct Row {
  std::function<Zel::Ptr<E>()> make;
  Zel::AttributeId number;
  std::vector<K> keys;
  Ops ops;

  using Member = decltype(std::declval<Ops const&>().get(std::declval<E&>(), std::declval<K const&>()));
  // A child is its own record; a value has a record of its own.
  static constexpr bool kChildren =
      std::is_same_v<Member, decltype(std::declval<Ops const&>().record(std::declval<E&>(), std::declval<K const&>()))>;

  std::string heard(K const& k) const { return ops.handler + "(" + keyText(k) + ")"; }
  // What a failing notifiee "t" and a plain one "p" (whose handler logs
  // `state`) hear of a change of `k`.
  Log told(K const& k, std::string state) const {
    return {"t:" + heard(k), "t:exception(" + std::to_string(number) + ")", "p:" + heard(k), std::move(state)};
  }
  // The member of `k` is in the owner's map, filed under the owner with the
  // collection's number.
  bool filed(E& e, K const& k) const {
    if constexpr (kChildren) {
      Member member = ops.get(e, k);
      return member && member->parent() == &e && member->parentAttrId() == number;
    } else {
      return bool(ops.record(e, k));
    }
  }

  struct Watched {
    Log log;
    Zel::Ptr<E> owner;
    Zel::Ptr<R> failing;
    Zel::Ptr<R> plain;
  };
  // A new owner with the members of `made` keys, watched by "t" (whose
  // handlers throw) and "p" (whose handlers log `state` of the key they hear).
  template <class State>
  void watched(Watched& w, std::size_t made, State state) const {
    w.owner = make();
    for (std::size_t i = 0; i < made; ++i) ops.is(*w.owner, keys[i]);
    w.failing = recorderOf<R>(w.log, w.owner, Hold::weak, "t");
    w.failing->throwOn("on*");
    w.plain = recorderOf<R>(w.log, w.owner, Hold::weak, "p");
    w.plain->reaction = [this, &w, state](std::string const& entry) {
      for (K const& k : keys)
        if (entry == heard(k)) w.log.push_back(state(k));
    };
  }

  // A new key is created, filed before it is announced, and announced once;
  // the same call again finds it and tells no one.
  void createOrRefind() const {
    Watched w;
    watched(w, 0, [&](K const& k) { return filed(*w.owner, k) ? "filed" : "not filed"; });
    E& e = *w.owner;
    Member made = ops.is(e, keys[0]);
    EXPECT_EQ(w.log, told(keys[0], "filed"));
    EXPECT_TRUE(filed(e, keys[0]));
    EXPECT_TRUE(ops.get(e, keys[0]) == made);

    w.log.clear();
    EXPECT_TRUE(ops.is(e, keys[0]) == made);
    EXPECT_EQ(w.log, Log{});
  }

  // Deleting an absent key returns nothing and tells no one. Deleting a
  // present one hands its member to the caller and announces it once, after
  // it has left the map (a child has lost its parent too); the others stay.
  // Delete-all announces each remaining member once in the same way; the
  // caller then holds each removed child alone.
  void deleteAndAnnounce() const {
    Watched w;
    std::vector<Member> made;
    auto gone = [&](K const& k) {
      std::size_t const at = std::find(keys.begin(), keys.end(), k) - keys.begin();
      bool parented = false;
      if constexpr (kChildren) parented = at < made.size() && made[at]->parent() != nullptr;
      return filed(*w.owner, k) || parented ? "still there" : "gone";
    };
    watched(w, 0, gone);
    E& e = *w.owner;
    EXPECT_TRUE(ops.del(e, keys[1]) == Member{});
    EXPECT_EQ(w.log, Log{});
    for (K const& k : keys) made.push_back(ops.is(e, k));

    w.log.clear();
    EXPECT_TRUE(ops.del(e, keys[1]) == made[1]);
    EXPECT_EQ(w.log, told(keys[1], "gone"));
    EXPECT_FALSE(filed(e, keys[1]));
    EXPECT_TRUE(ops.get(e, keys[1]) == Member{});
    EXPECT_TRUE(filed(e, keys[0]));
    EXPECT_TRUE(filed(e, keys[2]));

    w.log.clear();
    EXPECT_TRUE(ops.del(e, keys[1]) == Member{});
    EXPECT_EQ(w.log, Log{});

    ops.delAll(e);
    EXPECT_EQ(w.log.size(), 8u);
    for (std::size_t i : {0u, 2u}) EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "p:" + heard(keys[i])), 1);
    EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "gone"), 2);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_FALSE(filed(e, keys[i]));
      if constexpr (kChildren) {
        EXPECT_EQ(made[i]->references(), 1u) << "the caller holds the removed member alone";
      }
    }

    w.log.clear();
    ops.delAll(e);
    EXPECT_EQ(w.log, Log{});
  }

  // Announcing a key without a member tells the notifiees, for an absent key
  // and a present one alike, and changes nothing.
  void notifyWithoutAMember() const {
    Watched w;
    watched(w, 1, [&](K const& k) { return filed(*w.owner, k) ? "filed" : "not filed"; });
    E& e = *w.owner;
    Member const made = ops.get(e, keys[0]);

    ops.notify(e, keys[1]);
    EXPECT_EQ(w.log, told(keys[1], "not filed"));
    EXPECT_FALSE(filed(e, keys[1]));

    w.log.clear();
    ops.notify(e, keys[0]);
    EXPECT_EQ(w.log, told(keys[0], "filed"));
    EXPECT_TRUE(filed(e, keys[0]));
    EXPECT_TRUE(ops.get(e, keys[0]) == made);
  }

  // The owner dies while a notifiee fails in every handler and in every
  // report: the failures stay inside the destructor, and each child is still
  // announced once (each announcement ends its notify loop, so the notifiee
  // after the failing one hears nothing). Values go silently.
  void teardownContainsFailures() const {
    Log log;
    Zel::Ptr<E> owner = make();
    for (K const& k : keys) ops.is(*owner, k);
    auto failing = recorderOf<R>(log, owner, Hold::weak, "t");
    failing->throwOn("on*");
    failing->throwOn("exception*");
    auto after = recorderOf<R>(log, owner, Hold::weak, "after");

    EXPECT_NO_THROW(owner = nullptr);

    Log const dying{"t:onZeroReferences", "t:exception(5)"};
    std::size_t const children = kChildren ? keys.size() : 0;
    ASSERT_EQ(log.size(), dying.size() + 2 * children);
    EXPECT_EQ(Log(log.begin(), log.begin() + 2), dying);
    Log announced, expected;
    for (std::size_t i = dying.size(); i < log.size(); i += 2) {
      announced.push_back(log[i]);
      EXPECT_EQ(log[i + 1], "t:exception(" + std::to_string(number) + ")");
    }
    for (std::size_t i = 0; i < children; ++i) expected.push_back("t:" + heard(keys[i]));
    std::sort(announced.begin(), announced.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(announced, expected);
  }
};

// A row with its types erased.
struct Collection {
  std::string name;
  std::function<void()> createOrRefind, deleteAndAnnounce, notifyWithoutAMember, teardownContainsFailures;
};

template <class R, class E, class K, class Ops>
Collection collection(std::string name, Zel::Ptr<E> (*make)(), Zel::AttributeId number, std::vector<K> keys, Ops ops) {
  auto row =
      std::make_shared<Row<R, E, K, Ops> const>(Row<R, E, K, Ops>{make, number, std::move(keys), std::move(ops)});
  return {std::move(name), [row] { row->createOrRefind(); }, [row] { row->deleteAndAnnounce(); },
          [row] { row->notifyWithoutAMember(); }, [row] { row->teardownContainsFailures(); }};
}

Zel::Ptr<Smbus> newBus() { return Smbus::SmbusIs("bus"); }
Zel::Ptr<SmbusMux> newMux() { return SmbusMux::SmbusMuxIs("mux"); }
Zel::Ptr<SmbusIsolator> newIsolator() { return SmbusIsolator::SmbusIsolatorIs("isolator"); }
Zel::Ptr<SmbusTopologyNode> newNode() { return SmbusTopologyNode::SmbusTopologyNodeIs("node", 1); }
Zel::Ptr<SmbusTopology> newTopology() { return SmbusTopology::SmbusTopologyIs("topology"); }
Zel::Ptr<SmbusEngine> newEngine() { return SmbusEngine::SmbusEngineIs("engine"); }
Zel::Ptr<SmbusAccel> newAccel() {
  return SmbusAccel::SmbusAccelIs("accel", 9, SmbusAccel::version1, 7, Partix::IntCtrl::IntCtrlIs("ctrl"));
}

class CollectionTable : public testing::Test {
 protected:
  LeakCheck leakCheck;

  static std::vector<Collection> collections() {
    std::vector<Zel::Name> const names = {"a", "b", "c"};
    std::vector<Zel::Ptr<SmbusMaster>> const masters = {
        SmbusMaster::SmbusMasterIs("m1"), SmbusMaster::SmbusMasterIs("m2"), SmbusMaster::SmbusMasterIs("m3")};
    Zel::Ptr<Smbus> const bus = Smbus::SmbusIs("value");
    Zel::Ptr<Partix::IntCtrl> const ctrl = Partix::IntCtrl::IntCtrlIs("ctrl");
    return {
        collection<SmbusRecorder>("Smbus.smbusId", newBus, 258, masters, VALUES(smbusId, SmbusId, SmbusId(5))),
        collection<SmbusRecorder>("Smbus.connectionEndpoint", newBus, 259, std::vector<unsigned>{1, 2, 3},
                                  CHILDREN(connectionEndpoint, ConnectionEndpoint)),
        collection<SmbusRecorder>("Smbus.device", newBus, 260, names, CHILDREN(device, Device, 72)),
        collection<SmbusMuxRecorder>("SmbusMux.upstreamBus", newMux, 258, std::vector<MuxBusId>{1, 2, 3},
                                     VALUES(upstreamBus, UpstreamBus, bus)),
        collection<SmbusIsolatorRecorder>("SmbusIsolator.smbus", newIsolator, 259, std::vector<SmbusId>{1, 2, 3},
                                          VALUES(smbus, Smbus, bus)),
        collection<SmbusTopologyNodeRecorder>("SmbusTopologyNode.smbus", newNode, 259, names, CHILDREN(smbus, Smbus)),
        collection<SmbusTopologyNodeRecorder>("SmbusTopologyNode.mux", newNode, 260, names, CHILDREN(mux, Mux)),
        collection<SmbusTopologyNodeRecorder>("SmbusTopologyNode.isolator", newNode, 261, names,
                                              CHILDREN(isolator, Isolator)),
        collection<SmbusTopologyNodeRecorder>("SmbusTopologyNode.accelBlock", newNode, 262,
                                              std::vector<OlvaneGlobalAccelId>{{1, 2}, {1, 3}, {2, 2}},
                                              CHILDREN(accelBlock, AccelBlock, 16)),
        collection<SmbusTopologyRecorder>("SmbusTopology.node", newTopology, 258, names, CHILDREN(node, Node, 3)),
        collection<SmbusEngineRecorder>("SmbusEngine.accel", newEngine, 259, std::vector<OlvaneAccelId>{5, 6, 7},
                                        CHILDREN(accel, Accel, SmbusAccel::version1, 0x100, ctrl)),
        collection<SmbusAccelRecorder>(
            "SmbusAccel.busTimeoutToBits", newAccel, 263,
            std::vector<SmbusTimeout>{busTimeout35ms, busTimeout250ms, static_cast<SmbusTimeout>(-20)},
            VALUES(busTimeoutToBits, BusTimeoutToBits, Zel::U2(2))),
    };
  }

  template <class Behaviour>
  static void forEachCollection(Behaviour behaviour) {
    for (Collection const& c : collections()) {
      SCOPED_TRACE(c.name);
      (c.*behaviour)();
    }
  }
};

#undef CHILDREN
#undef VALUES
#undef COMMON_OPERATIONS

TEST_F(CollectionTable, CreateOrRefind) { forEachCollection(&Collection::createOrRefind); }
TEST_F(CollectionTable, DeleteAndAnnounce) { forEachCollection(&Collection::deleteAndAnnounce); }
TEST_F(CollectionTable, NotifyWithoutAMember) { forEachCollection(&Collection::notifyWithoutAMember); }
TEST_F(CollectionTable, TeardownContainsFailures) { forEachCollection(&Collection::teardownContainsFailures); }

// ---------------------------------------------------------------------------
// Refused re-creation

// A child made again under its key with another constructor argument: the
// name-in-use error names the argument and both values; the child and the
// collection stay as they were (the first call's arguments still refind it
// silently) and nothing is announced.
struct Refusal {
  std::string name;
  std::function<void(Log&)> run;
};

template <class R, class E, class Is, class Differ>
Refusal refusal(std::string name, Zel::Ptr<E> (*make)(), Is is, Differ differ, char const* parameter,
                Zel::String8 given, Zel::String8 current) {
  return {std::move(name), [=](Log& log) {
            Zel::Ptr<E> owner = make();
            auto made = is(*owner);
            auto watcher = recorderOf<R>(log, owner, Hold::weak);
            EXPECT_EQ(messageOf<Zel::NameInUseException>([&] { differ(*owner); }),
                      ("Reinstantiating the entity with name " + Zel::valueToStrep(made->name()) +
                       " where constructor parameter attribute " + parameter + " has a different value of " + given +
                       " than the current value of " + current + " not allowed")
                          .string());
            EXPECT_EQ(is(*owner), made);
            EXPECT_EQ(made->parent(), owner.ptr());
            EXPECT_EQ(log, Log{});
          }};
}

TEST(CollectionRefusal, ReCreationWithAnotherConstructorArgument) {
  LeakCheck leakCheck;
  std::vector<Refusal> const rows = {
      refusal<SmbusRecorder>(
          "Smbus.device", newBus, [](Smbus& b) { return b.deviceIs("d1", 72); }, [](Smbus& b) { b.deviceIs("d1", 73); },
          "_deviceId", valueToStrep(SmbusDeviceId(73)), valueToStrep(SmbusDeviceId(72))),
      refusal<SmbusTopologyRecorder>(
          "SmbusTopology.node", newTopology, [](SmbusTopology& t) { return t.nodeIs("n1", 3); },
          [](SmbusTopology& t) { t.nodeIs("n1", 4); }, "_cellId", Cell::valueToStrep(Cell::CellId(4)),
          Cell::valueToStrep(Cell::CellId(3))),
      refusal<SmbusTopologyNodeRecorder>(
          "SmbusTopologyNode.accelBlock", newNode,
          [](SmbusTopologyNode& n) {
            return n.accelBlockIs({1, 2}, 16);
          },
          [](SmbusTopologyNode& n) {
            n.accelBlockIs({1, 2}, 32);
          },
          "_offset", Zel::valueToStrep(32u), Zel::valueToStrep(16u)),
  };
  for (Refusal const& row : rows) {
    SCOPED_TRACE(row.name);
    Log log;
    row.run(log);
  }
}

}  // namespace

// newX of a key the collection holds is refused, and the error names the
// collection, its owner's type and the key in its text form; the collection
// is left as it was.
TEST(CollectionInsert, ATakenKeyIsRefusedNamingTheCollectionAndTheKey) {
  Zel::Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("t");
  Zel::Ptr<SmbusTopologyNode> const node = topology->nodeIs("n", Cell::CellId(1));
  Zel::Ptr<Smbus> const bus = node->smbusIs("b");
  Zel::Ptr<SmbusMux> const mux = node->muxIs("m");
  Zel::Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("e");
  Zel::Ptr<SmbusAccel> const accel = engine->accelIs(OlvaneAccelId(3), SmbusAccel::version1, 8u, nullptr);
  // Each insert is made once, then again; the engine holds its accelerator
  // from the start.
  struct Case {
    std::function<void()> insert;
    std::string error;
    bool taken = false;
  };
  std::vector<Case> const cases = {
      {[&] { bus->newDevice("d", 1); }, "Smbus::device: key \"d\" already in the collection"},
      {[&] { bus->newConnectionEndpoint(4); }, "Smbus::connectionEndpoint: key 4 already in the collection"},
      {[&] { bus->newSmbusId(mux, 3); }, "Smbus::smbusId: key <SmbusMaster /t/n/m> already in the collection"},
      {[&] { node->newAccelBlock(OlvaneGlobalAccelId(3, 1), 0x10); },
       "SmbusTopologyNode::accelBlock: key accel3@agent1 already in the collection"},
      {[&] { mux->newUpstreamBus(MuxBusId(1), bus); }, "SmbusMux::upstreamBus: key 1 already in the collection"},
      {[&] { accel->newBusTimeoutToBits(busTimeout35ms, 1); },
       "SmbusAccel::busTimeoutToBits: key 'busTimeout35ms' already in the collection"},
      {[&] { engine->newAccel(OlvaneAccelId(3), SmbusAccel::version2, 9u, nullptr); },
       "SmbusEngine::accel: key accel3 already in the collection", true},
  };
  for (Case const& c : cases) {
    if (!c.taken) c.insert();
    EXPECT_EQ(messageOf<Zel::NameInUseException>(c.insert), c.error);
  }
  EXPECT_EQ(engine->accel(OlvaneAccelId(3)), accel);
  EXPECT_EQ(accel->busTimeoutToBits(busTimeout35ms), Zel::U2(1));
  EXPECT_EQ(bus->device("d")->deviceId(), SmbusDeviceId(1));
}
