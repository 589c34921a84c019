// The attribute log's session layer: flow-in and flow-out state, the demuxer
// of a connection end, and the descriptors' part in it.
//
// Every connection end has one demuxer. It registers the end's adapters by
// entity id (and holds them), hands each inbound frame to the adapter of its
// entity id, makes the roots that the peer announces, allocates the end's
// entity ids, and drives the scheduled flush of the adapters that owe their
// log something.
#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Zel/IdMap.h"
#include "Zel/StreamAdapter.h"

namespace Zel {

namespace NboAttrLog {

// The attribute numbers the framework reads itself.
inline constexpr AttributeId kSyncModeAttribute = 135;
inline constexpr AttributeId kRootCreationAttribute = 136;
// The id of the root-creation pseudo-entity.
inline constexpr EntityId kRootCreationEntity{1};
// word2 of a child creation record's header.
inline constexpr std::uint32_t kChildCreationMark = 151;

// What the attribute log needs of the type descriptors: the descriptor of a
// qualified type name, a root made from a root creation record, and the
// announcement of a child through its parent's descriptor.
class TypeRegistry {
 public:
  // The descriptor of `qualifiedName`, or null for a type this process does
  // not know.
  virtual ZelType const* typeNode(Name const& qualifiedName) const = 0;
  // A new entity of `type` made from `in` (bounded to section 3 of a root
  // creation record); null when the type makes none.
  virtual Ptr<Entity> newEntity(ZelType const& type, Ptr<In> const& in, PtrInterface::NotifieeConst::Zel_BitSet flags,
                                unsigned number, PtrInterface* msgChannel) const = 0;
  // Announces `child` on `out` through the descriptor of `parent`'s type: the
  // child's creation record under `parent`'s attribute `attribute`.
  virtual void childAttrLogIs(Entity const& parent, AttributeId attribute, Ptr<Entity> const& child,
                              Ptr<Out> const& out) const = 0;

 protected:
  TypeRegistry() = default;
  ~TypeRegistry() = default;
};

// Refuses `entityId` (0 or 1) for an entity: "attribute log: entity id N not
// allowed for a child".
[[noreturn]] void throwEntityIdNotAllowed(EntityId entityId);
// Refuses one of this end's ids where a record may name only the peer's, or
// only what this end bound to it: "attribute log: entity id N is one of this
// end's".
[[noreturn]] void throwEntityIdOfThisEnd(EntityId entityId);

// The process's registry: by default the descriptors' own (their registry by
// qualified name and their slots); installing null restores that default.
TypeRegistry const* typeRegistry() noexcept;
void typeRegistryIs(TypeRegistry const* registry) noexcept;

// A resynchronisation of one attribute of an entity that the peer has begun.
class FlowIn : public PtrInterface {
 public:
  AttributeId aid() const noexcept { return aid_; }
  void aidIs(AttributeId aid) noexcept { aid_ = aid; }
  bool handlingTransaction() const noexcept { return handlingTransaction_; }
  void handlingTransactionIs(bool on) noexcept { handlingTransaction_ = on; }

 private:
  template <class T, class... Args>
  friend Ptr<T> Zel::newPtr(Args&&... args);
  FlowIn() noexcept = default;
  AttributeId aid_ = 0;
  bool handlingTransaction_ = false;
};

// What an adapter owes its log: the attribute a flush is at, the resume
// point of an interrupted collection, a flag byte and the pending aborts.
// It names its adapter without holding it (the adapter holds it).
class FlowOut : public PtrInterface {
 public:
  // The bits of zelDataBits.
  static constexpr std::uint8_t kFullResyncSkipped = 0x4;
  static constexpr std::uint8_t kEidsExhausted = 0x10;
  class ZelPendingAbort {};

  FlowOut(Ptr<Out> const& out, Ptr<StreamAdapter> const& sa, ConnectDesc const& desc, bool flag, AttributeId start);

