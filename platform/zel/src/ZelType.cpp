/*
 * Keeps the runtime descriptions of types and their attributes. A ZelType has a root ZelAttr,
 * attrNode_, which stores the attributes by name, and a separate linked queue for walking them in
 * the order they were entered; defining an attribute on the node does not enter it in the queue.
 * Types also link to their base, list their derived types and can be found by full name in a
 * process-wide registry. Most changes are reported to an optional observer as one line of text.
 */
#include "Zel/ZelType.h"

#include <map>
#include <string>
#include <string_view>

#include "Zel/Builtin.h"
#include "Zel/GenericIfValue.h"
#include "Zel/Text.h"
#include "Zel/U2.h"

namespace Zel {

namespace {

// Not owned: an observer must be taken out with observerIs(nullptr) before it is destroyed.
IntrospectionTrace* traceObserver = nullptr;

void appendArg(String8& line, std::string_view text) {
  line += " ";
  line += String8(text);
}
void appendArg(String8& line, String8 const& text) { appendArg(line, std::string_view(text)); }
// Without this overload a literal would go to the bool one, since turning a pointer into bool
// ranks ahead of building a string_view.
void appendArg(String8& line, char const* text) { appendArg(line, std::string_view(text)); }
void appendArg(String8& line, Name const& name) { appendArg(line, name.text()); }
void appendArg(String8& line, Entity const* entity) {
  appendArg(line, entity ? entity->name().text() : std::string_view("null"));
}
// The cast selects the Entity overload; without it the function would call itself.
void appendArg(String8& line, ZelType const* type) { appendArg(line, static_cast<Entity const*>(type)); }
void appendArg(String8& line, ZelAttr const* attr) { appendArg(line, static_cast<Entity const*>(attr)); }
void appendArg(String8& line, unsigned value) { line += format(" %u", value); }
void appendArg(String8& line, bool value) { appendArg(line, value ? "true" : "false"); }

// Reports one call to the observer, if there is one. A failing observer
// changes nothing for the caller.
template <class... Args>
void trace(char const* operation, Args const&... args) noexcept {
  if (!traceObserver) return;
  try {
    String8 line(operation);
    (appendArg(line, args), ...);
    traceObserver->onCall(line);
  } catch (...) {
  }
}

// Descriptors live for the whole process, and so does their registry: it is
// never destroyed, so a lookup during exit still works.
std::map<std::string, ZelType const*, std::less<>>& typeRegistry() {
  static auto* registry = new std::map<std::string, ZelType const*, std::less<>>;
  return *registry;
}

}  // namespace

void IntrospectionTrace::observerIs(IntrospectionTrace* observer) noexcept { traceObserver = observer; }
IntrospectionTrace* IntrospectionTrace::observer() noexcept { return traceObserver; }

// ---------------------------------------------------------------------------
// ZelType

Ptr<ZelAttr> ZelType::ZelAttributeQ::fwkValue() const noexcept { return attr_; }

// A null entry marks the end of the walk, which for a type without attributes is also the start.
// operator++ reads the current entry and so must not be called at the end.
ZelType::AttributeQIteratorConst::AttributeQIteratorConst(ZelType const* type) noexcept
    : entry_(type->attributeHead_) {}
ZelType::AttributeQIteratorConst& ZelType::AttributeQIteratorConst::operator++() noexcept {
  entry_ = entry_->next_;
  return *this;
}

// The base is only remembered here; it does not list this type until derivedTypeQEnq is called on
// it.
ZelType::ZelType(Name name, ZelType*, ZelType* base, ZelTypeFlags const& flags)
    : Entity(name), base_(base), flags_(flags) {
  // The root node has this type as its owner, and define passes that owner on to the attributes
  // created under it.
  attrNode_ = new ZelAttr(std::move(name), this, nullptr, nullptr, nullptr, {}, 0);
}

// For descriptors that last as long as the process: a nondestructing object is not deleted when
// its count reaches zero.
ZelType::ZelType(Name name, ZelType* base) : ZelType(std::move(name), nullptr, base, ZelTypeFlags::zelEmpty()) {
  isNondestructingIs(true);
}

ZelType::~ZelType() {
  for (ZelAttributeQ* entry = attributeHead_; entry;) {
    ZelAttributeQ* next = entry->next_;
    entry->attr_->deleteRef();
    delete entry;
    entry = next;
  }
  for (ZelType* derived = derivedFirst_; derived;) {
    // Read before the release, which may destroy the derived type together with its link.
    ZelType* next = derived->derivedNext_;
    derived->deleteRef();
    derived = next;
  }
  attrNode_->deleteRef();
}

Ptr<Entity> ZelType::newEntity(Name const&, Dir*) const { return {}; }
Ptr<Entity> ZelType::newEntity(Ptr<NboAttrLog::In> const&, PtrInterface::NotifieeConst::Zel_BitSet, unsigned,
                               PtrInterface*) const {
  return {};
}
void ZelType::childAttrLogIs(Ptr<ZelAttr const> const&, Ptr<PtrInterface> const&, Ptr<NboAttrLog::Out> const&) const {}
// Finds the attribute by id in the queue and passes it to the overload above. The first match
// wins, and an id that no entry has is an internal error.
void ZelType::childAttrLogIs(AttributeId attribute, Ptr<PtrInterface> const& child,
                             Ptr<NboAttrLog::Out> const& out) const {
  for (auto entry = attributeQIteratorConst(); entry; ++entry)
    if (ZelAttr* const attr = attributeQEntryAttr(entry.ptr()); attr->id() == attribute)
      return childAttrLogIs(Ptr<ZelAttr const>(attr), child, out);
  // A string_view need not end in a zero byte, so the message passes its length along with it
  // through %.*s.
  std::string_view const text = name().text();
  throwInternalException(format("attribute log: type %.*s has no attribute %u", static_cast<int>(text.size()),
                                text.data(), static_cast<unsigned>(attribute)));
}
Ptr<GenericIf> ZelType::genericIf(void const*, bool) const { return {}; }
Ptr<GenericIf> ZelType::genericIf(GenericIf const*, bool) const { return {}; }
Ptr<GenericIf> ZelType::genericIfFromStrep(String8 const&, bool) const { return {}; }
Ptr<GenericIf> ZelType::genericIf_(PtrInterface*, bool) const { return {}; }

// Follows the base chain upwards. A type counts as being itself, and a null argument gives false
// because the walk stops at null before comparing it.
bool ZelType::isA(ZelType const* type) const noexcept {
  for (ZelType const* t = this; t; t = t->base_)
    if (t == type) return true;
  return false;
}

void ZelType::isValueIs(bool on) {
  trace("isValueIs", this, on);
  flags_.set(ZelTypeFlags::value, on);
}
void ZelType::isEnumTypeIs(bool on) {
  trace("isEnumTypeIs", this, on);
  flags_.set(ZelTypeFlags::enumType, on);
}
void ZelType::isEntityIs(bool on) {
  trace("isEntityIs", this, on);
  flags_.set(ZelTypeFlags::entity, on);
}
void ZelType::typeFlagsDoEmbeddedWriteConstraints() { trace("typeFlagsDoEmbeddedWriteConstraints", this); }

// Later calls return at once, so the trace line and the constraint step come only with the first
// one.
void genericIfSupportEnable(ZelType* type) {
  if (type->typeFlags().hasGenericIfSupport()) return;
  trace("hasGenericIfSupportIs", type, true);
  const_cast<ZelType::ZelTypeFlags&>(type->typeFlags()).hasGenericIfSupportIs(true);
  type->typeFlagsDoEmbeddedWriteConstraints();
}

void ZelType::sizeIs(unsigned size) {
  trace("sizeIs", this, size);
  size_ = size;
}

void ZelType::valAttrIs(ZelAttr* attr) const {
  trace("valAttrIs", this, attr);
  valAttr_ = attr;
}

void ZelType::constructorArgNameQEnq(Name name) {
  trace("constructorArgNameQEnq", this, name);
  constructorArgNames_.push_back(std::move(name));
}
void ZelType::constructorArgTypeQEnq(Name name) {
  trace("constructorArgTypeQEnq", this, name);
  constructorArgTypes_.push_back(std::move(name));
}

void ZelType::attributeQEnq(Ptr<ZelAttr> const& attr) {
  trace("attributeQEnq", this, attr.ptr());
  if (attr) attributeQAppend(attr.ptr());
}

// Appends at the tail, or at the head when the queue is empty, so walks follow the order of entry.
// The reference taken here is given back in ~ZelType.
void ZelType::attributeQAppend(ZelAttr* attr) noexcept {
  auto* entry = new ZelAttributeQ;
  attr->newRef();
  entry->attr_ = attr;
  (attributeTail_ ? attributeTail_->next_ : attributeHead_) = entry;
  attributeTail_ = entry;
}

// fwkValue returns a temporary Ptr, but the raw pointer stays good after it because the entry
// holds a reference of its own.
ZelAttr* ZelType::attributeQEntryAttr(ZelAttributeQ const* entry) noexcept { return entry->fwkValue().ptr(); }

// The link to the next derived type lies inside the type itself, so it can be in one list only and
// only once; enteredInBase_ guards that. The list holds a reference until the base is destroyed.
void ZelType::derivedTypeQEnq(Ptr<ZelType> const& derived) noexcept {
  ZelType* type = derived.ptr();
  if (!type || type->enteredInBase_) return;
  trace("derivedTypeQEnq", this, type);
  type->enteredInBase_ = true;
  type->newRef();
  (derivedLast_ ? derivedLast_->derivedNext_ : derivedFirst_) = type;
  derivedLast_ = type;
}

// Looks only among the attributes of this type's own node; the base's node is not searched.
Ptr<ZelAttr> ZelType::attr(Name const& name) const { return attrNode_->attr(name); }

// A second registration under the same name replaces the first. The registry takes no reference,
// so a registered type must stay alive.
void ZelType::typeNodeIs(ZelType const* type, Name const& fullName) {
  trace("typeNodeIs", type, fullName);
  typeRegistry().insert_or_assign(std::string(fullName.text()), type);
}

ZelType const* ZelType::typeNode(Name const& fullName) noexcept {
  auto& registry = typeRegistry();
  // The registry's transparent comparison lets the name be looked up without first building a
  // std::string.
  auto it = registry.find(fullName.text());
  return it == registry.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// ZelAttr

ZelAttr::ZelAttr(Name name, ZelType* owner, ZelType* type, ZelAttr* keyAttr, ZelAttr* second, AttrFlags const& flags,
                 AttributeId id)
    : Entity(std::move(name)), id_(id), owner_(owner), type_(type), keyAttr_(keyAttr), second_(second), flags_(flags) {}

ZelAttr::~ZelAttr() = default;

// Searches the direct sub-attributes one after another and gives null if none has the name.
Ptr<ZelAttr> ZelAttr::attr(Name const& name) const {
  trace("attr", this, name);
  for (Ptr<ZelAttr> const& sub : subAttributes_)
    if (sub->name() == name) return sub;
  return {};
}

Ptr<ZelAttr> ZelAttr::attrDel(Name const& name) {
  trace("attrDel", this, name);
  for (auto it = subAttributes_.begin(); it != subAttributes_.end(); ++it) {
    if ((*it)->name() != name) continue;
    // Moved out before the slot is erased, so the caller receives the reference the list had. The
    // loop must end here, as erasing makes the iterator unusable.
    Ptr<ZelAttr> removed = std::move(*it);
    subAttributes_.erase(it);
    return removed;
  }
  return {};
}

Ptr<ZelAttr> ZelAttr::attrIs(Name name, Ptr<ZelType> const& elementType, ZelAttr* keyAttr, ZelAttr* second,
                             AttrFlags const& flags, AttributeId id) {
  trace("attrIs", this, name, elementType.ptr(), keyAttr, second,
        format("0x%X 0x%X %d", flags.first, flags.second, id));
  return define(std::move(name), elementType.ptr(), keyAttr, second, flags, id);
}

// A name already present has its attribute replaced in the same position; a new name goes to the
// end. Others who hold the replaced attribute, such as the type's queue, keep the old object.
Ptr<ZelAttr> ZelAttr::define(Name name, ZelType* type, ZelAttr* keyAttr, ZelAttr* second, AttrFlags const& flags,
                             AttributeId id) {
  Ptr<ZelAttr> created = newPtr<ZelAttr>(name, owner_, type, keyAttr, second, flags, id);
  for (Ptr<ZelAttr>& sub : subAttributes_) {
    if (sub->name() != name) continue;
    sub = created;
    return created;
  }
  subAttributes_.push_back(created);
  return created;
}

// Makes a copy owned by the derived type, with the same id, type and settings but without the
// sub-attributes. The copy is only returned; entering it in the derived type is up to the caller.
// inheritedFrom_ names the immediate source, so repeated inheritance forms a chain.
Ptr<ZelAttr> ZelAttr::inheritedAttrIs(Ptr<ZelType> const& derived) {
  trace("inheritedAttrIs", this, derived.ptr());
  Ptr<ZelAttr> copy = newPtr<ZelAttr>(name(), derived.ptr(), type_, keyAttr_, second_, flags_, id_);
  copy->keyType_ = keyType_;
  copy->introspectionFlags_ = introspectionFlags_;
  copy->keyName_ = keyName_;
  copy->newArgTypes_ = newArgTypes_;
  copy->auxSetting_ = auxSetting_;
  copy->inheritedFrom_ = this;
  return copy;
}

void ZelAttr::keyTypeIs(ZelType* type) {
  trace("keyTypeIs", this, type);
  keyType_ = type;
}
void ZelAttr::newArgTypeQEnq(Name typeName) {
  trace("newArgTypeQEnq", this, typeName);
  newArgTypes_.push_back(std::move(typeName));
}
void ZelAttr::keyNameIs(Name name) {
  trace("keyNameIs", this, name);
  keyName_ = std::move(name);
}
void ZelAttr::auxSettingIs(unsigned setting) {
  trace("auxSettingIs", this, setting);
  auxSetting_ = setting;
}
void ZelAttr::introspectionFlagsIs(ZelAttrIntrospectionFlags flags) {
  trace("introspectionFlagsIs", this, format("0x%X", unsigned{flags}));
  introspectionFlags_ = flags;
}

// ---------------------------------------------------------------------------
// The framework's own value descriptors.

ZelType* U2::_fwkType() {
  // Built on the first call, which makes it available even to code that runs while other statics
  // are being set up. It is not deleted at exit, so pointers to it stay good. The descriptors
  // below follow the same pattern.
  static ZelType* const type = new ValueType<U2>("U2", "U2");
  return type;
}

template <>
ZelType* Builtin<bool>::_fwkType() {
  static ZelType* const type = new ValueType<bool>("bool", "bool");
  return type;
}
template <>
ZelType* Builtin<unsigned char>::_fwkType() {
  static ZelType* const type = new ValueType<unsigned char>("U8", "U8");
  return type;
}
template <>
ZelType* Builtin<unsigned int>::_fwkType() {
  static ZelType* const type = new ValueType<unsigned int>("U32", "U32");
  return type;
}

ZelType* Name::_fwkType() {
  static ZelType* const type = new ValueType<Name>("Name", "Zel::Name");
  return type;
}

}  // namespace Zel
