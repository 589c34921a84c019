// The attribute-log state adapters of the ten entity types: where their
// nested notifiees stand on the entity's notifiee list, how an entity finds,
// creates and removes its adapters, how the adapter holds its entity, the
// resynchronisation at construction, and the dispatch by attribute number.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Recorders.h"
#include "StateAdapter.h"
#include "StateAdapterPattern.h"
#include "Zel/Demuxer.h"
#include "Zel/NboAttrLogConnection.h"

namespace {

using namespace Hardware;
using ferrow_test::keyText;
using ferrow_test::LeakCheck;
using ferrow_test::Log;
using Zel::AttributeId;
using Zel::Connection;
using Zel::Ptr;
using Zel::NboAttrLog::Out;
using Flags = Zel::StreamAdapter::Zel_BitSet;
using EntitySa = Zel::Entity::ZelNboAttrLogSa;

// An adapter of S whose change handlers log their calls: the handlers that
// the dispatch by number reaches through the virtual table.
#define FERROW_TEST_SA_HANDLERS(S, KIND, ...) FERROW_TEST_SA_HANDLERS_##KIND(S, __VA_ARGS__)
#define FERROW_TEST_SA_HANDLERS_CTOR(S, ...)
#define FERROW_TEST_SA_HANDLERS_BACK_POINTER(S, ...)
#define FERROW_TEST_SA_HANDLERS_SETTABLE(S, number, name, Name, ...) \
  void on##Name() override { log->push_back("on" #Name); }
#define FERROW_TEST_SA_HANDLERS_REFERENCE(...) FERROW_TEST_SA_HANDLERS_SETTABLE(__VA_ARGS__)
#define FERROW_TEST_SA_HANDLERS_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value) \
  FERROW_TEST_SA_KEYED_HANDLER(Name, Key)
#define FERROW_TEST_SA_HANDLERS_CHILD_COLLECTION(S, number, name, Name, Key, ...) \
  FERROW_TEST_SA_KEYED_HANDLER(Name, Key)
#define FERROW_TEST_SA_KEYED_HANDLER(Name, Key) \
  void on##Name(::Hardware::Param<Key> key) override { log->push_back("on" #Name "(" + keyText(key) + ")"); }

// Per entity type: an entity outside any collection, its recorder (a plain
// notifiee) and its logging adapter.
template <class S>
struct Model;
#define FERROW_TEST_MODEL(S, TABLE, ...)                                         \
  class S##LoggingSa : public S::ZelNboAttrLogSa {                               \
   public:                                                                       \
    using S::ZelNboAttrLogSa::ZelNboAttrLogSa;                                   \
    Log* log = nullptr;                                                          \
    void onIsNondestructing() override { log->push_back("onIsNondestructing"); } \
    TABLE(FERROW_TEST_SA_HANDLERS, S)                                            \
  };                                                                             \
  template <>                                                                    \
  struct Model<S> {                                                              \
    using Recorder = ferrow_test::S##Recorder;                                   \
    using LoggingSa = S##LoggingSa;                                              \
    static constexpr char const* name = #S;                                      \
    static Ptr<S> entity() { return __VA_ARGS__; }                               \
  };

FERROW_TEST_MODEL(SmbusMaster, FERROW_SMBUS_MASTER_ATTRIBUTES, SmbusMaster::SmbusMasterIs("master"))
FERROW_TEST_MODEL(SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES,
                  SmbusDevice::SmbusDeviceIs("device", SmbusDeviceId(7), nullptr))
FERROW_TEST_MODEL(SmbusMux, FERROW_SMBUS_MUX_ATTRIBUTES, SmbusMux::SmbusMuxIs("mux"))
FERROW_TEST_MODEL(SmbusAccelBlock, FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES,
                  SmbusAccelBlock::SmbusAccelBlockIs(OlvaneGlobalAccelId(3, 4), 16, nullptr))
