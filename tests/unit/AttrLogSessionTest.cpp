// The attribute log's session layer: adapters, the demuxer, the flush driver
// and the dispatch of inbound frames, with a small entity type of the test's
// own (a "Thing" with a number and a reference) and its adapter.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HwOlvane/OlvaneId.h"
#include "Partix/Partix.h"
#include "Zel/Demuxer.h"
#include "Zel/ZelType.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Zel::AttributeId;
using Zel::Connection;
using Zel::EntityId;
using Zel::Ptr;
using Zel::StreamAdapter;
using Zel::NboAttrLog::Demuxer;
using Zel::NboAttrLog::FlowOut;
using Zel::NboAttrLog::In;
using Zel::NboAttrLog::MsgHeader;
using Zel::NboAttrLog::Out;
using Flags = StreamAdapter::Zel_BitSet;
namespace Wire = Zel::NboAttrLog::Wire;
// These manipulators bracket a record. The header is set with nextHeaderIs first, then come open,
// the body and commit, in that order.
constexpr auto open = Connection::Out::transactOpen;
constexpr auto commit = Connection::Out::transactCommit;
// The order of the ids matters: handleAttrFlowOut compares its start position with them, so the
// number has to keep a smaller id than the reference.
constexpr AttributeId kValue = 258;
constexpr AttributeId kFriend = 259;
constexpr AttributeId kChildren = 260;

class Thing;

// Declared ahead because Thing::fwkType needs it, while the descriptor behind it needs the
// complete Thing and its adapter.
Zel::ZelType* thingType();

// An entity with a number (258), a reference to another Thing (259) and
// children (260).
class Thing : public Zel::Entity {
 public:
  class Sa;
  static Ptr<Thing> ThingIs(Zel::Name name) { return Zel::newPtr<Thing>(std::move(name)); }
  explicit Thing(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}

  std::uint32_t value = 0;
  Ptr<Thing> other;
  std::vector<Ptr<Thing>> children;
  // Sets both the parent and the attribute the child hangs on, because the library uses the two to
  // route the child's announcement to ThingType::childAttrLogIs. The name is not checked against
  // existing children, so a repeated name adds a second child.
  Ptr<Thing> childIs(Zel::Name name) {
    Ptr<Thing> child = ThingIs(std::move(name));
    child->parentIs(this);
    child->parentAttrIdIs(kChildren);
    children.push_back(child);
    return child;
  }

  Zel::ValidPtr<ZelNboAttrLogSa> zelNboAttrLogSaIs(Flags flags, unsigned number, Ptr<Out> const& out,
                                                   Zel::PtrInterface* msgChannel) override;
  Zel::ZelType* fwkType() const override { return thingType(); }
};

// Thing's adapter: a flush that writes the number and then the reference,
// stopping between them when the output takes no more; inbound records set
// them.
class Thing::Sa : public Zel::Entity::ZelNboAttrLogSa {
 public:
  Sa(Flags flags, Thing* thing, unsigned number, Ptr<Out> const& out, Zel::PtrInterface* msgChannel)
      : ZelNboAttrLogSa(flags, number, out, msgChannel) {
    // Binding the notifier is what ties the adapter to its entity. thing() reads it back, and the
    // entity's lookup by output finds the adapter through it.
    notifierIs(Ptr<Zel::PtrInterface const>(thing));
  }
  static Zel::ValidPtr<Sa> ZelNboAttrLogSaIs(Flags flags, Thing* thing, unsigned number, Ptr<Out> const& out,
                                             Zel::PtrInterface* msgChannel) {
    return Zel::newPtr<Sa>(flags, thing, number, out, msgChannel);
  }
  // Resolved from the current notifier on each call and not cached, so rebinding the notifier
  // takes effect at once. The result is null when the notifier is not a Thing.
  Thing* thing() { return dynamic_cast<Thing*>(zelNotifierEntity()); }

  // One entry per marker, as "attribute:type:number", for example "260:2:3".
  std::vector<std::string> transactions;
  // Runs at the start of every flush call.
  std::function<void()> duringFlush;

