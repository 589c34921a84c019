/*
 * Replaces the global operator new and delete with malloc and free, and keeps net totals of blocks
 * and usable bytes while a Counting object lives. The new forms end in allocate or
 * allocateAligned, the delete forms in release, and these three update the shared totals. A
 * reading by now() adds malloc's own figures, and subtracting two readings gives the growth
 * between them.
 */
#include "HeapCounter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace HeapCounter {

namespace {

// Plain counters: the benchmarks run on one thread, and the replaced
// operators must cost next to nothing while counting is off.
bool counting = false;
// Net changes, not absolute sizes: a block allocated before counting began and freed during it
// takes these down, even below zero.
std::int64_t liveBlocks = 0;
std::int64_t liveBytes = 0;

// A zero size asks for one byte, because malloc(0) may answer null and allocateOrThrow would take
// that for failure.
void* allocate(std::size_t size) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (p && counting) {
    ++liveBlocks;
    liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
  }
  return p;
}

// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
// bytes at alignment 64 become 163 / 64 * 64 = 128. A zero size becomes one full alignment unit.
void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  auto const align = static_cast<std::size_t>(alignment);
  std::size_t const rounded = (size + align - 1) / align * align;
  void* p = std::aligned_alloc(align, rounded ? rounded : align);
  if (p && counting) {
    ++liveBlocks;
    liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
  }
  return p;
}

// The usable size has to be read before free, while the block is still valid. Null returns first,
// so it never lowers the count.
void release(void* p) noexcept {
  if (!p) return;
  if (counting) {
    --liveBlocks;
    liveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
  }
  std::free(p);
}

void* allocateOrThrow(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The mallinfo2 figures are read whether or not counting is on.
Use now() noexcept {
  Use use;
  use.blocks = liveBlocks;
  use.bytes = liveBytes;
  struct mallinfo2 const info = mallinfo2();
  use.arenaBytes = static_cast<std::int64_t>(info.uordblks);
  use.mappedBytes = static_cast<std::int64_t>(info.hblkhd);
  return use;
}

// The totals are not reset here, so a measurement is the difference of two now() readings.
Counting::Counting() noexcept { counting = true; }
Counting::~Counting() { counting = false; }

Use operator-(Use const& after, Use const& before) noexcept {
  Use grown;
  grown.blocks = after.blocks - before.blocks;
  grown.bytes = after.bytes - before.bytes;
  grown.arenaBytes = after.arenaBytes - before.arenaBytes;
  grown.mappedBytes = after.mappedBytes - before.mappedBytes;
  return grown;
}

}  // namespace HeapCounter

// The replaced global allocation functions.

void* operator new(std::size_t size) { return HeapCounter::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return HeapCounter::allocateOrThrow(size); }
void* operator new(std::size_t size, std::nothrow_t const&) noexcept { return HeapCounter::allocate(size); }
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept { return HeapCounter::allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return HeapCounter::allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return HeapCounter::allocateAlignedOrThrow(size, alignment);
}
// The nothrow forms hand the null of a failed allocation to the caller.
void* operator new(std::size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept {
  return HeapCounter::allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept {
  return HeapCounter::allocateAligned(size, alignment);
}

// Every form can share release: free takes blocks from both malloc and aligned_alloc, and the size
// comes from malloc_usable_size, so the size and alignment arguments go unused.
void operator delete(void* p) noexcept { HeapCounter::release(p); }
void operator delete[](void* p) noexcept { HeapCounter::release(p); }
void operator delete(void* p, std::size_t) noexcept { HeapCounter::release(p); }
void operator delete[](void* p, std::size_t) noexcept { HeapCounter::release(p); }
void operator delete(void* p, std::nothrow_t const&) noexcept { HeapCounter::release(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { HeapCounter::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { HeapCounter::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { HeapCounter::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { HeapCounter::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { HeapCounter::release(p); }
void operator delete(void* p, std::align_val_t, std::nothrow_t const&) noexcept { HeapCounter::release(p); }
void operator delete[](void* p, std::align_val_t, std::nothrow_t const&) noexcept { HeapCounter::release(p); }
