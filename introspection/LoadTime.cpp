// What runs when the library is loaded: the library's one global
// initialiser names the seventeen types to the framework, caches handles to
// the entity types' attribute descriptors and gives the registration one more
// chance. Beside it, the type-name section lists the same names for parties
// outside the library.
//
// Nothing else in the library may run at load: this file holds the only
// initialiser, and the handles are plain pointers (no object with a
// destructor of its own), released through one exit handler.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Handles.h"

// The section .zel.type: the qualified names in load order, each on a 4-byte
// boundary and ended by a NUL, the last one unpadded. No symbol refers to it.
#define FERROW_TYPE_NAME(Type) "\t.balign 4\n\t.asciz \"" #Type "\"\n"
#define FERROW_IDENTIFIER_TYPE(Type, ShortName) FERROW_TYPE_NAME(Type)
#define FERROW_ENUMERATION_TYPE(Type, Owner, Descriptor, accessor, ShortName) FERROW_TYPE_NAME(Type)
#define FERROW_ENTITY_TYPE(Type, ShortName, Base) FERROW_TYPE_NAME(Type)
asm("\t.pushsection .zel.type,\"aw\",@progbits\n"
#include "Types.def"
    "\t.popsection\n");
#undef FERROW_TYPE_NAME

namespace Hardware::introspection {

namespace {

// The handles, in fetch order; each holds one reference or is null.
Zel::ZelAttr* handles[handleCount] = {};
std::size_t handlesSet = 0;

// At exit, in the reverse order of their setting.
void releaseHandles() noexcept {
  while (handlesSet > 0) {
    Zel::ZelAttr*& handle = handles[--handlesSet];
    if (handle) handle->deleteRef();
    handle = nullptr;
  }
}

template <class T>
void nameType() {
  Zel::Name const name(ModelType<T>::qualifiedName);
  Zel::ZelType::typeNodeIs(fwkTypeOf<T>(), name);
  if constexpr (kindOf<T> == TypeKind::entity) {
    for (char const* attribute : handleNames<T>) {
      Zel::Ptr<Zel::ZelAttr> found = T::_fwkType()->attrNode()->attr(Zel::Name(attribute));
      handles[handlesSet++] = found.zelRelease();
    }
  }
}

// Names every type in load order; the first request of a descriptor runs the
// registration when the reactor is ready. A failure stops the naming there
// and is reported; it never leaves the initialiser, so loading goes on (the
// accessors still make descriptors on first use).
[[gnu::constructor]] void staticInitialiser() noexcept {
  std::atexit(&releaseHandles);
  char const* current = "Hardware";
  try {
    forEachType(LoadOrder{}, [&]<class T>() {
      current = ModelType<T>::qualifiedName;
      nameType<T>();
    });
    current = "Hardware";
    registerIntrospection();
  } catch (std::exception const& error) {
    std::fprintf(stderr, "Ferrow: loading stopped at %s: %s\n", current, error.what());
  } catch (...) {
    std::fprintf(stderr, "Ferrow: loading stopped at %s: unknown exception\n", current);
  }
}

}  // namespace

Zel::ZelAttr* cachedAttribute(std::size_t index) noexcept { return index < handlesSet ? handles[index] : nullptr; }

}  // namespace Hardware::introspection
