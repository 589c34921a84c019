// The identity types, the cell identity, U2 and the part library's entities.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Cell/CellId.h"
#include "Fixtures.h"
#include "HwOlvane/OlvaneId.h"
#include "Partix/Partix.h"
#include "Zel/HashMap.h"
#include "Zel/Text.h"
#include "Zel/U2.h"
#include "Zel/ZelType.h"

namespace {

using ferrow_test::LeakCheck;
using ferrow_test::rangeErrorOf;
using Hardware::OlvaneAccelId;
using Hardware::OlvaneGlobalAccelId;

// Pins the ranges, ordering, hashes and printed forms of small identity types, then the type
// descriptors and the reference counts of the part entities. Range checks run a constructor inside
// rangeErrorOf and compare the message it gives back. Hash values matter beyond equality: a
// HashMap is walked in ascending hash order, so a changed hash function changes the iteration
// order that the Block and endpoint tests expect. Descriptors are compared by address, which needs
// one descriptor per type.
char const kAccelIdRange[] = "OlvaneAccelId::value > 0x7f not allowed";

TEST(PlatformOlvaneAccelId, HoldsSevenBits) {
  EXPECT_EQ(OlvaneAccelId(0x7f).value(), 0x7f);
  // 0x80 is the first value past seven bits and 0xff the largest a byte can hold.
  EXPECT_EQ(rangeErrorOf([] { OlvaneAccelId id(0x80); }), kAccelIdRange);
  EXPECT_EQ(rangeErrorOf([] { OlvaneAccelId id(0xff); }), kAccelIdRange);

  EXPECT_TRUE(!OlvaneAccelId());
  EXPECT_FALSE(!OlvaneAccelId(1));
  EXPECT_TRUE(OlvaneAccelId(3) < OlvaneAccelId(4));
  EXPECT_TRUE(OlvaneAccelId(3) != OlvaneAccelId(4));
  EXPECT_EQ(Hardware::valueToStrep(OlvaneAccelId(5)), Zel::String8("accel5"));
}

TEST(PlatformOlvaneGlobalAccelId, BytesOrderAndHash) {
  OlvaneGlobalAccelId const id(3, 9);
  EXPECT_EQ(id.accelId(), 3);
  EXPECT_EQ(id.agentId(), 9);
  EXPECT_TRUE(!OlvaneGlobalAccelId());
  // An id counts as unset when both bytes are zero, so agent 1 on accelerator 0 is a real id.
  EXPECT_FALSE(!OlvaneGlobalAccelId(0, 1));
  // OlvaneAccelId refuses 0x80, so this byte must not be passed through that type's range check.
  EXPECT_EQ(OlvaneGlobalAccelId(0x80, 0).accelId(), 0x80) << "the accelerator byte is stored as given";

  EXPECT_EQ(id, OlvaneGlobalAccelId(3, 9));
  EXPECT_NE(id, OlvaneGlobalAccelId(9, 3));
  // The agents are chosen to pull the other way: comparing agents first would put 200 after 0 and
  // fail.
  EXPECT_TRUE(OlvaneGlobalAccelId(1, 200) < OlvaneGlobalAccelId(2, 0)) << "accelerator first";
  EXPECT_TRUE(OlvaneGlobalAccelId(1, 2) < OlvaneGlobalAccelId(1, 3));
  EXPECT_FALSE(OlvaneGlobalAccelId(1, 3) < OlvaneGlobalAccelId(1, 3));

  // The same two bytes swapped must hash apart, so the hash has to depend on which byte is which.
  EXPECT_NE(OlvaneGlobalAccelId(1, 0).hash(), OlvaneGlobalAccelId(0, 1).hash());
  EXPECT_EQ(Zel::KeyTraits<OlvaneGlobalAccelId>::hash(id), id.hash());
  EXPECT_EQ(Hardware::valueToStrep(id), Zel::String8("accel3@agent9"));

  Hardware::OlvaneAgentId agent(255);
  EXPECT_EQ(agent.value(), 255);
  agent.valueIs(0);
  EXPECT_EQ(agent, Hardware::OlvaneAgentId());
}

// A minimal map member that carries its own key. The id is set at construction and has no setter,
// so the key cannot change while the block sits in a map.
class Block : public Zel::PtrInterface {
 public:
  explicit Block(OlvaneGlobalAccelId id) : id_(id) {}
  OlvaneGlobalAccelId fwkKey() const noexcept { return id_; }
  ZEL_HASH_MAP_LINK(Block);