  // Returns the attribute to resume at, or 0 when nothing is left. With start 0 both records are
  // written. If the output is full after the number the result is 259, and the next call with
  // start 259 skips the number and writes the reference.
  AttributeId handleAttrFlowOut(AttributeId start) override {
    if (duringFlush) duringFlush();
    // An adapter that may not write reports 0, the same answer as a finished flush, so it gives no
    // resume point.
    if (!isOkToSerialize()) return 0;
    // Cleared on every pass, so that the flag afterwards tells whether this pass ran out of ids. A
    // flush can also run without a flow-out, hence the test for null.
    if (flowOut()) flowOut()->eidsExhaustedIs(false);
    if (start <= kValue) {
      write(kValue, [&] { nboAttrLogOut() << thing()->value; });
      // Asked between records, after the number is committed, so a stop never splits a record.
      if (!continueFlowOut()) return kFriend;
    }
    if (start <= kFriend) {
      // Asking for the friend's id can announce the friend, which writes other records while this
      // one is open. That ends in an exception out of the body, so the reference is not committed.
      // Returning kFriend makes the driver write it again, and by then the id exists.
      try {
        write(kFriend, [&] {
          Ptr<Out> const& out = nboAttrLogOut();
          // An unset reference is written as a default EntityId, so the peer can clear its copy as
          // well as set it.
          out << (thing()->other ? thing()->other->entityId(out, true, true, true) : EntityId());
        });
      } catch (Zel::AttrLogRecordException const&) {
        return kFriend;  // its friend was announced first: again from here
      } catch (Zel::EntityIdUnavailableException const&) {
        // The resume point is the same as above, but the flag tells the driver that trying again
        // now is useless. The flow-out stays queued for a later round.
        flowOut()->eidsExhaustedIs(true);
        return kFriend;
      }
    }
    return 0;
  }
  void handleAttrDeserialization(AttributeId aid, DeserializationOptions options, unsigned length,
                                 Ptr<In> const& given) override {
    // A stream passed by the caller takes precedence over the adapter's own input.
    Ptr<In> const in = given ? given : nboAttrLogIn();
    // The anchor is a local object, so it covers whichever branch runs below and lets go on
    // return, also when a short body makes the read throw.
    IsActiveAnchor active;
    active.telIs(this);
    if (aid == kValue)
      thing()->value = in->nextU32();
    else if (aid == kFriend)
      thing()->other = in->nextEntity<Thing>();
    else if (aid == kChildren)
      childMade(*in);
    else
      doBaseZelNboAttrLogSaMsg(aid, options, length, given);
  }
  void handleAttrTransaction(AttributeId aid, AttrTransactionType type, unsigned n) override {
    // Recorded before the base class handles the marker, so the entry is there whatever that
    // handling changes.
    transactions.push_back(std::to_string(aid) + ":" + std::to_string(type) + ":" + std::to_string(n));
    ZelNboAttrLogSa::handleAttrTransaction(aid, type, n);
  }
  // Writes the root creation record that tells the peer to make this entity: section 1 names the
  // type, section 3 the entity and section 4 its id. The type name has to match the one ThingType
  // registers, or the peer refuses the record as an unknown root type.
  void doSerializeOrphan() override {
    Ptr<Out> const& out = nboAttrLogOut();
    out->nextHeaderIs({Zel::NboAttrLog::kRootCreationEntity, Zel::NboAttrLog::kRootCreationAttribute});
    out << open;
    out->currentPayloadSectionIs(1);
    out << Zel::TypeId("Test::Thing");
    out->currentPayloadSectionIs(3);
    out << thing()->name();
    out->currentPayloadSectionIs(4);
    out << entityId() << commit;
    doThis();
  }
  // A child from its creation record, its adapter bound to the record's id.
  void childMade(In& in) {
    // The name is read before the id because childAnnounce writes them in that order. The two
    // functions have to change together.
    Ptr<Thing> const child = thing()->childIs(Zel::Name(in.nextString()));
    EntityId const id = in.nextEntityId();
    // The child takes over its parent's flags without the bits outside the mask. Among those is
    // isActive, which would otherwise keep the child's adapter from serializing.
    Flags const flags(notificationFlags().bits() & serializeNotificationFlagsMask);
    // Binding the adapter to the id from the record lets later records for that id find the child,
    // and it enables the adapter.
    child->zelNboAttrLogSaIs(flags, 1, nboAttrLogOut(), nullptr)->doEntityIdIs(id, streamDemuxer(), true);
  }
  // A child's creation record under its parent's adapter.
  void childAnnounce(Ptr<Thing> const& child) {
    Ptr<Out> const& out = nboAttrLogOut();
    // The adapter has to exist before the record is opened, because the body ends with its entity
    // id.
    Zel::ValidPtr<ZelNboAttrLogSa> const childSa = child->zelNboAttrLogSaIs(notificationFlags(), 1, out, nullptr);
    // The header carries the parent's id, so at the peer the record arrives at the parent's
    // adapter, where attribute 260 leads to childMade.
    out->nextHeaderIs({entityId(), kChildren, 1, 0, Zel::NboAttrLog::kChildCreationMark, 0});
    out << open << child->name() << childSa->entityId() << commit;
  }

 private:
  // Writes one complete record around body. If body throws, commit is not reached and the
  // exception goes on to the caller, which is what handleAttrFlowOut relies on for the reference.
  template <class Body>
  void write(AttributeId aid, Body const& body) {
    nboAttrLogOut()->nextHeaderIs({entityId(), aid});
    nboAttrLogOut() << open;
    body();
    nboAttrLogOut() << commit;
  }
};

Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> Thing::zelNboAttrLogSaIs(Flags flags, unsigned number, Ptr<Out> const& out,
                                                                     Zel::PtrInterface* msgChannel) {
  // Naming Sa here decides what counts as a match: an existing Sa on this output is reused with
  // the new flags, and an adapter of another class is replaced.
  return Zel::zelNboAttrLogSaFindOrCreate<Sa>(this, flags, number, out, msgChannel);
}

// Thing's descriptor: a root from its name, a child announced through its
// parent's adapter; it records each announcement as "parent:attribute".
class ThingType final : public Zel::ZelType {
 public:
  // Registers the type under the name that root records carry, then its three attributes. An
  // announcement for an attribute that is not listed here fails before childAttrLogIs is called.
  ThingType() : ZelType(Zel::Name("Thing"), Zel::Entity::_fwkType()) {
    typeNodeIs(this, Zel::Name("Test::Thing"));
    for (auto const& [name, id] : {std::pair{"value", kValue}, {"friend", kFriend}, {"children", kChildren}})
      attributeQEnq(attrNode()->attrIs(Zel::Name(name), Ptr<Zel::ZelType>(this), nullptr, nullptr, {}, id));
  }
  // Takes the name from the stream. The id of the new entity is not read here.
  Ptr<Zel::Entity> newEntity(Ptr<In> const& in, Flags, unsigned, Zel::PtrInterface*) const override {
    return Thing::ThingIs(Zel::Name(in->nextString()));
  }
  void childAttrLogIs(Ptr<Zel::ZelAttr const> const& attr, Ptr<Zel::PtrInterface> const& child,
                      Ptr<Out> const& out) const override {
    Ptr<Thing> const thing = Zel::dynamicPtrCast<Thing>(child);
    // The cast relies on childIs, the one place in these tests that sets a parent, and there the
    // parent is a Thing.
    auto* const parent = static_cast<Thing*>(thing->parent());
    announced.push_back(std::string(parent->name().text()) + ":" + std::to_string(attr->id()));
    // The parent's adapter is looked up and not created, so the parent must already be on this
    // output when a child is announced.
    Zel::dynamicPtrCast<Thing::Sa>(parent->zelNboAttrLogSa(out))->childAnnounce(thing);
  }
  // Mutable because childAttrLogIs is const. The descriptor is shared by the whole process, so the
  // list outlives a test unless it is cleared.
  mutable std::vector<std::string> announced;
};

ThingType* thingDescriptor() {
  // Created on first use and never deleted, so type pointers held by entities or by the registry
  // stay valid until the process ends.
  static ThingType* const type = new ThingType();
  return type;
}
Zel::ZelType* thingType() { return thingDescriptor(); }

class Session : public ::testing::Test {
 protected:
  // Empties the list that the shared descriptor carries over from earlier tests.
  void SetUp() override { thingDescriptor()->announced.clear(); }