FERROW_TEST_MODEL(SmbusIsolator, FERROW_SMBUS_ISOLATOR_ATTRIBUTES, SmbusIsolator::SmbusIsolatorIs("isolator"))
FERROW_TEST_MODEL(Smbus, FERROW_SMBUS_ATTRIBUTES, Smbus::SmbusIs("bus"))
FERROW_TEST_MODEL(SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES,
                  SmbusTopologyNode::SmbusTopologyNodeIs("node", Cell::CellId(9)))
FERROW_TEST_MODEL(SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES, SmbusTopology::SmbusTopologyIs("topology"))
FERROW_TEST_MODEL(SmbusAccel, FERROW_SMBUS_ACCEL_ATTRIBUTES,
                  SmbusAccel::SmbusAccelIs("accel", OlvaneAccelId(5), SmbusAccel::version1, 32, nullptr))
FERROW_TEST_MODEL(SmbusEngine, FERROW_SMBUS_ENGINE_ATTRIBUTES, SmbusEngine::SmbusEngineIs("engine"))

using EntityTypes = testing::Types<SmbusMaster, SmbusDevice, SmbusMux, SmbusAccelBlock, SmbusIsolator, Smbus,
                                   SmbusTopologyNode, SmbusTopology, SmbusAccel, SmbusEngine>;
using MasterDerivedTypes = testing::Types<SmbusMux, SmbusAccelBlock, SmbusIsolator>;

struct TypeName {
  template <class S>
  static std::string GetName(int) {
    return Model<S>::name;
  }
};

// An adapter of S's own class for `entity` on `out`.
template <class S>
Ptr<typename S::ZelNboAttrLogSa> adapterOf(Ptr<S> const& entity, Ptr<Out> const& out, Flags flags = {},
                                           Zel::PtrInterface* msgChannel = nullptr) {
  return S::ZelNboAttrLogSa::ZelNboAttrLogSaIs(flags, entity, 1, out, msgChannel);
}

// The reactors of the entity's notifiee list, in list order (null for a
// notifiee that serves none).
template <class S>
std::vector<Zel::PtrInterface::NotifieeConst const*> reactorsOnList(S const& entity) {
  std::vector<Zel::PtrInterface::NotifieeConst const*> reactors;
  for (auto const* notifiee : entity.zelNotifiees().members()) reactors.push_back(notifiee->zelReactor().ptr());
  return reactors;
}

template <class S>
class StateAdapterTest : public testing::Test {
 protected:
  LeakCheck leaks;
  Connection::Pair ends = Connection::memoryPair();
  Connection::Pair others = Connection::memoryPair();
  Ptr<S> entity = Model<S>::entity();
};
TYPED_TEST_SUITE(StateAdapterTest, EntityTypes, TypeName);

// The adapters' nested notifiees stand at the head of the list, the one made
// last first, before a notifiee that was there already; a master-derived
// adapter has one nested notifiee on the list, its own.
TYPED_TEST(StateAdapterTest, AdapterMadeLastHearsFirst) {
  using S = TypeParam;
  Log log;
  auto const recorder = ferrow_test::recorderOf<typename Model<S>::Recorder>(log, this->entity);
  auto const first = adapterOf(this->entity, this->ends.first->out());
  auto const second = adapterOf(this->entity, this->others.first->out());
  using Reactors = std::vector<Zel::PtrInterface::NotifieeConst const*>;
  EXPECT_EQ(reactorsOnList(*this->entity), (Reactors{second.ptr(), first.ptr(), nullptr}));
  EXPECT_FALSE(first->isRegisteredNotifiee());
  EXPECT_EQ(first->notifier(), this->entity);
  EXPECT_EQ(first->zelNotifierEntity(), this->entity.ptr());
}

