#include "Zel/GenericIf.h"

#include <algorithm>

#include "Zel/Entity.h"
#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Zel {

GenericIf::~GenericIf() = default;

// Observers hear of the interface only while it is notification active. The
// interface and the observers are held for the length of the call, so an
// observer may release either.
template <class Call>
void GenericIf::tellObservers(Call const& call) {
  if (observers_.empty() || !hasNotificationActive()) return;
  Ptr<GenericIf> self(this);
  // The loop runs over a copy, so an observer may add or remove observers during its call without
  // breaking the iteration. One removed midway is still called in this round.
  std::vector<Ptr<Observer>> const observers = observers_;
  for (Ptr<Observer> const& observer : observers) call(*observer);
}

void GenericIf::handleNotification(ActivityConfig*) {
  tellObservers([&](Observer& o) { o.onHandleNotification(*this, pendingAttribute_); });
}

void GenericIf::onAttribute(AttributeId attribute) {
  tellObservers([&](Observer& o) { o.onAttribute(*this, attribute, nullptr); });
}

void GenericIf::onAttribute(AttributeId attribute, Ptr<GenericIf const> const& key) {
  tellObservers([&](Observer& o) { o.onAttribute(*this, attribute, key); });
}

// Asking for the activity machine is itself reported to observers. The result points to a member,
// so it lives no longer than this interface.
ActivitySm* GenericIf::actsm() {
  tellObservers([&](Observer& o) { o.onActsm(*this); });
  return &activity_;
}

void GenericIf::redispatch(ActivitySm*) {
  tellObservers([&](Observer& o) { o.onRedispatch(*this); });
}

bool GenericIf::zelOnAttribute(AttributeId attribute, unsigned char* count) {
  // False tells the caller that nothing was deferred. During a delivery no change is folded in,
  // because deliverPending resets the pending attribute at its end and the change would be lost.
  if (!deferNotifications_ || delivering_) return false;
  // The count stops at 255 instead of wrapping to 0.
  if (count && *count < 255) ++*count;
  // Zero stands for nothing pending and -1 for several different attributes: 5 then 5 stays 5, 5
  // then 7 becomes -1, and a further 5 leaves it at -1.
  pendingAttribute_ = pendingAttribute_ == 0 || pendingAttribute_ == attribute ? attribute : -1;
  return true;
}

void GenericIf::deliverPending(AttributeId attribute) {
  // A nonzero argument replaces whatever was folded; zero delivers the folded value, or does
  // nothing when none is pending.
  if (attribute != 0) pendingAttribute_ = attribute;
  if (pendingAttribute_ == 0) return;
  // Keeps the interface alive through the handler, since the flag and the pending attribute are
  // written afterwards.
  Ptr<GenericIf> self(this);
  struct Delivering {
    bool& flag;
    // Saves the old flag while setting it. The destructor puts it back even when the handler
    // throws, and a nested delivery leaves it true until the outer one ends. After a throw the
    // pending attribute stays set.
    bool was = std::exchange(flag, true);
    ~Delivering() { flag = was; }
  } delivering{delivering_};
  ActivityConfig cfg;
  handleNotification(&cfg);
  // What the interface left to the framework has been handled by it.
  pendingAttribute_ = 0;
}

void GenericIf::observerIs(Ptr<Observer> const& observer) {
  // Null and duplicates are ignored, so an observer is called once per notification however often
  // it is registered.
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void GenericIf::observerDel(Ptr<Observer> const& observer) {
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it != observers_.end()) observers_.erase(it);
}

// ---------------------------------------------------------------------------
// The framework's defaults of the generic operations.

void const* GenericIf::checkedValuePtr(Ptr<ZelType const> const&) const { throwTypeException("Zel::GenericIf"); }

String8 GenericIf::attributeString(AttributeId attribute) const { return valueToStrep(attribute); }

AttributeId GenericIf::attributeId(String8 name) const {
  Name const attributeName(name);
  // The search goes from the value's own type towards its bases, so the nearest definition of a
  // name wins.
  for (ZelType const* type = typeOfValue(); type; type = type->base())
    if (Ptr<ZelAttr> attr = type->attr(attributeName)) return attr->id();
  throwUnknownAttrException(name.c_str());
}

Ptr<GenericIf> GenericIf::attributeOp(AttributeOp const&, Ptr<GenericIf const> const&, Ptr<GenericIf> const&) {
  throwUnknownAttrException("Zel::GenericIf");
}

