// Records from a peer, read by the state adapters of a receiving model:
// applied through the entities' operations, or read from a given stream and
// re-sent; hostile records refused before anything of them is applied.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "InboundFixture.h"
#include "LogBytes.h"
#include "Recorders.h"
#include "StateAdapter.h"
#include "Zel/Dir.h"

namespace ferrow_test {
namespace {

using namespace Hardware;
using Zel::EntityId;
using Zel::Ptr;
using Out = Zel::NboAttrLog::Out;
using Write = std::function<void(Ptr<Out> const&)>;

// Writes the bytes as they are, with no length in front, so a test can build records that are too
// short or malformed.
Ptr<Out> const& operator<<(Ptr<Out> const& out, std::vector<std::uint8_t> const& bytes) {
  for (std::uint8_t const byte : bytes) out << byte;
  return out;
}
// The body is captured by copy, because the returned writer runs later, when the record is sent.
Write bytes(std::vector<std::uint8_t> body) {
  return [=](Ptr<Out> const& out) { out << body; };
}
// The id the peer gives to a child it creates. It must not be 0 or 1, which are refused for
// children.
constexpr EntityId kChildId{0x1001};

class Inbound : public Receiver {
 protected:
  // A record that the receiver must take after any refusal: it sets the
  // device's bug30005ExtraDelays.
  void expectNextRecordApplies() {
    // Starting from false, the flag can become true only through the record just sent, and not
    // through what an earlier case left behind.
    device->bug30005ExtraDelaysIs(false);
    send(idOf(device), 261, [](Ptr<Out> const& out) { out << true; });
    EXPECT_TRUE(device->bug30005ExtraDelays());
    device->bug30005ExtraDelaysIs(false);
  }
};

// A malformed record, the entity it is sent to and the exact text of its refusal. A negative
// attribute number stands for a removal.
struct Hostile {
  std::string name;
  // A function, because asking for the id makes the entity's adapter if there is none yet.
  std::function<EntityId()> to;
  Zel::AttributeId aid;
  Write body;
  std::string error;
};

// All cases run against the same model, one after the other. Each must raise the refusal count by
// exactly one, leave the dump and the count of unknown enumerations alone, and leave the receiver
// able to take the next record.
TEST_F(Inbound, HostileRecordsAreRefusedWithTheirErrorAndChangeNothing) {
  // The inner lambda copies the pointer, so it holds a reference to the entity and does not depend
  // on the argument of the outer call.
  auto const to = [this](auto const& entity) { return [this, entity] { return idOf(entity); }; };
  auto const entityOf = [this](auto const& entity) {
    return [this, entity](Ptr<Out> const& out) { out << idOf(entity); };
  };
  // Joins several writers into one body, in order; the parts are copied into the result.
  auto const seq = [](std::vector<Write> parts) {
    return [=](Ptr<Out> const& out) {
      for (auto const& part : parts) part(out);
    };
  };
  // The parameter types of these helpers matter: they choose the stream operator and with it the
  // number of bytes written. A plain literal would go out as a four-byte int.
  auto const u16 = [](unsigned short v) { return [=](Ptr<Out> const& out) { out << v; }; };
  auto const u32 = [](unsigned v) { return [=](Ptr<Out> const& out) { out << v; }; };
  auto const i32 = [](int v) { return [=](Ptr<Out> const& out) { out << v; }; };
  auto const name = [](char const* text) { return [=](Ptr<Out> const& out) { out << Zel::Name(text); }; };
  auto const id = [](std::uint64_t v) { return [=](Ptr<Out> const& out) { out << EntityId(v); }; };
  std::string const overrun = "attribute log record overrun";
  std::string const wrongType = "Entity is the wrong type";
  std::string const badBundle = "attribute log: bad bundle header";
  // Several cases are refused only at their last field, after valid ones, which shows that nothing
  // is applied until the whole record has been read. In the bundle cases the first number is the
  // header's length, counting the two lengths themselves: 8 covers 2 + 2 + 4 for one candidate, 6
  // cuts that candidate in half and 100 exceeds the record. The second is the offset of the
  // child's id: 5 lies before the 17 bytes already read, 200 beyond the end.
  std::vector<Hostile> const cases{
      {"short enumeration", to(device), 259, bytes({0, 1}), overrun},
      {"bad bool", to(device), 260, bytes({2}), "attribute log: bad bool"},
      {"sync mode out of range", to(device), 135, u32(7), "StreamAdapter::SyncMode"},
      {"empty scalar", to(engine), 258, bytes({}), overrun},
      {"SmbusId key above 0x7f", to(isolator), 259, seq({bytes({200}), entityOf(bus)}),
       "SmbusId::value > 0x7f not allowed"},
      {"SmbusId removal key above 0x7f", to(isolator), -259, bytes({128}), "SmbusId::value > 0x7f not allowed"},
      {"SmbusTimeout key", to(accel), 263, seq({i32(7), bytes({1})}), "SmbusTimeout"},
      {"U2 value above 3", to(accel), 263, seq({i32(35), bytes({4})}), "U2::value < 0 or > 0x03 not allowed"},
      {"multiplexer bus of the wrong type", to(mux), 258, seq({bytes({1}), entityOf(device)}), wrongType},
      {"isolator device of the wrong type", to(isolator), 258, entityOf(bus), wrongType},
      {"ham of the wrong type", to(accel), 262, entityOf(intCtrl), wrongType},
      {"smbusId master of the wrong type", to(bus), 258, seq({entityOf(device), bytes({1})}), wrongType},
      {"smbusId value above 0x7f", to(bus), 258, seq({entityOf(mux), bytes({0x80})}),
       "SmbusId::value > 0x7f not allowed"},
      {"accelerator id above 0x7f", to(engine), 259, bytes({0x80}), "OlvaneAccelId::value > 0x7f not allowed"},
      {"accelerator removal id above 0x7f", to(engine), -259, bytes({0x80}), "OlvaneAccelId::value > 0x7f not allowed"},
      {"interrupt controller of the wrong type", to(engine), 259,
       seq({bytes({2}), u32(1), u32(0), entityOf(ham), id(kChildId.value())}), wrongType},
      {"block id above 0x7f", to(node), 262, seq({bytes({0x80, 1}), u32(0), id(kChildId.value())}),
       "OlvaneAccelId::value > 0x7f not allowed"},
      {"child id 0", to(topology), 258, seq({name("n2"), u16(7), id(0)}),
       "attribute log: entity id 0 not allowed for a child"},
      {"child id 1", to(bus), 260, seq({name("d2"), bytes({4}), id(1)}),
       "attribute log: entity id 1 not allowed for a child"},
      {"child without its id", to(topology), 258, seq({name("n2"), u16(7)}), overrun},
      {"child id cut short", to(node), 259, seq({name("b3"), bytes({0, 0, 0})}), overrun},
      {"name longer than the record", to(topology), 258, seq({u16(60000), bytes({'n'})}), overrun},
      {"device without its id byte", to(bus), 260, name("d2"), overrun},
      {"bundle header longer than the record", to(bus), 144, seq({u16(100), u16(0)}), badBundle},
      {"candidate across the header's end", to(bus), 144, seq({u16(6), u16(0), i32(260), u32(0)}), badBundle},
      {"bundle length short of the fields read", to(bus), 144,
       seq({u16(8), u16(5), i32(260), u32(0), name("d2"), bytes({4}), id(kChildId.value())}), badBundle},
      {"bundle length past the record", to(bus), 144,
       seq({u16(8), u16(200), i32(260), u32(0), name("d2"), bytes({4}), id(kChildId.value())}), badBundle},
      {"header of a removal cut short", to(topology), -144, seq({u16(8), u16(0), bytes({0xff})}), badBundle},
      {"removal without its key", to(topology), -144, seq({u16(8), u16(0), i32(-258)}), overrun},
  };
  for (Hostile const& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the dump and the counters, so that an adapter made on first use is not mistaken
    // for an effect of the record.
    EntityId const target = c.to();
    std::string const before = dump();
    std::uint64_t const refused = demuxer().recordsRefused();
    std::uint64_t const unknown = demuxer().unknownEnums();
    send(target, c.aid, c.body);
    EXPECT_EQ(demuxer().recordsRefused(), refused + 1);
    EXPECT_EQ(demuxer().lastRefusal(), c.error);
    EXPECT_EQ(dump(), before);
    // A record can hold an unknown enumeration and still be refused, as with timeout key 7; such a
    // number must not be counted.
    EXPECT_EQ(demuxer().unknownEnums(), unknown);
    // Shows that the refusal left neither unread bytes in the stream nor an adapter stuck in its
    // active state.
    expectNextRecordApplies();
  }
}

// The flag was set before the record came, so the refusal must leave it set: clearing it would end
// an activity that the record did not start.
TEST_F(Inbound, AnActiveAdapterRefusesAndStaysActive) {
  Ptr<Zel::StreamAdapter> const sa = saOf(device);
  sa->isActiveIs(true);
  send(sa->entityId(), 259, [](Ptr<Out> const& out) { out << 2u; });
  EXPECT_EQ(demuxer().lastRefusal(), "entity reactor is already active");
  EXPECT_TRUE(sa->isActive());
  EXPECT_EQ(device->addrSize(), addrSize1);
}

// The same record is sent twice. It is refused while the adapter is read-only remote, and applied
// once attribute 259 is on the allowed list, with the read-only flag still set.
TEST_F(Inbound, AReadOnlyRemoteAdapterRefusesUnlessTheAttributeIsAllowed) {
  Ptr<Zel::StreamAdapter> const sa = saOf(device);
  sa->isReadOnlyRemoteIs(true);
  send(sa->entityId(), 259, [](Ptr<Out> const& out) { out << 2u; });
  EXPECT_EQ(demuxer().lastRefusal(), "write-update from readonly proxy: " + device->fullName());
  // Unlike the adapter that was active beforehand, this one must be inactive after its refusal, or
  // it would refuse the second record as well.
  EXPECT_FALSE(sa->isActive());
  EXPECT_EQ(device->addrSize(), addrSize1);
  sa->readOnlyRemoteOkIs(259);
  send(sa->entityId(), 259, [](Ptr<Out> const& out) { out << 2u; });
  EXPECT_EQ(device->addrSize(), addrSize2);
}

TEST_F(Inbound, ScalarsAndReferencesAreApplied) {
  Log log;
  // The recorder is kept in a variable because it has to live as long as changes are to be logged.
  auto const recorder = recorderOf<SmbusDeviceRecorder>(log, device);
  EntityId const d = idOf(device);
  std::uint64_t const unknown = demuxer().unknownEnums();
  send(d, 263, [](Ptr<Out> const& out) { out << 7u; });
  // As a plain attribute, a number without an enumerator is stored and counted as unknown. As a
  // key of busTimeoutToBits the same number 7 is refused.
  EXPECT_EQ(device->readDelay(), static_cast<SmbusDelay>(7));
  EXPECT_EQ(stringValue(device->readDelay()), "SmbusDelay(7)");
  EXPECT_EQ(demuxer().unknownEnums(), unknown + 1);
  EXPECT_EQ(log, Log{"onReadDelay"});
  // The value is unchanged, so the log must not get a second entry.
  send(d, 263, [](Ptr<Out> const& out) { out << 7u; });
  EXPECT_EQ(log, Log{"onReadDelay"});
  // Written signed and read unsigned, a negative number comes back as it was.
  send(d, 259, [](Ptr<Out> const& out) { out << -5; });
  EXPECT_EQ(device->addrSize(), static_cast<SmbusAddrSize>(-5));
  send(d, 262, [](Ptr<Out> const& out) { out << 10u; });
  send(d, 264, [](Ptr<Out> const& out) { out << 35u; });
  send(d, 260, [](Ptr<Out> const& out) { out << true; });
  EXPECT_EQ(device->writeDelay(), delay10ms);
  EXPECT_EQ(device->busTimeout(), busTimeout35ms);
  EXPECT_TRUE(device->writeNoStopReadCurrent());
  send(idOf(node), 263, [](Ptr<Out> const& out) { out << true; });
  send(idOf(engine), 258, [](Ptr<Out> const& out) { out << static_cast<unsigned char>(9); });
  send(idOf(engine), 260, [](Ptr<Out> const& out) { out << true; });
  send(idOf(accel), 264, [](Ptr<Out> const& out) { out << true; });
  EXPECT_TRUE(node->initialized());
  EXPECT_EQ(engine->agentId(), 9);
  EXPECT_TRUE(engine->ready());
  EXPECT_TRUE(accel->transient());
  send(idOf(accel), 262, [&](Ptr<Out> const& out) { out << idOf(ham); });
  send(idOf(isolator), 258, [&](Ptr<Out> const& out) { out << idOf(device); });
  EXPECT_EQ(accel->ham(), ham);
  EXPECT_EQ(isolator->device(), device);
  // Id 0 stands for no entity and clears the reference; as the id of a new child it is refused.
  send(idOf(isolator), 258, [](Ptr<Out> const& out) { out << EntityId(0); });
  EXPECT_FALSE(isolator->device());
  send(d, Hardware::isNondestructingAttribute, [](Ptr<Out> const& out) { out << true; });
  EXPECT_TRUE(device->isNondestructing());
  // Reset so that the device can be destroyed together with the fixture.
  device->isNondestructingIs(false);
  EXPECT_EQ(demuxer().recordsRefused(), 0u);
}

// Three ways of not applying a record without refusing it. The back pointer 265 is read over and
// not counted. The constructor attributes, and a removal aimed at the scalar 259, are each counted
// as unhandled, which makes three.
TEST_F(Inbound, BackPointersAreSkippedAndConstructorAttributesGoToTheFramework) {
  std::string const before = dump();
  send(idOf(device), 265, bytes({0, 0, 0, 0, 0, 0, 0, 9}));
  EXPECT_EQ(demuxer().unhandledAttributes(), 0u);
  send(idOf(device), 258, bytes({4}));
  send(idOf(node), 258, bytes({0, 4}));
  send(idOf(device), -259, bytes({0, 0, 0, 1}));
  EXPECT_EQ(demuxer().unhandledAttributes(), 3u);
  EXPECT_EQ(demuxer().recordsRefused(), 0u);
  EXPECT_EQ(dump(), before);
}

TEST_F(Inbound, ValueCollectionEntriesAndRemovals) {
  EntityId const m = idOf(mux);
  send(m, 258, [&](Ptr<Out> const& out) { out << MuxBusId(3) << idOf(bus); });
  EXPECT_EQ(mux->upstreamBus(MuxBusId(3)), bus);
  // An entry received clears its deletion mark.
  mux->zelUpstreamBus(MuxBusId(3))->zelMarkedForDeletionIs(true);
  send(m, 258, [&](Ptr<Out> const& out) { out << MuxBusId(3) << idOf(bus2); });
  EXPECT_EQ(mux->upstreamBus(MuxBusId(3)), bus2);
  EXPECT_FALSE(mux->zelUpstreamBus(MuxBusId(3))->zelMarkedForDeletion());
  // An entity the log does not know removes the entry.
  send(m, 258, [](Ptr<Out> const& out) { out << MuxBusId(3) << EntityId(0x999); });
  EXPECT_FALSE(mux->zelUpstreamBus(MuxBusId(3)));
  Log log;
  auto const recorder = recorderOf<SmbusMuxRecorder>(log, mux);
  // Key 4 was never set, so the removal is accepted but notifies nobody. The recorder is made only
  // now, to keep the earlier changes out of the log.
  send(m, -258, [](Ptr<Out> const& out) { out << MuxBusId(4); });
  EXPECT_TRUE(log.empty());

  send(idOf(isolator), 259, [&](Ptr<Out> const& out) { out << SmbusId(5) << idOf(bus); });
  EXPECT_EQ(isolator->smbus(SmbusId(5)), bus);
  send(idOf(isolator), -259, [](Ptr<Out> const& out) { out << SmbusId(5); });
  EXPECT_FALSE(isolator->zelSmbus(SmbusId(5)));

  // The literal 35 goes out as a four-byte int, the timeout key, and is followed by one byte for
  // the two-bit value.
  send(idOf(accel), 263, [](Ptr<Out> const& out) { out << 35 << static_cast<unsigned char>(2); });
  EXPECT_EQ(accel->busTimeoutToBits(busTimeout35ms), Zel::U2(2));
  send(idOf(accel), -263, [](Ptr<Out> const& out) { out << 35; });
  EXPECT_FALSE(accel->zelBusTimeoutToBits(busTimeout35ms));

  // Here the key is itself an entity, so it travels as an id and the removal names the multiplexer
  // in the same way.
  send(idOf(bus), 258, [&](Ptr<Out> const& out) { out << idOf(mux) << SmbusId(9); });
  EXPECT_EQ(bus->smbusId(mux), SmbusId(9));
  send(idOf(bus), -258, [&](Ptr<Out> const& out) { out << idOf(mux); });
  EXPECT_FALSE(bus->zelSmbusId(mux));
  EXPECT_EQ(demuxer().recordsRefused(), 0u);
}

// Sends the same child name with equal and then different constructor arguments. Equal ones find
// the existing node, different ones replace it, and either way the child's adapter ends up with
// the id from the record.
TEST_F(Inbound, AChildIsCreatedFoundAgainOrReplacedAndItsAdapterBound) {
  Log log;
  auto const recorder = recorderOf<SmbusTopologyRecorder>(log, topology);
  EntityId const t = idOf(topology);
  auto const nodeRecord = [&](unsigned short cellId) {
    send(t, 258, [=](Ptr<Out> const& out) { out << Zel::Name("n2") << cellId << kChildId; });
  };
  nodeRecord(7);
  Ptr<SmbusTopologyNode> const made = topology->node("n2");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->cellId(), Cell::CellId(7));
  EXPECT_EQ(log, Log{"onNode(n2)"});
  // Looks the node up anew on each call, because the node of that name may have been replaced in
  // between.
  auto const boundId = [&] { return topology->node("n2")->zelNboAttrLogSa(ends.second->out())->entityId(); };
  EXPECT_EQ(boundId(), kChildId);

