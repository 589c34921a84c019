// Building, holding and dropping the whole topology, against the plain model.
#include <benchmark/benchmark.h>

#include "HeapCounter.h"
#include "Topologies.h"

namespace {

using Topologies::kDevices;

Topologies::Names const& names() {
  static Topologies::Names const texts;
  return texts;
}

// Seconds per device, from the time of the whole iteration.
benchmark::Counter perDevice() {
  return benchmark::Counter(kDevices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each case takes the build it times as a template argument: the library's
// (buildFerrow), the plain model with objects in blocks of their own
// (buildPlain), or in their maps' nodes (buildFlat).
template <auto build>
void buildCase(benchmark::State& state) {
  for (auto _ : state) {
    auto topology = build(names());
    benchmark::DoNotOptimize(topology);
    state.PauseTiming();
    if (!Topologies::complete(*topology, names())) state.SkipWithError("the topology is not complete");
    topology = nullptr;
    state.ResumeTiming();
  }
  state.counters["per_device"] = perDevice();
}

template <auto build>
void teardownCase(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto topology = build(names());
    state.ResumeTiming();
    topology = nullptr;
    benchmark::ClobberMemory();
  }
  state.counters["per_device"] = perDevice();
}

// What the built topology holds of the heap, per device: the usable bytes of
// its operator new blocks, those blocks, and malloc's whole arena growth.
template <auto build>
void memoryCase(benchmark::State& state) {
  HeapCounter::Use grown;
  for (auto _ : state) {
    decltype(build(names())) topology;
    {
      HeapCounter::Counting counting;
      HeapCounter::Use const before = HeapCounter::now();
      topology = build(names());
      grown = HeapCounter::now() - before;
    }
    topology = nullptr;
  }
  state.counters["bytes_per_device"] = static_cast<double>(grown.bytes) / kDevices;
  state.counters["blocks_per_device"] = static_cast<double>(grown.blocks) / kDevices;
  state.counters["arena_per_device"] = static_cast<double>(grown.arenaBytes) / kDevices;
}

using Topologies::buildFerrow;
using Topologies::buildFlat;
using Topologies::buildPlain;

}  // namespace

BENCHMARK(buildCase<buildFerrow>)->Name("build/Ferrow")->Unit(benchmark::kMicrosecond);
BENCHMARK(buildCase<buildPlain>)->Name("build/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(buildCase<buildFlat>)->Name("build/flat")->Unit(benchmark::kMicrosecond);
BENCHMARK(memoryCase<buildFerrow>)->Name("memory/Ferrow")->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(memoryCase<buildPlain>)->Name("memory/baseline")->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(memoryCase<buildFlat>)->Name("memory/flat")->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(teardownCase<buildFerrow>)->Name("teardown/Ferrow")->Unit(benchmark::kMicrosecond);
BENCHMARK(teardownCase<buildPlain>)->Name("teardown/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(teardownCase<buildFlat>)->Name("teardown/flat")->Unit(benchmark::kMicrosecond);