  // The first end is pumped before the second in each round, so what it sends can be taken in
  // within the same round. Several rounds leave room for anything that needs another trip.
  void pumpBoth(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
      ends.first->pump();
      ends.second->pump();
    }
  }
  // Null when the second end has no such root or when it is not a Thing, so tests assert the
  // result before using it.
  Ptr<Thing> replica(std::string const& name) const {
    return Zel::dynamicPtrCast<Thing>(ends.second->demuxer()->root(Zel::Name(name), thingType()));
  }
  Ptr<Thing::Sa> saOf(Ptr<Thing> const& thing, Ptr<Connection> const& end) const {
    return Zel::dynamicPtrCast<Thing::Sa>(thing->zelNboAttrLogSa(end->out()));
  }
  // Publishes `a` on the first end with a budget for the root record and
  // the number only: its adapter stays queued at the reference.
  Ptr<StreamAdapter> publishedToTheReference(Ptr<Thing> const& a) {
    // The root record uses up the first unit and the number the second. The flush that rootPublish
    // starts then returns kFriend and the flow-out stays queued there.
    ends.first->out()->budgetIs(2);
    return ends.first->demuxer()->rootPublish(a);
  }
  // Frames sent to the second end as the first end's bytes.
  void deliver(std::function<void(Ptr<Out> const&)> const& write) {
    // Writes straight to the output without an adapter, so a test can send records that no adapter
    // would produce.
    write(ends.first->out());
    ends.first->flush();
    ends.second->receive();
  }

  // Made anew for each test. Tests that need another transport assign over it before they use
  // either end.
  Connection::Pair ends = Connection::memoryPair();
};

// Nothing in the test registers these types, so a lookup that succeeds shows that loading the
// library did it.
TEST(PartixTypes, AreNamedToTheRegistryByTheirQualifiedNamesWhenTheLibraryLoads) {
  EXPECT_EQ(Zel::ZelType::typeNode(Zel::Name("Partix::ConnectionEndpoint")), Partix::ConnectionEndpoint::_fwkType());
  EXPECT_EQ(Zel::ZelType::typeNode(Zel::Name("Partix::Ham")), Partix::Ham::_fwkType());
  EXPECT_EQ(Zel::ZelType::typeNode(Zel::Name("Partix::IntCtrl")), Partix::IntCtrl::_fwkType());
}

TEST_F(Session, TwoEndsConvergeOverEveryTransport) {
  for (auto const maker : {&Connection::memoryPair, &Connection::socketPair, &Connection::pipePair}) {
    ends = maker();
    Ptr<Thing> const a = Thing::ThingIs("a");
    a->value = 3;
    // One object is both child and reference, so the copy has to resolve the reference to the
    // child that it made from the creation record.
    a->other = a->childIs("c");
    ends.first->demuxer()->rootPublish(a);
    pumpBoth();
    ASSERT_TRUE(replica("a"));
    EXPECT_EQ(replica("a")->value, 3u);
    // The child is announced through its parent and named by the reference.
    ASSERT_TRUE(replica("a")->other);
    EXPECT_EQ(replica("a")->other->name(), Zel::Name("c"));
    EXPECT_EQ(ends.second->demuxer()->recordsRefused(), 0u);
  }
}

TEST_F(Session, AReplicaInAnotherProcessFollowsTheSource) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // Forked before either connection exists, so each process builds its own on its own end of the
  // socket pair.
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The replica: answers checkpoint 1 with checkpoint 2 carrying the
    // replica's number.
    ::close(fds[0]);
    // The loop below also ends when the connection closes, so the child does not wait for a
    // checkpoint that can no longer come.
    Ptr<Connection> const end = Connection::fdConnection(fds[1], fds[1], 1);
    while (end->isOpen() && !(end->lastCheckpoint() && end->lastCheckpoint()->number == 1)) end->pump();
    // Null if the connection closed before the root arrived. The digest is then 0 and the exit
    // status 1.
    auto const copy = Zel::dynamicPtrCast<Thing>(end->demuxer()->root(Zel::Name("a"), thingType()));
    end->out()->checkpointIs(2, copy ? copy->value : 0);
    // The output has to be drained before the process ends, or the answer could be lost. Leaving
    // through _exit skips the exit handlers and stdio buffers inherited from the test runner.
    end->out()->byeIs();
    while (end->isOpen() && end->out()->unsentBytes() != 0) end->pump();
    ::_exit(copy ? 0 : 1);
  }
  ::close(fds[1]);
  // The second end is empty here because it lives in the other process, so the helpers that use
  // ends.second cannot be called.
  ends = {Connection::fdConnection(fds[0], fds[0], 0), {}};
  Ptr<Thing> const a = Thing::ThingIs("a");
  a->value = 7;
  ends.first->demuxer()->rootPublish(a);
  // The first state, with 7, is sent before the number changes. The digest of 11 expected below
  // therefore shows that the update arrived and not just the initial state.
  ends.first->pump();
  a->value = 11;
  // value is a plain field and assigning it notifies nobody, so the flush has to be asked for.
  ends.first->demuxer()->createFlowOut(saOf(a, ends.first), {}, false, 0);
  ends.first->pump();
  // Written after the update, so the peer has the new number by the time it meets the checkpoint.
  ends.first->out()->checkpointIs(1, 0);
  while (ends.first->isOpen() && !ends.first->lastCheckpoint()) ends.first->pump();
  int status = 0;
  // If the child died early its end closes and the loop above stops. The exit status and the
  // missing checkpoint then fail the test, and it does not hang.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ends.first->lastCheckpoint());
  EXPECT_EQ(ends.first->lastCheckpoint()->digest, 11u);
}

TEST_F(Session, FindOrCreateKeepsOneAdapterAndRemovalAnswersIt) {
  Ptr<Thing> const t = Thing::ThingIs("t");
  Ptr<Out> const& out = ends.first->out();
  Flags flags;
  flags.isReadOnlyIs(true);
  Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> const sa = t->zelNboAttrLogSaIs({}, 1, out, nullptr);
  // The second call passes another number and other flags. It gets the same adapter back, with the
  // new flags applied.
  EXPECT_EQ(t->zelNboAttrLogSaIs(flags, 2, out, nullptr), sa);
  EXPECT_TRUE(sa->isReadOnly());
  EXPECT_THROW(t->zelNboAttrLogSaIs({}, 1, Ptr<Out>(), nullptr), Zel::RangeException);
  EXPECT_FALSE(t->zelNboAttrLogSaDel(Ptr<Out const>()));
  EXPECT_EQ(t->zelNboAttrLogSaDel(out), sa);
  // The local pointer keeps the removed adapter alive, so its id can still be used to show that
  // the demuxer has let go of it.
  EXPECT_FALSE(ends.first->demuxer()->reactor(sa->entityId()));
  EXPECT_FALSE(t->zelNboAttrLogSaDel(out));

  // An adapter of another class on the log is removed first.
  struct Other final : Zel::Entity::ZelNboAttrLogSa {
    // Binding the notifier is enough for the entity to find this adapter; the test does not add it
    // anywhere else.
    Other(Thing* thing, Ptr<Out> const& out) : ZelNboAttrLogSa({}, 1, out, nullptr) {
      notifierIs(Ptr<Zel::PtrInterface const>(thing));
    }
  };
  Ptr<Other> const other = Zel::newPtr<Other>(t.ptr(), out);
  EXPECT_EQ(t->zelNboAttrLogSa(out), other);
  Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> const own = t->zelNboAttrLogSaIs({}, 1, out, nullptr);
  EXPECT_TRUE(Zel::dynamicPtrCast<Thing::Sa>(own));
  EXPECT_FALSE(ends.first->demuxer()->holds(other->entityId(), other.ptr()));
}