// Find-or-create answers the adapter there; other flags replace its
// notification flags; a null log is refused.
TYPED_TEST(StateAdapterTest, FindOrCreateTwiceAnswersTheSameAdapter) {
  Ptr<Out> const out = this->ends.first->out();
  Flags flags;
  flags.isReadOnlyIs(true);
  Ptr<EntitySa> const made = this->entity->zelNboAttrLogSaIs(flags, 1, out, nullptr);
  EXPECT_NE(dynamic_cast<typename TypeParam::ZelNboAttrLogSa*>(made.ptr()), nullptr);
  EXPECT_EQ(this->entity->zelNboAttrLogSaIs(flags, 7, out, nullptr), made);
  EXPECT_EQ(this->entity->zelNboAttrLogSa(out), made);
  EXPECT_EQ(made->number(), 1u);

  Flags other;
  other.allowsImmediateTransmissionIs(true);
  EXPECT_EQ(this->entity->zelNboAttrLogSaIs(other, 1, out, nullptr), made);
  EXPECT_EQ(made->notificationFlags(), other);
  EXPECT_EQ(reactorsOnList(*this->entity).size(), 1u);

  EXPECT_EQ(ferrow_test::rangeErrorOf([&] { this->entity->zelNboAttrLogSaIs(flags, 1, nullptr, nullptr); }),
            "null ValidPtr");
  EXPECT_EQ(reactorsOnList(*this->entity).size(), 1u);
}

// An adapter of a mount holds no reference on its entity, from construction
// to destruction and through a change of notifier; any other holds one.
TYPED_TEST(StateAdapterTest, MountAdapterLeavesTheEntityCountAsItWas) {
  auto const references = this->entity->references();
  Flags mount;
  mount.isMountRemoteIs(true);
  {
    auto const sa = adapterOf(this->entity, Out::outIs(), mount);
    EXPECT_EQ(this->entity->references(), references);
    sa->notifierIs(nullptr);
    EXPECT_EQ(this->entity->references(), references);
    EXPECT_TRUE(reactorsOnList(*this->entity).empty());
    sa->notifierIs(this->entity);
    EXPECT_EQ(this->entity->references(), references);
  }
  EXPECT_EQ(this->entity->references(), references);
  {
    auto const sa = adapterOf(this->entity, Out::outIs());
    EXPECT_EQ(this->entity->references(), references + 1);
  }
  EXPECT_EQ(this->entity->references(), references);
  EXPECT_TRUE(reactorsOnList(*this->entity).empty());
}

// A construction that fails (here the framework base: a closing demuxer
// gives no id) leaves nothing on the entity's list and nothing allocated.
TYPED_TEST(StateAdapterTest, FailedConstructionLeavesNothing) {
  Ptr<Zel::NboAttrLog::Demuxer> const demuxer = this->ends.first->demuxer();
  demuxer->stateIs(Zel::NboAttrLog::Demuxer::closing);
  EXPECT_THROW(this->entity->zelNboAttrLogSaIs(Flags{}, 1, this->ends.first->out(), nullptr), Zel::Exception);
  demuxer->stateIs(Zel::NboAttrLog::Demuxer::running);
  EXPECT_TRUE(reactorsOnList(*this->entity).empty());
  EXPECT_EQ(demuxer->reactorCount(), 0u);
}

// A mount adapter outlives its entity: it then watches nothing.
TYPED_TEST(StateAdapterTest, MountAdapterOutlivesItsEntity) {
  Flags mount;
  mount.isMountRemoteIs(true);
  auto const sa = adapterOf(this->entity, Out::outIs(), mount);
  this->entity = nullptr;
  EXPECT_EQ(sa->notifier(), nullptr);
  EXPECT_EQ(sa->zelNotifierEntity(), nullptr);
}

// The adapter's entity is typed: an entity of another type is stored, but
// reads as none, and the nested notifiee watches nothing.
TYPED_TEST(StateAdapterTest, NotifierOfAnotherTypeReadsAsNone) {
  auto const sa = adapterOf(this->entity, Out::outIs());
  auto const ham = Partix::Ham::HamIs("ham");
  sa->notifierIs(ham);
  EXPECT_EQ(sa->Zel::PtrInterface::NotifieeConst::notifier(), ham);
  EXPECT_EQ(sa->notifier(), nullptr);
  EXPECT_EQ(sa->zelNotifierEntity(), nullptr);
  EXPECT_TRUE(reactorsOnList(*this->entity).empty());
  EXPECT_TRUE(this->entity->zelHasAttrLogInterface());
}

