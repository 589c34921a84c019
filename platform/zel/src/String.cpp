#include "Zel/String.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

namespace Zel {

Name::Name(std::string_view text)
    : hash_(rhash(text)), size_(static_cast<std::uint32_t>(text.size())) {
  if (!shared()) {
    std::memcpy(storage_.text, text.data(), text.size());
    return;
  }
  void* memory = std::malloc(offsetof(Rep, text) + text.size() + 1);
  if (!memory) throw std::bad_alloc();
  Rep* rep = static_cast<Rep*>(memory);
  new (&rep->references) std::atomic<std::uint32_t>(1);
  std::memcpy(rep->text, text.data(), text.size());
  rep->text[text.size()] = '\0';
  storage_.rep = rep;
}

void Name::destroy(Rep* rep) noexcept { std::free(rep); }

std::ostream& operator<<(std::ostream& out, String8 const& text) { return out << text.string(); }

std::ostream& operator<<(std::ostream& out, Name const& name) { return out << name.text(); }

}  // namespace Zel