  std::uint64_t const checks = demuxer().ephemeralChecks();
  // The cell id is 7 again, so the node stays the same object and nothing is notified; only the
  // count of ephemeral checks goes up.
  nodeRecord(7);
  EXPECT_EQ(topology->node("n2"), made);
  EXPECT_EQ(demuxer().ephemeralChecks(), checks + 1);
  EXPECT_EQ(log, Log{"onNode(n2)"});

  // A cell id is fixed at construction, so 8 needs a new node. The log grows by two, one entry for
  // the old node leaving and one for the new one. Holding the old node in a variable keeps its
  // address from being reused, which makes the comparison sound.
  nodeRecord(8);
  EXPECT_NE(topology->node("n2"), made);
  EXPECT_EQ(topology->node("n2")->cellId(), Cell::CellId(8));
  EXPECT_EQ(boundId(), kChildId);
  EXPECT_EQ(demuxer().ephemeralChecks(), checks + 1);
  EXPECT_EQ(log, (Log{"onNode(n2)", "onNode(n2)", "onNode(n2)"}));

  send(t, -258, [](Ptr<Out> const& out) { out << Zel::Name("n2"); });
  EXPECT_FALSE(topology->node("n2"));
  // Nothing is left to remove, so the log stays at four entries: three from before and one from
  // the first removal.
  send(t, -258, [](Ptr<Out> const& out) { out << Zel::Name("n2"); });
  EXPECT_EQ(log.size(), 4u);
}

// Version 3 has no enumerator. The accelerator is made with that number all the same, and the
// other fields must arrive intact behind it.
TEST_F(Inbound, AnAcceleratorOfAnUnknownVersionIsCountedAndMade) {
  std::uint64_t const unknown = demuxer().unknownEnums();
  send(idOf(engine), 259,
       [&](Ptr<Out> const& out) { out << OlvaneAccelId(2) << 3u << 64u << idOf(intCtrl) << kChildId; });
  Ptr<SmbusAccel> const made = engine->accel(OlvaneAccelId(2));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->version(), static_cast<SmbusAccel::Version>(3));
  EXPECT_EQ(made->offset(), 64u);
  EXPECT_EQ(made->interruptCtrl(), intCtrl);
  EXPECT_EQ(demuxer().unknownEnums(), unknown + 1);
}