// The lookups. With no log: the first adapter with a unified id on an open
// connection, or one without a log. For a log: the adapter on it, or the one
// that the log's demuxer keeps for this entity under the id of an adapter met
// on the way; a log without a demuxer ends the walk.
TYPED_TEST(StateAdapterTest, LookupMatrix) {
  Ptr<Out> const own = Out::outIs();
  auto const onOwn = adapterOf(this->entity, own);
  EXPECT_EQ(this->entity->zelNboAttrLogSa(nullptr), nullptr) << "an output of its own has no open connection";
  EXPECT_EQ(this->entity->zelNboAttrLogSa(own), onOwn);

  auto const onFirst = adapterOf(this->entity, this->ends.first->out());
  EXPECT_EQ(this->entity->zelNboAttrLogSa(nullptr), onFirst);
  EXPECT_EQ(this->entity->zelNboAttrLogSa(this->ends.first->out()), onFirst);
  EXPECT_EQ(this->entity->zelNboAttrLogSa(own), nullptr) << "the walk ends at the adapter of another log";
  EXPECT_EQ(this->entity->zelNboAttrLogSa(this->others.first->out()), nullptr);

  // The other log's demuxer keeps an adapter of this entity under the id of
  // the adapter met first.
  Ptr<Zel::NboAttrLog::Demuxer> const demuxer = this->others.first->demuxer();
  demuxer->reactorIs(onFirst->entityId(), onOwn);
  EXPECT_EQ(this->entity->zelNboAttrLogSa(this->others.first->out()), onOwn);
  auto const stranger = Model<TypeParam>::entity();
  auto const strangers = adapterOf(stranger, Out::outIs());
  demuxer->reactorIs(onFirst->entityId(), strangers);
  EXPECT_EQ(this->entity->zelNboAttrLogSa(this->others.first->out()), nullptr);
  demuxer->reactorDel(onFirst->entityId());

  auto const unlogged = adapterOf(this->entity, nullptr);
  EXPECT_EQ(this->entity->zelNboAttrLogSa(nullptr), unlogged);
  Ptr<TypeParam const> const constant = this->entity;
  EXPECT_EQ(constant->zelNboAttrLogSa(this->ends.first->out()), onFirst);
}

// The message-channel lookup: another adapter with a unified id on an open
// connection, of the same channel entry (or, without one, any).
TYPED_TEST(StateAdapterTest, MessageChannelLookup) {
  auto const entry = Zel::MsgChannel::Constrainer::ZelEntry::zelEntryIs();
  auto const asking = adapterOf(this->entity, this->ends.first->out(), {}, entry.ptr());
  EXPECT_EQ(this->entity->zelNboAttrLogSaForMsgChannel(asking), nullptr);
  auto const elsewhere = adapterOf(this->entity, this->others.first->out());
  EXPECT_EQ(this->entity->zelNboAttrLogSaForMsgChannel(asking), nullptr) << "another entry";
  EXPECT_EQ(this->entity->zelNboAttrLogSaForMsgChannel(elsewhere), asking);
  auto const sameEntry = adapterOf(this->entity, this->others.second->out(), {}, entry.ptr());
  EXPECT_EQ(this->entity->zelNboAttrLogSaForMsgChannel(asking), sameEntry);
  EXPECT_EQ(this->entity->zelNboAttrLogSaForMsgChannel(sameEntry), asking);
  (void)adapterOf(this->entity, Out::outIs());
  EXPECT_EQ(this->entity->zelNboAttrLogSaForMsgChannel(elsewhere), sameEntry)
      << "an adapter without a unified id on an open connection does not count";
}

// Removal takes the adapter out of its log's demuxer; it stays bound to its
// entity.
TYPED_TEST(StateAdapterTest, RemovalLeavesTheAdapterBound) {
  Ptr<Out> const out = this->ends.first->out();
  auto const sa = adapterOf(this->entity, out);
  EXPECT_EQ(this->entity->zelNboAttrLogSaDel(Out::outIs()), nullptr) << "no demuxer";
  EXPECT_EQ(this->entity->zelNboAttrLogSaDel(nullptr), nullptr);
  EXPECT_EQ(this->entity->zelNboAttrLogSaDel(this->others.first->out()), nullptr);
  EXPECT_EQ(this->ends.first->demuxer()->reactor(sa->entityId()), sa);
  EXPECT_EQ(this->entity->zelNboAttrLogSaDel(out), sa);
  EXPECT_EQ(this->ends.first->demuxer()->reactor(sa->entityId()), nullptr);
  EXPECT_EQ(this->entity->zelNboAttrLogSa(out), sa);
  EXPECT_EQ(reactorsOnList(*this->entity).size(), 1u);
}