TEST_F(Session, TwoEndsOverASocketPairConverge) {
  ends = Connection::socketPair();
  Ptr<Thing> const a = Thing::ThingIs("a");
  Ptr<Thing> const b = Thing::ThingIs("b");
  a->value = 7;
  // b has no parent, so naming it makes the library announce it with a root record of its own and
  // not through a.
  a->other = b;
  ends.first->demuxer()->rootPublish(a);
  pumpBoth();
  ASSERT_TRUE(replica("a")) << ends.second->demuxer()->lastRefusal().string();
  EXPECT_EQ(replica("a")->value, 7u);
  // b was announced as a root before the record that names it.
  ASSERT_TRUE(replica("a")->other);
  EXPECT_EQ(replica("a")->other->name(), Zel::Name("b"));
  EXPECT_EQ(ends.second->demuxer()->recordsRefused(), 0u);

  a->value = 9;
  ends.first->demuxer()->createFlowOut(saOf(a, ends.first), {}, false, 0);
  pumpBoth();
  EXPECT_EQ(replica("a")->value, 9u);
  // The flow-out is dropped once sent.
  EXPECT_FALSE(saOf(a, ends.first)->flowOut());
  EXPECT_EQ(ends.first->demuxer()->scheduledCount(), 0u);
  // Adapters made for inbound roots never carry isActive.
  EXPECT_FALSE(saOf(replica("a"), ends.second)->isActive());
  EXPECT_TRUE(saOf(replica("a"), ends.second)->isEnabled());
}

TEST_F(Session, AnEndpointReplicatesItsFarEnd) {
  // The peer makes the endpoint through its descriptor, found by name.
  for (auto const maker : {&Connection::memoryPair, &Connection::socketPair}) {
    ends = maker();
    // The endpoint is known at the peer by the text of its number, hence the lookup of "3" below.
    Ptr<Partix::ConnectionEndpoint> const endpoint = Partix::ConnectionEndpoint::ConnectionEndpointIs(3);
    Ptr<Thing> const bus = Thing::ThingIs("bus");
    endpoint->otherEndConnectedToIs(bus.ptr());
    ends.first->demuxer()->rootPublish(endpoint);
    pumpBoth();
    auto const copy = Zel::dynamicPtrCast<Partix::ConnectionEndpoint>(
        ends.second->demuxer()->root(Zel::Name("3"), Partix::ConnectionEndpoint::_fwkType()));
    ASSERT_TRUE(copy) << ends.second->demuxer()->lastRefusal().string();
    ASSERT_TRUE(copy->otherEndConnectedTo());
    EXPECT_EQ(copy->otherEndConnectedTo()->name(), Zel::Name("bus"));
    // A later change follows; the copy's own change echoes nothing back.
    Ptr<Partix::Ham> const ham = Partix::Ham::HamIs("ham");
    // Unlike Thing's plain fields, this setter leads to a flush by itself: no createFlowOut call
    // is needed before pumping.
    endpoint->otherEndConnectedToIs(ham.ptr());
    pumpBoth();
    ASSERT_TRUE(copy->otherEndConnectedTo());
    EXPECT_EQ(copy->otherEndConnectedTo()->name(), Zel::Name("ham"));
    EXPECT_TRUE(dynamic_cast<Partix::Ham*>(copy->otherEndConnectedTo().ptr()));
    EXPECT_EQ(ends.second->out()->unsentBytes(), 0u);
    endpoint->otherEndConnectedToIs(nullptr);
    pumpBoth();
    EXPECT_FALSE(copy->otherEndConnectedTo());
    EXPECT_EQ(ends.second->demuxer()->recordsRefused(), 0u);
  }
}

TEST_F(Session, AnOrphansRootRecordPrecedesTheRecordThatNamesIt) {
  Ptr<Thing> const a = Thing::ThingIs("a");
  a->other = Thing::ThingIs("b");
  ends.first->demuxer()->rootPublish(a);
  // Runs the flushes without pumping, so the records stay in the output for decode to list.
  ends.first->demuxer()->runFlowOuts();
  std::vector<std::pair<std::uint64_t, AttributeId>> frames;
  for (auto const& f : ends.first->out()->decode())
    frames.emplace_back(f.frame.header.entityId.value(), f.frame.header.attributeId);
  // a's root record (eid 5), a's number, b's root record (eid 9) and b's
  // state, then a's reference: the record that the announcement
  // interrupted, written again.
  std::vector<std::pair<std::uint64_t, AttributeId>> const expected{{1, 136},    {5, kValue},  {1, 136},
                                                                    {9, kValue}, {9, kFriend}, {5, kFriend}};
  EXPECT_EQ(frames, expected);
}

TEST_F(Session, AChildOfAPublishedEntityIsAnnouncedThroughItsParent) {
  Ptr<Thing> const a = Thing::ThingIs("a");
  // The flush does not walk the children, so publishing a leaves c without an id until one is
  // asked for.
  Ptr<Thing> const child = a->childIs("c");
  ends.first->demuxer()->rootPublish(a);
  ends.first->demuxer()->runFlowOuts();
  Ptr<Out> const& out = ends.first->out();
  // Not asked to announce: the entity-id-unavailable error.
  EXPECT_THROW(child->entityId(out, false, true, true), Zel::EntityIdUnavailableException);
  out->nextHeaderIs({EntityId(5), kFriend});
  // An open record stands in for a reference being written. Announcing the child has to abandon
  // it, which is why the exception is raised and no staged record remains.
  out << open;
  EXPECT_THROW(child->entityId(out, true, true, true), Zel::AttrLogRecordException);
  EXPECT_EQ(thingDescriptor()->announced, std::vector<std::string>{"a:260"});
  EXPECT_FALSE(out->hasStagedRecord());
  // The creation record enabled the child's adapter: its id is there now.
  EXPECT_EQ(child->entityId(out, true, true, true), EntityId(9));
}

