// The descriptor classes of the model's seventeen types. Each derives from
// the framework's type class (an entity type's through EntityDescriptor.h,
// which adds the attribute log's operations), adds no data and is made once,
// by its accessor. The two roots' descriptors also make a root by name.
#pragma once

#include "EntityDescriptor.h"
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
#define FERROW_ENTITY_TYPE(Type, ShortName, Base)                                 \
  class Type::_Type : public Hardware::introspection::DescriptorOf<Type> {         \
   public:                                                                         \
    _Type();                                                                       \
    ~_Type() override;                                                             \
  };
#define FERROW_ROOT_ENTITY_TYPE(Type, ShortName, Base)                                    \
  class Type::_Type : public Hardware::introspection::DescriptorOf<Type> {               \
   public:                                                                                \
    _Type();                                                                              \
    ~_Type() override;                                                                    \
    using Hardware::introspection::DescriptorOf<Type>::newEntity;                         \
    Zel::Ptr<Zel::Entity> newEntity(Zel::Name const& name, Zel::Dir* dir) const override; \
  };
#include "Types.def"
#undef FERROW_DESCRIPTOR_CLASS
