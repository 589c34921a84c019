// Rings of holds between entities outside the model: the trial that finds
// whether anything outside a ring holds it, and the release of a ring that
// nothing outside it holds.
//
// A trial starts at one entity and follows the holds of the entities'
// attributes, but only into entities without a parent (an entity in the
// model is held by its parent, and so is never part of a free ring). It
// counts, for each entity it reaches, the holds that come from the entities
// it reached; an entity whose count has more (a program's pointer, an
// adapter, an entry that something else holds too, a parent's collection)
// is held from outside, and so is everything it holds, directly or not. The
// rest is held by nothing but itself: it releases what its attributes hold,
// silently, and each of its entities goes with its last hold, as every
// entity does.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Zel/Entity.h"

namespace Zel {

namespace {

// What this thread is doing with rings. A trial calls out to nothing but the
// entities' visitors of their holds, so a release it sees is a temporary
// pointer's and tells nothing. A ring's release makes other entities lose
// holds; those are looked at once the release is over.
struct RingState {
  bool tracing = false;
  bool releasing = false;
  std::vector<Ptr<Entity const>> later;
};
thread_local RingState ringState;

// Sets a flag of the thread's state for its own length.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) noexcept : flag_(flag), previous_(flag) { flag_ = true; }
  FlagScope(FlagScope const&) = delete;
  FlagScope& operator=(FlagScope const&) = delete;
  ~FlagScope() { flag_ = previous_; }

 private:
  bool& flag_;
  bool previous_;
};

// Whether an entity that a trial reaches can be counted: whatever holds it
// then shows in its count.
bool settled(Entity const& entity) noexcept { return !entity.zelIsReleasing() && !entity.isNondestructing(); }

// Whether the entity's attributes hold, alone, an entity outside the model:
// without such a hold it closes no ring.
bool holdsOutside(Entity const& entity) {
  struct Visitor final : Entity::HoldVisitor {
    bool found = false;
    void operator()(Entity const& held, bool alone) override { found = found || (alone && !held.parent()); }
  } visitor;
  FlagScope const tracing(ringState.tracing);
  entity.zelHoldsVisit(visitor);
  return visitor.found;
}

class Trial final : public Entity::HoldVisitor {
 public:
  // A trial from `candidate`; the holds that `releasable` counts (none when
  // null) are taken as gone.
  Trial(Entity const& candidate, Entity::HoldCount const* releasable) : releasable_(releasable) { enter(candidate); }

  // Follows the holds of every entity reached and marks the ones held from
  // outside: true when the candidate is not.
  bool candidateFree() {
    FlagScope const tracing(ringState.tracing);
    for (std::size_t i = 0; i < members_.size(); ++i) {
      members_[i].firstHold = holds_.size();
      if (settled(*members_[i].entity)) members_[i].entity->zelHoldsVisit(*this);
      members_[i].endHold = holds_.size();
    }
    std::vector<std::uint32_t> from;
    for (std::uint32_t i = 0; i < members_.size(); ++i)
      if (heldFromOutside(members_[i])) from.push_back(i);
    for (std::uint32_t const i : from) heldIs(i);
    return !members_[0].held;
  }

  // Releases the entities held by nothing outside them: each of them lets
  // go of what its attributes hold, and goes once all have done so.
  void release() {
    std::vector<Entity const*> free;
    for (Member const& member : members_)
      if (!member.held) free.push_back(member.entity);
    FlagScope const releasing(ringState.releasing);
    for (Entity const* entity : free) entity->zelHoldIs(true);
    for (Entity const* entity : free) const_cast<Entity*>(entity)->zelReleaseReferences();
    for (Entity const* entity : free) entity->zelHoldIs(false);
  }

 private:
  struct Member {
    Entity const* entity;
    std::uint32_t inside = 0;  // the holds on it from entities reached
    std::size_t firstHold = 0;
    std::size_t endHold = 0;
    bool held = false;  // from outside
  };

  void operator()(Entity const& held, bool alone) override {
    if (!alone || held.parent()) return;
    std::uint32_t const to = enter(held);
    ++members_[to].inside;
    holds_.push_back(to);
  }

  std::uint32_t enter(Entity const& entity) {
    auto const [at, added] = index_.try_emplace(&entity, static_cast<std::uint32_t>(members_.size()));
    if (added) members_.push_back({&entity});
    return at->second;
  }

  // A count other than the holds found (more: held from outside; fewer: a
  // hold the attributes report that the count lacks) keeps the entity.
  bool heldFromOutside(Member const& member) const {
    if (!settled(*member.entity)) return true;
    std::uint64_t const known = std::uint64_t{member.inside} + (releasable_ ? (*releasable_)(*member.entity) : 0);
    return member.entity->references() != known;
  }

  // Marks an entity, and all it holds, held from outside.
  void heldIs(std::uint32_t first) {
    std::vector<std::uint32_t> pending{first};
    while (!pending.empty()) {
      Member& member = members_[pending.back()];
      pending.pop_back();
      if (member.held) continue;
      member.held = true;
      for (std::size_t h = member.firstHold; h < member.endHold; ++h) pending.push_back(holds_[h]);
    }
  }

  Entity::HoldCount const* releasable_;
  std::vector<Member> members_;
  std::vector<std::uint32_t> holds_;  // the members held, grouped by holder
  std::unordered_map<Entity const*, std::uint32_t> index_;
};

}  // namespace

void Entity::zelHoldsVisit(HoldVisitor&) const {}
void Entity::zelReleaseReferences() noexcept {}

void Entity::zelHoldsEntitiesIs() noexcept {
  holdsEntities_ = true;
  zelReleasesWatchedIs(!parent_);
}

void Entity::zelRingCheck() const noexcept {
  if (!zelReleasesWatched() || ringState.tracing || !settled(*this)) return;
  try {
    if (ringState.releasing) {
      ringState.later.emplace_back(this);
      return;
    }
    if (!holdsOutside(*this)) return;
    Trial trial(*this, nullptr);
    if (!trial.candidateFree()) return;
    trial.release();
  } catch (...) {
    // A ring that cannot be looked at now stays as it is.
  }
  if (ringState.releasing) return;
  // The entities that lost a hold meanwhile; each is looked at as its
  // pointer here goes.
  while (!ringState.later.empty()) {
    Ptr<Entity const> const entity = std::move(ringState.later.back());
    ringState.later.pop_back();
  }
}

bool Entity::zelFreedWithout(HoldCount const& releasable) const noexcept {
  if (references() <= releasable(*this)) return true;
  if (parent_ || ringState.tracing || !settled(*this)) return false;
  try {
    if (!holdsOutside(*this)) return false;
    Trial trial(*this, &releasable);
    return trial.candidateFree();
  } catch (...) {
    return false;
  }
}

}  // namespace Zel
