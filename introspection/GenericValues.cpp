// The value wrappers' destructors, and the value descriptors' operation that
// wraps a copy of a value (0 when there is none).
#include "GenericValues.h"

#include "Descriptors.h"

namespace Hardware::generic {
namespace {

template <class W>
Zel::Ptr<Zel::GenericIf> wrapperOf(void const* value, bool isConst) {
  using T = typename W::Value;
  return W::make(value ? *static_cast<T const*>(value) : T{}, isConst);
}

}  // namespace
}  // namespace Hardware::generic

#define FERROW_GENERIC_VALUE_DESTRUCTOR(Class, Name, ...) Hardware::Class::~Name() = default;
FERROW_GENERIC_VALUE_CLASSES(FERROW_GENERIC_VALUE_DESTRUCTOR)

#define FERROW_IDENTIFIER_TYPE(Type, ShortName)                                            \
  Zel::Ptr<Zel::GenericIf> Type::_Type::genericIf(void const* value, bool isConst) const { \
    return Hardware::generic::wrapperOf<Type::GenericIf_>(value, isConst);                 \
  }
#define FERROW_ENUMERATION_TYPE(Type, Owner, Descriptor, accessor, ShortName)                       \
  Zel::Ptr<Zel::GenericIf> Hardware::Descriptor::genericIf(void const* value, bool isConst) const { \
    return Hardware::generic::wrapperOf<Type##_GenericIf_>(value, isConst);                         \
  }
#include "Types.def"
