// The counting allocators. They are defined apart from their users so that no
// caller inlines them.
//
// Counted objects come and go in numbers of one size (a flow-out for every
// change sent, an adapter for every entity announced): each thread keeps the
// blocks of small sizes it frees, sixteen of each size at most, and hands
// them out again. Under AddressSanitizer every block goes back to the heap, so
// that a use after free is still caught.
#include <cstddef>
#include <new>

#include "Zel/Ptr.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_POOLED_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_POOLED_BLOCKS 0
#endif
#endif
#ifndef ZEL_POOLED_BLOCKS
#define ZEL_POOLED_BLOCKS 1
#endif

namespace Zel {

namespace {

// Counted on the thread that allocates or frees, without a locked
// instruction: the counts are for a test that looks at what one thread made
// and freed.
template <class Tag>
[[gnu::tls_model("initial-exec")]] thread_local std::int64_t live = 0;

#if ZEL_POOLED_BLOCKS
// Blocks kept by size, in steps of 8 bytes up to 512, at most 16 of each:
// enough for objects made and dropped in turn (a change's flow-out); a deeper
// list would hand the objects made after a burst of frees blocks scattered
// over the heap (64 notifiees made after a full state were 8% slower to
// notify with 64 kept). Steps of 8 round no request past the chunk malloc
// gives it anyway, so that a model built through the pool is as dense as
// one built without it.
class Pool {
 public:
  static constexpr std::size_t kStep = 8;
  static constexpr std::size_t kSizes = 64;
  static constexpr std::uint16_t kKept = 16;

  Pool() = default;
  Pool(Pool const&) = delete;
  Pool& operator=(Pool const&) = delete;
  ~Pool() {
    for (Block*& head : heads_)
      while (Block* const block = head) {
        head = block->next;
        ::operator delete(block);
      }
  }

  static std::size_t sizeClass(std::size_t size) noexcept { return (size + kStep - 1) / kStep; }

  void* take(std::size_t size) {
    std::size_t const c = sizeClass(size);
    if (c >= kSizes) return ::operator new(size);
    if (Block* const block = heads_[c]) {
      heads_[c] = block->next;
      --kept_[c];
      return block;
    }
    return ::operator new(c* kStep);
  }
  void give(void* p, std::size_t size) noexcept {
    std::size_t const c = sizeClass(size);
    if (c >= kSizes || kept_[c] == kKept) return ::operator delete(p);
    heads_[c] = new (p) Block{heads_[c]};
    ++kept_[c];
  }

 private:
  struct Block {
    Block* next;
  };
  Block* heads_[kSizes] = {};
  std::uint16_t kept_[kSizes] = {};
};

template <class Tag>
[[gnu::tls_model("initial-exec")]] thread_local Pool pool;
#endif

}  // namespace

template <class Tag>
void* CountingAllocator<Tag>::operator new(std::size_t size) {
#if ZEL_POOLED_BLOCKS
  void* p = pool<Tag>.take(size);
#else
  void* p = ::operator new(size);
#endif
  ++live<Tag>;
  return p;
}

template <class Tag>
void CountingAllocator<Tag>::operator delete(void* p, [[maybe_unused]] std::size_t size) noexcept {
  if (!p) return;
  --live<Tag>;
#if ZEL_POOLED_BLOCKS
  pool<Tag>.give(p, size);
#else
  // The unsized form: clang declares the sized one only with
  // -fsized-deallocation.
  ::operator delete(p);
#endif
}

template <class Tag>
std::int64_t CountingAllocator<Tag>::liveAllocations() noexcept {
  return live<Tag>;
}

template class CountingAllocator<VFPtrInterface>;
template class CountingAllocator<ZelMemPool>;

}  // namespace Zel
