#include "Zel/Ptr.h"

#include <new>

#include "Zel/ZelType.h"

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
void CountingAllocator<Tag>::operator delete(void* p, std::size_t size) noexcept {
  if (!p) return;
  live<Tag>.fetch_sub(1, std::memory_order_relaxed);
  ::operator delete(p, size);
}

template <class Tag>
std::int64_t CountingAllocator<Tag>::liveAllocations() noexcept {
  return live<Tag>.load();
}

template class CountingAllocator<VFPtrInterface>;
template class CountingAllocator<ZelMemPool>;

// The last reference has gone. The object hears of it first; a handler that
// takes a new reference keeps it alive. A count that returns to zero while
// this runs, or while the object is being destroyed, starts nothing new.
void PtrInterface::lastReferenceGone() const noexcept {
  if (nondestructing_ || zeroing_ || dying_) return;
  auto* self = const_cast<PtrInterface*>(this);
  zeroing_ = true;
  try {
    self->zeroReferencesIs(true);
  } catch (...) {
    // A release cannot report a failure; the handlers have had their say.
  }
  zeroing_ = false;
  if (references() != 0 || nondestructing_) return;
  dying_ = true;
  delete self;
}

ZelType* PtrInterface::fwkType() const { return _fwkType(); }

ZelType* PtrInterface::_fwkType() {
  static ZelType* const type = new ZelType("PtrInterface", nullptr);
  return type;
}

}  // namespace Zel
