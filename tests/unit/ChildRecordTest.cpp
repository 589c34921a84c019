// The records of the eight instantiating collections: a member's creation
// record [owner, +A, 151 | key, constructor arguments, member id] and a
// key's removal record [owner, -A | key], written at once, deferred, or not
// at all while the owner applies its peer's record; the member's adapter;
// and the descriptors' announcement of a child.
#include <gtest/gtest.h>

#include "ChildRecordCollections.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Fixtures.h"
#include "Zel/ZelType.h"

namespace {

using namespace ferrow_test;
using namespace Hardware;

// Stands in the word field of a creation record. A removal has 0 there and is marked by its
// negated attribute instead.
constexpr std::uint32_t kCreation = Zel::NboAttrLog::kChildCreationMark;

// Fixture for one row C of the collections. It builds the expected frames for index 0, the member
// that the rows' add and del use by default. The typed tests reach its members through this->,
// since the base class depends on the type parameter.
template <class C>
struct EachCollection : SourceEnd {
  // The creation record of `member` under the owner adapter `owner`.
  template <class M>
  Frame creation(std::uint64_t owner, M const& member) {
    // The member's adapter is dereferenced here, so the member must have been announced before
    // this is called. For BusDevices the body is "d1", then device id 0x21, then the adapter's id.
    return record(owner, C::number, kCreation, [&](Ptr<Out> const& o) {
      C::key(o);
      C::arguments(o);
      o << existingAdapterOf(member)->entityId();
    });
  }
  Frame removal(std::uint64_t owner) {
    // The body is the key and nothing else. For BusEndpoints that is attribute -259 with key 7.
    return record(owner, -C::number, 0, [](Ptr<Out> const& o) { C::key(o); });
  }
};

TYPED_TEST_SUITE(EachCollection, Collections, ferrow_test::TypeName);

// The owner's adapter is made before the member is added, so the addition and the removal each
// reach the log as a change. Reading the frames empties the output, which is why the second
// comparison sees the removal alone.
TYPED_TEST(EachCollection, AnAddedMemberIsAnnouncedAndARemovedKeyGoesAsARemoval) {
  auto const owner = TypeParam::owner();
  auto const sa = this->adapterOf(owner);
  std::uint64_t const eid = sa->entityId().value();
  // Without this the addition would be deferred to a flush and the output would still be empty at
  // the comparison.
  this->overThreshold();
  auto const member = TypeParam::add(*owner);
  // The member has its adapter on the owner's log; the record names its id.
  ASSERT_TRUE(this->existingAdapterOf(member));
  EXPECT_EQ(framesOf(this->out()), std::vector<Frame>{this->creation(eid, member)});
  TypeParam::del(*owner);
  EXPECT_EQ(framesOf(this->out()), std::vector<Frame>{this->removal(eid)});
  // Writing both records leaves the owner's adapter inactive.
  EXPECT_FALSE(sa->isActive());
}

TYPED_TEST(EachCollection, AnnouncingAMemberAgainFindsItsAdapter) {
  auto const owner = TypeParam::owner();
  auto const sa = this->adapterOf(owner);
  this->overThreshold();
  auto const member = TypeParam::add(*owner);
  auto const adapter = this->existingAdapterOf(member);
  // Called for its effect: it drains the first creation record, so that the next read shows what
  // zelInstantiateSerialize writes by itself.
  framesOf(this->out());
  // Not yet serialized: the record again, from the same adapter.
  sa->zelInstantiateSerialize();
  // Had a second adapter been made, the member would have another id and the repeated record would
  // no longer match the first.
  EXPECT_EQ(this->existingAdapterOf(member), adapter);
  EXPECT_EQ(framesOf(this->out()), std::vector<Frame>{this->creation(sa->entityId().value(), member)});
  // Serialized: nothing is written, and the flags are still replaced.
  adapter->wasSerializedIs(true);
  // Changed on the owner after the member's adapter was made, so the last check shows that the
  // second pass carries the new flag to an existing adapter.
  sa->isReadOnlyRemoteIs(true);
  sa->zelInstantiateSerialize();
  EXPECT_TRUE(framesOf(this->out()).empty());
  EXPECT_TRUE(adapter->isReadOnlyRemote());
}

// The members initialise in declaration order, each from the one before: the bus, its adapter, the
// adapter's id. No device exists yet, so each test starts with an empty collection.
struct Devices : SourceEnd {
  Ptr<Smbus> const bus = Smbus::SmbusIs("b");
  Ptr<Smbus::ZelNboAttrLogSa> const sa = adapterOf(bus);
  std::uint64_t const eid = sa->entityId().value();
  // Takes name and device id from the device itself, so it serves any device of the bus, provided
  // the device already has its adapter.
  Frame creation(Ptr<SmbusDevice> const& device) {
    return record(eid, 260, kCreation, [&](Ptr<Out> const& o) {
      o << device->name() << device->deviceId() << existingAdapterOf(device)->entityId();
    });
  }
};

TEST_F(Devices, BelowTheThresholdAChangeWaitsForTheFlushItSchedules) {
  bus->deviceIs("d1", SmbusDeviceId(1));
  EXPECT_TRUE(framesOf(out()).empty());
  // The deferred change is held in the adapter's flow-out, which notes the attribute to send, and
  // one flush is scheduled on the demuxer.
  ASSERT_TRUE(sa->flowOut());
  EXPECT_EQ(sa->flowOut()->attrId(), 260);
  EXPECT_EQ(sa->flowOut()->start(), 0x7fffffff);
  EXPECT_EQ(demuxer()->scheduledCount(), 1u);
}

TEST_F(Devices, DuringAScheduledFlushAChangeIsWrittenAtOnce) {
  // The anchor has to be a named object: a temporary would end with this statement, before the
  // device is added. The threshold is not raised here, so the immediate write is due to the
  // anchor.
  Zel::Entity::ZelNboAttrLogSa::HandlingScheduledFlowOutAnchor const flush(sa.ptr(), true);
  Ptr<SmbusDevice> const device = bus->deviceIs("d1", SmbusDeviceId(1));
  EXPECT_EQ(framesOf(out()), std::vector<Frame>{creation(device)});
}

TEST_F(Devices, WithoutImmediateTransmissionTheOutputDecides) {
  // adapterOf allows immediate transmission; with that withdrawn, the adapter puts the question to
  // the output before it writes. The three devices then differ in one condition at a time: below
  // the threshold, above it, and above it with the output refusing.
  sa->allowsImmediateTransmissionIs(false);
  // The output takes it, but the log is below the threshold: deferred.
  bus->deviceIs("d1", SmbusDeviceId(1));
  EXPECT_TRUE(framesOf(out()).empty());
  EXPECT_EQ(sa->prepareLog().back(), (Zel::StreamAdapter::PrepareQuestion{260, false}));
  overThreshold();
  Ptr<SmbusDevice> const device = bus->deviceIs("d2", SmbusDeviceId(2));
  // Just d2's record is written; d1, deferred before, neither holds it back nor goes out with it.
  EXPECT_EQ(framesOf(out()), std::vector<Frame>{creation(device)});
  // The output refuses: deferred whatever the threshold.
  out()->immediateOkIs(false);
  bus->deviceIs("d3", SmbusDeviceId(3));
  EXPECT_TRUE(framesOf(out()).empty());
}

TEST_F(Devices, ARecordThatKeepsFailingIsDeferredAfterItsRetries) {
  overThreshold();
  // One attempt and eight retries fail: the key is owed, ids count as out.
  out()->failNextHeadersIs(9);
  bus->deviceIs("d1", SmbusDeviceId(1));
  EXPECT_TRUE(framesOf(out()).empty());
  ASSERT_TRUE(sa->flowOut());
  EXPECT_TRUE(sa->flowOut()->eidsExhausted());
  EXPECT_EQ(sa->flowOut()->attrId(), 260);
  // Fewer failures: written by a retry.
  sa->flowOut()->eidsExhaustedIs(false);
  // Eight failures use up the first attempt and seven retries, so the eighth and last retry writes
  // the record. With nine, as above, none is left.
  out()->failNextHeadersIs(8);
  Ptr<SmbusDevice> const device = bus->deviceIs("d2", SmbusDeviceId(2));
  EXPECT_EQ(framesOf(out()), std::vector<Frame>{creation(device)});
}

// The bus's adapter got its id when the fixture was built, before the limit was set, so it is the
// new device that finds none. The key is then owed in the same way as after failed retries.
TEST_F(Devices, AMemberWithoutAnIdYetIsOwed) {
  overThreshold();
  demuxer()->entityIdLimitIs(1);
  bus->deviceIs("d1", SmbusDeviceId(1));
  EXPECT_TRUE(framesOf(out()).empty());
  ASSERT_TRUE(sa->flowOut());
  EXPECT_TRUE(sa->flowOut()->eidsExhausted());
  EXPECT_FALSE(sa->isActive());
}

// Two separate cases: a change during resynchronisation, and one seen by an adapter that has a
// message channel.
TEST_F(Devices, NothingIsWrittenWhileResynchronisingOrForTheChangeBeingApplied) {
  overThreshold();
  sa->isResynchronizingIs(true);
  bus->deviceIs("d1", SmbusDeviceId(1));
  EXPECT_TRUE(framesOf(out()).empty());
  // No flow-out exists, so the change is not owed either; this is what sets it apart from a
  // deferred change.
  EXPECT_FALSE(sa->flowOut());
  sa->isResynchronizingIs(false);
  // A message channel of mode 4 hears of every change, first.
  auto const entry = Zel::MsgChannel::Constrainer::ZelEntry::zelEntryIs();
  entry->modeIs(4);
  // A second adapter for the same bus, on an output of its own and with the entry as its message
  // channel. The fixture's adapter stays in place beside it.
  Ptr<Smbus::ZelNboAttrLogSa> const channelled = Zel::dynamicPtrCast<Smbus::ZelNboAttrLogSa>(
      bus->zelNboAttrLogSaIs(Zel::StreamAdapter::publishingFlags(), 1, Zel::NboAttrLog::Out::outIs(), entry.ptr()));
  // d1 is still in the bus although its addition was never written, so this is a real change, and
  // the channel records it once, with its key.
  bus->deviceDel("d1");
  ASSERT_EQ(entry->writeLog().size(), 1u);
  EXPECT_EQ(entry->writeLog()[0].attributeId, 260);
  EXPECT_TRUE(entry->writeLog()[0].hasKey);
}

TEST_F(Devices, AReadOnlyCopyRefusesTheChangeBeforeWritingAnything) {
  overThreshold();
  sa->isReadOnlyIs(true);
  // The handler is called directly, with null standing for a removed key. The empty output
  // afterwards shows that the refusal comes before any byte is committed.
  EXPECT_THROW(sa->zelHandleDeviceSerializeSing("d1", nullptr), Zel::ReadOnlyException);
  EXPECT_TRUE(framesOf(out()).empty());
  // isReadOnly stays set; being converted to writable is enough to lift the refusal, and the same
  // call now writes one record.
  sa->convertedToWritableIs(true);
  sa->zelHandleDeviceSerializeSing("d1", nullptr);
  EXPECT_EQ(framesOf(out()).size(), 1u);
}

TEST_F(Devices, WhileApplyingThePeersRecordTheMembersAdapterTakesTheRecordsId) {
  // The input stands on a record whose body is the member's id.
  Bytes const body = bodyOf([](Ptr<Out> const& o) { o << EntityId(42); });
  Ptr<Zel::NboAttrLog::In> const& in = ends.first->in();
  // The input is given this copy, while body keeps the original for the comparison further down
  // that shows the bytes were not rewritten.
  Bytes bytes = body;
  Zel::NboAttrLog::Wire::Frame frame;
  frame.kind = FrameKind::record;
  frame.bodyLength = static_cast<std::uint32_t>(bytes.size());
  in->frameIs(frame, bytes);
  // The device is made directly rather than through the bus's deviceIs, so that the test can call
  // the handler itself once the input and isActive are in place.
  Ptr<SmbusDevice> const device = SmbusDevice::SmbusDeviceIs("d1", SmbusDeviceId(1), bus.ptr());
  // Marks the adapter as applying its peer's record. The handler clears the mark, as the check
  // below shows, which is why it is set again before the second call.
  sa->isActiveIs(true);
  sa->zelHandleDeviceSerializeSing("d1", device);
  // The frame is released after the handler has run, because the handler takes the member's id,
  // 42, from it.
  in->frameDel();
  EXPECT_TRUE(framesOf(out()).empty());
  EXPECT_FALSE(sa->isActive());
  auto const adapter = existingAdapterOf(device);
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->entityId(), EntityId(42));
  // The adapter is also registered under that id, so the demuxer finds it when asked for entity
  // 42.
  EXPECT_EQ(demuxer()->reactor(EntityId(42)), adapter);
  EXPECT_FALSE(adapter->isMarkedForDeletion());
  // The owner's id is a unified one: the bytes read stay as they were.
  EXPECT_EQ(bytes, body);
  // A key removed meanwhile: nothing.
  sa->isActiveIs(true);
  sa->zelHandleDeviceSerializeSing("d2", nullptr);
  EXPECT_TRUE(framesOf(out()).empty());
  EXPECT_FALSE(sa->isActive());
}