TEST_F(Inbound, ABundleHeaderNamesTheCollection) {
  EntityId const b = idOf(bus);
  // 999 is passed over, 260 taken; the rest of the header is skipped and a
  // word dropped; a bundle length skips what lies before the child's id.
  send(b, 144, [](Ptr<Out> const& out) {
    // The header's 16 bytes are the two lengths (2 + 2) and the numbers 999, 260 and 0xabcd; the 0
    // after them is the dropped word. The offset 29 is 16 + 4 for that word, 4 for the name with
    // its length, 1 for the device id and 4 for 0xffff, so reading resumes exactly at the child's
    // id.
    out << static_cast<unsigned short>(16) << static_cast<unsigned short>(29) << 999 << 260 << 0xabcdu << 0u;
    out << Zel::Name("d2") << SmbusDeviceId(4) << 0xffffu << kChildId;
  });
  ASSERT_TRUE(bus->device("d2"));
  EXPECT_EQ(bus->device("d2")->deviceId(), SmbusDeviceId(4));
  EXPECT_EQ(bus->device("d2")->zelNboAttrLogSa(ends.second->out())->entityId(), kChildId);
  // smbusId (258) is no child collection: nothing matches, the framework has it.
  std::string const before = dump();
  send(b, 144, [](Ptr<Out> const& out) {
    out << static_cast<unsigned short>(8) << static_cast<unsigned short>(0) << 258 << 0u;
  });
  EXPECT_EQ(demuxer().unhandledAttributes(), 1u);
  // A removal: no word dropped.
  send(b, -144, [](Ptr<Out> const& out) {
    out << static_cast<unsigned short>(8) << static_cast<unsigned short>(0) << -260 << Zel::Name("d2");
  });
  EXPECT_FALSE(bus->device("d2"));
  // Types without children take the number as any other.
  send(idOf(device), 144, [](Ptr<Out> const& out) {
    // If the device treated this as a bundle, 259 would set its address size to 2; the size must
    // stay at 1.
    out << static_cast<unsigned short>(8) << static_cast<unsigned short>(0) << 259 << 2u;
  });
  EXPECT_EQ(device->addrSize(), addrSize1);
  EXPECT_EQ(demuxer().unhandledAttributes(), 2u);
  // The dump was taken while d2 still existed, so the removal alone makes it differ.
  EXPECT_NE(dump(), before);
}

