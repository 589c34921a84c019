// Zel::Dir: a directory of entities by name, with a lookup by full name.
#include <gtest/gtest.h>

#include <utility>

#include "Zel/Dir.h"
#include "Zel/Exception.h"

namespace {

// Checks that a directory holds a counted reference on an entity entered in it, becomes the parent
// of one that has none, and undoes both when the entry or the directory goes. Tests start from an
// empty directory named "roots" and fill it with bare Node entities. Expected reference counts are
// the test's own pointer plus one for the entry, so a count of 1 shows that the directory has let
// go.
class Node : public Zel::Entity {
 public:
  explicit Node(Zel::Name name) : Zel::Entity(std::move(name)) {}
};

Zel::Ptr<Node> node(char const* name) { return Zel::newPtr<Node>(Zel::Name(name)); }

class PlatformDir : public ::testing::Test {
 protected:
  Zel::Ptr<Zel::Dir> dir = Zel::Dir::DirIs(Zel::Name("roots"));
};

TEST_F(PlatformDir, AnEntityWithoutParentIsEnteredUnderItsNameAndTakesTheDirectoryAsParent) {
  Zel::Ptr<Node> const topology = node("topology");
  Zel::Dir::Entry& entered = dir->entryIs(topology);
  EXPECT_EQ(entered.ptr(), topology);
  EXPECT_EQ(entered.state(), 0);
  EXPECT_EQ(topology->references(), 2u);
  EXPECT_EQ(topology->parent(), dir.ptr());
  EXPECT_NE(dynamic_cast<Zel::Dir*>(topology->parent()), nullptr);
  EXPECT_EQ(topology->fullName(), Zel::String8("/roots/topology"));

  // Comparing addresses shows that entryIs answered the stored entry itself, not a copy, so the
  // state set through it below is seen by a later lookup.
  ASSERT_EQ(dir->entry(Zel::Name("topology")), &entered);
  EXPECT_EQ(dir->entry(Zel::Name("engine")), nullptr);
  entered.stateIs(3);
  EXPECT_EQ(std::as_const(*dir).entry(Zel::Name("topology"))->state(), 3);
}

TEST_F(PlatformDir, AnEntityWithAParentKeepsIt) {
  Zel::Ptr<Node> const parent = node("node");
  Zel::Ptr<Node> const bus = node("bus");
  bus->parentIs(parent.ptr());
  dir->entryIs(bus);
  EXPECT_EQ(bus->parent(), parent.ptr());
  // The full name follows the kept parent, so the key is "/node/bus" although the directory is
  // called "roots".
  EXPECT_EQ(dir->entity("/node/bus"), bus);
}

TEST_F(PlatformDir, ANameEnteredTwiceIsRefusedAndTheFirstEntryStays) {
  Zel::Ptr<Node> const first = node("a");
  Zel::Ptr<Node> const second = node("a");
  dir->entryIs(first);
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the text and rethrows, so that EXPECT_THROW still sees the
          // exception type.
          dir->entryIs(second);
        } catch (Zel::NameInUseException const& error) {
          EXPECT_STREQ(error.what(), "Zel::Dir: name \"a\" already entered");
          throw;
        }
      },
      Zel::NameInUseException);
  EXPECT_EQ(dir->entry(Zel::Name("a"))->ptr(), first);
  // A refused entity is left as it was: no parent set, no reference kept.
  EXPECT_EQ(second->parent(), nullptr);
  EXPECT_EQ(second->references(), 1u);
  EXPECT_EQ(dir->entries(), 1u);
}

TEST_F(PlatformDir, TheLookupByFullNameFindsOnlyAnEntityEnteredHereUnderThatFullName) {
  Zel::Ptr<Node> const topology = node("topology");
  Zel::Ptr<Node> const other = node("other");
  Zel::Ptr<Node> const device = node("device");
  // The parent "other" is never entered, so "/other/device" is found while "/other" is not.
  device->parentIs(other.ptr());
  dir->entryIs(topology);
  dir->entryIs(device);

  struct Case {
    char const* fullName;
    Zel::Entity* found;
  };
  for (Case const& c : {Case{"/roots/topology", topology.ptr()},
                        {"/other/device", device.ptr()},
                        {"/topology", nullptr},
                        {"topology", nullptr},
                        {"/roots/device", nullptr},
                        {"/other", nullptr},
                        {"/roots/topology/", nullptr},
                        {"", nullptr},
                        {"/", nullptr}})
    EXPECT_EQ(dir->entity(c.fullName).ptr(), c.found) << c.fullName;
}

TEST_F(PlatformDir, TakingAnEntryOutAnswersItsEntityAndLeavesItWithoutTheDirectoryAsParent) {
  Zel::Ptr<Node> const topology = node("topology");
  dir->entryIs(topology);
  EXPECT_EQ(dir->entryDel(Zel::Name("topology")), topology);
  EXPECT_EQ(topology->parent(), nullptr);
  EXPECT_EQ(topology->references(), 1u);
  EXPECT_EQ(dir->entry(Zel::Name("topology")), nullptr);
  EXPECT_EQ(dir->entryDel(Zel::Name("topology")), nullptr);
}

TEST_F(PlatformDir, ADestroyedDirectoryReleasesItsEntitiesAndTheirParentReadsNull) {
  Zel::Ptr<Node> const topology = node("topology");
  dir->entryIs(topology);
  // This drops the sole reference on the directory. If a child's parent link were counted, the two
  // would keep each other alive and the parent would not read null.
  dir = nullptr;
  EXPECT_EQ(topology->parent(), nullptr);
  EXPECT_EQ(topology->references(), 1u);
}

}  // namespace