TEST_F(Devices, TheLookupsAnswerNoneAndTheReleaseRemountsTheMembersAdapter) {
  overThreshold();
  Ptr<SmbusDevice> const device = bus->deviceIs("d1", SmbusDeviceId(1));
  auto const adapter = existingAdapterOf(device);
  ASSERT_TRUE(adapter);
  // The device does have an adapter, and still both the plain and the const overload answer null;
  // the cast on the next line selects the const one.
  EXPECT_FALSE(sa->deviceNboAttrLogAdapter(device));
  EXPECT_FALSE(static_cast<Smbus::ZelNboAttrLogSa const&>(*sa).deviceNboAttrLogAdapter(device));
  EXPECT_FALSE(sa->deviceNboAttrLogAdapterDel(nullptr));
  // This device was made without a parent and has no adapter, so its release answers null just as
  // that of a null device does.
  EXPECT_FALSE(sa->deviceNboAttrLogAdapterDel(SmbusDevice::SmbusDeviceIs("x", SmbusDeviceId(2), nullptr)));
  // Taken before the release, to look the id up in the demuxer afterwards. The release returns the
  // adapter, removes it from the demuxer and detaches it from its output.
  EntityId const id = adapter->entityId();
  EXPECT_EQ(sa->deviceNboAttrLogAdapterDel(device), adapter);
  EXPECT_FALSE(demuxer()->reactor(id));
  EXPECT_FALSE(adapter->nboAttrLogOut());
}