  Ptr<Out> const& out() const noexcept { return out_; }
  StreamAdapter* streamAdapter() const noexcept { return sa_; }
  ConnectDesc const& connectDesc() const noexcept { return desc_; }
  AttributeId start() const noexcept { return start_; }

  AttributeId attrId() const noexcept { return attrId_; }
  virtual void attrIdIs(AttributeId attribute) { attrId_ = attribute; }

  std::uint8_t zelDataBits() const noexcept { return dataBits_; }
  virtual void zelDataBitsIs(std::uint8_t bits) { dataBits_ = bits; }
  bool eidsExhausted() const noexcept { return dataBits_ & kEidsExhausted; }
  void eidsExhaustedIs(bool on) { zelDataBitsIs(on ? dataBits_ | kEidsExhausted : dataBits_ & ~kEidsExhausted); }
  bool fullResyncSkipped() const noexcept { return dataBits_ & kFullResyncSkipped; }

  // The resume point: a key of the collection `attribute`, of type K.
  // Storing refuses (false) while another collection's is held; reading one
  // of another collection or type answers none and leaves it in place.
  template <class K>
  bool bookmarkIs(AttributeId attribute, K const& key) {
    if (bookmark_.has_value() && bookmarkAttribute_ != attribute) return false;
    bookmark_ = key;
    bookmarkAttribute_ = attribute;
    return true;
  }
  template <class K>
  K const* bookmark(AttributeId attribute) const noexcept {
    return bookmarkAttribute_ == attribute ? std::any_cast<K>(&bookmark_) : nullptr;
  }
  bool hasBookmark() const noexcept { return bookmark_.has_value(); }
  AttributeId bookmarkAttribute() const noexcept { return bookmarkAttribute_; }
  void bookmarkDel() noexcept {
    bookmark_.reset();
    bookmarkAttribute_ = 0;
  }

  // Pending aborts, in ascending attribute order.
  void pendingAbortIs(AttributeId attribute) { pendingAborts_.try_emplace(attribute); }
  bool pendingAbortDel(AttributeId attribute) { return pendingAborts_.erase(attribute) != 0; }
  std::map<AttributeId, ZelPendingAbort> const& pendingAborts() const noexcept { return pendingAborts_; }
  // Sends the abort marker of every pending abort and removes it; a marker
  // that adds or removes pending aborts does not disturb the walk.
  void pendingAbortsSend();

  // Whether anything is owed: in the base, a pending abort.
  virtual bool hasDirtyAttributes() const { return !pendingAborts_.empty(); }

 private:
  friend class Zel::StreamAdapter;
  friend class Demuxer;
  Ptr<Out> out_;
  StreamAdapter* sa_;  // cleared when the adapter lets go of it
  ConnectDesc desc_;
  AttributeId start_;
  AttributeId attrId_ = 0;
  std::uint8_t dataBits_ = 0;
  std::any bookmark_;
  AttributeId bookmarkAttribute_ = 0;
  std::map<AttributeId, ZelPendingAbort> pendingAborts_;
};

// Stores `key` as the resume point of collection `attribute`; false when
// another collection's is held (nothing is stored).
template <class K>
bool zelFlowOutBookmarkEnq(FlowOut* flowOut, AttributeId attribute, K const& key) {
  return flowOut->bookmarkIs(attribute, key);
}
// Takes the resume point of collection `attribute`: K() when there is none
// of that collection and type (another one stays in place).
template <class K>
K zelFlowOutBookmarkDeq(FlowOut* flowOut, AttributeId attribute) {
  K const* held = flowOut->bookmark<K>(attribute);
  if (!held) return K();
  K key = *held;
  flowOut->bookmarkDel();
  return key;
}

class Demuxer : public PtrInterface, public Connection::FrameHandler {
 public:
  enum State : std::uint32_t { idle = 0, running = 1, closing = 2, closed = 3 };