// Find-or-create on a log where the entity has an attribute-log adapter of
// another class: that one leaves the demuxer and one of the entity's own
// class is made.
TYPED_TEST(StateAdapterTest, AdapterOfAnotherClassIsRemovedFirst) {
  Ptr<Out> const out = this->ends.first->out();
  auto const ham = Partix::Ham::HamIs("ham");
  Ptr<EntitySa> const foreign = ham->zelNboAttrLogSaIs(Flags{}, 1, out, nullptr);
  Log log;
  auto const standIn = ferrow_test::recorderOf<typename Model<TypeParam>::Recorder>(log, this->entity);
  standIn->reactor = foreign;
  // The recorder joined as a plain notifiee; it moves to the head as an
  // attribute-log one.
  standIn->isRegisteredNotifieeIs(false);
  standIn->isRegisteredNotifieeIs(true);
  ASSERT_EQ(this->entity->zelNboAttrLogSa(out), foreign);

  Ptr<EntitySa> const own = this->entity->zelNboAttrLogSaIs(Flags{}, 1, out, nullptr);
  EXPECT_NE(own, foreign);
  EXPECT_NE(dynamic_cast<typename TypeParam::ZelNboAttrLogSa*>(own.ptr()), nullptr);
  EXPECT_EQ(this->ends.first->demuxer()->reactor(foreign->entityId()), nullptr);
  EXPECT_EQ(this->entity->zelNboAttrLogSa(out), own);
}

// The notification-active and deletion marks of an adapter and of its nested
// notifiee.
struct Marks {
  bool saActive, saMarked, nestedActive, nestedMarked;
  friend bool operator==(Marks const&, Marks const&) = default;
  friend void PrintTo(Marks const& m, std::ostream* out) {
    *out << "{" << m.saActive << m.saMarked << m.nestedActive << m.nestedMarked << "}";
  }
};

TYPED_TEST(StateAdapterTest, MarksKeptInStep) {
  using Nested = typename TypeParam::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_;
  auto const sa = adapterOf(this->entity, Out::outIs());
  auto* const nested = dynamic_cast<Nested*>(*this->entity->zelNotifiees().members().begin());
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->zelReactorAdapter(), sa);
  auto const marks = [&] {
    EXPECT_EQ(sa->flags().isMarkedForDeletion(), sa->zelMarkedForDeletion());
    return Marks{sa->hasNotificationActive(), sa->zelMarkedForDeletion(), nested->hasNotificationActive(),
                 nested->zelMarkedForDeletion()};
  };
  EXPECT_EQ(marks(), (Marks{true, false, true, false}));
  sa->zelDoZombieReactors(true);
  EXPECT_EQ(marks(), (Marks{false, true, false, true}));
  sa->zelDoZombieReactors(true);
  EXPECT_EQ(marks(), (Marks{false, true, false, true}));
  sa->zelDoZombieReactors(false);
  EXPECT_EQ(marks(), (Marks{false, false, true, false}));
  sa->hasNotificationActiveIs(true);
  EXPECT_EQ(marks(), (Marks{true, false, true, false}));
  nested->hasNotificationActiveIs(false);
  EXPECT_EQ(marks(), (Marks{false, false, false, false}));
  nested->hasNotificationActiveIs(true);
  EXPECT_EQ(marks(), (Marks{true, false, true, false}));

  // The entity's last reference turns both off.
  this->entity->zeroReferencesIs(true);
  EXPECT_EQ(marks(), (Marks{false, false, false, false}));
  sa->hasNotificationActiveIs(true);

  // A nested notifiee without a notifier only changes its mark.
  Ptr<Nested> const held(nested);
  sa->notifierIs(nullptr);
  nested->zelDoZombieReactors(true);
  EXPECT_EQ(marks(), (Marks{true, false, true, true}));
}