TEST_F(SourceEnd, AnAccelIsAnnouncedWithItsInterruptControllersId) {
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("e");
  auto const sa = adapterOf(engine);
  auto const controller = Partix::IntCtrl::IntCtrlIs("ic");
  // Gives the controller an adapter, and with it an id on this output, before the accel is added.
  // The accel's record can then name it without another record going first.
  auto const controllerSa = controller->zelNboAttrLogSaIs(Zel::StreamAdapter::publishingFlags(), 1, out(), nullptr);
  controllerSa->isEnabledIs(true);
  overThreshold();
  auto const accel = engine->accelIs(OlvaneAccelId(3), SmbusAccel::version1, 8u, controller);
  // version1 is written as 1. The controller's id stands where the EngineAccels row, which has no
  // controller, writes a default EntityId.
  Frame const expected = record(sa->entityId().value(), 259, kCreation, [&](Ptr<Out> const& o) {
    o << OlvaneAccelId(3) << 1 << 8u << controllerSa->entityId() << existingAdapterOf(accel)->entityId();
  });
  EXPECT_EQ(framesOf(out()), std::vector<Frame>{expected});
}

TEST_F(SourceEnd, AnAccelsOrphanControllerIsAnnouncedAsARootFirst) {
  Ptr<SmbusEngine> const engine = SmbusEngine::SmbusEngineIs("e");
  auto const sa = adapterOf(engine);
  overThreshold();
  // The controller has no adapter on this output yet, so it has no id for the accel's record to
  // name. Its own record, on entity 1, therefore comes first and the accel's creation second; a
  // reader meets the controller before the reference to it.
  engine->accelIs(OlvaneAccelId(3), SmbusAccel::version1, 8u, Partix::IntCtrl::IntCtrlIs("ic"));
  std::vector<Frame> const frames = framesOf(out());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].entity, 1u);
  EXPECT_EQ(frames[0].attribute, 136);
  EXPECT_EQ(frames[1].attribute, 259);
  EXPECT_EQ(frames[1].word, kCreation);
}

