// How the framework's maps hash and order their keys. A hash map iterates its
// members in ascending (hash, key) order; an ordered map in ascending key
// order. Key types of other libraries specialise KeyTraits beside their type.
#pragma once

#include <concepts>
#include <cstdint>

#include "Zel/Ptr.h"
#include "Zel/String.h"

namespace Zel {

template <class K>
struct KeyTraits;

// Numbers hash as their bits reversed.
template <std::unsigned_integral K>
struct KeyTraits<K> {
  static std::uint32_t hash(K key) noexcept { return bitReverse(static_cast<std::uint32_t>(key)); }
  static bool less(K a, K b) noexcept { return a < b; }
};

template <>
struct KeyTraits<Name> {
  static std::uint32_t hash(Name const& key) noexcept { return key.hash(); }
  static bool less(Name const& a, Name const& b) noexcept { return a < b; }
};

// An object pointer hashes as its address (taken as 32 bits) reversed, and
// keys order by address.
template <class T>
struct KeyTraits<Ptr<T>> {
  static std::uintptr_t address(Ptr<T> const& key) noexcept { return reinterpret_cast<std::uintptr_t>(key.ptr()); }
  static std::uint32_t hash(Ptr<T> const& key) noexcept { return bitReverse(static_cast<std::uint32_t>(address(key))); }
  static bool less(Ptr<T> const& a, Ptr<T> const& b) noexcept { return address(a) < address(b); }
};

template <class K>
concept HashedKey = requires(K const& k) {
  { k.hash() } -> std::convertible_to<std::uint32_t>;
  { k < k } -> std::convertible_to<bool>;
};

// A key type with its own hash() and operator<.
template <HashedKey K>
struct KeyTraits<K> {
  static std::uint32_t hash(K const& key) noexcept { return key.hash(); }
  static bool less(K const& a, K const& b) noexcept { return a < b; }
};

// An identifier type that holds one unsigned number (its value()) hashes as
// that number does.
template <class K>
requires(!HashedKey<K>) && requires(K const& k) {
  { k.value() } -> std::unsigned_integral;
  { k < k } -> std::convertible_to<bool>;
}
struct KeyTraits<K> {
  static std::uint32_t hash(K const& key) noexcept { return bitReverse(static_cast<std::uint32_t>(key.value())); }
  static bool less(K const& a, K const& b) noexcept { return a < b; }
};

}  // namespace Zel
