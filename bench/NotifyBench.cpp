// One setter that changes the value on every call (SmbusDevice::readDelayIs
// between two values) with 1, 8 and 64 watchers that count the calls: the
// library's notifiees, a plain loop of virtual calls, and boost::signals2.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/SmbusTopology.h"
#include "Plain.h"
#if FERROW_BENCH_SIGNALS2
#include "SignalsDevice.h"
#endif

namespace {

using namespace Hardware;

class CountingNotifiee : public SmbusDevice::Notifiee {
 public:
  explicit CountingNotifiee(std::uint64_t* count) noexcept : count_(count) {}
  void onReadDelay() override { ++*count_; }

 private:
  std::uint64_t* count_;
};

class CountingObserver : public Plain::DeviceObserver {
 public:
  explicit CountingObserver(std::uint64_t* count) noexcept : count_(count) {}
  void onReadDelay() override { ++*count_; }

 private:
  std::uint64_t* count_;
};

// Runs the setter, alternating two values so that every call is a change, and
// checks that every watcher heard of every call.
template <class Set>
void run(benchmark::State& state, std::uint64_t const& count, Set const& set) {
  std::uint64_t calls = 0;
  for (auto _ : state) {
    set(calls & 1 ? delay10ms : delay1ms);
    ++calls;
  }
  if (count != calls * static_cast<std::uint64_t>(state.range(0))) state.SkipWithError("a watcher missed a change");
  state.counters["per_call"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void notifyFerrow(benchmark::State& state) {
  auto const topology = SmbusTopology::SmbusTopologyIs("board");
  auto const device = topology->nodeIs("node0", Cell::cellId())->smbusIs("smb0")->deviceIs("dev0", 1);
  std::uint64_t count = 0;
  std::vector<Zel::Ptr<CountingNotifiee>> notifiees;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    auto const notifiee = Zel::newPtr<CountingNotifiee>(&count);
    notifiee->notifierIs(device);
    notifiee->isRegisteredNotifieeIs(true);
    notifiees.push_back(notifiee);
  }
  SmbusDevice& target = *device;
  run(state, count, [&](SmbusDelay value) { target.readDelayIs(value); });
}

void notifyPlain(benchmark::State& state) {
  Plain::Device device(1, nullptr);
  std::uint64_t count = 0;
  std::vector<CountingObserver> observers(static_cast<std::size_t>(state.range(0)), CountingObserver(&count));
  for (CountingObserver& observer : observers) device.observers.push_back(&observer);
  run(state, count, [&](SmbusDelay value) { device.readDelayIs(value); });
}

#if FERROW_BENCH_SIGNALS2
void notifySignals2(benchmark::State& state) {
  SignalsDevice device;
  std::uint64_t count = 0;
  for (std::int64_t i = 0; i < state.range(0); ++i) device.onReadDelay.connect([&count] { ++count; });
  run(state, count, [&](SmbusDelay value) { device.readDelayIs(value); });
}
#endif

}  // namespace

BENCHMARK(notifyFerrow)->Name("notify/Ferrow")->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(notifyPlain)->Name("notify/plain")->Arg(1)->Arg(8)->Arg(64);
#if FERROW_BENCH_SIGNALS2
BENCHMARK(notifySignals2)->Name("notify/signals2")->Arg(1)->Arg(8)->Arg(64);
#endif