TEST_F(Session, AnAttributeTheParentsTypeLacksIsAnInternalError) {
  Ptr<Thing> const a = Thing::ThingIs("a");
  Ptr<Thing> const child = a->childIs("c");
  // Replaces the 260 that childIs set with an id ThingType does not register. The lookup fails
  // first, so the announced list stays empty.
  child->parentAttrIdIs(999);
  ends.first->demuxer()->rootPublish(a);
  ends.first->demuxer()->runFlowOuts();
  try {
    child->entityId(ends.first->out(), true, true, true);
    FAIL() << "announced";
  } catch (Zel::InternalException const& e) {
    EXPECT_STREQ(e.what(), "attribute log: type Thing has no attribute 999");
  }
  EXPECT_TRUE(thingDescriptor()->announced.empty());
}

TEST_F(Session, EntityIdsFollowTheSideAndTheSettings) {
  Ptr<Demuxer> const first = ends.first->demuxer();
  Ptr<Demuxer> const second = ends.second->demuxer();
  // Each end counts 1, 2, 3 and so on, multiplies by 4 and adds low bits for its side. The first
  // end adds 1, giving 5, 9 and 13. The second adds 3, giving 7 and 11, so the two never hand out
  // the same id.
  EXPECT_EQ(first->entityIdNew(), EntityId(5));
  EXPECT_EQ(first->entityIdNew(), EntityId(9));
  EXPECT_EQ(second->entityIdNew(), EntityId(7));
  EXPECT_EQ(second->entityIdNew(), EntityId(11));
  // The low bits change from 3 to 2 while the count goes on: the third id is 3 * 4 + 2 = 14.
  second->unifiedIdsIs(false);
  EXPECT_EQ(second->entityIdNew(), EntityId(14));
  // The limit counts ids already handed out. Two were, so a third is granted and the fourth
  // throws.
  first->entityIdLimitIs(3);
  EXPECT_EQ(first->entityIdNew(), EntityId(13));
  EXPECT_THROW(first->entityIdNew(), Zel::EntityIdUnavailableException);
  // Queries on an exhausted end raise it too.
  EXPECT_THROW(Thing::ThingIs("x")->entityId(ends.first->out(), true, true, true), Zel::EntityIdUnavailableException);
}

// Frames of a hostile peer, each refused with its error while the next
// record is applied.
struct Hostile {
  std::string name;
  std::function<void(Ptr<Out> const&)> write;
  std::string error;  // empty: not refused, but counted as an unknown id
};

TEST_F(Session, ARefusedRecordIsCountedAndTheNextApplied) {
  Ptr<Thing> const a = Thing::ThingIs("a");
  ends.first->demuxer()->rootPublish(a);
  pumpBoth();
  ASSERT_TRUE(replica("a"));
  // An entity the peer can name, and then one of another type under its id.
  Ptr<Thing> const other = Thing::ThingIs("o");
  // This adapter lives on the second end's own output, so its id is one that a record sent to that
  // end can name.
  Ptr<Zel::StreamAdapter> const foreignSa = other->zelNboAttrLogSaIs({}, 1, ends.second->out(), nullptr);
  struct Foreign final : Zel::Entity {
    Foreign() : Zel::Entity("f") {}
  };
  Ptr<Foreign> const foreign = Zel::newPtr<Foreign>();
  // Builds a record from raw bytes, which allows bodies too short for their attribute. The
  // returned function holds copies, because it runs after the arguments are gone.
  auto const record = [](EntityId eid, AttributeId aid, Bytes const& body) {
    return [=](Ptr<Out> const& out) {
      out->nextHeaderIs({eid, aid});
      out << open;
      for (std::uint8_t byte : body) out << byte;
      out << commit;
    };
  };
  auto const root = [](std::vector<std::pair<std::uint8_t, Bytes>> const& sections) {
    return [=](Ptr<Out> const& out) {
      out->nextHeaderIs({EntityId(1), 136});
      out << open;
      for (auto const& [n, bytes] : sections) {
        out->currentPayloadSectionIs(n);
        for (std::uint8_t byte : bytes) out << byte;
      }
      out << commit;
    };
  };
  // Strings are a two-byte length, high byte first, followed by the characters: "Test::Thing" has
  // 11.
  Bytes const thingType{0, 11, 'T', 'e', 's', 't', ':', ':', 'T', 'h', 'i', 'n', 'g'};
  Bytes const name{0, 1, 'n'};
  // A number needs four bytes and an entity id eight, so bodies of two and three bytes run out
  // while being read. The name case claims nine characters and supplies one.
  std::vector<Hostile> const cases{
      {"short number", record(EntityId(5), kValue, {0, 1}), "attribute log record overrun"},
      {"short entity id", record(EntityId(5), kFriend, {0, 0, 0}), "attribute log record overrun"},
      {"unknown entity", record(EntityId(77), kValue, {0, 0, 0, 1}), ""},
      {"root of no known type", root({{1, {0, 1, 'X'}}, {3, name}, {4, {0, 0, 0, 0, 0, 0, 0, 99}}}),
       "attribute log: unknown root type \"X\""},
      {"root with id 1", root({{1, thingType}, {3, name}, {4, {0, 0, 0, 0, 0, 0, 0, 1}}}),
       "attribute log: entity id 1 not allowed for a child"},
      {"root without its id", root({{1, thingType}, {3, name}}), "attribute log: root record without section 4"},
      {"root name past its section", root({{1, thingType}, {3, {0, 9, 'n'}}, {4, {0, 0, 0, 0, 0, 0, 0, 99}}}),
       "attribute log record overrun"},
      {"root sections past the body", record(EntityId(1), 136, {1, 0, 40, 0}), "attribute log record overrun"},
  };
  // Raised before each valid record, so a value left from the previous case cannot pass. Eight
  // cases end at 108, which still fits the single byte used below.
  std::uint32_t good = 100;
  for (Hostile const& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<Demuxer> const demuxer = ends.second->demuxer();
    // The counters add up over the cases, so each case is compared with the values just before it.
    std::uint64_t const refused = demuxer->recordsRefused();
    std::uint64_t const unknown = demuxer->unknownEntityIds();
    deliver(c.write);
    if (c.error.empty()) {
      EXPECT_EQ(demuxer->unknownEntityIds(), unknown + 1);
    } else {
      EXPECT_EQ(demuxer->recordsRefused(), refused + 1);
      EXPECT_EQ(demuxer->lastRefusal().string(), c.error);
    }
    ++good;
    // Sent after every case to the same entity, to show that the refused record left the stream in
    // step and the connection open.
    deliver(record(EntityId(5), kValue, {0, 0, 0, static_cast<std::uint8_t>(good)}));
    EXPECT_EQ(replica("a")->value, good);
    EXPECT_TRUE(ends.second->isOpen());
  }
  // An entity of another type where a Thing is read.
  std::uint64_t const refused = ends.second->demuxer()->recordsRefused();
  auto const id = static_cast<std::uint8_t>(foreignSa->entityId().value());
  // Checks that the narrowing to one byte lost nothing, since the records below put the id into
  // the last of eight bytes.
  ASSERT_EQ(foreignSa->entityId().value(), id);
  // The adapter still belongs to a Thing at this point, so the same bytes are accepted first. That
  // leaves the entity's type as the one difference in the second attempt.
  deliver(record(EntityId(5), kFriend, {0, 0, 0, 0, 0, 0, 0, id}));
  EXPECT_EQ(ends.second->demuxer()->recordsRefused(), refused);
  EXPECT_EQ(replica("a")->other, other);
  foreignSa->notifierIs(Ptr<Zel::PtrInterface const>(foreign));
  deliver(record(EntityId(5), kFriend, {0, 0, 0, 0, 0, 0, 0, id}));
  EXPECT_EQ(ends.second->demuxer()->lastRefusal().string(), "Entity is the wrong type");
  foreignSa->notifierIs({});
}

