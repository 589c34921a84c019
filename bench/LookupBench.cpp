// Finding a device by name on a bus of 4096 devices, against
// std::unordered_map::find over the same names, with the same preparation of
// the key on both sides. Two baselines: the map holding each device in a
// block of its own and answering a raw pointer (baseline), and the map a user
// picks for counted objects, holding a std::shared_ptr to each device and
// answering a std::shared_ptr (shared_ptr), which takes a count and drops it
// as the library's Zel::Ptr does. Key preparation:
// - string: each lookup starts from a std::string (the library makes a
//   Zel::Name of it, hashing the text; the map hashes it with std::hash);
// - hashed: each key carries a hash computed once (a pre-made Zel::Name; a
//   key of text and std::hash value, with a hasher that returns it).
// The argument is the length of the names: 7, 8 or 26 bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/SmbusTopology.h"
#include "Plain.h"

namespace {

using namespace Hardware;

constexpr int kKeys = 4096;

// The device names of one length, in the order in which they are looked up:
// shuffled, so that neither map is walked in its own order.
std::vector<std::string> texts(std::size_t length) {
  std::string const prefix = length < 20 ? "dev" : "node0-smbus0-device-";
  std::vector<std::string> result;
  for (int i = 0; i < kKeys; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%0*d", static_cast<int>(length - prefix.size()), i);
    result.push_back(prefix + number);
  }
  std::shuffle(result.begin(), result.end(), std::mt19937(4096));
  return result;
}

benchmark::Counter perLookup() {
  return benchmark::Counter(kKeys, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A text with its std::hash computed once, and the hasher that returns it.
struct HashedText {
  std::string text;
  std::size_t hash;
  explicit HashedText(std::string t) : text(std::move(t)), hash(std::hash<std::string>()(text)) {}
  friend bool operator==(HashedText const& a, HashedText const& b) noexcept {
    return a.hash == b.hash && a.text == b.text;
  }
};
struct CachedHash {
  std::size_t operator()(HashedText const& key) const noexcept { return key.hash; }
};

// Looks every key up in `find` once per iteration.
template <class Keys, class Find>
void lookupLoop(benchmark::State& state, Keys const& keys, Find const& find) {
  for (auto const& key : keys)
    if (!find(key)) return state.SkipWithError("a device is missing");
  for (auto _ : state)
    for (auto const& key : keys) {
      auto const found = find(key);
      benchmark::DoNotOptimize(found);
    }
  state.counters["per_lookup"] = perLookup();
}

// The library's bus with a device of each name; `Key` is the type the
// benchmark holds its keys in (std::string or a pre-made Zel::Name, whose
// text no device name shares).
template <class Key>
void lookupFerrow(benchmark::State& state) {
  std::vector<std::string> const names = texts(static_cast<std::size_t>(state.range(0)));
  auto const topology = SmbusTopology::SmbusTopologyIs("board");
  auto const bus = topology->nodeIs("node0", Cell::cellId())->smbusIs("smb0");
  for (std::string const& name : names) bus->deviceIs(name, 1);
  std::vector<Key> const keys(names.begin(), names.end());
  Smbus const& lookedUp = *bus;
  lookupLoop(state, keys, [&](Key const& key) { return lookedUp.device(Zel::Name(key)); });
}

// An unordered_map of `Key` to devices each in a block of their own, as the
// plain model holds them.
template <class Key, class Hash>
void lookupBaseline(benchmark::State& state) {
  std::vector<std::string> const names = texts(static_cast<std::size_t>(state.range(0)));
  std::unordered_map<Key, Plain::Boxed<Plain::Device>, Hash> map;
  for (std::string const& name : names) map.try_emplace(Key(name), std::make_unique<Plain::Device>(1, nullptr));
  std::vector<Key> const keys(names.begin(), names.end());
  lookupLoop(state, keys, [&](Key const& key) -> Plain::Device const* {
    auto const found = map.find(key);
    return found == map.end() ? nullptr : found->second.get();
  });
}

// An unordered_map of `Key` to shared pointers, each device made by
// std::make_shared (object and count in one block); the lookup answers a
// std::shared_ptr. libstdc++ counts without a locked instruction while the
// process has one thread (__libc_single_threaded), with one (lock xadd) once
// it has had a second.
template <class Key, class Hash>
void lookupShared(benchmark::State& state) {
  std::vector<std::string> const names = texts(static_cast<std::size_t>(state.range(0)));
  std::unordered_map<Key, std::shared_ptr<Plain::Device>, Hash> map;
  for (std::string const& name : names) map.try_emplace(Key(name), std::make_shared<Plain::Device>(1, nullptr));
  std::vector<Key> const keys(names.begin(), names.end());
  lookupLoop(state, keys, [&](Key const& key) -> std::shared_ptr<Plain::Device const> {
    auto const found = map.find(key);
    if (found == map.end()) return nullptr;
    return found->second;
  });
}

void lengths(benchmark::internal::Benchmark* b) { b->Arg(7)->Arg(8)->Arg(26); }

}  // namespace

BENCHMARK(lookupFerrow<std::string>)->Name("lookup/Ferrow/string")->Apply(lengths);
BENCHMARK(lookupBaseline<std::string, std::hash<std::string>>)->Name("lookup/baseline/string")->Apply(lengths);
BENCHMARK(lookupFerrow<Zel::Name>)->Name("lookup/Ferrow/hashed")->Apply(lengths);
BENCHMARK(lookupBaseline<HashedText, CachedHash>)->Name("lookup/baseline/hashed")->Apply(lengths);
BENCHMARK(lookupShared<std::string, std::hash<std::string>>)->Name("lookup/shared_ptr/string")->Apply(lengths);
BENCHMARK(lookupShared<HashedText, CachedHash>)->Name("lookup/shared_ptr/hashed")->Apply(lengths);
