// The counting allocators. They are defined apart from their users so that no
// caller inlines them.
#include <new>

#include "Zel/Ptr.h"

namespace Zel {

namespace {
// Counted on the thread that allocates or frees, without a locked
// instruction: the counts are for a test that looks at what one thread made
// and freed.
template <class Tag>
thread_local std::int64_t live = 0;
}  // namespace

template <class Tag>
void* CountingAllocator<Tag>::operator new(std::size_t size) {
  void* p = ::operator new(size);
  ++live<Tag>;
  return p;
}

template <class Tag>
void CountingAllocator<Tag>::operator delete(void* p, std::size_t) noexcept {
  if (!p) return;
  --live<Tag>;
  // The unsized form: clang declares the sized one only with
  // -fsized-deallocation.
  ::operator delete(p);
}

template <class Tag>
std::int64_t CountingAllocator<Tag>::liveAllocations() noexcept {
  return live<Tag>;
}

template class CountingAllocator<VFPtrInterface>;
template class CountingAllocator<ZelMemPool>;

}  // namespace Zel