// A failed handler reaches the framework's handler of the adapter with its
// attribute number, while the nested notifiee still has its adapter.
TYPED_TEST(StateAdapterTest, NotificationExceptionReachesTheAdapter) {
  using Nested = typename TypeParam::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_;
  auto const sa = adapterOf(this->entity, Out::outIs());
  Ptr<Nested> const nested(dynamic_cast<Nested*>(*this->entity->zelNotifiees().members().begin()));
  nested->onNotificationException(260);
  EXPECT_EQ(sa->exceptionLog().count, 1u);
  EXPECT_EQ(sa->exceptionLog().attribute, 260);
  nested->zelReactorAdapterIs(nullptr);
  EXPECT_EQ(nested->zelReactor(), nullptr);
  nested->onNotificationException(261);
  EXPECT_EQ(sa->exceptionLog().count, 1u);
  nested->zelReactorAdapterIs(sa);
}

// ---------------------------------------------------------------------------
// The resynchronisation at construction

template <class S>
std::vector<AttributeId> const kickedCollections;
template <>
std::vector<AttributeId> const kickedCollections<SmbusMaster>{};
template <>
std::vector<AttributeId> const kickedCollections<SmbusDevice>{};
template <>
std::vector<AttributeId> const kickedCollections<SmbusMux>{258};
template <>
std::vector<AttributeId> const kickedCollections<SmbusAccelBlock>{};
template <>
std::vector<AttributeId> const kickedCollections<SmbusIsolator>{259};
template <>
std::vector<AttributeId> const kickedCollections<Smbus>{258, 259, 260};
template <>
std::vector<AttributeId> const kickedCollections<SmbusTopologyNode>{259, 260, 261, 262};
template <>
std::vector<AttributeId> const kickedCollections<SmbusTopology>{258};
template <>
std::vector<AttributeId> const kickedCollections<SmbusAccel>{263};
template <>
std::vector<AttributeId> const kickedCollections<SmbusEngine>{259};

// An active adapter on a running demuxer ends the flow-in of each of its
// collections that its entity id records: the end transactions that its
// construction sends (sync mode 1).
TYPED_TEST(StateAdapterTest, ConstructionEndsEachCollection) {
  auto const& collections = pattern::resynchronisedCollections<TypeParam>;
  EXPECT_EQ(std::vector<AttributeId>(collections.begin(), collections.end()), kickedCollections<TypeParam>);

  Ptr<Out> const out = this->ends.first->out();
  Ptr<Zel::NboAttrLog::Demuxer> const demuxer = this->ends.first->demuxer();
  Flags active;
  active.isActiveIs(true);
  for (AttributeId const collection : kickedCollections<TypeParam>) {
    SCOPED_TRACE(collection);
    // Ids go up by 4 on one end of a connection.
    auto const probe = Model<TypeParam>::entity();
    Zel::EntityId const id(adapterOf(probe, out)->entityId().value() + 4);
    demuxer->flowInIs(id)->aidIs(collection);
    auto const sa = adapterOf(Model<TypeParam>::entity(), out, active);
    ASSERT_EQ(sa->entityId(), id);
    EXPECT_EQ(demuxer->flowIn(id), nullptr);
  }
}

struct KickCase {
  std::string name;
  bool active;
  Zel::NboAttrLog::Demuxer::State state;
  bool ended;
};
using ferrow_test::PrintTo;

class KickTest : public testing::TestWithParam<KickCase> {};