TEST_F(Session, AFlushAskedForAgainWhileQueuedStartsOverFromAttributeZero) {
  Ptr<Demuxer> const demuxer = ends.first->demuxer();
  Ptr<Out> const& out = ends.first->out();
  Ptr<StreamAdapter> const sa = publishedToTheReference(Thing::ThingIs("a"));
  ASSERT_EQ(demuxer->scheduledCount(), 1u);  // queued at the reference
  // Lifts the budget, so that what follows depends on the resume point alone.
  out->budgetIs(-1);
  // Asking directly for a flush that is already queued writes nothing yet, hence still two frames.
  // It does discard the resume point, so the next round writes 258 again before 259.
  demuxer->flowOutRun(sa);
  std::size_t const before = out->decode().size();
  ASSERT_EQ(before, 2u);
  demuxer->runFlowOuts();
  auto const frames = out->decode();
  ASSERT_EQ(frames.size(), before + 2);
  EXPECT_EQ(frames[before].frame.header.attributeId, kValue);
  EXPECT_EQ(frames[before + 1].frame.header.attributeId, kFriend);
  EXPECT_EQ(demuxer->scheduledCount(), 0u);
}

TEST_F(Session, TheDriverResumesWhereTheOutputStoppedAndDropsWhatIsDone) {
  Ptr<Demuxer> const demuxer = ends.first->demuxer();
  Ptr<Out> const& out = ends.first->out();
  Ptr<StreamAdapter> const sa = publishedToTheReference(Thing::ThingIs("a"));
  ASSERT_TRUE(sa->flowOut());
  EXPECT_EQ(demuxer->scheduledCount(), 1u);
  EXPECT_EQ(out->decode().size(), 2u);
  // The next round resumes at the reference, not at the number.
  out->budgetIs(-1);
  std::size_t const before = out->decode().size();
  demuxer->runFlowOuts();
  auto const frames = out->decode();
  // One more frame and not two: the number was already sent and is not repeated.
  ASSERT_EQ(frames.size(), before + 1);
  EXPECT_EQ(frames.back().frame.header.attributeId, kFriend);
  EXPECT_FALSE(sa->flowOut());
  EXPECT_EQ(demuxer->scheduledCount(), 0u);

  // Asked for again before it runs: the flow-out is kept, one pass.
  demuxer->createFlowOut(sa, {}, false, 0);
  Ptr<FlowOut> const first = sa->flowOut();
  // The second request finds the first still waiting and merges with it. A pass writes two
  // records, so the count below grows by two and not by four.
  demuxer->createFlowOut(sa, {}, false, 0);
  EXPECT_EQ(sa->flowOut(), first);
  std::size_t const count = out->decode().size();
  demuxer->runFlowOuts();
  EXPECT_EQ(out->decode().size(), count + 2);
  EXPECT_FALSE(sa->flowOut());

  // Asked for again while it runs: once more from attribute 0, then dropped.
  auto const thingSa = Zel::dynamicPtrCast<Thing::Sa>(sa);
  // The hook asks again during its first call and not after. Two passes of two records make the
  // four frames expected.
  int requests = 1;
  thingSa->duringFlush = [&] {
    if (requests-- > 0) demuxer->createFlowOut(sa, {}, false, 0);
  };
  demuxer->createFlowOut(sa, {}, false, 0);
  std::size_t const again = out->decode().size();
  demuxer->runFlowOuts();
  EXPECT_EQ(out->decode().size(), again + 4);
  EXPECT_FALSE(sa->flowOut());
  // Asked for again on every call: two passes a round, and it stays.
  thingSa->duringFlush = [&] { demuxer->createFlowOut(sa, {}, false, 0); };
  demuxer->createFlowOut(sa, {}, false, 0);
  std::size_t const always = out->decode().size();
  demuxer->runFlowOuts();
  EXPECT_EQ(out->decode().size(), always + 4);
  EXPECT_TRUE(sa->flowOut());
  EXPECT_EQ(demuxer->scheduledCount(), 1u);
  // Without the hook nothing asks again, so the next round can finish and drop the flow-out.
  thingSa->duringFlush = nullptr;
  demuxer->runFlowOuts();
  EXPECT_FALSE(sa->flowOut());
}

TEST_F(Session, ExhaustedIdsStopTheFlushWithoutSpinning) {
  Ptr<Thing> const a = Thing::ThingIs("a");
  a->other = Thing::ThingIs("b");
  Ptr<Demuxer> const demuxer = ends.first->demuxer();
  demuxer->entityIdLimitIs(1);  // a's own id only: b cannot be announced
  Ptr<StreamAdapter> const sa = demuxer->rootPublish(a);
  // Each round has to return although the work cannot be done, and has to leave exactly one queued
  // flow-out with the flag set.
  for (int round = 0; round < 3; ++round) {
    demuxer->runFlowOuts();
    EXPECT_EQ(demuxer->scheduledCount(), 1u);
    EXPECT_TRUE(sa->flowOut()->eidsExhausted());
  }
  // With ids again, the next round announces b and finishes.
  demuxer->entityIdLimitIs(0);
  demuxer->runFlowOuts();
  EXPECT_EQ(demuxer->scheduledCount(), 0u);
  EXPECT_FALSE(sa->flowOut());
}