// The attribute log's registry as the framework has it once the types are
// registered: a parent's attribute named as the parent names it.
struct NamingRegistry final : Zel::NboAttrLog::TypeRegistry {
  Zel::ZelType const* typeNode(Zel::Name const& name) const override { return Zel::ZelType::typeNode(name); }
  Ptr<Zel::Entity> newEntity(Zel::ZelType const& type, Ptr<Zel::NboAttrLog::In> const& in,
                             Zel::PtrInterface::NotifieeConst::Zel_BitSet flags, unsigned number,
                             Zel::PtrInterface* msgChannel) const override {
    return type.newEntity(in, flags, number, msgChannel);
  }
  void childAttrLogIs(Zel::Entity const& parent, AttributeId attribute, Ptr<Zel::Entity> const& child,
                      Ptr<Out> const& out) const override {
    // Turns the parent's attribute id into the parent's own name for it, wraps both in a
    // descriptor and hands that to the parent's type, which announces the child.
    parent.fwkType()->childAttrLogIs(attributeNamed(parent.attributeString(attribute), attribute), child, out);
  }
  // Just the name and the id are filled in; the other parts of the descriptor are null or default.
  static Ptr<Zel::ZelAttr const> attributeNamed(Zel::String8 const& name, AttributeId id) {
    return Zel::newPtr<Zel::ZelAttr>(Zel::Name(name), nullptr, nullptr, nullptr, nullptr, Zel::ZelAttr::AttrFlags{},
                                     id);
  }
};

