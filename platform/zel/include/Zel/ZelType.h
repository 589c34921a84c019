// Zel::ZelType: a type descriptor, and Zel::ZelAttr: an attribute descriptor.
//
// A descriptor is an entity that lives for the whole process. It carries the
// type's flags, its object size, the names and types of its constructor
// arguments, its attribute queue (every attribute the type has, taken over
// ones included, in order), its attribute node (a ZelAttr whose
// sub-attributes are the attributes the type defines itself) and the list of
// the types derived from it. Its virtual operations make objects of the type
// and generic interfaces over them; a library's descriptor class overrides
// those it supports.
#pragma once

#include <cstdint>
#include <vector>

#include "Zel/Entity.h"

namespace Zel {

class Dir;
class GenericIf;
class ZelAttr;

class ZelType : public Entity {
 public:
  class ZelTypeFlags {
   public:
    static constexpr ZelTypeFlags zelEmpty() noexcept { return ZelTypeFlags(); }
    constexpr bool hasGenericIfSupport() const noexcept { return bits_ & genericIfSupport; }
    constexpr void hasGenericIfSupportIs(bool on) noexcept { set(genericIfSupport, on); }
    constexpr bool isValue() const noexcept { return bits_ & value; }
    constexpr bool isEnumType() const noexcept { return bits_ & enumType; }
    constexpr bool isEntity() const noexcept { return bits_ & entity; }
    friend constexpr bool operator==(ZelTypeFlags, ZelTypeFlags) noexcept = default;

   private:
    friend class ZelType;
    static constexpr std::uint8_t genericIfSupport = 1, value = 2, enumType = 4, entity = 8;
    constexpr void set(std::uint8_t bit, bool on) noexcept { bits_ = on ? bits_ | bit : bits_ & ~bit; }
    std::uint8_t bits_ = 0;
  };

  // One entry of the attribute queue.
  class ZelAttributeQ {
   public:
    Ptr<ZelAttr> fwkValue() const noexcept;

   private:
    friend class ZelType;
    ZelAttr* attr_ = nullptr;  // counted: the queue holds a reference
    ZelAttributeQ* next_ = nullptr;
  };

  // Walks the attribute queue in order.
  class AttributeQIteratorConst {
   public:
    explicit AttributeQIteratorConst(ZelType const* type) noexcept;
    ZelAttributeQ const* ptr() const noexcept { return entry_; }
    explicit operator bool() const noexcept { return entry_ != nullptr; }
    AttributeQIteratorConst& operator++() noexcept;

   private:
    ZelAttributeQ const* entry_;
  };

  // A descriptor of a library's type: its short name, a type argument the
  // framework keeps for itself (null), its base type (null for values) and
  // its flags.
  ZelType(Name name, ZelType* enclosing, ZelType* base, ZelTypeFlags const& flags);
  // A descriptor of the framework's own (made nondestructing at once).
  ZelType(Name name, ZelType* base);

  // The descriptor's operations, in the order of their slots. The defaults
  // make nothing: they return null.
  virtual Ptr<Entity> newEntity(Name const& name, Dir* dir) const;
  virtual Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, PtrInterface::NotifieeConst::Zel_BitSet flags,
                                unsigned number, PtrInterface* msgChannel) const;
  virtual void childAttrLogIs(Ptr<ZelAttr const> const& attr, Ptr<PtrInterface> const& child,
                              Ptr<NboAttrLog::Out> const& out) const;
  // The framework's announcement of `child`, held in this type's attribute
  // numbered `attribute`: by default through the described attribute of that
  // number (the internal error "attribute log: type T has no attribute N"
  // when there is none). A descriptor that knows its attributes without
  // their descriptions answers it itself, so that a child is announced also
  // while its type is not described.
  virtual void childAttrLogIs(AttributeId attribute, Ptr<PtrInterface> const& child,
                              Ptr<NboAttrLog::Out> const& out) const;
  virtual Ptr<GenericIf> genericIf(void const* value, bool isConst) const;
  virtual Ptr<GenericIf> genericIf(GenericIf const* args, bool isConst) const;
  virtual Ptr<GenericIf> genericIfFromStrep(String8 const& text, bool isConst) const;
  virtual Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const;
  // The generic interface of an object through its own type (null for
  // null); the second form is constant.
  static Ptr<GenericIf> genericIf(PtrInterface* object, bool isConst);
  static Ptr<GenericIf const> genericIf(PtrInterface const* object);

  ZelType* base() const noexcept { return base_; }
  // True when this descriptor is `type` or derives from it.
  bool isA(ZelType const* type) const noexcept;

  ZelTypeFlags const& typeFlags() const noexcept { return flags_; }
  void isValueIs(bool on);
  void isEnumTypeIs(bool on);
  void isEntityIs(bool on);
  // Settles what follows from a change of the flags.
  virtual void typeFlagsDoEmbeddedWriteConstraints();

  unsigned size() const noexcept { return size_; }
  virtual void sizeIs(unsigned size);
  // The attribute that holds a value type's value, or null.
  ZelAttr* valAttr() const noexcept { return valAttr_; }
  virtual void valAttrIs(ZelAttr* attr) const;

  std::vector<Name> const& constructorArgNames() const noexcept { return constructorArgNames_; }
  std::vector<Name> const& constructorArgTypes() const noexcept { return constructorArgTypes_; }
  virtual void constructorArgNameQEnq(Name name);
  virtual void constructorArgTypeQEnq(Name name);

  // The attribute queue.
  virtual void attributeQEnq(Ptr<ZelAttr> const& attr);
  AttributeQIteratorConst attributeQIteratorConst() const noexcept { return AttributeQIteratorConst(this); }
  // The attribute of an entry; the queue keeps it alive.
  static ZelAttr* attributeQEntryAttr(ZelAttributeQ const* entry) noexcept;