TEST(AttrLogBookmark, ABookmarkOfAnotherCollectionCountsAsNone) {
  Ptr<Out> const out = Out::outIs();
  FlowOut flowOut(out, {}, {}, false, 0);
  // A flow-out holds a single bookmark, so the attempt for attribute 260 below is turned down
  // while 259 occupies it.
  EXPECT_TRUE(Zel::NboAttrLog::zelFlowOutBookmarkEnq(&flowOut, 259, 5u));
  EXPECT_FALSE(Zel::NboAttrLog::zelFlowOutBookmarkEnq(&flowOut, 260, Zel::Name("x")));
  // Both the attribute and the type have to match. A mismatch yields a default value and leaves
  // the bookmark alone, and a match takes it out.
  EXPECT_EQ(Zel::NboAttrLog::zelFlowOutBookmarkDeq<Zel::Name>(&flowOut, 260), Zel::Name());
  EXPECT_EQ(Zel::NboAttrLog::zelFlowOutBookmarkDeq<int>(&flowOut, 259), 0);  // another type
  EXPECT_TRUE(flowOut.hasBookmark());
  EXPECT_EQ(Zel::NboAttrLog::zelFlowOutBookmarkDeq<unsigned>(&flowOut, 259), 5u);
  EXPECT_FALSE(flowOut.hasBookmark());
  EXPECT_TRUE(Zel::NboAttrLog::zelFlowOutBookmarkEnq(&flowOut, 260, Zel::Name("x")));
  flowOut.bookmarkDel();
  EXPECT_FALSE(flowOut.hasBookmark());
}

TEST_F(Session, PendingAbortsAreSentOnceEachAndRemoved) {
  Ptr<Thing> const a = Thing::ThingIs("a");
  ends.first->out()->budgetIs(1);  // the root record: the state stays owed
  Ptr<StreamAdapter> const sa = ends.first->demuxer()->rootPublish(a);
  Ptr<FlowOut> const flowOut = sa->flowOut();
  ASSERT_TRUE(flowOut);
  // Added in the order 260, 258 but sent in ascending order of attribute.
  flowOut->pendingAbortIs(260);
  flowOut->pendingAbortIs(258);
  EXPECT_TRUE(flowOut->hasDirtyAttributes());
  std::size_t const before = ends.first->out()->decode().size();
  // The budget of 1 went to the root record, yet both aborts are written, so they do not wait for
  // the budget.
  flowOut->pendingAbortsSend();
  auto const frames = ends.first->out()->decode();
  ASSERT_EQ(frames.size(), before + 2);
  EXPECT_EQ(frames[before].frame.header.attributeId, 258);
  EXPECT_EQ(frames[before].frame.transactionType, 1);
  EXPECT_EQ(frames[before + 1].frame.header.attributeId, 260);
  EXPECT_FALSE(flowOut->hasDirtyAttributes());
}

TEST_F(Session, MarkersReachTheAdapterAndAFlowInCoversItsAttribute) {
  Ptr<Thing> const a = Thing::ThingIs("a");
  ends.first->demuxer()->rootPublish(a);
  pumpBoth();
  Ptr<Thing::Sa> const replicaSa = saOf(replica("a"), ends.second);
  ASSERT_TRUE(replicaSa);
  Ptr<Demuxer> const demuxer = ends.second->demuxer();
  // Sets up by hand the state of an inbound transfer that is under way for attribute 260.
  demuxer->flowInIs(replicaSa->entityId())->aidIs(kChildren);
  EXPECT_TRUE(replicaSa->handlingFlowInFor(kChildren));
  EXPECT_FALSE(replicaSa->handlingFlowInFor(kValue));
  // The replica's adapter was bound to the id in the root record, so it answers to 5, the id that
  // the first end gave to a.
  deliver([](Ptr<Out> const& out) { out->transactionMarkerIs(EntityId(5), kChildren, 2, 3); });
  EXPECT_EQ(replicaSa->transactions, std::vector<std::string>{"260:2:3"});
  // The end of the attribute the flow-in records ends it.
  EXPECT_FALSE(demuxer->flowIn(replicaSa->entityId()));
  EXPECT_FALSE(replicaSa->handlingFlowInFor(kChildren));
}

TEST_F(Session, ClosingFreesEveryAdapter) {
  Ptr<Thing> const a = Thing::ThingIs("a");
  Ptr<StreamAdapter> sa = ends.first->demuxer()->rootPublish(a);
  EXPECT_EQ(ends.first->demuxer()->reactorCount(), 1u);
  // Dropped so that the test itself does not keep the adapter alive.
  sa = {};
  ends.first->close();
  EXPECT_EQ(ends.first->demuxer()->reactorCount(), 0u);
  EXPECT_FALSE(a->zelNboAttrLogSa(ends.first->out()));
}

TEST_F(Session, AdaptersOfEntitiesThatLeftAreReapedAtThePumpsEnd) {
  Ptr<Thing> gone = Thing::ThingIs("gone");
  // The returned pointer is discarded. The adapter stays because the demuxer holds it, as the
  // count below shows.
  gone->zelNboAttrLogSaIs({}, 1, ends.first->out(), nullptr);
  Ptr<Thing> const kept = Thing::ThingIs("kept");
  kept->zelNboAttrLogSaIs({}, 1, ends.first->out(), nullptr);
  ends.first->demuxer()->rootIs(kept);
  EXPECT_EQ(ends.first->demuxer()->reactorCount(), 2u);
  // With this the test gives up its reference. The adapter and the entity remain until the pump
  // cleans up.
  gone = {};  // now held by its adapter alone
  ends.first->pump();
  EXPECT_EQ(ends.first->demuxer()->reactorCount(), 1u);
  EXPECT_TRUE(kept->zelNboAttrLogSa(ends.first->out()));
}

