// The entity interfaces' and adapters' destructors, and the entity
// descriptors' operation that wraps an entity: an object of another class, or
// none, gives an interface over no entity.
#include "GenericEntities.h"

#include "Descriptors.h"

#define FERROW_ENTITY_TYPE(Type, ShortName, Base)                                                   \
  Type::GenericIf_::~GenericIf_() = default;                                                        \
  Type::GenericIf_::GenericIf_Adapter_::~GenericIf_Adapter_() = default;                            \
  Zel::Ptr<Zel::GenericIf> Type::_Type::genericIf_(Zel::PtrInterface* object, bool isConst) const { \
    return Type::GenericIf_::GenericIf_Is(Zel::Ptr<Type>(dynamic_cast<Type*>(object)), isConst);    \
  }
#include "Types.def"
