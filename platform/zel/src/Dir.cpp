/*
 * Keeps entities in a table keyed by name and acts as parent to those that had none when entered;
 * removal and destruction clear only parent links that point back here.
 */
#include "Zel/Dir.h"

#include "Zel/Exception.h"
#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Zel {

ValidPtr<Dir> Dir::DirIs(Name name) { return newPtr<Dir>(std::move(name)); }

// The entities entered here lose their parent as they would on entryDel.
Dir::~Dir() {
  for (auto& [name, entry] : entries_)
    if (entry.ptr()->parent() == this) entry.ptr()->parentIs(nullptr);
}

Dir::Entry* Dir::entry(Name const& name) noexcept {
  auto const found = entries_.find(name.text());
  return found == entries_.end() ? nullptr : &found->second;
}
Dir::Entry const* Dir::entry(Name const& name) const noexcept { return const_cast<Dir*>(this)->entry(name); }

Dir::Entry& Dir::entryIs(ValidPtr<Entity> const& entity) {
  // A duplicate name throws before the parent is touched, so a refused entity stays as it was. One
  // that already has a parent keeps it.
  auto const [at, entered] = entries_.try_emplace(std::string(entity->name().text()), entity);
  if (!entered) throwNameInUseException("Zel::Dir: name " + valueToStrep(entity->name()) + " already entered");
  if (!entity->parent()) entity->parentIs(this);
  return at->second;
}

Ptr<Entity> Dir::entryDel(Name const& name) {
  auto const found = entries_.find(name.text());
  if (found == entries_.end()) return {};
  // Taken before the erase, so the entity outlives its table entry and can be returned.
  Ptr<Entity> entity = found->second.ptr();
  entries_.erase(found);
  if (entity->parent() == this) entity->parentIs(nullptr);
  return entity;
}

// Searches this table alone: "/a/b" looks up "b", then matches only if that entity's own full name
// is "/a/b".
Ptr<Entity> Dir::entity(std::string_view fullName) const {
  std::size_t const slash = fullName.rfind('/');
  Entry const* const found = entry(Name(slash == std::string_view::npos ? fullName : fullName.substr(slash + 1)));
  return found && std::string_view(found->ptr()->fullName()) == fullName ? found->ptr() : Ptr<Entity>();
}

ZelType* Dir::fwkType() const { return _fwkType(); }
ZelType* Dir::_fwkType() {
  static ZelType* const type = new ZelType("Dir", Entity::_fwkType());
  return type;
}

}  // namespace Zel