GenericIf::AttributeIteratorConst GenericIf::attributeIteratorConst(AttributeId) const {
  throwOpNotSupportedException("Zel::GenericIf", AttributeOp::read, false);
}
GenericIf::AttributeIteratorConst GenericIf::attributeIteratorKeyConst(AttributeId, Ptr<GenericIf const> const&) const {
  throwOpNotSupportedException("Zel::GenericIf", AttributeOp::read, false);
}
Ptr<GenericIf> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const&) {
  throwOpNotSupportedException("Zel::GenericIf", AttributeOp::read, false);
}
Ptr<GenericIf const> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const& it) const {
  // The cast selects the non-const overload, so both forms give the same result.
  return const_cast<GenericIf*>(this)->attributeIterator_iterObj(it);
}
Ptr<GenericIf const> GenericIf::attributeIterator_iterInc(AttributeIteratorConst const&) const {
  throwOpNotSupportedException("Zel::GenericIf", AttributeOp::read, false);
}
Ptr<GenericIf const> GenericIf::attributeIterator_iterKey(AttributeIteratorConst const&) const {
  throwOpNotSupportedException("Zel::GenericIf", AttributeOp::read, false);
}
void* GenericIf::attributeIterator_iterClone(AttributeIteratorConst const&) const {
  throwOpNotSupportedException("Zel::GenericIf", AttributeOp::read, false);
}
bool GenericIf::attributeIterator_nonNull(AttributeIteratorConst const&) const {
  throwOpNotSupportedException("Zel::GenericIf", AttributeOp::read, false);
}
Ptr<GenericIf const> GenericIf::attributeIterator_iterDel(AttributeIteratorConst const&) const {
  throwOpNotSupportedException("Zel::GenericIf", AttributeOp::read, false);
}
GenericIf::AttributeIteratorConst GenericIf::attributeIterator(AttributeId attribute) {
  return attributeIteratorConst(attribute);
}
GenericIf::AttributeIteratorConst GenericIf::attributeIteratorKey(AttributeId attribute,
                                                                  Ptr<GenericIf const> const& key) {
  return attributeIteratorKeyConst(attribute, key);
}

// A handle that still owns an iterator object gives it back to the
// interface that made it. Dropping a handle reports no failure.
GenericIf::AttributeIteratorConst::~AttributeIteratorConst() {
  if (!iterObj_ || !interface_) return;
  // An exception leaving a destructor would end the program, so it stops here.
  try {
    interface_->attributeIterator_iterDel(*this);
  } catch (...) {
  }
}

void GenericIf::throwConstException(char const* message) { throw ConstException(message); }
void GenericIf::throwBadIndexAttrException(char const* word) { throw BadIndexAttrException(word); }
void GenericIf::throwTypeException(char const* word) { throw GenericIfTypeException(word); }
void GenericIf::throwUnknownAttrException(char const* word) { throw UnknownAttrException(word); }
void GenericIf::throwUnknownArgException(char const* word) { throw UnknownArgException(word); }
void GenericIf::throwOpNotSupportedException(char const* word, std::int32_t op, bool flag) {
  throw OpNotSupportedException(word, op, flag);
}

// ---------------------------------------------------------------------------
// GenericIfEntity

Entity const* GenericIfEntity::zelNotifierEntity() const { return dynamic_cast<Entity const*>(zelNotifierRaw()); }
// as_const selects the const overload; without it this function would call itself without end.
Entity* GenericIfEntity::zelNotifierEntity() { return const_cast<Entity*>(std::as_const(*this).zelNotifierEntity()); }

String8 GenericIfEntity::attributeString(AttributeId attribute) const {
  Entity const* entity = zelNotifierEntity();
  // With no notifier, or one that is not an Entity, the base class renders the bare id.
  return entity ? entity->attributeString(attribute) : GenericIf::attributeString(attribute);
}

// What reaches the framework here is a number that the interface's type does
// not serve: the error names the type and the number, and the attribute when
// the type's description has one of that number (a type may describe an
// attribute, such as a back-pointer to its parent, that its interface
// neither reads nor writes).
Ptr<GenericIf> GenericIfEntity::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const&, Ptr<GenericIf> const&) {
  ZelType const* const type = typeOfValue();
  String8 const owner = type ? String8(type->name().text()) : String8("Zel::GenericIfEntity");
  ZelAttr const* described = nullptr;
  if (type)
    for (auto at = type->attributeQIteratorConst(); at && !described; ++at)
      if (ZelAttr const* attr = ZelType::attributeQEntryAttr(at.ptr()); attr && attr->id() == op.attribute())
        described = attr;
  if (described)
    throwUnknownAttrException(format("%s: no generic operation on attribute %s (%d)", owner.c_str(),
                                     String8(described->name().text()).c_str(), static_cast<int>(op.attribute()))
                                  .c_str());
  throwUnknownAttrException(format("%s: no attribute %d", owner.c_str(), static_cast<int>(op.attribute())).c_str());
}

String8 GenericIfEntity::strRep() const { return valueToStrepOfRawPtr(zelNotifierEntity(), typeOfValue()); }

// ---------------------------------------------------------------------------
// The generic interface of an entity through its own type.

Ptr<GenericIf> ZelType::genericIf(PtrInterface* object, bool isConst) {
  if (!object) return {};
  // The type comes from the object itself, not from the static type of the pointer, so a derived
  // object gets its own interface.
  return object->fwkType()->genericIf_(object, isConst);
}

Ptr<GenericIf const> ZelType::genericIf(PtrInterface const* object) {
  // The cast drops const to share one path, so the flag has to carry it on.
  return genericIf(const_cast<PtrInterface*>(object), true);
}

}  // namespace Zel
