// Zel text types: String8 (an owned byte string), Name (a shared, immutable
// name with its hash computed once), and the hash helpers the containers use.
#pragma once

#include <atomic>
#include <bit>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace Zel {

// Reverses the 32 bits of v. Numeric keys of hash maps hash this way, which
// spreads small consecutive numbers over the whole hash range.
constexpr std::uint32_t bitReverse(std::uint32_t v) noexcept {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
  v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
  return (v >> 16) | (v << 16);
}

namespace detail {

// The little-endian number of the `n` bytes at p (n at most 8).
constexpr std::uint64_t littleEndian(char const* p, std::size_t n) noexcept {
  if (!std::is_constant_evaluated() && std::endian::native == std::endian::little && n == 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  if (!std::is_constant_evaluated() && std::endian::native == std::endian::little && n == 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// The 128-bit product of a and b, its halves folded together.
constexpr std::uint64_t mixed(std::uint64_t a, std::uint64_t b) noexcept {
  __extension__ using Wide = unsigned __int128;
  Wide const product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace detail

// The hash of a name: the text taken 16 bytes at a time (a short text as two
// overlapping words) and folded by 128-bit multiplication, so that a name of
// a few dozen bytes costs a handful of multiplications and every bit of the
// result (the high ones choose a hash map's bucket) depends on every byte.
constexpr std::uint32_t rhash(std::string_view text) noexcept {
  constexpr std::uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull, k2 = 0x8ebc6af09c88c6e3ull;
  char const* p = text.data();
  std::size_t const n = text.size();
  std::uint64_t seed = k0;
  std::uint64_t a = 0, b = 0;
  if (n <= 16) {
    if (n >= 4) {
      std::size_t const step = (n >> 3) << 2;
      a = (detail::littleEndian(p, 4) << 32) | detail::littleEndian(p + step, 4);
      b = (detail::littleEndian(p + n - 4, 4) << 32) | detail::littleEndian(p + n - 4 - step, 4);
    } else if (n > 0) {
      a = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
          (std::uint64_t{static_cast<unsigned char>(p[n >> 1])} << 8) | static_cast<unsigned char>(p[n - 1]);
    }
  } else {
    std::size_t left = n;
    for (; left > 16; left -= 16, p += 16)
      seed = detail::mixed(detail::littleEndian(p, 8) ^ k1, detail::littleEndian(p + 8, 8) ^ seed);
    a = detail::littleEndian(p + left - 16, 8);
    b = detail::littleEndian(p + left - 8, 8);
  }
  std::uint64_t const h = detail::mixed(k1 ^ n, detail::mixed(a ^ k1, b ^ seed ^ k2));
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

class String8 {
 public:
  using IteratorConst = std::string::const_iterator;

  String8() = default;
  String8(char const* text) : text_(text ? text : "") {}
  String8(char const* text, std::size_t size) : text_(text, size) {}
  String8(std::string text) : text_(std::move(text)) {}
  String8(std::string_view text) : text_(text) {}

  char const* c_str() const noexcept { return text_.c_str(); }
  std::size_t size() const noexcept { return text_.size(); }
  bool empty() const noexcept { return text_.empty(); }
  std::string const& string() const noexcept { return text_; }
  operator std::string_view() const noexcept { return text_; }

  IteratorConst begin() const noexcept { return text_.begin(); }
  IteratorConst end() const noexcept { return text_.end(); }

  String8& operator+=(String8 const& other) {
    text_ += other.text_;
    return *this;
  }
  friend String8 operator+(String8 a, String8 const& b) { return a += b; }
  friend bool operator==(String8 const&, String8 const&) = default;
  friend std::strong_ordering operator<=>(String8 const& a, String8 const& b) noexcept {
    return a.text_.compare(b.text_) <=> 0;
  }

 private:
  std::string text_;
};

std::ostream& operator<<(std::ostream& out, String8 const& text);

// A name: an immutable byte string with its hash (rhash of the text) computed
// once. A short name (up to kInline bytes, which covers the names a topology
// uses) is held in the object itself, its unused bytes zero, so copying it
// costs no allocation and no atomic count and two short names compare as a
// few words; a longer one lives in a counted block that copies share.
class ZelType;

class Name {
 public:
  static constexpr std::size_t kInline = 27;

  Name() noexcept = default;
  Name(char const* text) : Name(std::string_view(text ? text : "")) {}
  Name(std::string_view text);
  Name(std::string const& text) : Name(std::string_view(text)) {}
  Name(String8 const& text) : Name(std::string_view(text)) {}

  Name(Name const& other) noexcept : hash_(other.hash_), tag_(other.tag_) {
    std::memcpy(bytes_, other.bytes_, kInline);
    retain();
  }
  Name(Name&& other) noexcept : hash_(other.hash_), tag_(other.tag_) {
    std::memcpy(bytes_, other.bytes_, kInline);
    std::memset(other.bytes_, 0, kInline);
    other.tag_ = 0;
    other.hash_ = kEmptyHash;
  }
  Name& operator=(Name const& other) noexcept {
    Name copy(other);
    swap(copy);
    return *this;
  }
  Name& operator=(Name&& other) noexcept {
    Name moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~Name() { release(); }

  std::string_view text() const noexcept {
    return shared() ? std::string_view(rep()->text, rep()->size) : std::string_view(bytes_, tag_);
  }
  String8 string() const { return String8(text()); }
  std::size_t size() const noexcept { return shared() ? rep()->size : tag_; }
  bool empty() const noexcept { return tag_ == 0; }
  std::uint32_t hash() const noexcept { return hash_; }
  static ZelType* _fwkType();

  void swap(Name& other) noexcept {
    std::swap(hash_, other.hash_);
    std::swap(bytes_, other.bytes_);
    std::swap(tag_, other.tag_);
  }

  friend bool operator==(Name const& a, Name const& b) noexcept {
    if (a.hash_ != b.hash_ || a.tag_ != b.tag_) return false;
    return a.shared() ? a.text() == b.text() : inlineOrder(a, b, a.tag_) == 0;
  }
  friend std::strong_ordering operator<=>(Name const& a, Name const& b) noexcept {
    if (a.shared() || b.shared()) return a.text().compare(b.text()) <=> 0;
    std::strong_ordering const order = inlineOrder(a, b, a.tag_ > b.tag_ ? a.tag_ : b.tag_);
    return order != 0 ? order : a.tag_ <=> b.tag_;
  }

 private:
  struct Rep {
    std::atomic<std::uint32_t> references;
    std::uint32_t size;
    char text[1];
  };
  static constexpr std::uint32_t kEmptyHash = rhash("");
  // The tag of a name in a counted block, whose address the object keeps at
  // kRepAt within its bytes (8-aligned in the object).
  static constexpr std::uint8_t kShared = 0xff;
  static constexpr std::size_t kRepAt = 3;

  // The order of the first `n` bytes of two names held in their objects, in
  // words whose most significant byte comes first (the last word of a long
  // one overlaps the word before it). Only the words that hold those bytes
  // are read: a short name is compared in one word.
  static std::strong_ordering inlineOrder(Name const& a, Name const& b, std::size_t n) noexcept {
    for (std::size_t at = 0; at < n; at += 8) {
      std::size_t const from = at < kInline - 8 ? at : kInline - 8;
      std::uint64_t x, y;
      std::memcpy(&x, a.bytes_ + from, sizeof x);
      std::memcpy(&y, b.bytes_ + from, sizeof y);
      if (x == y) continue;
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x <=> y;
    }
    return std::strong_ordering::equal;
  }

  bool shared() const noexcept { return tag_ == kShared; }
  Rep* rep() const noexcept {
    Rep* r;
    std::memcpy(&r, bytes_ + kRepAt, sizeof r);
    return r;
  }
  void retain() const noexcept {
    if (shared()) rep()->references.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (shared() && rep()->references.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(rep());
  }
  static void destroy(Rep* rep) noexcept;

  // The hash, the size and the first bytes come first, so that comparing a
  // short name touches as few cache lines as can be.
  alignas(8) std::uint32_t hash_ = kEmptyHash;
  // The size of a name held in the object, or kShared.
  std::uint8_t tag_ = 0;
  char bytes_[kInline] = {};
};

// Taken only by a Name itself, so that a text (char const*, std::string,
// String8) hashes through the string_view form rather than being ambiguous.
template <std::same_as<Name> N>
inline std::uint32_t rhash(N const& name) noexcept {
  return name.hash();
}

std::ostream& operator<<(std::ostream& out, Name const& name);

}  // namespace Zel
