// The cost of a locked add on this host: std::atomic's fetch_add with its
// result used (lock xadd on x86-64), against a plain add through memory (a
// volatile load, add and store), each in one chain of dependent adds to one
// word, 64 to an iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr int kAdds = 64;

void countPerAdd(benchmark::State& state) {
  state.counters["per_add"] =
      benchmark::Counter(kAdds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void lockedAdd(benchmark::State& state) {
  std::atomic<std::uint64_t> word{0};
  for (auto _ : state)
    for (int i = 0; i < kAdds; ++i) benchmark::DoNotOptimize(word.fetch_add(1, std::memory_order_relaxed));
  if (word.load() != static_cast<std::uint64_t>(state.iterations()) * kAdds) state.SkipWithError("an add is missing");
  countPerAdd(state);
}

void plainAdd(benchmark::State& state) {
  std::uint64_t volatile word = 0;
  for (auto _ : state)
    for (int i = 0; i < kAdds; ++i) word = word + 1;
  if (word != static_cast<std::uint64_t>(state.iterations()) * kAdds) state.SkipWithError("an add is missing");
  countPerAdd(state);
}

}  // namespace

BENCHMARK(lockedAdd)->Name("host/locked_add");
BENCHMARK(plainAdd)->Name("host/plain_add");