// Given a stream, the adapter reads the record from there and passes it on without touching the
// model. The flags that make it refuse an incoming record do not stop it here.
TEST_F(Inbound, ReSendingReadsTheRecordAndAppliesNothing) {
  Ptr<Zel::StreamAdapter> const sa = saOf(device);
  // Active and read-only remote alike re-send.
  sa->isActiveIs(true);
  sa->isReadOnlyRemoteIs(true);
  std::string const before = dump();
  std::uint64_t const unknown = demuxer().unknownEnums();
  Ptr<Zel::NboAttrLog::In> const in = recordIn(bodyOf([](Ptr<Out> const& out) { out << 7u; }));
  sa->handleAttrDeserialization(263, 0, 0, in);
  // The record must be read to its end even though nothing is applied.
  EXPECT_EQ(in->readableBytes(), 0u);
  EXPECT_EQ(demuxer().unknownEnums(), unknown + 1);
  EXPECT_EQ(dump(), before);
  // A creation record re-sent creates nothing.
  Ptr<Zel::NboAttrLog::In> const child = recordIn(
      bodyOf([](Ptr<Out> const& out) { out << Zel::Name("n2") << static_cast<unsigned short>(1) << kChildId; }));
  saOf(topology)->handleAttrDeserialization(258, 0, 0, child);
  EXPECT_FALSE(topology->node("n2"));
  // Its errors are the same.
  EXPECT_EQ(messageOf<Zel::RangeException>([&] {
              // The body holds only the key. The error is the one for the key, not an overrun, so
              // the key is checked before the missing value is read.
              saOf(accel)->handleAttrDeserialization(263, 0, 0,
                                                     recordIn(bodyOf([](Ptr<Out> const& out) { out << 7; })));
            }),
            "SmbusTimeout");
  // With its frame deleted the stream has no record left, which is an error of its own.
  in->frameDel();
  EXPECT_EQ(messageOf<Zel::InternalException>([&] { sa->handleAttrDeserialization(263, 0, 0, in); }),
            "no current record to re-send");
}

