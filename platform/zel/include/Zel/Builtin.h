// Zel::Builtin<T>: the framework's descriptors of the built-in value types
// (bool, unsigned char, unsigned int).
#pragma once

namespace Zel {

class ZelType;

template <class T>
struct Builtin {
  static ZelType* _fwkType();
};

template <>
ZelType* Builtin<bool>::_fwkType();
template <>
ZelType* Builtin<unsigned char>::_fwkType();
template <>
ZelType* Builtin<unsigned int>::_fwkType();

}  // namespace Zel
