// The generic interfaces of the model's seven value types: small wrappers
// that hold a copy of one value (changing a wrapper never changes what it
// was made from).
//
// An identifier wrapper answers to `value` (2) and `hash` (3), both the byte:
// it reads it, and a write stores a byte through the identifier's own range
// rule (SmbusId, SmbusDeviceId) or is refused (MuxBusId); a constant wrapper
// refuses every change. An enumeration wrapper answers to `value` (1) with a
// new, modifiable wrapper of its value, whatever the operation: it never
// changes and ignores its constant flag.
#pragma once

#include "Generic.h"
#include "Zel/Builtin.h"

namespace Hardware::generic {

// What both kinds share: the value, its type check, its text and the copy.
// W is the wrapper class, whose factory `make` builds every wrapper.
template <class W, class T>
class ValueIf : public Zel::GenericIf {
 public:
  using Value = T;

  ValueIf(T value, bool isConst) : GenericIf(isConst), value_(value) {
    // The flag alone: a wrapper is in no notifiee list.
    Zel::PtrInterface::NotifieeConst::isRegisteredNotifieeIs(true);
  }

  T value() const noexcept { return value_; }
  virtual void valueIs(T value) { value_ = value; }

  void hasNotificationActiveIs(bool active) override {
    if (active != hasNotificationActive()) Zel::PtrInterface::NotifieeConst::hasNotificationActiveIs(active);
  }
  Zel::ZelType* typeOfValue() const override { return fwkTypeOf<T>(); }
  void const* checkedValuePtr(Zel::Ptr<Zel::ZelType const> const& type) const override {
    if (type.ptr() != typeOfValue()) throwTypeException(typeWord<T>);
    return &value_;
  }
  Zel::String8 strRep() const override { return valueToStrep(value_); }
  void zelDoZombieReactors(bool marked) override {
    if (marked != zelMarkedForDeletion()) zelMarkedForDeletionIs(marked);
  }
  Zel::Ptr<Zel::GenericIf> clone() const override { return make(value_, isConst()); }

  // The value factory: one reference, held by the returned pointer.
  static Zel::Ptr<W> make(T value, bool isConst) {
    Zel::Ptr<W> created = Zel::newPtr<W>(value, isConst);
    created->hasNotificationActiveIs(true);
    return created;
  }

 protected:
  ~ValueIf() override = default;

 private:
  T value_;
};

// An identifier; a write of `value` or `hash` stores the byte when
// `writable`, through T's constructor and so its range rule.
template <class W, class T, bool writable>
class IdentifierIf : public ValueIf<W, T> {
 public:
  using ValueIf<W, T>::ValueIf;

  Zel::AttributeId attributeId(Zel::String8 name) const override {
    if (Zel::Ptr<Zel::ZelAttr> attr = this->typeOfValue()->attr(Zel::Name(name))) return attr->id();
    return Zel::GenericIf::attributeId(name);
  }

  Zel::Ptr<Zel::GenericIf> attributeOp(Zel::AttributeOp const& op, Zel::Ptr<Zel::GenericIf const> const& index,
                                       Zel::Ptr<Zel::GenericIf> const& value) override {
    checkConstRule(*this, op);
    if (op.attribute() != valueAttribute && op.attribute() != hashAttribute)
      return Zel::GenericIf::attributeOp(op, index, value);
    char const* word = op.attribute() == valueAttribute ? "value" : "hash";
    if (index) Zel::GenericIf::throwBadIndexAttrException(word);
    Zel::ZelType* const byte = Zel::Builtin<unsigned char>::_fwkType();
    if (op.op() == Zel::AttributeOp::read) return genericValue(this->value().value(), this->isConst());
    if (op.op() == Zel::AttributeOp::write && writable) {
      if (!value) Zel::GenericIf::throwTypeException(word);
      this->valueIs(T(*static_cast<unsigned char const*>(value->checkedValuePtr(byte))));
      return {};
    }
    Zel::GenericIf::throwOpNotSupportedException(word, op.op(), false);
  }

 protected:
  ~IdentifierIf() override = default;
};

// An enumeration.
template <class W, class E>
class EnumerationIf : public ValueIf<W, E> {
 public:
  static constexpr Zel::AttributeId valueNumber = 1;
  using ValueIf<W, E>::ValueIf;

  Zel::AttributeId attributeId(Zel::String8 name) const override {
    return name == Zel::String8("value") ? valueNumber : Zel::GenericIf::attributeId(name);
  }
  Zel::Ptr<Zel::GenericIf> attributeOp(Zel::AttributeOp const& op, Zel::Ptr<Zel::GenericIf const> const&,
                                       Zel::Ptr<Zel::GenericIf> const&) override {
    if (op.attribute() != valueNumber) Zel::GenericIf::throwUnknownAttrException(typeWord<E>);
    return this->make(this->value(), false);
  }

 protected:
  ~EnumerationIf() override = default;
};

}  // namespace Hardware::generic

// The seven wrapper classes, each with its value factory: X(Class, Name,
// Kind, Factory, Kind's arguments) with the qualified and the simple name.
#define FERROW_GENERIC_VALUE_CLASSES(X)                                                                           \
  X(SmbusId::GenericIf_, GenericIf_, IdentifierIf, GenericIf_Is, SmbusId, true)                                   \
  X(SmbusDeviceId::GenericIf_, GenericIf_, IdentifierIf, GenericIf_Is, SmbusDeviceId, true)                       \
  X(MuxBusId::GenericIf_, GenericIf_, IdentifierIf, GenericIf_Is, MuxBusId, false)                                \
  X(SmbusDelay_GenericIf_, SmbusDelay_GenericIf_, EnumerationIf, SmbusDelay_GenericIf_Is, SmbusDelay)             \
  X(SmbusTimeout_GenericIf_, SmbusTimeout_GenericIf_, EnumerationIf, SmbusTimeout_GenericIf_Is, SmbusTimeout)     \
  X(SmbusAddrSize_GenericIf_, SmbusAddrSize_GenericIf_, EnumerationIf, SmbusAddrSize_GenericIf_Is, SmbusAddrSize) \
  X(SmbusAccel::Version_GenericIf_, Version_GenericIf_, EnumerationIf, Version_GenericIf_Is, SmbusAccel::Version)

#define FERROW_GENERIC_VALUE_CLASS(Class, Name, Kind, Factory, ...)                              \
  class Class final : public ::Hardware::generic::Kind<Class, __VA_ARGS__> {                     \
   public:                                                                                       \
    using Kind::Kind;                                                                            \
    static ::Zel::Ptr<Class> Factory(Value value, bool isConst) { return make(value, isConst); } \
                                                                                                 \
   private:                                                                                      \
    ~Name() override;                                                                            \
  };

namespace Hardware {
FERROW_GENERIC_VALUE_CLASSES(FERROW_GENERIC_VALUE_CLASS)
}  // namespace Hardware