// Only an active adapter resynchronises. (A demuxer that is closing or closed
// gives no adapter an id, so none is made on it.)
TEST_P(KickTest, RunsOnlyWhenActiveOnARunningDemuxer) {
  LeakCheck leaks;
  Connection::Pair ends = Connection::memoryPair();
  Ptr<Out> const out = ends.first->out();
  Ptr<Zel::NboAttrLog::Demuxer> const demuxer = ends.first->demuxer();
  Zel::EntityId const id(adapterOf(Smbus::SmbusIs("probe"), out)->entityId().value() + 4);
  demuxer->flowInIs(id)->aidIs(260);
  demuxer->stateIs(GetParam().state);
  Flags flags;
  flags.isActiveIs(GetParam().active);
  auto const sa = adapterOf(Smbus::SmbusIs("bus"), out, flags);
  ASSERT_EQ(sa->entityId(), id);
  EXPECT_EQ(demuxer->flowIn(id) == nullptr, GetParam().ended);
}

INSTANTIATE_TEST_SUITE_P(Kick, KickTest,
                         testing::Values(KickCase{"activeIdle", true, Zel::NboAttrLog::Demuxer::idle, true},
                                         KickCase{"activeRunning", true, Zel::NboAttrLog::Demuxer::running, true},
                                         KickCase{"inactiveRunning", false, Zel::NboAttrLog::Demuxer::running, false}),
                         ferrow_test::CaseName());

// In sync mode 2 the collections get begin transactions, which end nothing.
TEST(Resynchronise, SyncModeTwoBegins) {
  LeakCheck leaks;
  Connection::Pair ends = Connection::memoryPair();
  Flags active;
  active.isActiveIs(true);
  auto const sa = adapterOf(Smbus::SmbusIs("bus"), ends.first->out(), active);
  Ptr<Zel::NboAttrLog::Demuxer> const demuxer = ends.first->demuxer();
  demuxer->flowInIs(sa->entityId())->aidIs(259);
  sa->syncModeIs(Zel::StreamAdapter::SyncModeInstance(2));
  pattern::StateAdapterPattern::resynchronise(*sa);
  EXPECT_NE(demuxer->flowIn(sa->entityId()), nullptr);
  sa->syncModeIs(Zel::StreamAdapter::SyncModeInstance(1));
  pattern::StateAdapterPattern::resynchronise(*sa);
  EXPECT_EQ(demuxer->flowIn(sa->entityId()), nullptr);
}

// ---------------------------------------------------------------------------
// The dispatch by attribute number

template <class S>
Log heardThroughDispatch(AttributeId attribute, void* key = nullptr) {
  Log log;
  auto const sa = Zel::newPtr<typename Model<S>::LoggingSa>(Flags{}, Model<S>::entity(), 1u, Ptr<Out>(),
                                                            static_cast<Zel::PtrInterface*>(nullptr));
  sa->log = &log;
  sa->doNotification(attribute, key);
  return log;
}

// isNondestructing reaches every adapter's handler, the master-derived
// types' own.
TYPED_TEST(StateAdapterTest, DispatchOfIsNondestructing) {
  EXPECT_EQ(heardThroughDispatch<TypeParam>(6), Log{"onIsNondestructing"});
  EXPECT_EQ(heardThroughDispatch<TypeParam>(-6), Log{});
  EXPECT_EQ(heardThroughDispatch<TypeParam>(5), Log{});
}

struct DispatchCase {
  std::string name;
  std::function<Log()> heard;
  Log expected;
};

template <class S>
DispatchCase scalar(std::string name, AttributeId attribute, Log expected) {
  return {std::move(name), [=] { return heardThroughDispatch<S>(attribute); }, std::move(expected)};
}
// A collection's entry, by its number and by the negated number.
template <class S, class Key>
std::vector<DispatchCase> keyed(std::string const& name, AttributeId attribute, Key key, std::string const& handler) {
  Log const expected{handler + "(" + keyText(key) + ")"};
  auto const heard = [=](AttributeId number) {
    return [=]() mutable { return heardThroughDispatch<S>(number, &key); };
  };
  return {{name, heard(attribute), expected}, {name + "Removed", heard(-attribute), expected}};
}

