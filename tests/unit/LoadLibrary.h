// Loading libFerrow.so.0 by dlopen, for the programs that do not link it (so
// that each test can set up the introspection reactor before the library
// loads), and reaching its functions by their symbols.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace Zel {
class ZelType;
}

namespace ferrow_test {

inline void* loadLibrary() {
  void* library = dlopen(FERROW_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  EXPECT_NE(library, nullptr) << dlerror();
  return library;
}

template <class Function>
Function* symbol(void* library, char const* name) {
  auto* found = reinterpret_cast<Function*>(dlsym(library, name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// Hardware::registerIntrospection() and Hardware::SmbusDeviceId::_fwkType().
inline void registerIntrospection(void* library) { symbol<void()>(library, "_ZN8Hardware21registerIntrospectionEv")(); }
inline Zel::ZelType* smbusDeviceIdType(void* library) {
  return symbol<Zel::ZelType*()>(library, "_ZN8Hardware13SmbusDeviceId8_fwkTypeEv")();
}

}  // namespace ferrow_test
