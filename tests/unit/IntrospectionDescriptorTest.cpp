// The model's type descriptors, fwkType and the two root factories.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "Descriptors.h"
#include "Fixtures.h"

namespace {

using Zel::ZelType;

// A row holds accessor functions instead of descriptors, so building the table requests no
// descriptor and the test controls the first call it makes. A null base means the type has no base
// descriptor. The type_info reference stays valid because such objects live until the program
// ends.
struct DescriptorCase {
  ZelType* (*accessor)();
  char const* shortName;
  ZelType* (*base)();
  std::type_info const& descriptorClass;
};

// The identifiers, the scalar types and Version have no base. SmbusMux, SmbusAccelBlock and
// SmbusIsolator sit under SmbusMaster, and the remaining entity types directly under Zel::Entity.
DescriptorCase const kDescriptors[] = {
    {&Hardware::SmbusId::_fwkType, "SmbusId", nullptr, typeid(Hardware::SmbusId::_Type)},
    {&Hardware::SmbusDeviceId::_fwkType, "SmbusDeviceId", nullptr, typeid(Hardware::SmbusDeviceId::_Type)},
    {&Hardware::MuxBusId::_fwkType, "MuxBusId", nullptr, typeid(Hardware::MuxBusId::_Type)},
    {&Hardware::_fwkType_SmbusDelay, "SmbusDelay", nullptr, typeid(Hardware::SmbusDelay__Type)},
    {&Hardware::_fwkType_SmbusTimeout, "SmbusTimeout", nullptr, typeid(Hardware::SmbusTimeout__Type)},
    {&Hardware::_fwkType_SmbusAddrSize, "SmbusAddrSize", nullptr, typeid(Hardware::SmbusAddrSize__Type)},
    {&Hardware::SmbusAccel::_fwkType_Version, "Version", nullptr, typeid(Hardware::SmbusAccel_Version__Type)},
    {&Hardware::SmbusMaster::_fwkType, "SmbusMaster", &Zel::Entity::_fwkType, typeid(Hardware::SmbusMaster::_Type)},
    {&Hardware::SmbusDevice::_fwkType, "SmbusDevice", &Zel::Entity::_fwkType, typeid(Hardware::SmbusDevice::_Type)},
    {&Hardware::Smbus::_fwkType, "Smbus", &Zel::Entity::_fwkType, typeid(Hardware::Smbus::_Type)},
    {&Hardware::SmbusTopologyNode::_fwkType, "SmbusTopologyNode", &Zel::Entity::_fwkType,
     typeid(Hardware::SmbusTopologyNode::_Type)},
    {&Hardware::SmbusTopology::_fwkType, "SmbusTopology", &Zel::Entity::_fwkType,
     typeid(Hardware::SmbusTopology::_Type)},
    {&Hardware::SmbusAccel::_fwkType, "SmbusAccel", &Zel::Entity::_fwkType, typeid(Hardware::SmbusAccel::_Type)},
    {&Hardware::SmbusEngine::_fwkType, "SmbusEngine", &Zel::Entity::_fwkType, typeid(Hardware::SmbusEngine::_Type)},
    {&Hardware::SmbusMux::_fwkType, "SmbusMux", &Hardware::SmbusMaster::_fwkType, typeid(Hardware::SmbusMux::_Type)},
    {&Hardware::SmbusAccelBlock::_fwkType, "SmbusAccelBlock", &Hardware::SmbusMaster::_fwkType,
     typeid(Hardware::SmbusAccelBlock::_Type)},
    {&Hardware::SmbusIsolator::_fwkType, "SmbusIsolator", &Hardware::SmbusMaster::_fwkType,
     typeid(Hardware::SmbusIsolator::_Type)},
};

// The descriptor classes add nothing to the framework's type class.
static_assert(sizeof(Hardware::SmbusMux::_Type) == sizeof(ZelType));
static_assert(sizeof(Hardware::SmbusAccel_Version__Type) == sizeof(ZelType));
// The mux's descriptor names the master's as its base through base(), but that link is data: the
// two descriptor classes are not related by C++ inheritance.
static_assert(!std::is_base_of_v<Hardware::SmbusMaster::_Type, Hardware::SmbusMux::_Type>);

// Walks the list of types entered under base and compares addresses. It does not descend into the
// lists of the types it finds, so a type entered under SmbusMaster is not found by starting at
// Zel::Entity. The base must not be null, and an empty list gives false.
bool derivesFrom(ZelType const* type, ZelType const* base) {
  for (ZelType const* d = base->derivedTypeFirst(); d; d = d->derivedTypeNext())
    if (d == type) return true;
  return false;
}

// Checks every row for identity, name, dynamic class and place in the type hierarchy.
TEST(IntrospectionDescriptor, EachTypeHasOneLastingDescriptorOfItsOwnClass) {
  for (DescriptorCase const& c : kDescriptors) {
    SCOPED_TRACE(c.shortName);
    ZelType* type = c.accessor();
    // The checks below dereference the pointer, so a null has to end the test here, which also
    // skips the remaining rows.
    ASSERT_NE(type, nullptr);
    // A second request must return the same address, since descriptors are compared by pointer
    // elsewhere in these tests.
    EXPECT_EQ(c.accessor(), type);
    EXPECT_EQ(type->name(), Zel::Name(c.shortName));
    // Applied to the dereferenced pointer, typeid yields the dynamic class, so a plain ZelType
    // with the right name would still fail.
    EXPECT_EQ(typeid(*type), c.descriptorClass);
    EXPECT_TRUE(type->isNondestructing());
    EXPECT_EQ(type->base(), c.base ? c.base() : nullptr);
    // The link is kept in both directions: base() leads up, and the base's list of derived types
    // must lead back down to this type.
    if (c.base) {
      EXPECT_TRUE(derivesFrom(type, c.base()));
    }
  }
}

TEST(IntrospectionDescriptor, FwkTypeOfAnEntityOrIdentifierIsItsTypesDescriptor) {
  auto control = Partix::IntCtrl::IntCtrlIs("ic");
  struct EntityCase {
    // The row owns its entity and keeps it alive until the loop has run, while the descriptor
    // beside it is a plain pointer that owns nothing.
    Zel::Ptr<Zel::Entity> entity;
    ZelType* type;
  } const entities[] = {
      {Hardware::SmbusMaster::SmbusMasterIs("m"), Hardware::SmbusMaster::_fwkType()},
      {Hardware::SmbusDevice::SmbusDeviceIs("d", 3, nullptr), Hardware::SmbusDevice::_fwkType()},
      {Hardware::SmbusMux::SmbusMuxIs("x"), Hardware::SmbusMux::_fwkType()},
      {Hardware::SmbusAccelBlock::SmbusAccelBlockIs({}, 4, nullptr), Hardware::SmbusAccelBlock::_fwkType()},
      {Hardware::SmbusIsolator::SmbusIsolatorIs("i"), Hardware::SmbusIsolator::_fwkType()},
      {Hardware::Smbus::SmbusIs("b"), Hardware::Smbus::_fwkType()},
      {Hardware::SmbusTopologyNode::SmbusTopologyNodeIs("n", 1), Hardware::SmbusTopologyNode::_fwkType()},
      {Hardware::SmbusTopology::SmbusTopologyIs("t"), Hardware::SmbusTopology::_fwkType()},
      {Hardware::SmbusAccel::SmbusAccelIs("a", 1, Hardware::SmbusAccel::version1, 0, control),
       Hardware::SmbusAccel::_fwkType()},
      {Hardware::SmbusEngine::SmbusEngineIs("e"), Hardware::SmbusEngine::_fwkType()},
  };
  // The call goes through a Zel::Entity pointer, so a mux must answer with its own descriptor and
  // not with that of SmbusMaster, its base.
  for (EntityCase const& c : entities) EXPECT_EQ(c.entity->fwkType(), c.type) << c.type->name().text();
  // Identifiers are plain values here, so temporaries are enough; the number 5 has no influence on
  // the descriptor.
  EXPECT_EQ(Hardware::SmbusId(5).fwkType(), Hardware::SmbusId::_fwkType());
  EXPECT_EQ(Hardware::SmbusDeviceId(5).fwkType(), Hardware::SmbusDeviceId::_fwkType());
  EXPECT_EQ(Hardware::MuxBusId(5).fwkType(), Hardware::MuxBusId::_fwkType());
}

TEST(IntrospectionDescriptor, RootFactoriesMakeANewUnattachedRootEachTime) {
  Zel::Ptr<Hardware::SmbusEngine> first = Hardware::smbusEngineFactory("engine");
  Zel::Ptr<Hardware::SmbusEngine> second = Hardware::smbusEngineFactory("engine");
  ASSERT_TRUE(first && second);
  // Using the same name twice must give two distinct entities: the name labels the result and is
  // not a key for finding an existing one.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->name(), Zel::Name("engine"));
  // A count of one shows that the local pointer is the sole owner and that the factory kept no
  // reference of its own.
  EXPECT_EQ(first->references(), 1u);
  EXPECT_EQ(first->parent(), nullptr);

  Zel::Ptr<Hardware::SmbusTopology> topology = Hardware::smbusTopologyFactory("topology");
  ASSERT_TRUE(topology);
  EXPECT_EQ(topology->name(), Zel::Name("topology"));
  EXPECT_EQ(topology->references(), 1u);
}

TEST(IntrospectionDescriptor, OnlyTheRootDescriptorsMakeAnEntityByNameAndTheyEnterItNowhere) {
  Zel::Ptr<Zel::Dir> dir = Zel::Dir::DirIs(Zel::Name("dir"));
  // The directory is passed to newEntity, yet the caller remains the only owner of the result, as
  // the reference count below confirms.
  Zel::Ptr<Zel::Entity> topology = Hardware::SmbusTopology::_fwkType()->newEntity(Zel::Name("t"), dir.ptr());
  // The pointer made by the cast is a temporary that is gone after this statement, so it does not
  // disturb the count checked next.
  ASSERT_TRUE(Zel::dynamicPtrCast<Hardware::SmbusTopology>(topology));
  EXPECT_EQ(topology->name(), Zel::Name("t"));
  EXPECT_EQ(topology->references(), 1u);
  Zel::Ptr<Zel::Entity> engine = Hardware::SmbusEngine::_fwkType()->newEntity(Zel::Name("e"), dir.ptr());
  ASSERT_TRUE(Zel::dynamicPtrCast<Hardware::SmbusEngine>(engine));
  // Checked after both calls, so neither the topology nor the engine may have been entered in the
  // directory.
  EXPECT_EQ(dir->entries(), 0u);

  // Descriptors of other types answer with a null pointer instead of failing; one entity type and
  // one identifier type stand as samples.
  EXPECT_FALSE(Hardware::SmbusDevice::_fwkType()->newEntity(Zel::Name("d"), dir.ptr()));
  EXPECT_FALSE(Hardware::SmbusId::_fwkType()->newEntity(Zel::Name("i"), dir.ptr()));
}

}  // namespace
