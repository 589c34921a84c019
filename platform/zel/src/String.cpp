/*
 * Builds Name values, which keep short text inside the object and longer text in a
 * reference-counted heap block, and prints names and strings.
 */
#include "Zel/String.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

namespace Zel {

static_assert(sizeof(Name) == 32);

Name::Name(std::string_view text) : hash_(rhash(text)) {
  if (text.size() <= kInline) {
    std::memcpy(bytes_, text.data(), text.size());
    tag_ = static_cast<std::uint8_t>(text.size());
    return;
  }
  // Header, text and closing zero share one block. It comes from malloc because destroy gives it
  // back with free.
  void* memory = std::malloc(offsetof(Rep, text) + text.size() + 1);
  if (!memory) throw std::bad_alloc();
  Rep* rep = static_cast<Rep*>(memory);
  new (&rep->references) std::atomic<std::uint32_t>(1);
  rep->size = static_cast<std::uint32_t>(text.size());
  std::memcpy(rep->text, text.data(), text.size());
  rep->text[text.size()] = '\0';
  // bytes_ holds either text or this pointer; the tag tells which, being a length for inline text
  // and kShared here.
  std::memcpy(bytes_ + kRepAt, &rep, sizeof rep);
  tag_ = kShared;
}

void Name::destroy(Rep* rep) noexcept { std::free(rep); }

std::ostream& operator<<(std::ostream& out, String8 const& text) { return out << text.string(); }

std::ostream& operator<<(std::ostream& out, Name const& name) { return out << name.text(); }

}  // namespace Zel
