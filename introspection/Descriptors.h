// The descriptor classes of the model's seventeen types. Each derives from
// the framework's type class alone, adds no data and is made once, by its
// accessor. The two roots' descriptors also make a root by name.
#pragma once

#include "Model.h"

#define FERROW_DESCRIPTOR_CLASS(Class, Name) \
  class Class : public Zel::ZelType {        \
   public:                                   \
    Name();                                  \
    ~Name() override;                        \
  };
#define FERROW_IDENTIFIER_TYPE(Type, ShortName) FERROW_DESCRIPTOR_CLASS(Type::_Type, _Type)
#define FERROW_ENUMERATION_TYPE(Type, Owner, Descriptor, accessor, ShortName) \
  FERROW_DESCRIPTOR_CLASS(Hardware::Descriptor, Descriptor)
#define FERROW_ENTITY_TYPE(Type, ShortName, Base) FERROW_DESCRIPTOR_CLASS(Type::_Type, _Type)
#define FERROW_ROOT_ENTITY_TYPE(Type, ShortName, Base)                                    \
  class Type::_Type : public Zel::ZelType {                                               \
   public:                                                                                \
    _Type();                                                                              \
    ~_Type() override;                                                                    \
    using Zel::ZelType::newEntity;                                                        \
    Zel::Ptr<Zel::Entity> newEntity(Zel::Name const& name, Zel::Dir* dir) const override; \
  };
#include "Types.def"
#undef FERROW_DESCRIPTOR_CLASS
