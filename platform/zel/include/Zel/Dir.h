// Zel::Dir: a directory of root entities by name.
#pragma once

#include <vector>

#include "Zel/Entity.h"

namespace Zel {

class Dir {
 public:
  void entryIs(Ptr<Entity> const& entity) { entries_.push_back(entity); }
  std::vector<Ptr<Entity>> const& entries() const noexcept { return entries_; }

 private:
  std::vector<Ptr<Entity>> entries_;
};

}  // namespace Zel
