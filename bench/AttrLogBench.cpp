// The attribute log: encoding and committing one scalar record (a bool, an
// enumeration, an entity id), decoding scalar records from their bytes, and
// a session of 4096 scalar records from one end to the other, applied by the
// receiving end's adapter, over the in-memory pair and over a socket pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "Codec.h"
#include "Zel/Demuxer.h"

namespace {

using namespace Hardware;
using Hardware::replication::Codec;
using Zel::NboAttrLog::In;
using Out = Zel::Ptr<Zel::NboAttrLog::Out>;

constexpr std::uint32_t kRecords = 4096;
constexpr Zel::EntityId kEntity{5};
constexpr Zel::AttributeId kReadDelay = 263;

void counted(benchmark::State& state, double recordsPerIteration) {
  state.counters["per_record"] = benchmark::Counter(
      recordsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One scalar record of `value`, as a state adapter writes it.
template <class Write>
void record(Out const& out, Write const& write) {
  out->nextHeaderIs({kEntity, kReadDelay, 1, 0, 0, 0});
  out << Zel::Connection::Out::transactOpen;
  write(out);
  out << Zel::Connection::Out::transactCommit;
}

SmbusDelay delayOf(std::uint64_t n) { return n & 1 ? delay10ms : delay50ms; }

// Encodes and commits records; the committed bytes are dropped every 4096
// records, as a connection end sends them.
template <class Write>
void encode(benchmark::State& state, Write const& write) {
  Out const out = Zel::NboAttrLog::Out::outIs();
  std::uint64_t n = 0;
  for (auto _ : state) {
    record(out, [&](Out const& o) { write(o, n); });
    if (++n % kRecords == 0) out->committedDel(out->unsentBytes());
  }
  benchmark::DoNotOptimize(out->framesCommitted());
  counted(state, 1);
}

void encodeBool(benchmark::State& state) {
  encode(state, [](Out const& out, std::uint64_t n) { Codec<bool>::write(out, n & 1); });
}
void encodeEnumeration(benchmark::State& state) {
  encode(state, [](Out const& out, std::uint64_t n) { Codec<SmbusDelay>::write(out, delayOf(n)); });
}
void encodeEntityId(benchmark::State& state) {
  encode(state, [](Out const& out, std::uint64_t n) { out << Zel::EntityId(4 * n + 5); });
}

// Decodes 4096 enumeration records from their bytes: each frame found, the
// input positioned on it and the value read tolerantly.
void decode(benchmark::State& state) {
  Out const out = Zel::NboAttrLog::Out::outIs();
  for (std::uint32_t n = 0; n < kRecords; ++n)
    record(out, [&](Out const& o) { Codec<SmbusDelay>::write(o, delayOf(n)); });
  std::vector<std::uint8_t> bytes(out->committed().begin(), out->committed().end());
  Zel::Ptr<In> const in = In::inIs(bytes);
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size();) {
      std::span<std::uint8_t> const rest(bytes.data() + at, bytes.size() - at);
      Zel::NboAttrLog::Wire::Frame const frame = *Zel::NboAttrLog::Wire::decodeFrame(rest);
      in->frameIs(frame, rest);
      sum += Codec<SmbusDelay>::readTolerant(*in, nullptr);
      at += frame.size;
    }
  }
  benchmark::DoNotOptimize(sum);
  if (sum != static_cast<std::int64_t>(state.iterations()) * (kRecords / 2) * (10 + 50))
    state.SkipWithError("a record was read wrong");
  counted(state, kRecords);
}

// The receiving end's entity and its adapter, which applies each record.
class Thing : public Zel::Entity {
 public:
  explicit Thing(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
  Zel::ValidPtr<ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel::PtrInterface::NotifieeConst::Zel_BitSet flags, unsigned number,
                                                   Out const& out, Zel::PtrInterface* msgChannel) override;
  SmbusDelay readDelay = delay0;
  std::uint64_t applied = 0;
};

class ThingSa : public Zel::Entity::ZelNboAttrLogSa {
 public:
  ThingSa(Zel_BitSet flags, Thing* thing, unsigned number, Out const& out, Zel::PtrInterface* msgChannel)
      : ZelNboAttrLogSa(flags, number, out, msgChannel) {
    notifierIs(Zel::Ptr<Zel::PtrInterface const>(thing));
  }
  static Zel::ValidPtr<ThingSa> ZelNboAttrLogSaIs(Zel_BitSet flags, Thing* thing, unsigned number, Out const& out,
                                                  Zel::PtrInterface* msgChannel) {
    return Zel::newPtr<ThingSa>(flags, thing, number, out, msgChannel);
  }
  void handleAttrDeserialization(Zel::AttributeId, DeserializationOptions, unsigned,
                                 Zel::Ptr<In> const& given) override {
    Zel::Ptr<In> const in = given ? given : nboAttrLogIn();
    auto* const thing = static_cast<Thing*>(zelNotifierEntity());
    thing->readDelay = Codec<SmbusDelay>::readTolerant(*in, streamDemuxer().ptr());
    ++thing->applied;
  }
};

Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> Thing::zelNboAttrLogSaIs(Zel::PtrInterface::NotifieeConst::Zel_BitSet flags,
                                                                     unsigned number, Out const& out,
                                                                     Zel::PtrInterface* msgChannel) {
  return Zel::zelNboAttrLogSaFindOrCreate<ThingSa>(this, flags, number, out, msgChannel);
}

// 4096 records written on one end, then both ends pumped until the other
// end's adapter has applied them all.
void session(benchmark::State& state, Zel::Connection::Pair (*pairOf)()) {
  Zel::Connection::Pair const ends = pairOf();
  Zel::Ptr<Thing> const thing = Zel::newPtr<Thing>("thing");
  thing->zelNboAttrLogSaIs({}, 1, ends.second->out(), nullptr)->doEntityIdIs(kEntity, ends.second->demuxer(), true);
  Out const& out = ends.first->out();
  std::uint64_t sent = 0;
  for (auto _ : state) {
    for (std::uint32_t n = 0; n < kRecords; ++n)
      record(out, [&](Out const& o) { Codec<SmbusDelay>::write(o, delayOf(n)); });
    sent += kRecords;
    while (thing->applied < sent && ends.first->isOpen() && ends.second->isOpen()) {
      ends.first->pump();
      ends.second->pump();
    }
  }
  if (thing->applied != sent) state.SkipWithError("the session lost records");
  counted(state, kRecords);
  ends.first->close();
  ends.second->close();
}

void sessionMemory(benchmark::State& state) { session(state, &Zel::Connection::memoryPair); }
void sessionSocketPair(benchmark::State& state) { session(state, &Zel::Connection::socketPair); }

}  // namespace

BENCHMARK(encodeBool)->Name("attrlog/encode/bool");
BENCHMARK(encodeEnumeration)->Name("attrlog/encode/enumeration");
BENCHMARK(encodeEntityId)->Name("attrlog/encode/entity_id");
BENCHMARK(decode)->Name("attrlog/decode/enumeration");
BENCHMARK(sessionMemory)->Name("attrlog/session/memory");
BENCHMARK(sessionSocketPair)->Name("attrlog/session/socketpair");