  // The types derived from this one, in the order they were entered. Entering
  // never fails; a type already entered is not entered again.
  virtual void derivedTypeQEnq(Ptr<ZelType> const& derived) noexcept;
  ZelType const* derivedTypeFirst() const noexcept { return derivedFirst_; }
  ZelType const* derivedTypeNext() const noexcept { return derivedNext_; }

  // The attribute node: its sub-attributes are the attributes the type
  // defines itself.
  ZelAttr* attrNode() const noexcept { return attrNode_; }
  Ptr<ZelAttr> attr(Name const& name) const;

  // The registry of descriptors by qualified name.
  static void typeNodeIs(ZelType const* type, Name const& fullName);
  static ZelType const* typeNode(Name const& fullName) noexcept;

 protected:
  ~ZelType() override;

 private:
  friend class IntrospectionReactor;
  void attributeQAppend(ZelAttr* attr) noexcept;

  ZelType* base_;
  ZelTypeFlags flags_;
  unsigned size_ = 0;
  mutable ZelAttr* valAttr_ = nullptr;
  std::vector<Name> constructorArgNames_;
  std::vector<Name> constructorArgTypes_;
  ZelAttributeQ* attributeHead_ = nullptr;
  ZelAttributeQ* attributeTail_ = nullptr;
  ZelType* derivedFirst_ = nullptr;
  ZelType* derivedLast_ = nullptr;
  ZelType* derivedNext_ = nullptr;
  bool enteredInBase_ = false;
  ZelAttr* attrNode_;  // counted
};

// Sets a type's generic-interface support once, and lets the type settle
// what follows from it.
void genericIfSupportEnable(ZelType* type);

class ZelAttr : public Entity {
 public:
  // Two words of flags, the first and the second.
  struct AttrFlags {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend constexpr bool operator==(AttrFlags, AttrFlags) noexcept = default;
  };
  enum ZelAttrIntrospectionFlags : std::uint8_t {
    noIntrospectionFlags_ = 0,
    isIndependentDomainAttr_ = 2,
    isFunction_ = 8,
    hasInternalIndex_ = 0x20,
  };

  ZelAttr(Name name, ZelType* owner, ZelType* type, ZelAttr* keyAttr, ZelAttr* second, AttrFlags const& flags,
          AttributeId id);

  AttributeId id() const noexcept { return id_; }
  ZelType* owner() const noexcept { return owner_; }
  ZelType* type() const noexcept { return type_; }
  ZelType* keyType() const noexcept { return keyType_; }
  ZelAttr* keyAttr() const noexcept { return keyAttr_; }
  ZelAttr* second() const noexcept { return second_; }
  AttrFlags const& flags() const noexcept { return flags_; }
  ZelAttrIntrospectionFlags introspectionFlags() const noexcept { return introspectionFlags_; }
  Name const& keyName() const noexcept { return keyName_; }
  std::vector<Name> const& newArgTypes() const noexcept { return newArgTypes_; }
  unsigned auxSetting() const noexcept { return auxSetting_; }
  // The attribute this one is the copy of, for a taken-over attribute.
  ZelAttr const* inheritedFrom() const noexcept { return inheritedFrom_; }

  // Sub-attributes. Defining a name that is there already replaces it;
  // deleting an absent name does nothing.
  Ptr<ZelAttr> attr(Name const& name) const;
  Ptr<ZelAttr> attrDel(Name const& name);
  Ptr<ZelAttr> attrIs(Name name, Ptr<ZelType> const& elementType, ZelAttr* keyAttr, ZelAttr* second,
                      AttrFlags const& flags, AttributeId id);
  std::vector<Ptr<ZelAttr>> const& subAttributes() const noexcept { return subAttributes_; }

  // The copy of this attribute for a type derived from its owner.
  virtual Ptr<ZelAttr> inheritedAttrIs(Ptr<ZelType> const& derived);
  virtual void keyTypeIs(ZelType* type);
  virtual void newArgTypeQEnq(Name typeName);
  virtual void keyNameIs(Name name);
  virtual void auxSettingIs(unsigned setting);
  virtual void introspectionFlagsIs(ZelAttrIntrospectionFlags flags);

 protected:
  ~ZelAttr() override;

 private:
  friend class IntrospectionReactor;
  friend class ZelType;
  Ptr<ZelAttr> define(Name name, ZelType* type, ZelAttr* keyAttr, ZelAttr* second, AttrFlags const& flags,
                      AttributeId id);

  AttributeId id_;
  ZelType* owner_;
  ZelType* type_;
  ZelType* keyType_ = nullptr;
  ZelAttr* keyAttr_;
  ZelAttr* second_;
  AttrFlags flags_;
  ZelAttrIntrospectionFlags introspectionFlags_ = noIntrospectionFlags_;
  Name keyName_;
  std::vector<Name> newArgTypes_;
  unsigned auxSetting_ = 0;
  ZelAttr const* inheritedFrom_ = nullptr;
  std::vector<Ptr<ZelAttr>> subAttributes_;
};

// Tests and tools watch the calls a library makes on descriptors and
// attribute descriptors: each call as one line of text, "operation subject
// arguments...".
class IntrospectionTrace {
 public:
  static void observerIs(IntrospectionTrace* observer) noexcept;
  static IntrospectionTrace* observer() noexcept;
  virtual void onCall(String8 const& call) = 0;

 protected:
  IntrospectionTrace() noexcept = default;
  ~IntrospectionTrace() = default;
};

}  // namespace Zel