 private:
  OlvaneGlobalAccelId id_;
};

TEST(PlatformOlvaneGlobalAccelId, KeysAHashMapInHashOrder) {
  std::vector<OlvaneGlobalAccelId> ids;
  for (std::uint8_t accel = 0; accel < 6; ++accel)
    for (std::uint8_t agent = 0; agent < 4; ++agent) ids.emplace_back(accel, agent);
  Zel::HashMap<Block, OlvaneGlobalAccelId> map;
  // The temporary pointer ends with the statement, so from then on the map's own reference keeps
  // the block alive.
  for (auto id : ids) map.memberIs(Zel::newPtr<Block>(id));

  std::vector<std::uint32_t> hashes;
  for (Zel::HashMap<Block, OlvaneGlobalAccelId>::IteratorConst it(&map); it; ++it)
    hashes.push_back(it->fwkKey().hash());
  // The size is checked as well because a walk that lost some members could still be sorted. With
  // 6 accelerators and 4 agents, 24 hashes are expected.
  EXPECT_EQ(hashes.size(), ids.size());
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  EXPECT_TRUE(map.member(OlvaneGlobalAccelId(5, 3)));
  EXPECT_FALSE(map.member(OlvaneGlobalAccelId(6, 0)));

  // The accelerator id keys hash as their byte.
  EXPECT_EQ(Zel::KeyTraits<OlvaneAccelId>::hash(OlvaneAccelId(1)), Zel::bitReverse(1));
}

TEST(PlatformCell, ProcessCellCanBeSet) {
  // This reads process-wide state, so it holds only if no earlier test in the same process has
  // left a cell set.
  EXPECT_EQ(Cell::cellId(), Cell::CellId(1)) << "unset, the process is in cell 1";
  {
    ferrow_test::ProcessCell cell(0xbeef);
    EXPECT_EQ(Cell::cellId().value(), 0xbeef);
  }

  EXPECT_TRUE(!Cell::CellId());
  EXPECT_FALSE(!Cell::CellId(2));
  EXPECT_EQ(Cell::valueToStrep(Cell::CellId(65535)), Zel::String8("65535"));
}

TEST(PlatformU2, HoldsTwoBits) {
  for (int v = 0; v <= 3; ++v) EXPECT_EQ(Zel::U2(v).value(), v);
  EXPECT_EQ(Zel::U2(), Zel::U2(0));
  EXPECT_NE(Zel::U2(1), Zel::U2(2));
  // The bad values probe both sides and narrowing: -1 and 4 lie just outside the range, while -256
  // has a low byte of 0 and would pass if the argument were cut to a byte before the check.
  for (int bad : {-1, 4, 255, -256}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(rangeErrorOf([bad] { Zel::U2 u(bad); }), "U2::value < 0 or > 0x03 not allowed");
  }
}

TEST(PlatformTypes, DescriptorsAreNamedAndLastForTheProcess) {
  struct Case {
    Zel::ZelType* type;
    char const* name;
    bool entity;
  };
  for (Case const& c : std::vector<Case>{
           {OlvaneAccelId::_fwkType(), "OlvaneAccelId", false},
           {Hardware::OlvaneAgentId::_fwkType(), "OlvaneAgentId", false},
           {OlvaneGlobalAccelId::_fwkType(), "OlvaneGlobalAccelId", false},
           {Cell::CellId::_fwkType(), "CellId", false},
           {Zel::U2::_fwkType(), "U2", false},
           {Partix::ConnectionEndpoint::_fwkType(), "ConnectionEndpoint", true},
           {Partix::Ham::_fwkType(), "Ham", true},
           {Partix::IntCtrl::_fwkType(), "IntCtrl", true},
       }) {
    SCOPED_TRACE(c.name);
    // Fatal on failure, since the lines below dereference the descriptor.
    ASSERT_NE(c.type, nullptr);
    EXPECT_EQ(c.type->name(), Zel::Name(c.name));
    EXPECT_TRUE(c.type->isNondestructing());
    EXPECT_EQ(c.type->isA(Zel::Entity::_fwkType()), c.entity);
  }
  // Repeated calls must answer the same pointer, because other tests here compare an object's
  // fwkType() with it by address.
  EXPECT_EQ(Partix::Ham::_fwkType(), Partix::Ham::_fwkType());
}

TEST(PlatformPartix, EndpointIsKeyedAndNamedByItsNumber) {
  Zel::ValidPtr<Partix::ConnectionEndpoint> endpoint = Partix::ConnectionEndpoint::ConnectionEndpointIs(12);
  EXPECT_EQ(endpoint->references(), 1u);
  EXPECT_EQ(endpoint->id(), 12u);
  EXPECT_EQ(endpoint->fwkKey(), 12u);
  EXPECT_EQ(endpoint->fwkValue(), endpoint);
  EXPECT_EQ(endpoint->name(), Zel::Name("12"));
  EXPECT_EQ(endpoint->fwkType(), Partix::ConnectionEndpoint::_fwkType());
  EXPECT_FALSE(endpoint->otherEndConnectedTo());

  Zel::HashMap<Partix::ConnectionEndpoint, unsigned> endpoints;
  for (unsigned n : {1u, 2u, 3u, 4u}) endpoints.memberIs(Partix::ConnectionEndpoint::ConnectionEndpointIs(n));
  std::vector<unsigned> order;
  for (decltype(endpoints)::IteratorConst it(&endpoints); it; ++it) order.push_back(it->id());
  // The order follows from hashing a number by reversing its bits. In 32 bits, 4 becomes
  // 0x20000000, 2 becomes 0x40000000, 1 becomes 0x80000000 and 3 becomes 0xC0000000, so ascending
  // hashes give 4, 2, 1, 3.
  EXPECT_EQ(order, (std::vector<unsigned>{4, 2, 1, 3}));
}

TEST(PlatformPartix, FarEndNeverDanglesAndHoldsNothing) {
  auto endpoint = Partix::ConnectionEndpoint::ConnectionEndpointIs(1);
  Zel::Ptr<Partix::Ham> bus = Partix::Ham::HamIs("bus");
  Zel::Ptr<Partix::IntCtrl> other = Partix::IntCtrl::IntCtrlIs("other");

  endpoint->otherEndConnectedToIs(bus.ptr());
  EXPECT_EQ(endpoint->otherEndConnectedTo(), bus);
  EXPECT_EQ(bus->references(), 1u) << "no reference ring through the far end";

  endpoint->otherEndConnectedToIs(other.ptr());
  // The endpoint has already moved on to the other entity, so the death of its former far end must
  // not clear the new link.
  bus = nullptr;
  EXPECT_EQ(endpoint->otherEndConnectedTo(), other);
  other = nullptr;
  EXPECT_FALSE(endpoint->otherEndConnectedTo());

  // Two endpoints that name each other's far end go when they are dropped.
  {
    // Declared before the endpoints so that it is destroyed after them, once both have had their
    // chance to go.
    LeakCheck leakCheck;
    auto a = Partix::ConnectionEndpoint::ConnectionEndpointIs(2);
    auto b = Partix::ConnectionEndpoint::ConnectionEndpointIs(3);
    a->otherEndConnectedToIs(b.ptr());
    b->otherEndConnectedToIs(a.ptr());
  }
  // Setting null on a link that the far end's death has already cleared must be accepted.
  endpoint->otherEndConnectedToIs(nullptr);
  EXPECT_FALSE(endpoint->otherEndConnectedTo());
}

TEST(PlatformPartix, HamAndIntCtrlFactories) {
  Zel::ValidPtr<Partix::Ham> ham = Partix::Ham::HamIs("ham0");
  Zel::ValidPtr<Partix::IntCtrl> ic = Partix::IntCtrl::IntCtrlIs("ic0");
  EXPECT_EQ(ham->name(), Zel::Name("ham0"));
  EXPECT_EQ(ic->name(), Zel::Name("ic0"));
  EXPECT_EQ(ham->references(), 1u);
  EXPECT_EQ(ic->references(), 1u);
  EXPECT_EQ(ham->fwkType(), Partix::Ham::_fwkType());
  EXPECT_EQ(ic->fwkType(), Partix::IntCtrl::_fwkType());
  // Without a parent, the full name is a slash followed by the entity's own name.
  EXPECT_EQ(ic->fullName(), Zel::String8("/ic0"));
}

}  // namespace
