// The attribute-log codecs of the model's value types: the bytes of each
// (written out from the encoding's table, not taken from the code), their
// round trip, the strict and tolerant reads, and the entity references.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Codec.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusMaster.h"
#include "Fixtures.h"
#include "LogBytes.h"
#include "Partix/Partix.h"

namespace {

using ferrow_test::bodyOf;
using ferrow_test::Bytes;
using ferrow_test::kNothingRaised;
using ferrow_test::messageOf;
using ferrow_test::recordIn;
using Hardware::replication::Codec;
using In = Zel::NboAttrLog::In;
using Out = Zel::Ptr<Zel::NboAttrLog::Out>;

// One value of type T: its bytes, and that they read back as the value.
struct GoldenCase {
  std::string name;
  // Type-erased, so codecs for many different types can share one table and one loop.
  std::function<void(Out const&)> write;
  Bytes bytes;
  // Consumes the bytes it reads, so the caller can check afterwards that the record is used up.
  std::function<bool(In&)> readsBack;
};

// T is deduced from the argument, so the argument's static type selects the codec: the plain
// literal 0xAB would be an int, and only the cast to unsigned char makes it the one-byte case.
template <class T>
GoldenCase golden(std::string name, T const& value, Bytes bytes) {
  // Both closures hold their own copy of the value, because the arguments are mostly temporaries
  // that are gone before the loop runs the case.
  return {std::move(name), [value](Out const& out) { Codec<T>::write(out, value); }, std::move(bytes),
          [value](In& in) { return Codec<T>::read(in) == value; }};
}

TEST(ReplicationCodec, EachTypeHasItsBytesAndReadsThemBack) {
  using namespace Hardware;
  // Numbers go high byte first: 1000 is 0x3E8, so busTimeout1000ms ends in 03 E8. A name is a
  // two-byte length and then its characters, so "bus1" starts with 00 04 and an empty name is the
  // length alone. A null entity pointer is an id of eight zero bytes.
  GoldenCase const cases[] = {
      golden("bool true", true, {0x01}),
      golden("bool false", false, {0x00}),
      golden("U8", static_cast<unsigned char>(0xAB), {0xAB}),
      golden("U32", 0xDEADBEEFu, {0xDE, 0xAD, 0xBE, 0xEF}),
      golden("name", Zel::Name("bus1"), {0x00, 0x04, 'b', 'u', 's', '1'}),
      golden("empty name", Zel::Name(), {0x00, 0x00}),
      golden("cell id", Cell::CellId(0x0203), {0x02, 0x03}),
      golden("largest cell id", Cell::CellId(0xFFFF), {0xFF, 0xFF}),
      golden("SmbusId", SmbusId(0x7F), {0x7F}),
      golden("SmbusDeviceId", SmbusDeviceId(0xC8), {0xC8}),
      golden("MuxBusId", MuxBusId(0xFF), {0xFF}),
      golden("OlvaneAccelId", OlvaneAccelId(0x12), {0x12}),
      golden("global accelerator id", OlvaneGlobalAccelId(0x7F, 0xAB), {0x7F, 0xAB}),
      golden("U2", Zel::U2(3), {0x03}),
      golden("delay10ms", delay10ms, {0x00, 0x00, 0x00, 0x0A}),
      golden("busTimeout1000ms", busTimeout1000ms, {0x00, 0x00, 0x03, 0xE8}),
      golden("busTimeout100us", busTimeout100us, {0x00, 0x00, 0x00, 0x00}),
      golden("addrSize4", addrSize4, {0x00, 0x00, 0x00, 0x04}),
      golden("version2", SmbusAccel::version2, {0x00, 0x00, 0x00, 0x02}),
      golden("no master", Zel::Ptr<SmbusMaster const>(), {0, 0, 0, 0, 0, 0, 0, 0}),
      golden("no interrupt controller", Zel::Ptr<Partix::IntCtrl>(), {0, 0, 0, 0, 0, 0, 0, 0}),
  };
  for (GoldenCase const& c : cases) {
    // ASSERT ends the whole test at the first wrong encoding, while the read checks below let the
    // remaining cases run.
    ASSERT_EQ(bodyOf(c.write), c.bytes) << c.name;
    Zel::Ptr<In> const in = recordIn(c.bytes);
    EXPECT_TRUE(c.readsBack(*in)) << c.name;
    // Must follow readsBack: it catches a read that yields the right value but leaves part of it
    // in the record, which would shift every field after it.
    EXPECT_EQ(in->readableBytes(), 0u) << c.name;
  }
}

TEST(ReplicationCodec, AnEnumerationThatHoldsNoEnumeratorIsWrittenAsItsNumber) {
  // The write side does no range check; an unknown number is left for the reader to refuse or
  // keep.
  EXPECT_EQ(bodyOf([](Out const& out) { Codec<Hardware::SmbusDelay>::write(out, Hardware::SmbusDelay(7)); }),
            (Bytes{0x00, 0x00, 0x00, 0x07}));
  // The number is signed and 32 bits wide, so -2 goes out in two's complement as 0xFFFFFFFE.
  EXPECT_EQ(bodyOf([](Out const& out) { Codec<Hardware::SmbusTimeout>::write(out, Hardware::SmbusTimeout(-2)); }),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
}

// A read of one enumeration from `bytes`, strict and tolerant: the strict
// read's error (or kNothingRaised), the tolerant read's number and how many
// unknown numbers it counted.
struct EnumerationCase {
  char const* name;
  Bytes bytes;
  std::function<std::int32_t(In&)> strict;
  std::function<std::int32_t(In&, Zel::NboAttrLog::Demuxer*)> tolerant;
  // For a refused number this is the name of the enumeration, which is the error text compared
  // below.
  std::string strictError;
  // Also the number expected of the strict read when that read succeeds.
  std::int32_t tolerantNumber;
  std::uint64_t counted;
};

// E has to be named at the call, since no argument carries it.
template <class E>
EnumerationCase enumerationCase(char const* name, Bytes bytes, std::string strictError, std::int32_t number,
                                std::uint64_t counted) {
  // Both reads are cast to int32_t so that different enumerations fit one table and numbers
  // without an enumerator can still be compared.
  return {name,
          std::move(bytes),
          [](In& in) { return static_cast<std::int32_t>(Codec<E>::read(in)); },
          [](In& in, Zel::NboAttrLog::Demuxer* unknown) {
            return static_cast<std::int32_t>(Codec<E>::readTolerant(in, unknown));
          },
          std::move(strictError),
          number,
          counted};
}

TEST(ReplicationCodec, AStrictReadRefusesAnUnknownEnumerationNumberWhereATolerantReadCountsAndKeepsIt) {
  using namespace Hardware;
  // Each enumeration has a known number and at least one unknown one. {0, 1, 0, 0} is 1 * 65536: a
  // read that kept only the low two bytes would see 0, which is busTimeout100us, and wrongly
  // accept it. Zero is unknown for SmbusAddrSize, so it is not a common default.
  EnumerationCase const cases[] = {
      enumerationCase<SmbusDelay>("delay10ms", {0, 0, 0, 10}, kNothingRaised, 10, 0),
      enumerationCase<SmbusDelay>("delay 7", {0, 0, 0, 7}, "SmbusDelay", 7, 1),
      enumerationCase<SmbusDelay>("delay -2", {0xFF, 0xFF, 0xFF, 0xFE}, "SmbusDelay", -2, 1),
      enumerationCase<SmbusTimeout>("busTimeout35ms", {0, 0, 0, 35}, kNothingRaised, 35, 0),
      enumerationCase<SmbusTimeout>("timeout 7", {0, 0, 0, 7}, "SmbusTimeout", 7, 1),
      enumerationCase<SmbusTimeout>("timeout 0x10000", {0, 1, 0, 0}, "SmbusTimeout", 0x10000, 1),
      enumerationCase<SmbusAddrSize>("addrSize2", {0, 0, 0, 2}, kNothingRaised, 2, 0),
      enumerationCase<SmbusAddrSize>("addrSize 0", {0, 0, 0, 0}, "SmbusAddrSize", 0, 1),
      enumerationCase<SmbusAccel::Version>("version1", {0, 0, 0, 1}, kNothingRaised, 1, 0),
      enumerationCase<SmbusAccel::Version>("version 3", {0, 0, 0, 3}, "SmbusAccel::Version", 3, 1),
  };
  // The pair stays in a local for the whole loop because the demuxer is held only as a raw
  // pointer.
  auto const ends = Zel::Connection::memoryPair();
  Zel::NboAttrLog::Demuxer* const demuxer = ends.first->demuxer().ptr();
  for (EnumerationCase const& c : cases) {
    // A read advances through its record, so each of the three reads below gets a fresh one.
    Zel::Ptr<In> const strictIn = recordIn(c.bytes);
    std::int32_t number = 0;
    EXPECT_EQ(ferrow_test::rangeErrorOf([&] { number = c.strict(*strictIn); }), c.strictError) << c.name;
    // After a refusal the assignment never happened and number is still the initial 0, so it is
    // compared only when the read returned.
    if (c.strictError == kNothingRaised) {
      EXPECT_EQ(number, c.tolerantNumber) << c.name;
    }

    // The counter runs on across the cases, so each case checks the difference and not the total.
    std::uint64_t const before = demuxer->unknownEnums();
    Zel::Ptr<In> const tolerantIn = recordIn(c.bytes);
    EXPECT_EQ(c.tolerant(*tolerantIn, demuxer), c.tolerantNumber) << c.name;
    EXPECT_EQ(demuxer->unknownEnums() - before, c.counted) << c.name;
    EXPECT_EQ(tolerantIn->readableBytes(), 0u) << c.name;
    // Without a demuxer the number is kept all the same.
    Zel::Ptr<In> const uncountedIn = recordIn(c.bytes);
    EXPECT_EQ(c.tolerant(*uncountedIn, nullptr), c.tolerantNumber) << c.name;
  }
}

TEST(ReplicationCodec, ReadsApplyTheRangeRulesAndStayInsideTheRecord) {
  using namespace Hardware;
  struct Case {
    char const* name;
    Bytes bytes;
    std::function<void(In&)> read;
    std::string error;
  };
  // The first five bodies are long enough but hold a forbidden value; the others end before the
  // value does. In the global accelerator id only the first byte is limited to 0x7f, as {0x7F,
  // 0xAB} reads back in the table above. The name announces five characters and has one. The
  // two-byte enumeration shows that a tolerant read forgives unknown numbers, not a short record.
  Case const cases[] = {
      {"SmbusId above 0x7f", {0x80}, [](In& in) { Codec<SmbusId>::read(in); }, "SmbusId::value > 0x7f not allowed"},
      {"OlvaneAccelId above 0x7f",
       {0x80},
       [](In& in) { Codec<OlvaneAccelId>::read(in); },
       "OlvaneAccelId::value > 0x7f not allowed"},
      {"global accelerator byte above 0x7f",
       {0x80, 0x01},
       [](In& in) { Codec<OlvaneGlobalAccelId>::read(in); },
       "OlvaneAccelId::value > 0x7f not allowed"},
      {"U2 of 4", {0x04}, [](In& in) { Codec<Zel::U2>::read(in); }, "U2::value < 0 or > 0x03 not allowed"},
      {"bool of 2", {0x02}, [](In& in) { Codec<bool>::read(in); }, "attribute log: bad bool"},
      {"U32 of three bytes", {0, 0, 1}, [](In& in) { Codec<unsigned int>::read(in); }, "attribute log record overrun"},
      {"cell id of one byte", {1}, [](In& in) { Codec<Cell::CellId>::read(in); }, "attribute log record overrun"},
      {"name past the record", {0, 5, 'a'}, [](In& in) { Codec<Zel::Name>::read(in); }, "attribute log record overrun"},
      {"global accelerator id of one byte",
       {0x01},
       [](In& in) { Codec<OlvaneGlobalAccelId>::read(in); },
       "attribute log record overrun"},
      {"enumeration of two bytes",
       {0, 0},
       [](In& in) { Codec<SmbusDelay>::readTolerant(in, nullptr); },
       "attribute log record overrun"},
      {"entity id of seven bytes",
       {0, 0, 0, 0, 0, 0, 0},
       [](In& in) { Codec<Zel::Ptr<SmbusMaster>>::read(in); },
       "attribute log record overrun"},
  };
  for (Case const& c : cases) {
    Zel::Ptr<In> const in = recordIn(c.bytes);
    EXPECT_EQ(messageOf<Zel::Exception>([&] { c.read(*in); }), c.error) << c.name;
  }
}

// An end (side 0) of an in-memory pair on which a HAM and an interrupt
// controller are bound to the ids 7 and 11, as the peer (side 1) gave them.
class ReplicationCodecEntities : public ::testing::Test {
 protected:
  void SetUp() override {
    // These bindings serve both directions: written() needs the id of an entity, and readFrom()
    // needs the entity of an id.
    ham->zelNboAttrLogSaIs({}, 1, end->out(), nullptr)->doEntityIdIs(Zel::EntityId(7), end->demuxer(), true);
    control->zelNboAttrLogSaIs({}, 1, end->out(), nullptr)->doEntityIdIs(Zel::EntityId(11), end->demuxer(), true);
  }
  // Closes both ends while ham and control still exist; members are destroyed in reverse order of
  // declaration, so those two would otherwise go before the pair.
  void TearDown() override {
    end->close();
    ends.second->close();
  }

  // The body that `write` puts into one record on the end's output.
  Bytes written(std::function<void(Out const&)> const& write) {
    Out const& out = end->out();
    // Drops whatever is still queued on the output, so that the record written below is not mixed
    // with earlier ones.
    out->committedDel(out->unsentBytes());
    out->nextHeaderIs({Zel::EntityId(7), 258});
    out << Zel::Connection::Out::transactOpen;
    // If this throws, the commit is never reached and the exception passes to the caller, which
    // the deferral test relies on.
    write(out);
    out << Zel::Connection::Out::transactCommit;
    std::vector<Zel::NboAttrLog::Wire::DecodedFrame> const frames = out->decode();
    // With no frame the result is an empty body, so the caller's comparison fails instead of
    // back() being called on an empty vector.
    return frames.empty() ? Bytes{} : frames.back().body;
  }
  // Reads with `read` from a record of body `body` on the end's input.
  template <class Read>
  auto readFrom(Bytes const& body, Read const& read) {
    bytes.clear();
    Zel::NboAttrLog::Wire::putRecord(bytes, {Zel::EntityId(7), 258}, body);
    // Uses the end's own input and not a free-standing record, because ids are resolved against
    // the entities bound on this connection.
    Zel::Ptr<In> const& in = end->in();
    in->frameIs(*Zel::NboAttrLog::Wire::decodeFrame(bytes), bytes);
    // Held by value, since the frame is taken away before the result is returned. An exception
    // from read would skip frameDel, so a callback that expects one catches it inside itself.
    auto result = read(*in);
    in->frameDel();
    return result;
  }

  Zel::Connection::Pair ends = Zel::Connection::memoryPair();
  // A reference into ends, which therefore has to be declared first.
  Zel::Ptr<Zel::Connection> const& end = ends.first;
  Zel::Ptr<Partix::Ham> ham = Partix::Ham::HamIs("ham");
  Zel::Ptr<Partix::IntCtrl> control = Partix::IntCtrl::IntCtrlIs("ic");
  Bytes bytes;  // the frame the end's input stands on
};

TEST_F(ReplicationCodecEntities, AnEntityIsWrittenAsItsIdInBothFormsAndReadBackAsItself) {
  Bytes const hamId{0, 0, 0, 0, 0, 0, 0, 7};
  EXPECT_EQ(written([&](Out const& out) { Codec<Zel::Ptr<Partix::Ham>>::write(out, ham); }), hamId);
  EXPECT_EQ(written([&](Out const& out) { Codec<Zel::Ptr<Partix::Ham>>::writeReference(out, ham); }), hamId);
  EXPECT_EQ(readFrom(hamId, [](In& in) { return Codec<Zel::Ptr<Partix::Ham>>::read(in); }), ham);
  // Reading through a pointer to const gives the same object as the non-const control.
  EXPECT_EQ(
      readFrom({0, 0, 0, 0, 0, 0, 0, 11}, [](In& in) { return Codec<Zel::Ptr<Partix::IntCtrl const>>::read(in); }),
      control);
}

TEST_F(ReplicationCodecEntities, AnIdOfNoEntityReadsAsNullAndAnEntityOfAnotherTypeIsRefused) {
  auto const readHam = [](In& in) { return Codec<Zel::Ptr<Partix::Ham>>::read(in); };
  EXPECT_EQ(readFrom({0, 0, 0, 0, 0, 0, 0, 0}, readHam), nullptr);
  // No entity is bound to 21, and that gives null just as id 0 does, without an exception.
  EXPECT_EQ(readFrom({0, 0, 0, 0, 0, 0, 0, 21}, readHam), nullptr);
  // Id 11 is bound, but to the interrupt controller. The exception is caught within the callback,
  // so readFrom still removes its frame.
  EXPECT_EQ(readFrom({0, 0, 0, 0, 0, 0, 0, 11},
                     [&](In& in) { return messageOf<Zel::AttrLogEntityException>([&] { readHam(in); }); }),
            "Entity is the wrong type");
}

TEST_F(ReplicationCodecEntities, AChildThePeerDoesNotKnowDefersAReferenceToIt) {
  Zel::Ptr<Partix::Ham> const child = Partix::Ham::HamIs("child");
  // Gives the child its path /ham/child, which the message names. Only the parent was bound to an
  // id in SetUp.
  child->parentIs(ham.ptr());
  EXPECT_EQ(messageOf<Zel::EntityIdUnavailableException>(
                [&] { written([&](Out const& out) { Codec<Zel::Ptr<Partix::Ham>>::writeReference(out, child); }); }),
            "attribute log: no entity id yet for /ham/child");
}

}  // namespace
