// A peer that announces many roots: n root creation records of topologies
// of distinct names, each under an id of the peer's, read by one end of a
// connection (each root made, entered among the end's roots and given its
// adapter), and the end's pumps until the last is in, the reap included.
// The records are written before the timing, on the other end's output,
// and the ends are closed and dropped after it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "Ferrow/SmbusTopology.h"
#include "Zel/Demuxer.h"

namespace {

using Out = Zel::Ptr<Zel::NboAttrLog::Out>;

void rootRecordWrite(Out const& out, std::uint64_t n, std::uint8_t side) {
  out->nextHeaderIs({Zel::NboAttrLog::kRootCreationEntity, Zel::NboAttrLog::kRootCreationAttribute});
  out << Zel::Connection::Out::transactOpen;
  out->currentPayloadSectionIs(1);
  out << Zel::TypeId("Hardware::SmbusTopology");
  out->currentPayloadSectionIs(3);
  char name[24];
  std::snprintf(name, sizeof name, "t%llu", static_cast<unsigned long long>(n));
  out << Zel::Name(name);
  out->currentPayloadSectionIs(4);
  out << Zel::EntityId((n + 1) << 2 | std::uint64_t{side} << 1 | 1) << Zel::Connection::Out::transactCommit;
}

void rootFlood(benchmark::State& state) {
  auto const n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto ends = std::make_optional(Zel::Connection::memoryPair());
    Zel::Connection& peer = *ends->first;
    Zel::Connection& end = *ends->second;
    // The peer writes every record first; its end sends them all at once.
    for (std::uint64_t i = 0; i < n; ++i) rootRecordWrite(peer.out(), i, peer.side());
    peer.flush();
    state.ResumeTiming();
    while (end.demuxer()->roots().size() < n && end.isOpen()) end.pump();
    state.PauseTiming();
    if (end.demuxer()->roots().size() != n || end.demuxer()->recordsRefused() != 0)
      state.SkipWithError("a root record was lost or refused");
    peer.close();
    end.close();
    ends.reset();
    state.ResumeTiming();
  }
  state.counters["per_root"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(rootFlood)->Name("attrlog/root_flood")->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