// The registry is installed through a process-wide pointer to a member of this fixture. The
// destructor has to clear it, or later tests would reach a registry that no longer exists.
struct Descriptors : SourceEnd {
  NamingRegistry const registry;
  Descriptors() { Zel::NboAttrLog::typeRegistryIs(&registry); }
  ~Descriptors() override { Zel::NboAttrLog::typeRegistryIs(nullptr); }
};

TEST_F(Descriptors, AChildOfAPublishedParentIsAnnouncedThroughIt) {
  Ptr<SmbusTopology> const topology = SmbusTopology::SmbusTopologyIs("t");
  Ptr<SmbusTopologyNode> const node = topology->nodeIs("n1", Cell::CellId(9));
  Ptr<Smbus> const bus = node->smbusIs("b1");
  // Only the topology is published at this point; node and bus have no adapters yet and get them
  // by being asked for their ids, parent before child.
  auto const topologySa = adapterOf(topology);
  // The node's id, asked for with creation, announces it through its parent.
  EXPECT_THROW(node->entityId(out(), true, true, true), Zel::AttrLogRecordException);
  // Although the call threw, the adapter is in place and the record is committed. The same call
  // made again returns the id.
  auto const nodeSa = existingAdapterOf(node);
  ASSERT_TRUE(nodeSa);
  Frame const expected = record(topologySa->entityId().value(), 258, kCreation, [&](Ptr<Out> const& o) {
    o << Zel::Name("n1") << Cell::CellId(9) << nodeSa->entityId();
  });
  EXPECT_EQ(framesOf(out()), std::vector<Frame>{expected});
  EXPECT_EQ(node->entityId(out(), true, true, true), nodeSa->entityId());
  // Its bus in turn, through the node.
  EXPECT_THROW(bus->entityId(out(), true, true, true), Zel::AttrLogRecordException);
  ASSERT_TRUE(existingAdapterOf(bus));
  // The bus's record stands under the node's id, not the topology's: each child is announced by
  // its direct parent.
  EXPECT_EQ(framesOf(out()).at(0).entity, nodeSa->entityId().value());
}

// Of the two attributes tried, 258 is not an instantiating collection and leaves the device
// without record or adapter, while 260 is the device collection and gives it both. The threshold
// is not raised, yet the announcement through the type is committed at once.
TEST_F(Descriptors, AnAttributeThatIsNoInstantiatingCollectionGoesToTheBaseType) {
  Ptr<Smbus> const bus = Smbus::SmbusIs("b");
  Ptr<SmbusDevice> const device = bus->deviceIs("d1", SmbusDeviceId(1));
  // Called for its effect of publishing the bus. The device was added before, so adding it wrote
  // nothing to this output.
  adapterOf(bus);
  Zel::ZelType const* const type = Smbus::_fwkType();
  type->childAttrLogIs(NamingRegistry::attributeNamed("smbusId", 258), device, out());
  EXPECT_TRUE(framesOf(out()).empty());
  EXPECT_FALSE(existingAdapterOf(device));
  type->childAttrLogIs(NamingRegistry::attributeNamed("device", 260), device, out());
  ASSERT_TRUE(existingAdapterOf(device));
  EXPECT_EQ(framesOf(out()).size(), 1u);
}

}  // namespace
