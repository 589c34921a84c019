// Zel::GenericIf: the generic interface over a value or an entity. A client
// that knows only attribute names, numbers and generic values reads, changes
// and walks what the interface holds through its virtual operations; an
// interface made constant refuses every change.
//
// A generic interface is also a notifiee of the framework: it announces the
// changes of what it holds as generic attribute notifications (onAttribute,
// with the key of the changed entry for a collection). The framework may take
// such a notification for later (zelOnAttribute answers true) and deliver it
// afterwards through handleNotification, with the attribute number as the
// pending attribute number; -1 stands for changes of several attributes, -2
// for "everything may have changed".
//
// Deferred delivery is driven from outside: deferNotificationsIs(true) makes
// zelOnAttribute take every notification for later, and deliverPending()
// runs handleNotification with what is pending (or with a number given).
// While it delivers, zelOnAttribute answers false, so that the interface
// announces what it delivers instead of deferring it again.
//
// Who hears the generic notifications is up to the framework: here, the
// observers registered with observerIs, while the interface is notification
// active. They also hear the framework's own steps of a delivery (actsm,
// redispatch, the framework's handleNotification).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Zel/Exception.h"
#include "Zel/Notifiee.h"
#include "Zel/String.h"

namespace Zel {

class Entity;
class ZelType;

// What the framework passes through a delivery; opaque to the interfaces.
class ActivityConfig {};
class ActivitySm {};

// The errors of the generic interface. Each carries one word (a short type
// name, an attribute or argument name) or message as its what().
ZEL_EXCEPTION_KIND(GenericIfTypeException, Exception, 0x20);
ZEL_EXCEPTION_KIND(UnknownAttrException, Exception, 0x21);
ZEL_EXCEPTION_KIND(BadIndexAttrException, Exception, 0x22);
ZEL_EXCEPTION_KIND(UnknownArgException, Exception, 0x23);
ZEL_EXCEPTION_KIND(ConstException, Exception, 0x25);

class GenericIf : public PtrInterface::NotifieeConst {
 public:
  class AttributeOp;
  class AttributeIteratorConst;
  class List;
  class List_;
  class Observer;

  explicit GenericIf(bool isConst) noexcept : isConst_(isConst) {}
  bool isConst() const noexcept { return isConst_; }

  // The framework's notifiee operations.
  virtual void handleNotification(ActivityConfig* cfg);
  virtual void handleDefault(ActivityConfig*, AttributeId, bool) {}
  // The generic attribute notification without key.
  virtual void onAttribute(AttributeId attribute);
  virtual void onNotification() {}
  virtual void onCollectionNotification(String8) {}
  virtual void handleNotificationException(AttributeId) {}
  virtual void handleNotificationException() {}
  virtual void const* activityPtr() const noexcept { return &activity_; }
  virtual ActivitySm* zelFwkActivity() noexcept { return &activity_; }
  virtual ActivitySm const* zelFwkActivity() const noexcept { return &activity_; }
  virtual ActivitySm* actsm();

  // The generic operations.
  virtual ZelType* typeOfValue() const { return nullptr; }
  // The address of what the interface holds, when `type` is its type;
  // otherwise the type error with the interface's type word.
  virtual void const* checkedValuePtr(Ptr<ZelType const> const& type) const;
  virtual String8 attributeString(AttributeId attribute) const;
  // The number of the attribute `name` of the interface's type (or of a
  // type it derives from); the unknown-attribute error with the name when
  // there is none.
  virtual AttributeId attributeId(String8 name) const;
  virtual Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& index,
                                     Ptr<GenericIf> const& value);
  virtual String8 strRep() const { return {}; }
  virtual void zelDoZombieReactors(bool marked) { zelMarkedForDeletionIs(marked); }

  // Iteration over a keyed attribute. The interface that made a handle
  // serves it; these defaults serve none and raise the unsupported-operation
  // error with "Zel::GenericIf" (GenericIfEntity keeps them).
  virtual AttributeIteratorConst attributeIteratorConst(AttributeId attribute) const;
  virtual AttributeIteratorConst attributeIteratorKeyConst(AttributeId attribute,
                                                           Ptr<GenericIf const> const& key) const;
  virtual Ptr<GenericIf> attributeIterator_iterObj(AttributeIteratorConst const& it);
  // The const form reads through the one above.
  virtual Ptr<GenericIf const> attributeIterator_iterObj(AttributeIteratorConst const& it) const;
  virtual Ptr<GenericIf const> attributeIterator_iterInc(AttributeIteratorConst const& it) const;
  virtual Ptr<GenericIf const> attributeIterator_iterKey(AttributeIteratorConst const& it) const;
  virtual void* attributeIterator_iterClone(AttributeIteratorConst const& it) const;
  virtual bool attributeIterator_nonNull(AttributeIteratorConst const& it) const;
  virtual Ptr<GenericIf const> attributeIterator_iterDel(AttributeIteratorConst const& it) const;
  // The modifiable forms make their handle with the const ones.
  virtual AttributeIteratorConst attributeIterator(AttributeId attribute);
  virtual AttributeIteratorConst attributeIteratorKey(AttributeId attribute, Ptr<GenericIf const> const& key);

  virtual Ptr<GenericIf> clone() const { return {}; }

  // The generic attribute notification with the key of the changed entry.
  void onAttribute(AttributeId attribute, Ptr<GenericIf const> const& key);

  // The framework's deferral. True when it takes the notification of
  // `attribute` for later: it then raises *count (when given; it stops at
  // 255) and records the attribute as pending (-1 when another one is
  // pending already).
  bool zelOnAttribute(AttributeId attribute, unsigned char* count);
  void redispatch(ActivitySm* sm);
  AttributeId zelPendingAttribute() const noexcept { return pendingAttribute_; }
  void zelPendingAttributeIs(AttributeId attribute) noexcept { pendingAttribute_ = attribute; }

