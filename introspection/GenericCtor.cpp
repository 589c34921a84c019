// The descriptors' construction of generic interfaces from a text form (all
// seventeen types) and from a generic argument list (the identifiers and the
// two roots).
#include "Descriptors.h"
#include "GenericEntities.h"
#include "GenericValues.h"
#include "Zel/GenericIfList.h"
#include "Zel/Strep.h"

namespace Hardware::generic {
namespace {

using introspection::kindOf;
using introspection::TypeKind;

// The value or entity the text names, in a generic interface that carries
// `isConst`; a text that names no entity gives an interface over none.
template <class T>
Zel::Ptr<Zel::GenericIf> fromStrep(Zel::String8 const& text, bool isConst) {
  if constexpr (kindOf<T> == TypeKind::entity)
    return T::GenericIf_::GenericIf_Is(Zel::strepToValue<Zel::Ptr<T>>(text), isConst);
  else
    return genericValue(Zel::strepToValue<T>(text), isConst);
}

// A new T from a list of its one constructor argument: a root from its name,
// an identifier from its byte (0 for an empty list). The list's type is
// checked first, then the first item's type, then the number of items; the
// identifier's range rule comes last, and a root is made only when all
// these have passed. The result is always modifiable.
template <class T>
Zel::Ptr<Zel::GenericIf> fromList(Zel::Ptr<Zel::GenericIf const> const& args) {
  constexpr bool root = kindOf<T> == TypeKind::entity;
  using Argument = std::conditional_t<root, Zel::Name, unsigned char>;
  char const* const word = root ? "name" : "value";
  ArgumentReader items(args.ptr());
  Argument argument{};
  if (root || !items.ended()) {
    argument = items.next<Argument>(word);
    if (!items.ended()) Zel::GenericIf::throwUnknownArgException(typeWord<T>);
  }
  if constexpr (std::is_same_v<T, SmbusEngine>)
    return Zel::ZelType::genericIf(smbusEngineFactory(argument).ptr(), false);
  else if constexpr (std::is_same_v<T, SmbusTopology>)
    return Zel::ZelType::genericIf(smbusTopologyFactory(argument).ptr(), false);
  else
    return genericValue(T(argument), false);
}

}  // namespace
}  // namespace Hardware::generic

#define FERROW_GENERIC_FROM_STREP_DEFINITION(Descriptor, Type)                                            \
  Zel::Ptr<Zel::GenericIf> Descriptor::genericIfFromStrep(Zel::String8 const& text, bool isConst) const { \
    return Hardware::generic::fromStrep<Type>(text, isConst);                                             \
  }
#define FERROW_GENERIC_FROM_LIST_DEFINITION(Descriptor, Type)                                                \
  Zel::Ptr<Zel::GenericIf> Descriptor::genericIf(Zel::GenericIf const* args, bool) const {                   \
    return genericIfFromList(Zel::Ptr<Zel::GenericIf const>(args));                                          \
  }                                                                                                          \
  Zel::Ptr<Zel::GenericIf> Descriptor::genericIfFromList(Zel::Ptr<Zel::GenericIf const> const& args) const { \
    return Hardware::generic::fromList<Type>(args);                                                          \
  }

#define FERROW_IDENTIFIER_TYPE(Type, ShortName)           \
  FERROW_GENERIC_FROM_STREP_DEFINITION(Type::_Type, Type) \
  FERROW_GENERIC_FROM_LIST_DEFINITION(Type::_Type, Type)
#define FERROW_ENUMERATION_TYPE(Type, Owner, Descriptor, accessor, ShortName) \
  FERROW_GENERIC_FROM_STREP_DEFINITION(Hardware::Descriptor, Type)
#define FERROW_ENTITY_TYPE(Type, ShortName, Base) FERROW_GENERIC_FROM_STREP_DEFINITION(Type::_Type, Type)
#define FERROW_ROOT_ENTITY_TYPE(Type, ShortName, Base)    \
  FERROW_GENERIC_FROM_STREP_DEFINITION(Type::_Type, Type) \
  FERROW_GENERIC_FROM_LIST_DEFINITION(Type::_Type, Type)
#include "Types.def"
