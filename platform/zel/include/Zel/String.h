// Zel text types: String8 (an owned byte string), Name (a shared, immutable
// name with its hash computed once), and the hash helpers the containers use.
#pragma once

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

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

// The hash of a name: FNV-1a over the bytes, then a final avalanche so that
// the high bits (which choose a hash map's bucket) depend on every byte.
constexpr std::uint32_t rhash(std::string_view text) noexcept {
  std::uint32_t h = 2166136261u;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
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
// once. A short name (up to kInline bytes) is held in the object itself, so
// copying it costs no allocation and no atomic count; a longer one lives in a
// counted block that copies share.
class ZelType;

class Name {
 public:
  static constexpr std::size_t kInline = 16;

  Name() noexcept = default;
  Name(char const* text) : Name(std::string_view(text ? text : "")) {}
  Name(std::string_view text);
  Name(std::string const& text) : Name(std::string_view(text)) {}
  Name(String8 const& text) : Name(std::string_view(text)) {}

  Name(Name const& other) noexcept : storage_(other.storage_), hash_(other.hash_), size_(other.size_) {
    retain();
  }
  Name(Name&& other) noexcept : storage_(other.storage_), hash_(other.hash_), size_(other.size_) {
    other.size_ = 0;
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
    return std::string_view(shared() ? storage_.rep->text : storage_.text, size_);
  }
  String8 string() const { return String8(text()); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::uint32_t hash() const noexcept { return hash_; }
  static ZelType* _fwkType();

  void swap(Name& other) noexcept {
    std::swap(storage_, other.storage_);
    std::swap(hash_, other.hash_);
    std::swap(size_, other.size_);
  }

  friend bool operator==(Name const& a, Name const& b) noexcept {
    return a.hash_ == b.hash_ && a.text() == b.text();
  }
  friend std::strong_ordering operator<=>(Name const& a, Name const& b) noexcept {
    return a.text().compare(b.text()) <=> 0;
  }

 private:
  struct Rep {
    std::atomic<std::uint32_t> references;
    char text[1];
  };
  union Storage {
    Rep* rep;
    char text[kInline];
  };
  static constexpr std::uint32_t kEmptyHash = rhash("");

  bool shared() const noexcept { return size_ > kInline; }
  void retain() const noexcept {
    if (shared()) storage_.rep->references.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (shared() && storage_.rep->references.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(storage_.rep);
  }
  static void destroy(Rep* rep) noexcept;

  Storage storage_{};
  std::uint32_t hash_ = kEmptyHash;
  std::uint32_t size_ = 0;
};

// Taken only by a Name itself, so that a text (char const*, std::string,
// String8) hashes through the string_view form rather than being ambiguous.
template <std::same_as<Name> N>
inline std::uint32_t rhash(N const& name) noexcept {
  return name.hash();
}

std::ostream& operator<<(std::ostream& out, Name const& name);

}  // namespace Zel