  // Test-drivable delivery (see the top of this file).
  bool deferNotifications() const noexcept { return deferNotifications_; }
  void deferNotificationsIs(bool defer) noexcept { deferNotifications_ = defer; }
  bool isDelivering() const noexcept { return delivering_; }
  // Delivers what is pending, or `attribute` when it is not 0; the interface
  // lives at least until the delivery is over. Nothing pending: nothing.
  void deliverPending(AttributeId attribute = 0);

  void observerIs(Ptr<Observer> const& observer);
  void observerDel(Ptr<Observer> const& observer);

  // The error helpers; what() is exactly the word or message given.
  [[noreturn]] static void throwConstException(char const* message);
  [[noreturn]] static void throwBadIndexAttrException(char const* word);
  [[noreturn]] static void throwTypeException(char const* word);
  [[noreturn]] static void throwUnknownAttrException(char const* word);
  [[noreturn]] static void throwUnknownArgException(char const* word);
  [[noreturn]] static void throwOpNotSupportedException(char const* word, std::int32_t op, bool flag);

 protected:
  ~GenericIf() override;

 private:
  template <class Call>
  void tellObservers(Call const& call);

  bool isConst_;
  bool deferNotifications_ = false;
  bool delivering_ = false;
  AttributeId pendingAttribute_ = 0;
  ActivitySm activity_;
  std::vector<Ptr<Observer>> observers_;
};

// The operation of attributeOp: an attribute number and an operation code.
// Every code above 127 changes what the interface holds.
class GenericIf::AttributeOp {
 public:
  using OpId = std::int32_t;
  static constexpr OpId read = 0;
  static constexpr OpId count = 1;
  static constexpr OpId write = 128;
  static constexpr OpId remove = 129;

  constexpr AttributeOp(AttributeId attribute, OpId op) noexcept : attribute_(attribute), op_(op) {}
  constexpr AttributeId attribute() const noexcept { return attribute_; }
  constexpr OpId op() const noexcept { return op_; }
  constexpr bool isChange() const noexcept { return op_ > 127; }

 private:
  AttributeId attribute_;
  OpId op_;
};
using AttributeOp = GenericIf::AttributeOp;

// An iterator handle: the interface that made it, the attribute walked and
// the iterator object, which the handle owns. Handles move, they are not
// copied; dropping one hands its iterator object back to its interface
// (attributeIterator_iterDel), which frees it and clears the handle.
class GenericIf::AttributeIteratorConst {
 public:
  AttributeIteratorConst() noexcept = default;
  AttributeIteratorConst(Ptr<GenericIf> interface, AttributeId attribute, void* iterObj) noexcept
      : interface_(std::move(interface)), attribute_(attribute), iterObj_(iterObj) {}
  AttributeIteratorConst(AttributeIteratorConst&& other) noexcept
      : interface_(std::move(other.interface_)),
        attribute_(other.attribute_),
        iterObj_(std::exchange(other.iterObj_, nullptr)) {}
  AttributeIteratorConst& operator=(AttributeIteratorConst&& other) noexcept {
    AttributeIteratorConst(std::move(other)).swap(*this);
    return *this;
  }
  ~AttributeIteratorConst();

  Ptr<GenericIf> const& interface() const noexcept { return interface_; }
  AttributeId attribute() const noexcept { return attribute_; }
  void* iterObj() const noexcept { return iterObj_; }
  // The serving interface replaces or clears the iterator object.
  void iterObjIs(void* iterObj) const noexcept { iterObj_ = iterObj; }

  void swap(AttributeIteratorConst& other) noexcept {
    interface_.swap(other.interface_);
    std::swap(attribute_, other.attribute_);
    std::swap(iterObj_, other.iterObj_);
  }

 private:
  Ptr<GenericIf> interface_;
  AttributeId attribute_ = 0;
  mutable void* iterObj_ = nullptr;
};

// A listener of generic notifications, registered with GenericIf::observerIs.
class GenericIf::Observer : public PtrInterface {
 public:
  // `key` is null for a notification without key.
  virtual void onAttribute(GenericIf& source, AttributeId attribute, Ptr<GenericIf const> const& key) = 0;
  // The framework's steps while the interface announces or delivers.
  virtual void onActsm(GenericIf&) {}
  virtual void onRedispatch(GenericIf&) {}
  // The framework's handleNotification, with the pending attribute number.
  virtual void onHandleNotification(GenericIf&, AttributeId) {}
};

// The unsupported-operation error keeps the code and the flag it was raised
// with.
class OpNotSupportedException : public Exception {
 public:
  static constexpr ExceptionId kId = 0x24;
  OpNotSupportedException(String8 word, std::int32_t op, bool flag) noexcept
      : Exception(std::move(word), ExceptionIdSet() += kId), op_(op), flag_(flag) {}
  std::int32_t op() const noexcept { return op_; }
  bool flag() const noexcept { return flag_; }

 private:
  std::int32_t op_;
  bool flag_;
};

// The generic interface over an entity: the interface's notifier is the
// entity, counted, so the entity lives at least as long as the interface.
class GenericIfEntity : public GenericIf {
 public:
  explicit GenericIfEntity(bool isConst) noexcept : GenericIf(isConst) {}

  // The entity's name of the number.
  String8 attributeString(AttributeId attribute) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& index,
                             Ptr<GenericIf> const& value) override;
  // The entity's type and full name.
  String8 strRep() const override;

  // The entity, uncounted; null when there is none.
  virtual Entity const* zelNotifierEntity() const;
  virtual Entity* zelNotifierEntity();

 protected:
  ~GenericIfEntity() override = default;
};

}  // namespace Zel
