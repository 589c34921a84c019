// The demuxer's reap looks at its adapters only after something that can
// put an entity outside the model: an adapter registered, a parent cleared,
// an entity destroyed, or a previous round that left an adapter outside the
// model but still held elsewhere. Each case here reaps in the same pump as a
// reap that looked every time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Zel/Demuxer.h"

namespace {

using Zel::Connection;
using Zel::Ptr;
using Flags = Zel::StreamAdapter::Zel_BitSet;

// An entity with children and a plain adapter.
class Node : public Zel::Entity {
 public:
  class Sa;
  static Ptr<Node> NodeIs(Zel::Name name) { return Zel::newPtr<Node>(std::move(name)); }
  explicit Node(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
  Ptr<Node> childIs(Zel::Name name) {
    Ptr<Node> child = NodeIs(std::move(name));
    child->parentIs(this);
    children.push_back(child);
    return child;
  }
  std::vector<Ptr<Node>> children;

  Zel::ValidPtr<ZelNboAttrLogSa> zelNboAttrLogSaIs(Flags flags, unsigned number, Ptr<Zel::NboAttrLog::Out> const& out,
                                                   Zel::PtrInterface* msgChannel) override;
};

class Node::Sa : public Zel::Entity::ZelNboAttrLogSa {
 public:
  Sa(Flags flags, Node* node, unsigned number, Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* msgChannel)
      : ZelNboAttrLogSa(flags, number, out, msgChannel) {
    notifierIs(Ptr<Zel::PtrInterface const>(node));
  }
  static Zel::ValidPtr<Sa> ZelNboAttrLogSaIs(Flags flags, Node* node, unsigned number,
                                             Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* msgChannel) {
    return Zel::newPtr<Sa>(flags, node, number, out, msgChannel);
  }
};

Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> Node::zelNboAttrLogSaIs(Flags flags, unsigned number,
                                                                    Ptr<Zel::NboAttrLog::Out> const& out,
                                                                    Zel::PtrInterface* msgChannel) {
  return Zel::zelNboAttrLogSaFindOrCreate<Sa>(this, flags, number, out, msgChannel);
}

// One case: a root (an adapter, entered as this end's root) with a child
// and a grandchild; `setup` adds what the case needs, quiet pumps follow
// (nothing is reaped), then `trigger` makes exactly one adapter reapable and
// the next pump reaps it.
struct Case {
  char const* name;
  std::function<void(Connection&, Node& root)> setup;
  std::function<void(Node& root)> trigger;
};

class ReapTrigger : public ::testing::TestWithParam<Case> {};

TEST_P(ReapTrigger, ReapsInThePumpAfterTheTrigger) {
  Connection::Pair ends = Connection::memoryPair();
  Connection& end = *ends.first;
  Ptr<Node> const root = Node::NodeIs("root");
  root->zelNboAttrLogSaIs({}, 1, end.out(), nullptr);
  end.demuxer()->rootIs(root);
  GetParam().setup(end, *root);
  for (int i = 0; i < 3; ++i) end.pump();
  std::size_t const before = end.demuxer()->reactorCount();
  GetParam().trigger(*root);
  EXPECT_EQ(end.demuxer()->reactorCount(), before);  // the pump reaps, nothing else
  end.pump();
  EXPECT_EQ(end.demuxer()->reactorCount(), before - 1) << GetParam().name;
  EXPECT_TRUE(root->zelNboAttrLogSa(end.out())) << GetParam().name;
}

// Kept by the cases that need an entity alive past their setup.
Ptr<Node> held;

INSTANTIATE_TEST_SUITE_P(
    Triggers, ReapTrigger,
    ::testing::Values(
        // Removed from its parent: the cleared parent.
        Case{"parentCleared",
             [](Connection& end, Node& root) { root.childIs("c")->zelNboAttrLogSaIs({}, 1, end.out(), nullptr); },
             [](Node& root) {
               root.children.front()->parentIs(nullptr);
               root.children.clear();
             }},
        // Its parent (without an adapter) destroyed: the child's parent link
        // clears unannounced.
        Case{"parentDestroyed",
             [](Connection& end, Node& root) {
               root.childIs("p")->childIs("c")->zelNboAttrLogSaIs({}, 1, end.out(), nullptr);
               held = root.children.front()->children.front();
             },
             [](Node& root) {
               Ptr<Node> const child = std::move(held);
               root.children.clear();  // the parent dies
               EXPECT_EQ(child->parent(), nullptr);
             }},
        // Outside the model but held by the test: each round keeps looking,
        // and the release (no event at all) is seen in the next pump.
        Case{"heldElsewhereReleased",
             [](Connection& end, Node&) {
               held = Node::NodeIs("loose");
               held->zelNboAttrLogSaIs({}, 1, end.out(), nullptr);
             },
             [](Node&) { held = {}; }},
        // Cleared from its parent while the parent still holds it, then let
        // go by the parent.
        Case{"parentClearedThenReleased",
             [](Connection& end, Node& root) {
               root.childIs("c")->zelNboAttrLogSaIs({}, 1, end.out(), nullptr);
               root.children.front()->parentIs(nullptr);
             },
             [](Node& root) { root.children.clear(); }},
        // An entity that died under a weak adapter: its adapter names none.
        Case{"weakAdaptersEntityDestroyed",
             [](Connection& end, Node&) {
               held = Node::NodeIs("weak");
               held->zelNboAttrLogSaIs({}, 1, end.out(), nullptr)->isWeakReferenceIs(true);
             },
             [](Node&) { held = {}; }}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ReapTrigger, AnAdapterRegisteredAfterQuietRoundsIsLookedAt) {
  Connection::Pair ends = Connection::memoryPair();
  Connection& end = *ends.first;
  for (int i = 0; i < 3; ++i) end.pump();
  // Made outside the model and held by its adapter alone: nothing but its
  // registration announces it.
  Node::NodeIs("orphan")->zelNboAttrLogSaIs({}, 1, end.out(), nullptr);
  EXPECT_EQ(end.demuxer()->reactorCount(), 1u);
  end.pump();
  EXPECT_EQ(end.demuxer()->reactorCount(), 0u);
}

TEST(ReapTrigger, AnAdapterBoundToItsPeersIdAfterItCameInIsLookedAt) {
  Connection::Pair ends = Connection::memoryPair();
  Connection& end = *ends.first;
  for (int i = 0; i < 3; ++i) end.pump();
  // Registered under a fresh id, then moved to the id its peer chose.
  auto const sa = Node::NodeIs("orphan")->zelNboAttrLogSaIs({}, 1, end.out(), nullptr);
  sa->doEntityIdIs(Zel::EntityId(1001), end.demuxer(), true);
  EXPECT_EQ(end.demuxer()->reactorCount(), 1u);
  end.pump();
  EXPECT_EQ(end.demuxer()->reactorCount(), 0u);
}

// An end whose model has a root (an adapter, entered as this end's root),
// after one quiet pump.
struct RootedEnd {
  Connection::Pair ends = Connection::memoryPair();
  Connection& end = *ends.first;
  Ptr<Node> const root = Node::NodeIs("root");

  RootedEnd() {
    root->zelNboAttrLogSaIs({}, 1, end.out(), nullptr);
    end.demuxer()->rootIs(root);
    end.pump();
  }
  // The id of a new adapter of a new child of the root.
  Zel::EntityId childAdapterIs(Zel::Name name) {
    return root->childIs(std::move(name))->zelNboAttrLogSaIs({}, 1, end.out(), nullptr)->entityId();
  }
  // An adapter of an entity outside the model, held by that adapter alone.
  void orphanAdapterIs() { Node::NodeIs("orphan")->zelNboAttrLogSaIs({}, 1, end.out(), nullptr); }
};

TEST(ReapTrigger, AnAdapterThatLeavesHidesNoneThatCameInAfterIt) {
  RootedEnd r;
  Zel::EntityId const leaving = r.childAdapterIs("c");
  r.orphanAdapterIs();
  r.end.demuxer()->reactorDel(leaving);
  EXPECT_EQ(r.end.demuxer()->reactorCount(), 2u);
  r.end.pump();
  EXPECT_EQ(r.end.demuxer()->reactorCount(), 1u);
}

// A member that left with its adapter, holding members with adapters of
// their own: releasing its adapter lets it go and leaves its members outside
// the model, and the same pump releases theirs.
TEST(ReapTrigger, ASubtreeThatLeftGoesInOnePump) {
  RootedEnd r;
  Node& child = *r.root->childIs("c");
  child.zelNboAttrLogSaIs({}, 1, r.end.out(), nullptr);
  child.childIs("g")->zelNboAttrLogSaIs({}, 1, r.end.out(), nullptr);
  child.children.front()->childIs("h")->zelNboAttrLogSaIs({}, 1, r.end.out(), nullptr);
  r.end.pump();
  EXPECT_EQ(r.end.demuxer()->reactorCount(), 4u);
  child.parentIs(nullptr);
  r.root->children.clear();  // the child is held by its adapter alone
  r.end.pump();
  EXPECT_EQ(r.end.demuxer()->reactorCount(), 1u);
  EXPECT_TRUE(r.root->zelNboAttrLogSa(r.end.out()));
}

TEST(ReapTrigger, MoreArrivalsThanAdaptersAreLookedAtAsAWhole) {
  RootedEnd r;
  // Adapters that come in and leave again, the last one staying: the ids
  // noted for the next reap outnumber the adapters.
  std::vector<Zel::EntityId> ids;
  for (char digit = '0'; digit <= '9'; ++digit) ids.push_back(r.childAdapterIs(Zel::Name(std::string{'c', digit})));
  for (int i = 0; i < 9; ++i) r.end.demuxer()->reactorDel(ids[i]);
  r.orphanAdapterIs();
  EXPECT_EQ(r.end.demuxer()->reactorCount(), 3u);
  r.end.pump();
  EXPECT_EQ(r.end.demuxer()->reactorCount(), 2u);  // the orphan's adapter went, the model's stay
  EXPECT_TRUE(r.root->zelNboAttrLogSa(r.end.out()));
}

}  // namespace