TEST(AttrLogAdapterFlags, PositionsMaskAndTheDeletionMark) {
  Flags flags;
  flags.isActiveIs(true);
  flags.isMarkedForDeletionIs(true);
  flags.isMountPointIs(true);
  flags.isMonitoringIs(true);
  flags.isPreparedIs(true);
  flags.isResynchronizingIs(true);
  // Six flags give six bits: 0x30 is bits 4 and 5, and 0x3C00 is bits 10 to 13. The mask is the
  // exact complement.
  EXPECT_EQ(flags.bits(), 0x3C30u);
  EXPECT_EQ(StreamAdapter::serializeNotificationFlagsMask, ~0x3C30u);

  Ptr<Thing> const t = Thing::ThingIs("t");
  Ptr<Out> const out = Out::outIs();
  // All fourteen bits are passed in, but notificationFlags leaves out bits 8 and 9: 0x3FFF - 0x300
  // = 0x3CFF.
  auto const sa = Zel::newPtr<Thing::Sa>(Flags(0x3FFFu), t.ptr(), 1, out, nullptr);
  EXPECT_EQ(sa->notificationFlags().bits(), 0x3CFFu);
  sa->notificationFlagsIs(Flags(0));
  EXPECT_TRUE(sa->isHandlingScheduledFlowOut());  // the private flags stay
  EXPECT_TRUE(sa->wasSerialized());
  EXPECT_FALSE(sa->isMarkedForDeletion());
  // The two pairs of accessors work on one flag, bit 5, so setting through one and clearing
  // through the other has to agree.
  sa->zelMarkedForDeletionIs(true);
  EXPECT_TRUE(sa->isMarkedForDeletion());
  EXPECT_TRUE(sa->flags().bit(5));
  sa->isMarkedForDeletionIs(false);
  EXPECT_FALSE(sa->zelMarkedForDeletion());
}

TEST_F(Session, AnAdapterWritesNothingUntilEnabled) {
  Ptr<Thing> const t = Thing::ThingIs("t");
  Ptr<StreamAdapter> const sa = t->zelNboAttrLogSaIs(StreamAdapter::publishingFlags(), 1, ends.first->out(), nullptr);
  EXPECT_FALSE(sa->isOkToSerialize());
  sa->doSerializeOrphan();  // its root record, committed, enables it
  EXPECT_TRUE(sa->isOkToSerialize());
  // Being enabled is necessary but not enough: bothPrimary and isActive each block writing on
  // their own, and are tried one at a time for that reason.
  sa->bothPrimaryIs(true);
  EXPECT_FALSE(sa->isOkToSerialize());
  sa->bothPrimaryIs(false);
  sa->isActiveIs(true);
  EXPECT_FALSE(sa->isOkToSerialize());
  sa->isActiveIs(false);
  // Bound to a peer's id: enabled too; 0 and 1 are refused.
  Ptr<StreamAdapter> const other = Thing::ThingIs("u")->zelNboAttrLogSaIs({}, 1, ends.first->out(), nullptr);
  EXPECT_THROW(other->doEntityIdIs(EntityId(1), ends.first->demuxer(), true), Zel::AttrLogFormatException);
  // The refused id leaves the adapter usable. Binding it to 42 also registers it with the demuxer
  // under that id.
  other->doEntityIdIs(EntityId(42), ends.first->demuxer(), true);
  EXPECT_TRUE(other->isEnabled());
  EXPECT_EQ(ends.first->demuxer()->reactor(EntityId(42)), other);
}

TEST(AttrLogAdapterErrors, MessagesAreExact) {
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  Ptr<Thing> const t = Thing::ThingIs("t");
  auto const sa = Zel::newPtr<Thing::Sa>(Flags(), t.ptr(), 1, Ptr<Out>(), nullptr);
  std::vector<Case> const cases{
      {[] { StreamAdapter::SyncModeInstance(4); }, "StreamAdapter::SyncMode"},
      {[&] { sa->doThrowReadOnly(nullptr); }, "read-only attribute"},
      {[&] { sa->doThrowReadOnly(t.ptr()); }, "read-only attribute: t"},
      {[] {
         Bytes const frame{0x01, 5, 0x80, 0x02, 0, 2, 0x80, 1, 0x03};
         Ptr<In> const in = In::inIs(frame);
         Hardware::OlvaneGlobalAccelId(in.ptr(), Zel::StreamBogon());
       },
       "OlvaneAccelId::value > 0x7f not allowed"},
  };
  for (Case const& c : cases) {
    try {
      c.call();
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (Zel::Exception const& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(StreamAdapter::SyncModeInstance(3), StreamAdapter::SyncMode{3});
}

TEST(AttrLogIdentityForms, GoldenBytes) {
  Ptr<Out> const out = Out::outIs();
  out->nextHeaderIs({EntityId(5), 258});
  out << open << Hardware::OlvaneAccelId(0x12) << Hardware::OlvaneGlobalAccelId(0x7f, 0xab) << commit;
  auto const frames = out->decode();
  ASSERT_EQ(frames.size(), 1u);
  // The first id takes one byte and the global one two, its value before the other part. 0x7f is
  // the largest value that is accepted.
  EXPECT_EQ(frames[0].body, (Bytes{0x12, 0x7f, 0xab}));
  Ptr<In> const in = In::inIs(out->committed());
  // Steps over the 0x12 of the first id, so the next read starts at the global one.
  in->nextU8();
  Hardware::OlvaneGlobalAccelId const id(in.ptr(), Zel::StreamBogon());
  EXPECT_EQ(id, Hardware::OlvaneGlobalAccelId(0x7f, 0xab));
}

TEST(AttrLogMsgChannel, ModeAndWriteLog) {
  Ptr<Zel::MsgChannel::Constrainer::ZelEntry> const entry = Zel::MsgChannel::Constrainer::ZelEntry::zelEntryIs();
  entry->modeIs(4);
  // The content of the key does not matter. The log notes whether a key was given, which is the
  // true and false in the expected entries.
  int key = 0;
  entry->doQuorixInternalWrite(EntityId(5), 259, &key);
  entry->doQuorixInternalWrite(EntityId(5), 260, nullptr);
  EXPECT_EQ(entry->mode(), 4);
  std::vector<Zel::MsgChannel::Constrainer::ZelEntry::Write> const expected{{EntityId(5), 259, true},
                                                                            {EntityId(5), 260, false}};
  EXPECT_EQ(entry->writeLog(), expected);
  Ptr<Thing> const t = Thing::ThingIs("t");
  auto const sa = Zel::newPtr<Thing::Sa>(Flags(), t.ptr(), 1, Ptr<Out>(), entry.ptr());
  // The entry passed as the message channel comes back from the adapter as the same object.
  EXPECT_EQ(sa->entry(), entry.ptr());
}

}  // namespace
