// The framework's introspection services: type descriptors, attribute
// descriptors, the reactor and the type registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zel/Builtin.h"
#include "Zel/IntrospectionReactor.h"
#include "Zel/ZelType.h"

namespace {

using Zel::Ptr;
using Zel::ZelAttr;
using Zel::ZelType;

// A descriptor made for one test, destroyed with its last reference.
Ptr<ZelType> newType(char const* name, ZelType* base = nullptr) {
  return Zel::newPtr<ZelType>(name, nullptr, base, ZelType::ZelTypeFlags::zelEmpty());
}

// Walks the queue rather than the name lookup, so a name that was entered twice appears twice. The
// tests use it to tell the two stores of a type apart.
std::vector<std::string> queueNames(ZelType const* type) {
  std::vector<std::string> names;
  for (auto it = type->attributeQIteratorConst(); it; ++it)
    names.emplace_back(ZelType::attributeQEntryAttr(it.ptr())->name().text());
  return names;
}

constexpr ZelAttr::AttrFlags kFlags{0x220143, 0x400};

// Defining "a" a second time with another type and number leaves one sub-attribute, the later
// descriptor, with number 259 and owned by the same type.
TEST(IntrospectionPlatform, AttributeNodeReplacesANameDefinedAgainAndIgnoresDeletingAnAbsentOne) {
  Ptr<ZelType> type = newType("Node");
  ZelAttr* node = type->attrNode();
  Ptr<ZelAttr> first = node->attrIs("a", Zel::Builtin<bool>::_fwkType(), nullptr, nullptr, kFlags, 258);
  Ptr<ZelAttr> again = node->attrIs("a", Zel::Builtin<unsigned int>::_fwkType(), nullptr, nullptr, kFlags, 259);
  ASSERT_EQ(node->subAttributes().size(), 1u);
  EXPECT_EQ(node->attr("a"), again);
  EXPECT_EQ(again->type(), Zel::Builtin<unsigned int>::_fwkType());
  EXPECT_EQ(again->owner(), type.ptr());
  EXPECT_EQ(again->id(), 259);

  // Deleting gives back the removed descriptor, or null for a name that is not there. Afterwards
  // both the node and the type find nothing under "a".
  EXPECT_FALSE(node->attrDel("absent"));
  EXPECT_EQ(node->attrDel("a"), again);
  EXPECT_FALSE(node->attr("a"));
  EXPECT_EQ(type->attr("a"), nullptr);
}

// A type keeps its attributes in two places: a queue, and a lookup by name. A taken over copy goes
// into the queue alone, which leaves the name free for the type's own definition.
TEST(IntrospectionPlatform, ATakenOverAttributeEntersTheQueueOnlyAndAnOwnDefinitionDoesNotCollide) {
  Ptr<ZelType> base = newType("Base");
  Ptr<ZelType> derived = newType("Derived", base.ptr());
  auto reactor = Zel::newPtr<Zel::IntrospectionReactor>();
  reactor->defNoninstantiatingAttr(base, "flag", Zel::Builtin<bool>::_fwkType(), nullptr, {0x22001, 0x400},
                                   ZelAttr::isFunction_, 154);
  // Defining through the reactor put "flag" into the base's queue as well as under its name. The
  // loop relies on the first and the comparison with base->attr on the second. If the queue were
  // empty the loop would check nothing, but the comparison of the two queue names below would then
  // fail.
  for (auto it = base->attributeQIteratorConst(); it; ++it) {
    Ptr<ZelAttr> copy = ZelType::attributeQEntryAttr(it.ptr())->inheritedAttrIs(derived);
    derived->attributeQEnq(copy);
    EXPECT_EQ(copy->owner(), derived.ptr());
    EXPECT_EQ(copy->inheritedFrom(), base->attr("flag").ptr());
    EXPECT_EQ(copy->flags(), (ZelAttr::AttrFlags{0x22001, 0x400}));
    EXPECT_EQ(copy->introspectionFlags(), ZelAttr::isFunction_);
  }
  EXPECT_FALSE(derived->attr("flag"));
  reactor->defNoninstantiatingAttr(derived, "flag", Zel::Builtin<bool>::_fwkType(), nullptr, {0x22001, 0x400},
                                   ZelAttr::isFunction_, 154);
  // The taken over copy and the own definition stand side by side in the queue. The lookup by name
  // finds the own one, recognisable by its null inheritedFrom.
  EXPECT_EQ(queueNames(derived.ptr()), (std::vector<std::string>{"flag", "flag"}));
  EXPECT_EQ(derived->attr("flag")->owner(), derived.ptr());
  EXPECT_EQ(derived->attr("flag")->inheritedFrom(), nullptr);
}

TEST(IntrospectionPlatform, DerivedTypesAreEnteredOnceInOrder) {
  Ptr<ZelType> base = newType("Base");
  Ptr<ZelType> one = newType("One", base.ptr());
  Ptr<ZelType> two = newType("Two", base.ptr());
  base->derivedTypeQEnq(one);
  base->derivedTypeQEnq(two);
  // Entering One again must leave the links as they are: were it moved or added at the end, Two
  // would no longer be last. The null entry is ignored too.
  base->derivedTypeQEnq(one);
  base->derivedTypeQEnq(nullptr);
  ASSERT_EQ(base->derivedTypeFirst(), one.ptr());
  EXPECT_EQ(one->derivedTypeNext(), two.ptr());
  EXPECT_EQ(two->derivedTypeNext(), nullptr);
}

TEST(IntrospectionPlatform, GenericIfSupportIsEnabledOnce) {
  struct Counting : ZelType {
    Counting() : ZelType("Counting", nullptr, nullptr, ZelTypeFlags::zelEmpty()) {}
    // Stands in for the framework's hook and counts its calls, so that the second enabling can be
    // seen to do nothing.
    void typeFlagsDoEmbeddedWriteConstraints() override { ++settled; }
    int settled = 0;
  };
  Ptr<Counting> type = Zel::newPtr<Counting>();
  Zel::genericIfSupportEnable(type.ptr());
  Zel::genericIfSupportEnable(type.ptr());
  EXPECT_TRUE(type->typeFlags().hasGenericIfSupport());
  EXPECT_EQ(type->settled, 1);
  EXPECT_FALSE(type->typeFlags().isEntity());
  type->isEntityIs(true);
  EXPECT_TRUE(type->typeFlags().isEntity());
}

TEST(IntrospectionPlatform, RegistryFindsADescriptorByItsQualifiedName) {
  Ptr<ZelType> type = newType("Registered");
  EXPECT_EQ(ZelType::typeNode("Test::Registered"), nullptr);
  // The registry is given a plain pointer, and the entry stays after the test, so the descriptor
  // must not die with the local reference. The name has to be one that no other test in the
  // process registers.
  type->isNondestructingIs(true);  // the registry keeps it
  ZelType::typeNodeIs(type.ptr(), "Test::Registered");
  EXPECT_EQ(ZelType::typeNode("Test::Registered"), type.ptr());
}

TEST(IntrospectionPlatform, TheGlobalReactorIsReadyReplaceableAndReadyOnlyWithAnAttachedConsumer) {
  // The framework's own reactor is ready from the start.
  Ptr<Zel::IntrospectionReactor> original = Zel::IntrospectionReactor::global();
  EXPECT_TRUE(original->isReady());
  auto mine = Zel::newPtr<Zel::IntrospectionReactor>();
  Zel::IntrospectionReactor::Consumer consumer;
  mine->consumerIs(&consumer);
  EXPECT_FALSE(mine->isReady());
  consumer.attached = true;
  EXPECT_TRUE(mine->isReady());
  Zel::IntrospectionReactor::globalIs(mine);
  EXPECT_EQ(Zel::IntrospectionReactor::global(), mine);
  Zel::IntrospectionReactor::globalIs(original);
  mine->consumerIs(nullptr);
  EXPECT_FALSE(mine->isReady());
}

TEST(IntrospectionPlatform, BuiltinDescriptorsAreStable) {
  EXPECT_EQ(Zel::Builtin<bool>::_fwkType(), Zel::Builtin<bool>::_fwkType());
  EXPECT_NE(Zel::Builtin<bool>::_fwkType(), Zel::Builtin<unsigned char>::_fwkType());
  EXPECT_EQ(Zel::Name::_fwkType()->name(), Zel::Name("Name"));
  EXPECT_TRUE(Zel::Builtin<unsigned int>::_fwkType()->isNondestructing());
}

}  // namespace
