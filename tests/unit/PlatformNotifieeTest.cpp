// The framework part of a notifiee, entities and entity links.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Zel/Entity.h"
#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace {

// Lets a test see when an entity dies: the destructor bumps an outside counter, which must
// therefore outlive the node. The tests declare the counter before the pointers, and locals go in
// reverse order.
class Node : public Zel::Entity {
 public:
  explicit Node(Zel::Name name) : Zel::Entity(std::move(name)) {}
  ~Node() override {
    if (destroyed) ++*destroyed;
  }
  int* destroyed = nullptr;
};

// Adds nothing, so the tests exercise the notifiee base class alone.
class Watcher : public Zel::Entity::NotifieeConst {};

// A node that counts its destruction into `destroyed`, if given.
Zel::Ptr<Node> node(char const* name, int* destroyed = nullptr) {
  auto n = Zel::newPtr<Node>(Zel::Name(name));
  n->destroyed = destroyed;
  return n;
}

// A watcher that names `notifier`, and then turns weak if `weak`.
Zel::Ptr<Watcher> watcherOf(Zel::Ptr<Node> const& notifier, bool weak) {
  auto w = Zel::newPtr<Watcher>();
  w->notifierIs(notifier);
  // The watcher is strong while it takes the notifier, so turning weak gives back a reference it
  // really took. The caller must hold `notifier` meanwhile, or that release would destroy the
  // node.
  if (weak) w->isWeakReferenceIs(true);
  return w;
}

TEST(PlatformNotifiee, StartsWithoutNotifierStrongActiveAndUnregistered) {
  auto w = Zel::newPtr<Watcher>();
  EXPECT_EQ(w->references(), 1u);
  EXPECT_FALSE(w->notifier());
  EXPECT_FALSE(w->isWeakReference());
  EXPECT_FALSE(w->isRegisteredNotifiee());
  EXPECT_TRUE(w->hasNotificationActive());
  EXPECT_FALSE(w->zelReactor());
  EXPECT_EQ(w->name(), Zel::String8());

  w->isRegisteredNotifieeIs(true);
  EXPECT_TRUE(w->isRegisteredNotifiee());
  w->hasNotificationActiveIs(false);
  EXPECT_FALSE(w->hasNotificationActive());
}

TEST(PlatformNotifiee, NotifierIsMovesOneReference) {
  auto a = node("a");
  auto b = node("b");
  auto w = Zel::newPtr<Watcher>();

  w->notifierIs(a);
  EXPECT_EQ(w->notifier(), a);
  EXPECT_EQ(a->references(), 2u);
  // Naming the same notifier again must not count it twice.
  w->notifierIs(a);
  EXPECT_EQ(a->references(), 2u);
  w->notifierIs(b);
  EXPECT_EQ(a->references(), 1u);
  EXPECT_EQ(b->references(), 2u);
  w->notifierIs(nullptr);
  EXPECT_EQ(b->references(), 1u);
  EXPECT_FALSE(w->notifier());
}

TEST(PlatformNotifiee, TurningWeakReleasesAndTurningStrongTakes) {
  auto a = node("a");
  auto w = Zel::newPtr<Watcher>();
  w->isWeakReferenceIs(true);  // no notifier yet: the flag only
  EXPECT_TRUE(w->isWeakReference());
  w->isWeakReferenceIs(false);

  w->notifierIs(a);
  EXPECT_EQ(a->references(), 2u);
  w->isWeakReferenceIs(true);
  EXPECT_EQ(a->references(), 1u);
  // A second release here would take the count from 1 to 0 and destroy the node under `a`.
  w->isWeakReferenceIs(true);
  EXPECT_EQ(a->references(), 1u);
  EXPECT_EQ(w->notifier(), a);
  w->isWeakReferenceIs(false);
  EXPECT_EQ(a->references(), 2u);
}

TEST(PlatformNotifiee, TurningWeakOnTheLastHolderForgetsTheNotifier) {
  int destroyed = 0;
  auto w = Zel::newPtr<Watcher>();
  {
    auto a = node("a", &destroyed);
    w->notifierIs(a);
  }
  // The watcher has been the only holder since `a` left its scope, so this release destroys the
  // node. The watcher must then read null rather than keep a pointer to it.
  w->isWeakReferenceIs(true);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(w->notifier());
  w = nullptr;  // nothing left to touch
}