std::vector<DispatchCase> dispatchCases() {
  std::vector<DispatchCase> cases{
      scalar<SmbusMaster>("Master258", 258, {}),
      scalar<SmbusDevice>("DeviceId", 258, {}),
      scalar<SmbusDevice>("DeviceAddrSize", 259, {"onAddrSize"}),
      scalar<SmbusDevice>("DeviceWriteNoStopReadCurrent", 260, {"onWriteNoStopReadCurrent"}),
      scalar<SmbusDevice>("DeviceBug30005ExtraDelays", 261, {"onBug30005ExtraDelays"}),
      scalar<SmbusDevice>("DeviceWriteDelay", 262, {"onWriteDelay"}),
      scalar<SmbusDevice>("DeviceReadDelay", 263, {"onReadDelay"}),
      scalar<SmbusDevice>("DeviceBusTimeout", 264, {"onBusTimeout"}),
      scalar<SmbusDevice>("DeviceUpstreamBus", 265, {}),
      scalar<SmbusDevice>("DeviceNegatedScalar", -259, {}),
      scalar<SmbusAccelBlock>("AccelBlockId", 258, {}),
      scalar<SmbusAccelBlock>("AccelBlockOffset", 259, {}),
      scalar<SmbusAccelBlock>("AccelBlockNode", 260, {}),
      scalar<SmbusIsolator>("IsolatorDevice", 258, {"onDevice"}),
      scalar<SmbusTopologyNode>("NodeCellId", 258, {}),
      scalar<SmbusTopologyNode>("NodeInitialized", 263, {"onInitialized"}),
      scalar<SmbusAccel>("AccelId", 258, {}),
      scalar<SmbusAccel>("AccelVersion", 259, {}),
      scalar<SmbusAccel>("AccelOffset", 260, {}),
      scalar<SmbusAccel>("AccelInterruptCtrl", 261, {}),
      scalar<SmbusAccel>("AccelHam", 262, {"onHam"}),
      scalar<SmbusAccel>("AccelTransient", 264, {"onTransient"}),
      scalar<SmbusAccel>("AccelFrameworkNumber", 154, {}),
      scalar<SmbusEngine>("EngineAgentId", 258, {"onAgentId"}),
      scalar<SmbusEngine>("EngineReady", 260, {"onReady"}),
  };
  auto const add = [&](std::vector<DispatchCase> more) { cases.insert(cases.end(), more.begin(), more.end()); };
  add(keyed<SmbusMux>("MuxUpstreamBus", 258, MuxBusId(2), "onUpstreamBus"));
  add(keyed<SmbusIsolator>("IsolatorSmbus", 259, SmbusId(3), "onSmbus"));
  add(keyed<Smbus>("SmbusSmbusId", 258, Ptr<SmbusMaster>(SmbusMaster::SmbusMasterIs("m1")), "onSmbusId"));
  add(keyed<Smbus>("SmbusConnectionEndpoint", 259, 12u, "onConnectionEndpoint"));
  add(keyed<Smbus>("SmbusDevice", 260, Zel::Name("d1"), "onDevice"));
  add(keyed<SmbusTopologyNode>("NodeSmbus", 259, Zel::Name("b1"), "onSmbus"));
  add(keyed<SmbusTopologyNode>("NodeMux", 260, Zel::Name("x1"), "onMux"));
  add(keyed<SmbusTopologyNode>("NodeIsolator", 261, Zel::Name("i1"), "onIsolator"));
  add(keyed<SmbusTopologyNode>("NodeAccelBlock", 262, OlvaneGlobalAccelId(3, 4), "onAccelBlock"));
  add(keyed<SmbusTopology>("TopologyNode", 258, Zel::Name("n1"), "onNode"));
  add(keyed<SmbusAccel>("AccelBusTimeoutToBits", 263, busTimeout35ms, "onBusTimeoutToBits"));
  add(keyed<SmbusEngine>("EngineAccel", 259, OlvaneAccelId(5), "onAccel"));
  return cases;
}

class DispatchTest : public testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, ReachesTheHandlerOfItsRow) { EXPECT_EQ(GetParam().heard(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchTest, testing::ValuesIn(dispatchCases()), ferrow_test::CaseName());

TEST(DispatchNoKey, CollectionEntryWithoutKeyIsRefused) {
  EXPECT_EQ(ferrow_test::rangeErrorOf([] { heardThroughDispatch<Smbus>(260); }),
            "doNotification: no key for a collection entry");
}

}  // namespace
