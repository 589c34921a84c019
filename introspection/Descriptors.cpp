// The descriptor accessors, the descriptors' constructors, fwkType and
// attribute names of every type, and the two root factories.
#include "Descriptors.h"

namespace Hardware::introspection {

namespace {

// Each descriptor's store: set once, to the descriptor, and never cleared.
// A plain pointer, because the accessor of a type is entered again, for the
// same type, while its first request runs the registration.
template <class Descriptor>
Zel::ZelType* store = nullptr;

template <class Descriptor>
[[gnu::noinline]] Zel::ZelType* make() {
  registerIntrospection();
  if (store<Descriptor>) return store<Descriptor>;
  auto* descriptor = new Descriptor;
  store<Descriptor> = descriptor;
  descriptor->isNondestructingIs(true);
  // An entity type enters the list of types derived from its base.
  if (Zel::ZelType* base = descriptor->base()) base->derivedTypeQEnq(Zel::Ptr<Zel::ZelType>(descriptor));
  return descriptor;
}

// The descriptor, made on the first request.
template <class Descriptor>
Zel::ZelType* descriptorOf() {
  if (Zel::ZelType* descriptor = store<Descriptor>) return descriptor;
  return make<Descriptor>();
}

// The name of one of the type's own attributes, or null. The back-pointer
// to the owner has no name of its own: its number goes to the base.
template <class X>
char const* ownAttributeName(Zel::AttributeId id) {
  char const* found = nullptr;
  forEachAttribute(typename X::ZelAttributes{}, [&]<class D>() {
    if constexpr (D::kind != AttributeKind::backPointer)
      if (D::number == id) found = D::attributeName;
  });
  return found;
}

}  // namespace

template <class X, class Base>
Zel::String8 attributeString(X const& entity, Zel::AttributeId id) {
  if (char const* name = ownAttributeName<X>(id)) return name;
  return entity.Base::attributeString(id);
}

constexpr Zel::ZelType::ZelTypeFlags noFlags = Zel::ZelType::ZelTypeFlags::zelEmpty();

}  // namespace Hardware::introspection

namespace hi = Hardware::introspection;

#define FERROW_IDENTIFIER_TYPE(Type, ShortName)                                     \
  Zel::ZelType* Type::_fwkType() { return hi::descriptorOf<Type::_Type>(); }        \
  Zel::ZelType* Type::fwkType() const { return _fwkType(); }                        \
  Type::_Type::_Type() : Zel::ZelType(#ShortName, nullptr, nullptr, hi::noFlags) {} \
  Type::_Type::~_Type() = default;
#define FERROW_ENUMERATION_TYPE(Type, Owner, Descriptor, accessor, ShortName)                     \
  Zel::ZelType* Hardware::accessor() { return hi::descriptorOf<Hardware::Descriptor>(); }         \
  Hardware::Descriptor::Descriptor() : Zel::ZelType(#ShortName, nullptr, nullptr, hi::noFlags) {} \
  Hardware::Descriptor::~Descriptor() = default;
#define FERROW_ENTITY_TYPE(Type, ShortName, Base)                                                                      \
  Zel::ZelType* Type::_fwkType() { return hi::descriptorOf<Type::_Type>(); }                                           \
  Zel::ZelType* Type::fwkType() const { return _fwkType(); }                                                           \
  Zel::String8 Type::attributeString(Zel::AttributeId id) const { return hi::attributeString<Type, Base>(*this, id); } \
  Type::_Type::_Type() : hi::DescriptorOf<Type>(#ShortName, nullptr, Base::_fwkType(), hi::noFlags) {}                 \
  Type::_Type::~_Type() = default;
#include "Types.def"

namespace Hardware {

Zel::Ptr<SmbusTopology> smbusTopologyFactory(Zel::Name name) { return SmbusTopology::SmbusTopologyIs(std::move(name)); }
Zel::Ptr<SmbusEngine> smbusEngineFactory(Zel::Name name) { return SmbusEngine::SmbusEngineIs(std::move(name)); }

// A root made by name is entered nowhere: the directory is not used.
Zel::Ptr<Zel::Entity> SmbusTopology::_Type::newEntity(Zel::Name const& name, Zel::Dir*) const {
  return SmbusTopology::SmbusTopologyIs(name);
}
Zel::Ptr<Zel::Entity> SmbusEngine::_Type::newEntity(Zel::Name const& name, Zel::Dir*) const {
  return SmbusEngine::SmbusEngineIs(name);
}

}  // namespace Hardware