  Connection* connection() const noexcept { return connection_; }
  State state() const noexcept { return state_; }
  void stateIs(State state) noexcept { state_ = state; }

  // Adapters by entity id; the demuxer holds them.
  Ptr<StreamAdapter> reactor(EntityId entityId) const;
  // The same, uncounted (the demuxer holds it).
  StreamAdapter* reactorRaw(EntityId entityId) const noexcept;
  void reactorIs(EntityId entityId, Ptr<StreamAdapter> const& sa) { reactorIs(entityId, Ptr<StreamAdapter>(sa)); }
  void reactorIs(EntityId entityId, Ptr<StreamAdapter>&& sa);
  Ptr<StreamAdapter> reactorDel(EntityId entityId);
  std::size_t reactorCount() const noexcept { return reactors_.size(); }
  // Whether `sa` is the adapter registered under `entityId`.
  bool holds(EntityId entityId, StreamAdapter const* sa) const noexcept;
  // Whether `sa` is registered here under an id other than `entityId` from
  // the same side (both the peer's, as a record's ids are): its entity then
  // stands for another of the peer's entities than `entityId` does.
  bool boundElsewhere(StreamAdapter const* sa, EntityId entityId) const noexcept;
  // Every adapter registered here for `entity`.
  std::vector<Ptr<StreamAdapter>> reactorsFor(Entity const* entity) const;
  // Every adapter registered here.
  std::vector<Ptr<StreamAdapter>> reactors() const;
  // The adapter registered here for `entity` on `out`, or null.
  Ptr<StreamAdapter> reactorFor(Entity const* entity, Out const* out) const;

  // Makes `sa` a flow-out when it has none (through its flowOutIs) and
  // schedules it; with one, asks for one more pass over it.
  void createFlowOut(Ptr<StreamAdapter> const& sa, ConnectDesc const& desc, bool flag, AttributeId start);
  // One flush round over the scheduled adapters, each from attribute 0 or
  // where its last round stopped; a round runs an adapter at most twice.
  void runFlowOuts();
  std::size_t scheduledCount() const noexcept { return scheduled_.size(); }
  // Runs `sa`'s flow-out now from attribute 0 (it stays scheduled if the
  // output takes not all of it); a scheduled adapter is only asked for again.
  void flowOutRun(Ptr<StreamAdapter> const& sa);

  Ptr<FlowIn> flowIn(EntityId entityId) const { return Ptr<FlowIn>(flowInRaw(entityId)); }
  // The same, uncounted (the demuxer holds it).
  FlowIn* flowInRaw(EntityId entityId) const noexcept;
  Ptr<FlowIn> flowInIs(EntityId entityId);
  void flowInDel(EntityId entityId) { flowIns_.erase(entityId.value()); }

  // The peer announced that `entity`, re-found under `entityId`, stays.
  void checkEphemeralEntityDeletion(Ptr<Entity> const& entity, EntityId entityId, bool);
  std::uint64_t ephemeralChecks() const noexcept { return ephemeralChecks_; }
  void unknownEnumsInc(unsigned n) noexcept { unknownEnums_ += n; }
  std::uint64_t unknownEnums() const noexcept { return unknownEnums_; }

  // This end's entity ids: (counter << 2) | (side << 1) | 1, the counter
  // from 1; with unified ids off the lowest bit is clear. After `limit` ids
  // (a setting; unlimited by default) allocation raises the
  // entity-id-unavailable error.
  EntityId entityIdNew();
  bool entityIdsExhausted() const noexcept { return idLimit_ != 0 && idsAllocated_ >= idLimit_; }
  // Whether `entityId` is one of this end's side, as this end allocates
  // them (0 and 1 are no one's). A peer allocates only ids of its own side:
  // one of this end's in a record can only name what this end announced.
  bool ownsEntityId(EntityId entityId) const noexcept;
  void entityIdLimitIs(std::uint64_t limit) noexcept { idLimit_ = limit; }
  void unifiedIdsIs(bool on) noexcept { unifiedIds_ = on; }

