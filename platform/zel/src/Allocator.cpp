// The counting allocators. They are defined apart from their users so that no
// caller inlines them.
#include <atomic>
#include <new>

#include "Zel/Ptr.h"

namespace Zel {

namespace {
template <class Tag>
std::atomic<std::int64_t> live{0};
}  // namespace

template <class Tag>
void* CountingAllocator<Tag>::operator new(std::size_t size) {
  void* p = ::operator new(size);
  live<Tag>.fetch_add(1, std::memory_order_relaxed);
  return p;
}

template <class Tag>
void CountingAllocator<Tag>::operator delete(void* p, std::size_t) noexcept {
  if (!p) return;
  live<Tag>.fetch_sub(1, std::memory_order_relaxed);
  // The unsized form: clang declares the sized one only with
  // -fsized-deallocation.
  ::operator delete(p);
}

template <class Tag>
std::int64_t CountingAllocator<Tag>::liveAllocations() noexcept {
  return live<Tag>.load();
}

template class CountingAllocator<VFPtrInterface>;
template class CountingAllocator<ZelMemPool>;

}  // namespace Zel
