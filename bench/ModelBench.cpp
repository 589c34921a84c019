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

template <class Build>
void buildCase(benchmark::State& state, Build const& build) {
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

void buildFerrow(benchmark::State& state) {
  buildCase(state, [](auto const& texts) { return Topologies::buildFerrow(texts); });
}
void buildPlain(benchmark::State& state) {
  buildCase(state, [](auto const& texts) { return Topologies::buildPlain(texts); });
}

template <class Build>
void teardownCase(benchmark::State& state, Build const& build) {
  for (auto _ : state) {
    state.PauseTiming();
    auto topology = build(names());
    state.ResumeTiming();
    topology = nullptr;
    benchmark::ClobberMemory();
  }
  state.counters["per_device"] = perDevice();
}

void teardownFerrow(benchmark::State& state) {
  teardownCase(state, [](auto const& texts) { return Topologies::buildFerrow(texts); });
}
void teardownPlain(benchmark::State& state) {
  teardownCase(state, [](auto const& texts) { return Topologies::buildPlain(texts); });
}

// What the built topology holds of the heap, per device: the usable bytes of
// its operator new blocks, those blocks, and malloc's whole arena growth.
template <class Build>
void memoryCase(benchmark::State& state, Build const& build) {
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

void memoryFerrow(benchmark::State& state) {
  memoryCase(state, [](auto const& texts) { return Topologies::buildFerrow(texts); });
}
void memoryPlain(benchmark::State& state) {
  memoryCase(state, [](auto const& texts) { return Topologies::buildPlain(texts); });
}

}  // namespace

BENCHMARK(buildFerrow)->Name("build/Ferrow")->Unit(benchmark::kMicrosecond);
BENCHMARK(buildPlain)->Name("build/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(memoryFerrow)->Name("memory/Ferrow")->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(memoryPlain)->Name("memory/baseline")->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(teardownFerrow)->Name("teardown/Ferrow")->Unit(benchmark::kMicrosecond);
BENCHMARK(teardownPlain)->Name("teardown/baseline")->Unit(benchmark::kMicrosecond);
