// Heap accounting for the memory benchmarks. The benchmark binary replaces
// the global operator new and delete with versions that, while counting is
// on, add up the blocks and their usable bytes; every counted object of the
// library allocates through them (Zel's allocator calls the global operator
// new). Names and notifiee lists of the framework take their memory from
// malloc directly, so the arena figure of mallinfo2 is read beside the count:
// it sees every byte the process holds from malloc, chunk headers included.
#pragma once

#include <cstdint>

namespace HeapCounter {

struct Use {
  std::int64_t blocks = 0;       // operator new blocks live
  std::int64_t bytes = 0;        // their usable bytes
  std::int64_t arenaBytes = 0;   // malloc's bytes in use (mallinfo2)
  std::int64_t mappedBytes = 0;  // malloc's blocks of their own mapping (mallinfo2)
};

Use now() noexcept;

// Counts operator new and delete while alive. Not nested, one thread.
class Counting {
 public:
  Counting() noexcept;
  ~Counting();
  Counting(Counting const&) = delete;
  Counting& operator=(Counting const&) = delete;
};

// What the heap grew by from `before` to `after`.
Use operator-(Use const& after, Use const& before) noexcept;

}  // namespace HeapCounter
