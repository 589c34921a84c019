/*
 * Turns text into entity references by looking up full names in one process-wide directory.
 * strepDirIs must set that directory first; until then well-formed references give null. A
 * reference is a bare word or stands in angle brackets, with "<null>" for none. On malformed text
 * the iterator has passed the leading spaces but nothing more.
 */
#include "Zel/Strep.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "Zel/Dir.h"
#include "Zel/ZelType.h"

namespace Zel {

namespace {
// Never destroyed, so that a reference read during exit still finds it.
Ptr<Dir>& strepDirectory() noexcept {
  static auto* const dir = new Ptr<Dir>;
  return *dir;
}

bool isSpace(char c) noexcept { return std::isspace(static_cast<unsigned char>(c)); }
}  // namespace

Ptr<Dir> const& strepDir() noexcept { return strepDirectory(); }
void strepDirIs(Ptr<Dir> dir) noexcept { strepDirectory() = std::move(dir); }

Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& it, String8::IteratorConst const& end, PtrInterface*) {
  while (it != end && isSpace(*it)) ++it;
  auto at = it;
  std::string_view fullName;
  if (at != end && *at == '<') {
    auto const close = std::find(at, end, '>');
    if (close == end) throwRangeException("unterminated entity reference");
    std::string_view const inside(&*at + 1, static_cast<std::size_t>(close - at - 1));
    at = close + 1;
    if (inside == "null") {
      it = at;
      return {};
    }
    // "<Type fullName>": the type's name is for the reader.
    std::size_t const space = inside.find(' ');
    // "<T a/b>" gives "a/b": everything after the first space is the name, so the name itself may
    // contain spaces. Without a space the whole content is the name.
    fullName = space == std::string_view::npos ? inside : inside.substr(space + 1);
  } else {
    auto const start = at;
    while (at != end && !isSpace(*at)) ++at;
    if (at == start) throwRangeException("expected an entity reference");
    fullName = std::string_view(&*start, static_cast<std::size_t>(at - start));
  }
  // Moved before the lookup, so the text counts as read whatever the directory answers.
  it = at;
  Dir const* const dir = strepDir().ptr();
  return dir ? Ptr<PtrInterface>(dir->entity(fullName)) : Ptr<PtrInterface>();
}

void cannotConvert(String8::IteratorConst const& it, String8::IteratorConst const& end, ZelType const* type) {
  throw ConversionException(format("cannot convert %s to %s", String8(std::string(it, end)).c_str(),
                                   type ? String8(type->name().text()).c_str() : "?"));
}

}  // namespace Zel
