// One setter that changes the value on every call (SmbusDevice::readDelayIs
// between two values) with 1, 8 and 64 watchers that count the calls: the
// library's notifiees, a plain loop of virtual calls, and boost::signals2
// (with its default mutex, and with its dummy mutex, which locks nothing as
// the library does not). Also registering and withdrawing N notifiees, whose
// cost per notifiee stays the same whatever N.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/SmbusTopology.h"
#include "Plain.h"
#if FERROW_BENCH_SIGNALS2
#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal_type.hpp>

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
  state.counters["per_call"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

Zel::Ptr<SmbusDevice> newDevice(Zel::Ptr<SmbusTopology> const& topology) {
  return topology->nodeIs("node0", Cell::cellId())->smbusIs("smb0")->deviceIs("dev0", 1);
}

// `count` notifiees that name `device`, not yet registered.
std::vector<Zel::Ptr<CountingNotifiee>> notifieesOf(Zel::Ptr<SmbusDevice> const& device, std::int64_t count,
                                                    std::uint64_t* calls) {
  std::vector<Zel::Ptr<CountingNotifiee>> notifiees;
  for (std::int64_t i = 0; i < count; ++i) {
    notifiees.push_back(Zel::newPtr<CountingNotifiee>(calls));
    notifiees.back()->notifierIs(device);
  }
  return notifiees;
}

void notifyFerrow(benchmark::State& state) {
  auto const topology = SmbusTopology::SmbusTopologyIs("board");
  auto const device = newDevice(topology);
  std::uint64_t count = 0;
  auto const notifiees = notifieesOf(device, state.range(0), &count);
  for (auto const& notifiee : notifiees) notifiee->isRegisteredNotifieeIs(true);
  SmbusDevice& target = *device;
  run(state, count, [&](SmbusDelay value) { target.readDelayIs(value); });
}

// Registers N notifiees and withdraws them again in the same order (the
// first registered leaves first).
void registerFerrow(benchmark::State& state) {
  auto const topology = SmbusTopology::SmbusTopologyIs("board");
  auto const device = newDevice(topology);
  std::uint64_t count = 0;
  auto const notifiees = notifieesOf(device, state.range(0), &count);
  for (auto _ : state) {
    for (auto const& notifiee : notifiees) notifiee->isRegisteredNotifieeIs(true);
    for (auto const& notifiee : notifiees) notifiee->isRegisteredNotifieeIs(false);
  }
  state.counters["per_notifiee"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void notifyPlain(benchmark::State& state) {
  Plain::Device device(1, nullptr);
  std::uint64_t count = 0;
  std::vector<CountingObserver> observers(static_cast<std::size_t>(state.range(0)), CountingObserver(&count));
  for (CountingObserver& observer : observers) device.observers.push_back(&observer);
  run(state, count, [&](SmbusDelay value) { device.readDelayIs(value); });
}

#if FERROW_BENCH_SIGNALS2
// SignalsDevice with a signal that locks nothing.
struct UnlockedSignalsDevice {
  [[gnu::noinline]] void readDelayIs(SmbusDelay value) {
    if (readDelay == value) return;
    readDelay = value;
    onReadDelay();
  }

  SmbusDelay readDelay = delay0;
  boost::signals2::signal_type<void(), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type
      onReadDelay;
};

template <class Device>
void notifySignals2(benchmark::State& state) {
  Device device;
  std::uint64_t count = 0;
  for (std::int64_t i = 0; i < state.range(0); ++i) device.onReadDelay.connect([&count] { ++count; });
  run(state, count, [&](SmbusDelay value) { device.readDelayIs(value); });
}
#endif

}  // namespace

BENCHMARK(notifyFerrow)->Name("notify/Ferrow")->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(notifyPlain)->Name("notify/plain")->Arg(1)->Arg(8)->Arg(64);
#if FERROW_BENCH_SIGNALS2
BENCHMARK(notifySignals2<SignalsDevice>)->Name("notify/signals2")->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(notifySignals2<UnlockedSignalsDevice>)->Name("notify/signals2_dummy_mutex")->Arg(1)->Arg(8)->Arg(64);
#endif
BENCHMARK(registerFerrow)->Name("notify/register_withdraw")->Arg(64)->Arg(1024)->Arg(16384);
