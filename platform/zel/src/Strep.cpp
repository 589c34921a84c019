#include "Zel/Strep.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <vector>

#include "Zel/Builtin.h"
#include "Zel/Dir.h"
#include "Zel/GenericIf.h"
#include "Zel/U2.h"
#include "Zel/ZelType.h"

namespace Zel {

namespace {
// Never destroyed, so that a reference read during exit still finds it.
Ptr<Dir>& strepDirectory() noexcept {
  static auto* const dir = new Ptr<Dir>;
  return *dir;
}

bool isSpace(char c) noexcept { return std::isspace(static_cast<unsigned char>(c)); }
bool isDigit(char c) noexcept { return std::isdigit(static_cast<unsigned char>(c)); }

void skipSpace(String8::IteratorConst& it, String8::IteratorConst const& end) noexcept {
  while (it != end && isSpace(*it)) ++it;
}

// The entities found for one full name; two are enough to know it names more
// than one.
using Found = std::vector<Ptr<Entity>>;

void addFound(Found& found, Entity* entity) {
  for (Ptr<Entity> const& known : found)
    if (known.ptr() == entity) return;
  found.emplace_back(entity);
}

// Adds the entities below `entity` whose full name is the entity's, "/" and
// `rest`: through each collection of children that the entity's type
// describes, every child whose name is `rest`, or begins `rest` followed by
// "/" (then further down). A name may itself hold a '/', so every way of
// cutting `rest` is tried.
void addBelow(Found& found, Entity const* entity, std::string_view rest) {
  Ptr<GenericIf const> const generic = ZelType::genericIf(entity);
  ZelType const* const type = generic ? generic->typeOfValue() : nullptr;
  if (!type) return;
  for (auto at = type->attributeQIteratorConst(); at && found.size() < 2; ++at) {
    ZelAttr const* const attr = ZelType::attributeQEntryAttr(at.ptr());
    if (!attr || !(attr->introspectionFlags() & ZelAttr::hasInternalIndex_)) continue;
    GenericIf::AttributeIteratorConst const it = generic->attributeIteratorConst(attr->id());
    for (; generic->attributeIterator_nonNull(it) && found.size() < 2; generic->attributeIterator_iterInc(it)) {
      Ptr<GenericIf const> const held = generic->attributeIterator_iterObj(it);
      auto const* child = dynamic_cast<GenericIfEntity const*>(held.ptr());
      Entity const* const member = child ? child->zelNotifierEntity() : nullptr;
      if (!member) continue;
      std::string_view const name = member->name().text();
      if (rest == name)
        addFound(found, const_cast<Entity*>(member));
      else if (rest.size() > name.size() && rest.starts_with(name) && rest[name.size()] == '/')
        addBelow(found, member, rest.substr(name.size() + 1));
    }
  }
}

// The entity of that full name among those entered in `dir` and below them.
Ptr<PtrInterface> entityNamed(Dir const& dir, std::string_view fullName) {
  Found found;
  dir.forEachEntry([&](Dir::Entry const& entry) {
    Entity* const entity = entry.ptr().ptr();
    String8 const own = entity->fullName();
    std::string_view const name(own);
    if (fullName == name)
      addFound(found, entity);
    else if (found.size() < 2 && fullName.size() > name.size() && fullName.starts_with(name) &&
             fullName[name.size()] == '/')
      addBelow(found, entity, fullName.substr(name.size() + 1));
  });
  if (found.size() > 1)
    throwRangeException("entity reference " + valueToStrep(String8(std::string(fullName))) +
                        " names more than one entity");
  return found.empty() ? Ptr<PtrInterface>() : Ptr<PtrInterface>(found.front());
}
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
    fullName = space == std::string_view::npos ? inside : inside.substr(space + 1);
  } else {
    auto const start = at;
    while (at != end && !isSpace(*at)) ++at;
    if (at == start) throwRangeException("expected an entity reference");
    fullName = std::string_view(&*start, static_cast<std::size_t>(at - start));
  }
  it = at;
  Dir const* const dir = strepDir().ptr();
  return dir ? entityNamed(*dir, fullName) : Ptr<PtrInterface>();
}

unsigned long long sequenceToUnsigned(String8::IteratorConst& it, String8::IteratorConst const& end,
                                      unsigned long long largest, ZelType const* type) {
  skipSpace(it, end);
  auto at = it;
  if (at == end || !isDigit(*at)) cannotConvert(it, end, type);
  unsigned long long value = 0;
  bool tooLarge = false;
  for (; at != end && isDigit(*at); ++at) {
    unsigned const digit = static_cast<unsigned>(*at - '0');
    if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10) tooLarge = true;
    if (!tooLarge) value = value * 10 + digit;
  }
  if (tooLarge || value > largest)
    throwRangeException(String8(std::string(it, at)) + " is not within 0 and " + valueToStrep(largest));
  it = at;
  return value;
}

bool sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, bool*) {
  skipSpace(it, end);
  auto at = it;
  while (at != end && std::isalpha(static_cast<unsigned char>(*at))) ++at;
  std::string_view const word(&*it, static_cast<std::size_t>(at - it));
  if (word != "true" && word != "false") cannotConvert(it, end, Builtin<bool>::_fwkType());
  it = at;
  return word == "true";
}

unsigned char sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, unsigned char*) {
  return static_cast<unsigned char>(
      sequenceToUnsigned(it, end, std::numeric_limits<unsigned char>::max(), Builtin<unsigned char>::_fwkType()));
}

unsigned int sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, unsigned int*) {
  return static_cast<unsigned int>(
      sequenceToUnsigned(it, end, std::numeric_limits<unsigned int>::max(), Builtin<unsigned int>::_fwkType()));
}

Name sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, Name*) {
  skipSpace(it, end);
  auto at = it;
  try {
    String8 const text = sequenceToValue(at, end, static_cast<String8*>(nullptr));
    it = at;
    return Name(text);
  } catch (RangeException const&) {
    cannotConvert(it, end, Name::_fwkType());
  }
}

void cannotConvert(String8::IteratorConst const& it, String8::IteratorConst const& end, ZelType const* type) {
  throw ConversionException(format("cannot convert %s to %s", String8(std::string(it, end)).c_str(),
                                   type ? String8(type->name().text()).c_str() : "?"));
}

U2 sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, U2*) {
  unsigned long long const value =
      sequenceToUnsigned(it, end, std::numeric_limits<unsigned long long>::max(), U2::_fwkType());
  return U2(static_cast<int>(std::min<unsigned long long>(value, 4)));
}

}  // namespace Zel
