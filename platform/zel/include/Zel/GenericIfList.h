// Zel::GenericIf::List, a generic argument list: a queue of items, each one
// generic interface (or none), read in order as the positional arguments of
// a constructor; and Zel::GenericIf::List_, the generic interface that holds
// one.
#pragma once

#include "Zel/GenericIf.h"
#include "Zel/LinkedQueue.h"

namespace Zel {

class GenericIf::List {
 public:
  class Item {
   public:
    explicit Item(Ptr<GenericIf> value) noexcept : value_(std::move(value)) {}
    Ptr<GenericIf> const& value() const noexcept { return value_; }

   private:
    Ptr<GenericIf> value_;
  };
  using IteratorConst = LinkedQueue<Item>::IteratorConst;

  List() noexcept = default;
  // A copy shares the items' interfaces.
  List(List const& other) {
    for (Item const& item : other.items_) items_.enq(item);
  }
  List& operator=(List const&) = delete;

  void itemEnq(Ptr<GenericIf> value) { items_.enq(Item(std::move(value))); }
  std::size_t items() const noexcept { return items_.size(); }
  IteratorConst begin() const noexcept { return items_.begin(); }
  IteratorConst end() const noexcept { return items_.end(); }

  static ZelType* _fwkType();

 private:
  LinkedQueue<Item> items_;
};

// Made only by its factory, on the heap: an interface given by a raw pointer
// is held by a counted one while it is read.
class GenericIf::List_ final : public GenericIf {
 public:
  static Ptr<List_> List_Is(List const& list = {});

  List const& list() const noexcept { return list_; }
  void itemEnq(Ptr<GenericIf> value) { list_.itemEnq(std::move(value)); }

  ZelType* typeOfValue() const override;
  // The list, for List::_fwkType(); otherwise the type error
  // "Zel::GenericIf::List_".
  void const* checkedValuePtr(Ptr<ZelType const> const& type) const override;

 private:
  template <class T, class... Args>
  friend Ptr<T> Zel::newPtr(Args&&... args);
  explicit List_(List const& list) : GenericIf(false), list_(list) {}
  ~List_() override = default;

  List list_;
};

}  // namespace Zel