  // This end's roots, in the order they came: those the peer announced, and
  // any the owner enters or publishes.
  std::vector<Ptr<Entity>> const& roots() const noexcept { return roots_; }
  void rootIs(Ptr<Entity> const& root);
  bool isRoot(Entity const* entity) const noexcept { return rootSet_.contains(entity); }
  // The roots made for the peer's root records also get isReadOnly (the
  // replica end of a one-way mirror); off by default.
  void replicaReadOnlyIs(bool on) noexcept { replicaReadOnly_ = on; }
  // The first of this end's roots of that type and name, or null.
  Ptr<Entity> root(Name const& name, ZelType const* type) const;
  // The adapters this end publishes (its roots and the orphans it announces
  // as roots, and through them their members) also get isReadOnlyRemote:
  // the peer's records and markers for them are refused (the source end of
  // a one-way mirror); off by default.
  void publishedReadOnlyRemoteIs(bool on) noexcept { publishedReadOnlyRemote_ = on; }
  // The flags of an adapter this end makes to publish an entity.
  StreamAdapter::Zel_BitSet publishingFlags() const noexcept;

  // Publishes `root` on this end: its adapter (publishing flags), its root
  // creation record and its whole state; the root enters this end's roots.
  Ptr<StreamAdapter> rootPublish(Ptr<Entity> const& root);

  // Whether the adapter has a peer's record or marker of `attribute` (or
  // its removal) in hand.
  bool isHandling(StreamAdapter const* sa, AttributeId attribute) const noexcept;

  // Inbound frames.
  void onFrame(In& in) override;
  std::uint64_t recordsRefused() const noexcept { return recordsRefused_; }
  String8 const& lastRefusal() const noexcept { return lastRefusal_; }
  std::uint64_t unknownEntityIds() const noexcept { return unknownEntityIds_; }
  std::uint64_t unhandledAttributes() const noexcept { return unhandledAttributes_; }
  void unhandledAttributesInc() noexcept { ++unhandledAttributes_; }

  // A record was committed on this end's output: a creation record enables
  // the adapter it names.
  void recordCommitted(MsgHeader const& header, std::span<std::uint8_t const> body);

  // Releases the adapters of entities that left the model: no parent, not
  // one of this end's roots, and held by nothing but adapters (or by them
  // and a ring of such entities that nothing else holds); again while a
  // release takes further entities out of the model (a node's buses).
  // Nothing to look at (no entity left the model and no adapter came in
  // since the last round) costs a test.
  void reap() {
    if (reapDue_ || reapedAt_ != Entity::departures() || !arrivals_.empty()) reapAll();
  }
  // Frees every adapter, flow-out and flow-in; the demuxer takes no more.
  void close() noexcept;

  ~Demuxer() override;

 private:
  template <class T, class... Args>
  friend Ptr<T> Zel::newPtr(Args&&... args);
  friend class Zel::Connection;
  explicit Demuxer(Connection* connection);

  struct Scheduled {
    Ptr<StreamAdapter> sa;
    AttributeId resume = 0;
  };
  struct Handling {
    StreamAdapter const* sa = nullptr;
    AttributeId attribute = 0;
  };
  void reapAll();
  // One round of reap(); true when it released an adapter.
  bool reapRound();
  // Runs a scheduled adapter (twice when asked for again meanwhile); true
  // when it stays scheduled, else its flow-out is dropped.
  bool run(Scheduled& entry);
  // Lets go of an adapter's flow-out and schedule.
  static void flowOutDrop(StreamAdapter& sa);
  void refuse(String8 const& message);
  void rootRecord(In& in);
  // The root of that type and name that a root record of the peer's
  // `entityId` finds again: one the peer made, not bound here to another of
  // its ids. Null when there is none; a root this end published is refused.
  Ptr<Entity> rootFoundAgain(Name const& name, ZelType const* type, EntityId entityId) const;
  // Whether `sa` is registered here under one of this end's ids: its entity
  // is one this end announced (published, or an orphan announced as a root).
  bool announcedHere(StreamAdapter const* sa) const noexcept;
  // Calls `action` on the adapter of `entityId` while it is the adapter in
  // hand, refusing the frame with the text of anything it raises.
  template <class Action>
  void toReactor(EntityId entityId, AttributeId attribute, Action const& action);

