// The descriptor classes of the model's seventeen types. Each derives from
// the framework's type class (an entity type's through EntityDescriptor.h,
// which adds the attribute log's operations), adds no data and is made once,
// by its accessor. The two roots' descriptors also make a root by name.
#pragma once

#include "EntityDescriptor.h"
#include "Model.h"

#define FERROW_DESCRIPTOR_CLASS(Class, Name, Base, ...) \
  class Class : public Base {                           \
   public:                                              \
    Name();                                             \
    ~Name() override;                                   \
    FERROW_GENERIC_FROM_STREP                           \
    __VA_ARGS__                                         \
  };
// A value descriptor wraps a copy of a value, an entity descriptor an entity,
// in the type's generic interface.
#define FERROW_VALUE_GENERIC_IF  \
  using Zel::ZelType::genericIf; \
  Zel::Ptr<Zel::GenericIf> genericIf(void const* value, bool isConst) const override;
#define FERROW_ENTITY_GENERIC_IF \
  Zel::Ptr<Zel::GenericIf> genericIf_(Zel::PtrInterface* object, bool isConst) const override;
// Every descriptor makes a generic interface from the text form of its
// type; those of the identifiers and the roots also from an argument list.
#define FERROW_GENERIC_FROM_STREP \
  Zel::Ptr<Zel::GenericIf> genericIfFromStrep(Zel::String8 const& text, bool isConst) const override;
#define FERROW_GENERIC_FROM_LIST                                                                \
  Zel::Ptr<Zel::GenericIf> genericIf(Zel::GenericIf const* args, bool isConst) const override;  \
                                                                                                \
 private:                                                                                       \
  Zel::Ptr<Zel::GenericIf> genericIfFromList(Zel::Ptr<Zel::GenericIf const> const& args) const; \
                                                                                                \
 public:
#define FERROW_IDENTIFIER_TYPE(Type, ShortName) \
  FERROW_DESCRIPTOR_CLASS(Type::_Type, _Type, Zel::ZelType, FERROW_VALUE_GENERIC_IF FERROW_GENERIC_FROM_LIST)
#define FERROW_ENUMERATION_TYPE(Type, Owner, Descriptor, accessor, ShortName) \
  FERROW_DESCRIPTOR_CLASS(Hardware::Descriptor, Descriptor, Zel::ZelType, FERROW_VALUE_GENERIC_IF)
#define FERROW_ENTITY_TYPE(Type, ShortName, Base) \
  FERROW_DESCRIPTOR_CLASS(Type::_Type, _Type, Hardware::introspection::DescriptorOf<Type>, FERROW_ENTITY_GENERIC_IF)
#define FERROW_ROOT_ENTITY_TYPE(Type, ShortName, Base)                                                           \
  FERROW_DESCRIPTOR_CLASS(Type::_Type, _Type, Hardware::introspection::DescriptorOf<Type>,                       \
                          FERROW_ENTITY_GENERIC_IF using Zel::ZelType::genericIf;                                \
                          FERROW_GENERIC_FROM_LIST using Hardware::introspection::DescriptorOf<Type>::newEntity; \
                          Zel::Ptr<Zel::Entity> newEntity(Zel::Name const& name, Zel::Dir* dir) const override;)
#include "Types.def"
#undef FERROW_DESCRIPTOR_CLASS
#undef FERROW_VALUE_GENERIC_IF
#undef FERROW_ENTITY_GENERIC_IF
#undef FERROW_GENERIC_FROM_STREP
#undef FERROW_GENERIC_FROM_LIST
