// Zel::Dir: a directory of entities by name, itself an entity.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "Zel/Entity.h"

namespace Zel {

// Holds each entered entity counted, under its name. An entity entered
// without a parent takes the directory as its parent (uncounted, as every
// parent), so its full name is the directory's and its own; taken out again,
// it is left without one.
class Dir : public Entity {
 public:
  // One entry: the entity, and a state number that the directory's users
  // keep on it (0 when entered).
  class Entry {
   public:
    explicit Entry(Ptr<Entity> entity) noexcept : entity_(std::move(entity)) {}
    Ptr<Entity> const& ptr() const noexcept { return entity_; }
    int state() const noexcept { return state_; }
    void stateIs(int state) noexcept { state_ = state; }

   private:
    Ptr<Entity> entity_;
    int state_ = 0;
  };

  static ValidPtr<Dir> DirIs(Name name);

  // The entry under `name`, or null.
  Entry* entry(Name const& name) noexcept;
  Entry const* entry(Name const& name) const noexcept;
  // Enters `entity` under its name; a name already entered raises the
  // name-in-use error and changes nothing.
  Entry& entryIs(ValidPtr<Entity> const& entity);
  // Takes the entry under `name` out and answers its entity (null if none).
  Ptr<Entity> entryDel(Name const& name);
  std::size_t entries() const noexcept { return entries_.size(); }
  // Calls f(entry) for every entry, in the order of their names.
  template <class F>
  void forEachEntry(F&& f) const {
    for (auto const& [name, entry] : entries_) f(entry);
  }

  // The entity entered here whose full name (Entity::fullName()) is
  // `fullName`, or null.
  Ptr<Entity> entity(std::string_view fullName) const;

  ZelType* fwkType() const override;
  static ZelType* _fwkType();

 protected:
  explicit Dir(Name name) noexcept : Entity(std::move(name)) {}
  ~Dir() override;

 private:
  template <class T, class... Args>
  friend Ptr<T> Zel::newPtr(Args&&... args);

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace Zel