TEST_F(Inbound, ASyncModeRecordReachesTheAdaptersAndTheMessageChannel) {
  Ptr<Zel::MsgChannel::Constrainer::ZelEntry> const channel = Zel::MsgChannel::Constrainer::ZelEntry::zelEntryIs();
  // Made directly and not through saOf, which would pass no message channel. This has to come
  // before any idOf(device), or the adapter would already exist without one.
  Ptr<Zel::StreamAdapter> const sa = device->zelNboAttrLogSaIs({}, 1, ends.second->out(), channel.ptr());
  send(sa->entityId(), 135, [](Ptr<Out> const& out) { out << 2u; });
  EXPECT_EQ(sa->syncMode(), 2u);
  EXPECT_FALSE(sa->isResynchronizing());
  EXPECT_EQ(channel->mode(), 3);
  // Mode 1, and the entity in a directory: its entry's state is set.
  Ptr<Zel::Dir> const dir = Zel::Dir::DirIs(Zel::Name("dir"));
  Ptr<SmbusDevice> const loose = SmbusDevice::SmbusDeviceIs("loose", SmbusDeviceId(1), nullptr);
  // The device must be in the directory before the record arrives, since it is this entry whose
  // state is checked afterwards.
  dir->entryIs(loose);
  send(idOf(loose), 135, [](Ptr<Out> const& out) { out << 1u; });
  EXPECT_EQ(dir->entry(Zel::Name("loose"))->state(), 3);
  EXPECT_EQ(demuxer().recordsRefused(), 0u);
}