TEST(PlatformNotifiee, TurningWeakOnTheLastHolderOfANondestructingNotifierKeepsIt) {
  // The notifier survives its last release, so the notifiee must go on naming
  // it: a registered notifiee finds its entity's list through its notifier.
  int destroyed = 0;
  auto w = Zel::newPtr<Watcher>();
  Node* raw;
  {
    auto a = node("a", &destroyed);
    // The count drops to 0 further down with the node still alive, so a plain pointer is the way
    // back to it.
    raw = a.ptr();
    a->isNondestructingIs(true);
    w->notifierIs(a);
  }
  w->isWeakReferenceIs(true);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(w->zelNotifierRaw(), raw);

  // Clearing the flag destroys nothing by itself. Taking and dropping a reference below (0 to 1 to
  // 0) is what ends the node, which then clears itself from the watcher.
  raw->isNondestructingIs(false);
  { Zel::Ptr<Node> last(raw); }
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(w->notifier());
}

TEST(PlatformNotifiee, DestructionReleasesTheNotifier) {
  auto a = node("a");
  {
    auto strong = watcherOf(a, false);
    EXPECT_EQ(a->references(), 2u);
  }
  EXPECT_EQ(a->references(), 1u);

  // A weak notifiee that turns strong again before it goes (as the state
  // adapters do) leaves the count where it found it.
  {
    // The count goes 1 to 2 to 1 inside `watcherOf`, to 2 when the watcher turns strong, and back
    // to 1 when its destruction releases the node.
    auto w = watcherOf(a, true);
    w->isWeakReferenceIs(false);
  }
  EXPECT_EQ(a->references(), 1u);
}

TEST(PlatformNotifiee, WeakNotifieeLeavesCountsUnchanged) {
  auto a = node("a");
  auto b = node("b");
  {
    auto w = watcherOf(a, true);
    EXPECT_EQ(a->references(), 1u);
    // A weak watcher neither releases `a` nor takes `b`; releasing `a` would drop its count from 1
    // to 0.
    w->notifierIs(b);
    EXPECT_EQ(w->notifier(), b);
    EXPECT_EQ(a->references(), 1u);
    EXPECT_EQ(b->references(), 1u);
    w->notifierIs(nullptr);
    w->notifierIs(a);
    EXPECT_EQ(a->references(), 1u);
    EXPECT_EQ(b->references(), 1u);

    // Weak from the start: naming a notifier takes nothing either.
    auto early = Zel::newPtr<Watcher>();
    early->isWeakReferenceIs(true);
    early->notifierIs(b);
    EXPECT_EQ(b->references(), 1u);
  }
  EXPECT_EQ(a->references(), 1u);
  EXPECT_EQ(b->references(), 1u);
}