  Connection* connection_;
  State state_ = running;
  IdMap<Ptr<StreamAdapter>> reactors_;
  std::unordered_map<std::uint64_t, Ptr<FlowIn>> flowIns_;
  std::deque<Scheduled> scheduled_;
  std::vector<Ptr<Entity>> roots_;
  // The same roots, hashed: by entity, and by type and name (a name may
  // stand for several roots, in the order they came).
  struct RootKey {
    ZelType const* type;
    Name name;
    friend bool operator==(RootKey const&, RootKey const&) = default;
  };
  struct RootKeyHash {
    std::size_t operator()(RootKey const& key) const noexcept {
      return std::hash<ZelType const*>()(key.type) ^ (std::size_t{key.name.hash()} << 1);
    }
  };
  std::unordered_set<Entity const*> rootSet_;
  std::unordered_map<RootKey, std::vector<Entity*>, RootKeyHash> rootsByName_;
  Handling handling_;
  std::uint64_t idsAllocated_ = 0;
  std::uint64_t idLimit_ = 0;
  bool unifiedIds_ = true;
  bool replicaReadOnly_ = false;
  bool publishedReadOnlyRemote_ = false;
  // The next reap looks at every adapter when one was outside the model but
  // still held, or when Entity::departures() moved past reapedAt_; else only
  // at the adapters registered since the last round (their ids).
  bool reapDue_ = false;
  std::uint64_t reapedAt_;
  std::vector<std::uint64_t> arrivals_;
  std::uint64_t unknownEnums_ = 0;
  std::uint64_t ephemeralChecks_ = 0;
  std::uint64_t recordsRefused_ = 0;
  std::uint64_t unknownEntityIds_ = 0;
  std::uint64_t unhandledAttributes_ = 0;
  String8 lastRefusal_;
};

// Every demuxer of the process, in the order they were made.
class DemuxerManager {
 public:
  class Iterator {
   public:
    explicit Iterator(std::vector<Ptr<Demuxer>> demuxers) noexcept : demuxers_(std::move(demuxers)) {}
    Demuxer* ptr() const noexcept { return at_ < demuxers_.size() ? demuxers_[at_].ptr() : nullptr; }
    explicit operator bool() const noexcept { return at_ < demuxers_.size(); }
    Iterator& operator++() noexcept {
      ++at_;
      return *this;
    }

   private:
    std::vector<Ptr<Demuxer>> demuxers_;  // a snapshot: the walk keeps them alive
    std::size_t at_ = 0;
  };
  Iterator nboDemuxerIterator() const;

 private:
  friend class Demuxer;
  std::vector<Demuxer*> demuxers_;
};

// The entity of id `entityId` as a T: null for 0 or an id nothing is
// registered under; an entity of another type raises AttrLogEntityException
// "Entity is the wrong type".
template <class T>
Ptr<T> In::nextEntity() {
  Entity* const entity = nextEntityRaw();
  if (!entity) return {};
  T* const typed = dynamic_cast<T*>(entity);
  if (!typed) throw AttrLogEntityException("Entity is the wrong type");
  return Ptr<T>(typed);
}

}  // namespace NboAttrLog

// The process's demuxers.
NboAttrLog::DemuxerManager* globalNboAttrLogDemuxerManager() noexcept;

// The demuxer of the connection whose input `in` is, or null.
Ptr<NboAttrLog::Demuxer> demuxFor(Ptr<NboAttrLog::In const> const& in);

}  // namespace Zel