// Adapters that log their own change handlers, as re-sending calls them.
template <class S>
class Spy : public S::ZelNboAttrLogSa {
 public:
  // Turns notification on, without which the handlers below would not be expected to run. The log
  // is held by reference and must outlive the adapter.
  Spy(Log& log, Ptr<S> const& entity, Ptr<Out> const& out)
      : S::ZelNboAttrLogSa({}, entity, 1, out, nullptr), log_(log) {
    this->hasNotificationActiveIs(true);
  }

 protected:
  Log& log_;
};
class DeviceSpy : public Spy<SmbusDevice> {
 public:
  using Spy::Spy;
  void onReadDelay() override { log_.push_back("onReadDelay"); }
};
class MuxSpy : public Spy<SmbusMux> {
 public:
  using Spy::Spy;
  void onUpstreamBus(MuxBusId key) override { log_.push_back("onUpstreamBus(" + keyText(key) + ")"); }
};
class TopologySpy : public Spy<SmbusTopology> {
 public:
  using Spy::Spy;
  void onNode(Zel::Name key) override { log_.push_back("onNode(" + keyText(key) + ")"); }
};

// Re-sending ends in the adapter's own change handler, which gets the key from the record. The
// model stays as it was, which the dump confirms.
TEST_F(Inbound, ReSendingCallsTheOwnHandlerWithTheKey) {
  Log log;
  auto const deviceSa = Zel::newPtr<DeviceSpy>(log, device, ends.second->out());
  auto const muxSa = Zel::newPtr<MuxSpy>(log, mux, ends.second->out());
  auto const topologySa = Zel::newPtr<TopologySpy>(log, topology, ends.second->out());
  std::string const before = dump();
  deviceSa->handleAttrDeserialization(263, 0, 0, recordIn(bodyOf([](Ptr<Out> const& out) { out << 1u; })));
  muxSa->handleAttrDeserialization(
      258, 0, 0, recordIn(bodyOf([&](Ptr<Out> const& out) { out << MuxBusId(3) << muxSa->entityId(); })));
  // Key 4 is not in the multiplexer. The handler is called even so, whereas applying such a
  // removal notifies nobody.
  muxSa->handleAttrDeserialization(-258, 0, 0, recordIn(bodyOf([](Ptr<Out> const& out) { out << MuxBusId(4); })));
  topologySa->handleAttrDeserialization(-258, 0, 0,
                                        recordIn(bodyOf([](Ptr<Out> const& out) { out << Zel::Name("n"); })));
  EXPECT_EQ(log, (Log{"onReadDelay", "onUpstreamBus(3)", "onUpstreamBus(4)", "onNode(n)"}));
  EXPECT_EQ(dump(), before);
  // Applying a child found again calls the handler once, directly.
  log.clear();
  // Name and cell id match the fixture's node, so it is found again and no change is notified. The
  // single log entry therefore comes from the direct call, and the node's adapter takes the new
  // id.
  send(topologySa->entityId(), 258, [](Ptr<Out> const& out) { out << Zel::Name("n") << Cell::CellId(1) << kChildId; });
  EXPECT_EQ(log, Log{"onNode(n)"});
  EXPECT_EQ(topology->node("n"), node);
  EXPECT_EQ(node->zelNboAttrLogSa(ends.second->out())->entityId(), kChildId);
}

}  // namespace
}  // namespace ferrow_test
