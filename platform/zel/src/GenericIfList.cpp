/*
 * Wraps a list value as a generic interface whose contents are read back through a type-checked
 * pointer.
 */
#include "Zel/GenericIfList.h"

#include "Zel/ZelType.h"

namespace Zel {

ZelType* GenericIf::List::_fwkType() {
  static ZelType* const type = new ZelType("Zel::GenericIf::List", nullptr);
  return type;
}

Ptr<GenericIf::List_> GenericIf::List_::List_Is(List const& list) {
  Ptr<List_> created = newPtr<List_>(list);
  // Without this, GenericIf would tell the observers nothing.
  created->hasNotificationActiveIs(true);
  return created;
}

ZelType* GenericIf::List_::typeOfValue() const { return List::_fwkType(); }

void const* GenericIf::List_::checkedValuePtr(Ptr<ZelType const> const& type) const {
  // Types are compared by address, which works because _fwkType returns the same static object on
  // each call.
  if (type.ptr() != List::_fwkType()) throwTypeException("Zel::GenericIf::List_");
  return &list_;
}

}  // namespace Zel
