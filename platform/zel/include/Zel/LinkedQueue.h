// Zel::LinkedQueue: a first-in, first-out queue of values, kept as a singly
// linked list (adding at the tail and taking from the head are O(1), and
// values never move once queued).
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

namespace Zel {

template <class T>
class LinkedQueue {
  struct Node {
    T value;
    std::unique_ptr<Node> next;
  };

 public:
  class IteratorConst {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T const*;
    using reference = T const&;

    explicit IteratorConst(Node const* node) noexcept : node_(node) {}
    T const& operator*() const noexcept { return node_->value; }
    T const* operator->() const noexcept { return &node_->value; }
    IteratorConst& operator++() noexcept {
      node_ = node_->next.get();
      return *this;
    }
    IteratorConst operator++(int) noexcept {
      IteratorConst before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(IteratorConst, IteratorConst) noexcept = default;

   private:
    Node const* node_;
  };

  LinkedQueue() noexcept = default;
  LinkedQueue(LinkedQueue const&) = delete;
  LinkedQueue& operator=(LinkedQueue const&) = delete;
  // Releases the nodes one at a time, not through a recursion along the list.
  ~LinkedQueue() {
    while (head_) head_ = std::move(head_->next);
  }

  bool empty() const noexcept { return !head_; }
  std::size_t size() const noexcept { return size_; }
  T const& front() const noexcept { return head_->value; }

  void enq(T value) {
    auto node = std::make_unique<Node>(Node{std::move(value), nullptr});
    Node* raw = node.get();
    if (tail_)
      tail_->next = std::move(node);
    else
      head_ = std::move(node);
    tail_ = raw;
    ++size_;
  }
  // Takes the value at the head; the queue must not be empty.
  T deq() {
    T value = std::move(head_->value);
    head_ = std::move(head_->next);
    if (!head_) tail_ = nullptr;
    --size_;
    return value;
  }

  IteratorConst begin() const noexcept { return IteratorConst(head_.get()); }
  IteratorConst end() const noexcept { return IteratorConst(nullptr); }

 private:
  std::unique_ptr<Node> head_;
  Node* tail_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace Zel