TEST(PlatformNotifiee, AWeakNotifieeOutlivesItsEntity) {
  // The entity clears itself from every notifiee that names it.
  int destroyed = 0;
  auto weak = Zel::newPtr<Watcher>();
  {
    auto a = node("a", &destroyed);
    weak->notifierIs(a);
    weak->isWeakReferenceIs(true);
    EXPECT_EQ(a->references(), 1u);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(weak->notifier());
  // Neither a new notifier nor its destruction touches the dead entity.
  auto b = node("b");
  // The pointer to the first node is already null, so this assignment has no old notifier to let
  // go of.
  weak->notifierIs(b);
  EXPECT_EQ(b->references(), 1u);
  weak = nullptr;
}

TEST(PlatformEntity, NameParentAndFullName) {
  auto root = node("root");
  auto child = node("child");
  auto leaf = node("leaf");
  EXPECT_EQ(root->name(), Zel::Name("root"));
  EXPECT_EQ(root->parent(), nullptr);
  EXPECT_EQ(root->parentAttrId(), 0);
  EXPECT_EQ(root->fullName(), Zel::String8("/root"));

  child->parentIs(root.ptr());
  child->parentAttrIdIs(260);
  leaf->parentIs(child.ptr());
  EXPECT_EQ(root->references(), 1u) << "a parent is held uncounted";
  EXPECT_EQ(child->parent(), root.ptr());
  EXPECT_EQ(static_cast<Zel::Entity const&>(*child).parent(), root.ptr());
  EXPECT_EQ(child->parentAttrId(), 260);
  // Built from the chain of parents: root, child, leaf, each name led by a slash.
  EXPECT_EQ(leaf->fullName(), Zel::String8("/root/child/leaf"));

  // Without names for attribute ids, an entity gives the id as decimal text, sign included.
  EXPECT_EQ(root->attributeString(258), Zel::String8("258"));
  EXPECT_EQ(root->attributeString(-260), Zel::String8("-260"));
}

TEST(PlatformEntity, ParentReadsNullOnceItIsDestroyed) {
  auto child = node("child");
  {
    auto parent = node("parent");
    child->parentIs(parent.ptr());  // recorded without the parent holding the child
    EXPECT_EQ(child->fullName(), Zel::String8("/parent/child"));
  }
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_EQ(child->fullName(), Zel::String8("/child"));
}

TEST(PlatformEntity, FrameworkDefaults) {
  auto e = node("e");
  EXPECT_EQ(e->fwkType(), Zel::Entity::_fwkType());
  EXPECT_EQ(e->fwkType()->name(), Zel::Name("Entity"));
  EXPECT_TRUE(e->fwkType()->isA(Zel::PtrInterface::_fwkType()));
  EXPECT_FALSE(Zel::PtrInterface::_fwkType()->isA(Zel::Entity::_fwkType()));
  EXPECT_TRUE(e->fwkType()->isNondestructing());
  EXPECT_FALSE(e->zelHasAttrLogInterface());
}

TEST(PlatformEntityLink, ReadsNullOnceItsEntityIsDestroyed) {
  auto a = node("a");
  // On the heap so that this link can be destroyed while the others remain.
  auto first = std::make_unique<Zel::EntityLink<Node>>(a.ptr());
  Zel::EntityLink<Node> second(a.ptr());
  Zel::EntityLink<Zel::Entity const> third(a.ptr());
  // A copy must register with the entity on its own account; otherwise it would go on pointing at
  // the destroyed node.
  Zel::EntityLink<Node> copy(second);
  EXPECT_EQ(a->references(), 1u) << "links hold no reference";
  EXPECT_EQ(copy.ptr(), a.ptr());

  first.reset();  // unlinks itself from the middle of the entity's list
  a = nullptr;
  EXPECT_FALSE(second);
  EXPECT_EQ(second.ptr(), nullptr);
  EXPECT_EQ(third.ptr(), nullptr);
  EXPECT_EQ(copy.ptr(), nullptr);
}

TEST(PlatformEntityLink, FollowsReassignment) {
  auto a = node("a");
  auto b = node("b");
  Zel::EntityLink<Node> link(a.ptr());
  link = b.ptr();
  EXPECT_EQ(link->name(), Zel::Name("b"));
  // Destroys the first node. The link must have left that node's list when it was reassigned, or
  // it would be cleared here.
  a = nullptr;
  EXPECT_EQ(link.ptr(), b.ptr());

  Zel::EntityLink<Node> other;
  EXPECT_FALSE(other);
  other = link;
  // Assignment copies the target, so clearing `link` does not affect `other`.
  link = nullptr;
  EXPECT_EQ(other.ptr(), b.ptr());
  b = nullptr;
  EXPECT_FALSE(other);
  EXPECT_FALSE(link);
}

TEST(PlatformEntityLink, LinkThatGoesFirstIsNotTouchedLater) {
  auto a = node("a");
  // Each round leaves two links destroyed before their entity. Had they stayed registered,
  // clearing links on the node's destruction would write to memory that is gone.
  for (int i = 0; i < 3; ++i) {
    Zel::EntityLink<Node> temporary(a.ptr());
    Zel::EntityLink<Node> another(a.ptr());
  }
  Zel::EntityLink<Node> kept(a.ptr());
  a = nullptr;  // walks only the links that still exist
  EXPECT_FALSE(kept);
}

}  // namespace
