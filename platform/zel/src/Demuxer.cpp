#include "Zel/Demuxer.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Zel {

namespace NboAttrLog {

namespace {

// The framework's registry: the descriptors themselves.
class DescriptorRegistry final : public TypeRegistry {
 public:
  ZelType const* typeNode(Name const& qualifiedName) const override { return ZelType::typeNode(qualifiedName); }
  Ptr<Entity> newEntity(ZelType const& type, Ptr<In> const& in, PtrInterface::NotifieeConst::Zel_BitSet flags,
                        unsigned number, PtrInterface* msgChannel) const override {
    return type.newEntity(in, flags, number, msgChannel);
  }
  void childAttrLogIs(Entity const& parent, AttributeId attribute, Ptr<Entity> const& child,
                      Ptr<Out> const& out) const override {
    parent.fwkType()->childAttrLogIs(attribute, child, out);
  }
};

DescriptorRegistry const descriptorRegistry_;
TypeRegistry const* registry_ = &descriptorRegistry_;

// The sections of a root creation record's body: {start, length} of
// sections 1, 3 and 4 (a section given twice counts once, the first time).
struct RootSections {
  struct Span {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    bool seen = false;
  };
  Span type, fields, id;
  Span* of(std::uint8_t n) noexcept { return n == 1 ? &type : n == 3 ? &fields : n == 4 ? &id : nullptr; }
};

}  // namespace

void throwEntityIdNotAllowed(EntityId entityId) {
  throw AttrLogFormatException(format("attribute log: entity id %llu not allowed for a child",
                                      static_cast<unsigned long long>(entityId.value())));
}

void throwEntityIdOfThisEnd(EntityId entityId) {
  throw AttrLogEntityException(
      format("attribute log: entity id %llu is one of this end's", static_cast<unsigned long long>(entityId.value())));
}

TypeRegistry const* typeRegistry() noexcept { return registry_; }
void typeRegistryIs(TypeRegistry const* registry) noexcept { registry_ = registry ? registry : &descriptorRegistry_; }

FlowOut::FlowOut(Ptr<Out> const& out, Ptr<StreamAdapter> const& sa, ConnectDesc const& desc, bool, AttributeId start)
    : out_(out), sa_(sa.ptr()), desc_(desc), start_(start) {}

void FlowOut::pendingAbortsSend() {
  if (pendingAborts_.empty()) return;
  std::vector<AttributeId> attributes;
  attributes.reserve(pendingAborts_.size());
  for (auto const& entry : pendingAborts_) attributes.push_back(entry.first);
  for (AttributeId attribute : attributes) {
    if (sa_) sa_->sendTransactionMarker(attribute, StreamAdapter::transactionAbort, 0);
    pendingAborts_.erase(attribute);
  }
}

namespace {
// Never destroyed: demuxers may outlive static destruction.
DemuxerManager* manager() noexcept {
  static DemuxerManager* const instance = new DemuxerManager();
  return instance;
}
}  // namespace

// What left the model before the demuxer was made concerns none of its
// adapters: each is looked at when it comes in.
Demuxer::Demuxer(Connection* connection) : connection_(connection), reapedAt_(Entity::departures()) {
  manager()->demuxers_.push_back(this);
}

Demuxer::~Demuxer() {
  close();
  std::erase(manager()->demuxers_, this);
}

Ptr<StreamAdapter> Demuxer::reactor(EntityId entityId) const { return Ptr<StreamAdapter>(reactorRaw(entityId)); }

StreamAdapter* Demuxer::reactorRaw(EntityId entityId) const noexcept {
  Ptr<StreamAdapter> const* const found = reactors_.find(entityId.value());
  return found ? found->ptr() : nullptr;
}

bool Demuxer::holds(EntityId entityId, StreamAdapter const* sa) const noexcept {
  Ptr<StreamAdapter> const* const found = reactors_.find(entityId.value());
  return found && found->ptr() == sa;
}

bool Demuxer::boundElsewhere(StreamAdapter const* sa, EntityId entityId) const noexcept {
  constexpr std::uint64_t sideBit = 2;
  return sa && sa->entityId() != entityId && ((sa->entityId().value() ^ entityId.value()) & sideBit) == 0 &&
         holds(sa->entityId(), sa);
}

void Demuxer::reactorIs(EntityId entityId, Ptr<StreamAdapter>&& sa) {
  if (state_ >= closing) throwInternalException("attribute log: the connection is closed");
  reactors_.assign(entityId.value(), std::move(sa));
  // Its entity may stand outside the model already: the next reap looks at
  // it. An adapter may come in twice (made, then bound to the id its peer
  // chose); more arrivals than that are looked at as a whole.
  if (reapDue_) return;
  arrivals_.push_back(entityId.value());
  if (arrivals_.size() > 2 * reactors_.size()) {
    reapDue_ = true;
    arrivals_.clear();
  }
}

Ptr<StreamAdapter> Demuxer::reactorDel(EntityId entityId) {
  Ptr<StreamAdapter> sa = reactors_.take(entityId.value());
  if (!sa) return {};
  // An adapter bound to its peer's id right after it came in leaves no
  // arrival behind.
  if (!arrivals_.empty() && arrivals_.back() == entityId.value()) arrivals_.pop_back();
  return sa;
}

std::vector<Ptr<StreamAdapter>> Demuxer::reactorsFor(Entity const* entity) const {
  std::vector<Ptr<StreamAdapter>> found;
  reactors_.forEach([&](std::uint64_t, Ptr<StreamAdapter> const& sa) {
    if (sa->zelNotifierEntity() == entity) found.push_back(sa);
  });
  return found;
}

std::vector<Ptr<StreamAdapter>> Demuxer::reactors() const {
  std::vector<Ptr<StreamAdapter>> all;
  all.reserve(reactors_.size());
  reactors_.forEach([&](std::uint64_t, Ptr<StreamAdapter> const& sa) { all.push_back(sa); });
  return all;
}

Ptr<StreamAdapter> Demuxer::reactorFor(Entity const* entity, Out const* out) const {
  StreamAdapter* found = nullptr;
  reactors_.forEach([&](std::uint64_t, Ptr<StreamAdapter> const& sa) {
    if (!found && sa->zelNotifierEntity() == entity && sa->nboAttrLogOut().ptr() == out) found = sa.ptr();
  });
  return Ptr<StreamAdapter>(found);
}

void Demuxer::createFlowOut(Ptr<StreamAdapter> const& sa, ConnectDesc const& desc, bool flag, AttributeId start) {
  if (!sa || state_ >= closing) return;
  if (sa->flowOut_)
    sa->flowOutAgain_ = true;
  else
    sa->flowOut_ = sa->flowOutIs(sa->out_, desc, flag, start);
  if (!sa->scheduled_) {
    sa->scheduled_ = true;
    scheduled_.push_back({sa, 0});
  }
}

void Demuxer::flowOutRun(Ptr<StreamAdapter> const& sa) {
  if (state_ >= closing) return;
  // A scheduled adapter's next run starts from attribute 0 (marked on the
  // adapter: the queue may hold every adapter of a large flush).
  if (sa->scheduled_) {
    sa->flowOutAgain_ = sa->flowOutRestart_ = true;
    return;
  }
  sa->scheduled_ = true;
  Scheduled entry{sa, 0};
  if (run(entry)) scheduled_.push_back(std::move(entry));
}

void Demuxer::flowOutDrop(StreamAdapter& sa) {
  sa.scheduled_ = sa.flowOutAgain_ = false;
  Ptr<FlowOut> const flowOut = std::move(sa.flowOut_);
  if (!flowOut) return;
  flowOut->sa_ = nullptr;
  sa.freeResyncState(flowOut);
}

bool Demuxer::run(Scheduled& entry) {
  StreamAdapter& sa = *entry.sa;
  if (std::exchange(sa.flowOutRestart_, false)) entry.resume = 0;
  for (int pass = 0; pass < 2 && sa.flowOut_; ++pass) {
    // A pass from attribute 0 answers every request made before it; one
    // that resumes a cut pass answers none: a change marked meanwhile may
    // lie behind the resume point, so a pass from 0 follows.
    if (entry.resume == 0) sa.flowOutAgain_ = false;
    AttributeId at = entry.resume;
    try {
      // Stops where the output takes no more, where ids ran out, and where
      // calls keep answering where they began (one restart of an attribute
      // is allowed: a record given up for an announcement).
      for (int repeats = 0; repeats < 2;) {
        AttributeId const from = at;
        at = sa.handleAttrFlowOut(from);
        if (at == 0 || !sa.continueFlowOut() || (sa.flowOut_ && sa.flowOut_->eidsExhausted())) break;
        repeats = at == from ? repeats + 1 : 0;
      }
    } catch (std::exception const& e) {
      sa.exceptionLogged(at, e.what());
      entry.resume = at;
      return true;
    }
    entry.resume = at;
    if (at != 0) return true;
    if (!sa.flowOutAgain_) break;
  }
  if (sa.flowOutAgain_ && sa.flowOut_) return true;
  flowOutDrop(sa);
  return false;
}

void Demuxer::runFlowOuts() {
  if (state_ >= closing || scheduled_.empty()) return;
  Hold const held(this);
  for (std::size_t n = scheduled_.size(); n != 0 && !scheduled_.empty(); --n) {
    Scheduled entry = std::move(scheduled_.front());
    scheduled_.pop_front();
    if (run(entry)) scheduled_.push_back(std::move(entry));
    if (state_ >= closing || (connection_ && !connection_->out()->continueFlowOut())) break;
  }
}

FlowIn* Demuxer::flowInRaw(EntityId entityId) const noexcept {
  if (flowIns_.empty()) return nullptr;  // no pass under way: the usual case
  auto const found = flowIns_.find(entityId.value());
  return found == flowIns_.end() ? nullptr : found->second.ptr();
}

Ptr<FlowIn> Demuxer::flowInIs(EntityId entityId) {
  Ptr<FlowIn>& flowIn = flowIns_[entityId.value()];
  if (!flowIn) flowIn = newPtr<FlowIn>();
  return flowIn;
}

void Demuxer::checkEphemeralEntityDeletion(Ptr<Entity> const&, EntityId, bool) { ++ephemeralChecks_; }

EntityId Demuxer::entityIdNew() {
  if (entityIdsExhausted()) throw EntityIdUnavailableException("attribute log: entity ids exhausted");
  ++idsAllocated_;
  std::uint64_t const side = connection_ ? connection_->side() : 0;
  return EntityId(idsAllocated_ << 2 | side << 1 | (unifiedIds_ ? 1 : 0));
}

bool Demuxer::ownsEntityId(EntityId entityId) const noexcept {
  std::uint64_t const side = connection_ ? connection_->side() : 0;
  return entityId.value() > 1 && (entityId.value() >> 1 & 1) == side;
}

void Demuxer::rootIs(Ptr<Entity> const& root) {
  if (!root || !rootSet_.insert(root.ptr()).second) return;
  roots_.push_back(root);
  rootsByName_[{root->fwkType(), root->name()}].push_back(root.ptr());
}

Ptr<Entity> Demuxer::root(Name const& name, ZelType const* type) const {
  auto const found = rootsByName_.find({type, name});
  return found == rootsByName_.end() ? Ptr<Entity>() : Ptr<Entity>(found->second.front());
}

bool Demuxer::announcedHere(StreamAdapter const* sa) const noexcept {
  return sa && ownsEntityId(sa->entityId()) && holds(sa->entityId(), sa);
}

Ptr<Entity> Demuxer::rootFoundAgain(Name const& name, ZelType const* type, EntityId entityId) const {
  auto const found = rootsByName_.find({type, name});
  if (found == rootsByName_.end() || !connection_) return {};
  Entity* published = nullptr;
  for (Entity* const root : found->second) {
    StreamAdapter const* const sa = root->zelNboAttrLogSa(connection_->out()).ptr();
    if (announcedHere(sa)) {
      published = published ? published : root;
    } else if (!boundElsewhere(sa, entityId)) {
      return Ptr<Entity>(root);
    }
  }
  if (published)
    throw AttrLogEntityException("attribute log: a root record names a root this end published: " +
                                 published->fullName());
  return {};
}

StreamAdapter::Zel_BitSet Demuxer::publishingFlags() const noexcept {
  StreamAdapter::Zel_BitSet flags = StreamAdapter::publishingFlags();
  flags.isReadOnlyRemoteIs(publishedReadOnlyRemote_);
  return flags;
}

Ptr<StreamAdapter> Demuxer::rootPublish(Ptr<Entity> const& root) {
  if (!connection_) throwInternalException("attribute log: the connection is closed");
  rootIs(root);
  Ptr<StreamAdapter> const sa = root->zelNboAttrLogSaIs(publishingFlags(), 1, connection_->out(), nullptr);
  sa->isRootOnLogIs(true);
  sa->doSerializeOrphan();
  // The committed root record enabled the adapter, and its whole state went
  // out with it (what the output did not take yet stays scheduled). A record
  // the log did not take left the adapter disabled and the state unsent:
  // the flush sends it once the adapter is enabled.
  if (sa->isEnabled()) return sa;
  sa->isEnabledIs(true);
  createFlowOut(sa, ConnectDesc(), false, 0);
  return sa;
}

bool Demuxer::isHandling(StreamAdapter const* sa, AttributeId attribute) const noexcept {
  return handling_.sa == sa && sa != nullptr &&
         (handling_.attribute == attribute || std::int64_t{handling_.attribute} == -std::int64_t{attribute});
}

void Demuxer::refuse(String8 const& message) {
  ++recordsRefused_;
  lastRefusal_ = message;
}

template <class Action>
void Demuxer::toReactor(EntityId entityId, AttributeId attribute, Action const& action) {
  // Held while it handles the frame: the frame may rebind its id.
  InHand<StreamAdapter> const sa(reactorRaw(entityId));
  if (!sa) {
    ++unknownEntityIds_;
    return;
  }
  Handling const previous = handling_;
  handling_ = {sa.ptr(), attribute};
  try {
    action(*sa);
  } catch (std::exception const& e) {
    refuse(e.what());
  } catch (...) {
    refuse("attribute log: record refused");
  }
  handling_ = previous;
}

void Demuxer::onFrame(In& in) {
  if (state_ >= closing) return;
  Hold const held(this);
  Wire::Frame const& frame = in.frame();
  MsgHeader const& header = frame.header;
  switch (frame.kind) {
    case Wire::FrameKind::record:
      if (header.entityId == kRootCreationEntity && header.attributeId == kRootCreationAttribute) {
        try {
          rootRecord(in);
        } catch (std::exception const& e) {
          refuse(e.what());
        }
        return;
      }
      return toReactor(header.entityId, header.attributeId, [&](StreamAdapter& sa) {
        sa.handleAttrDeserialization(header.attributeId, 0, frame.bodyLength, {});
      });
    case Wire::FrameKind::marker:
      return toReactor(header.entityId, header.attributeId, [&](StreamAdapter& sa) {
        sa.handleAttrTransaction(header.attributeId, StreamAdapter::AttrTransactionType{frame.transactionType},
                                 static_cast<unsigned>(frame.number));
      });
    default:
      return;
  }
}

void Demuxer::rootRecord(In& in) {
  if (!registry_) throwInternalException("attribute log: no type registry for root records");
  RootSections sections;
  while (in.readableBytes() != 0) {
    std::uint8_t const n = in.nextU8();
    std::uint16_t const length = in.nextU16();
    RootSections::Span* const span = sections.of(n);
    if (span && !span->seen) *span = {in.position(), length, true};
    in.nextBytes(length);
  }
  for (auto [span, n] : {std::pair{&sections.type, 1}, {&sections.fields, 3}, {&sections.id, 4}})
    if (!span->seen) throw AttrLogFormatException(format("attribute log: root record without section %d", n));

  auto within = [&in](RootSections::Span const& span, auto const& read) {
    in.positionIs(span.start);
    In::Window const window(in, span.length);
    return read();
  };
  String8 firstType;
  ZelType const* const type = within(sections.type, [&]() -> ZelType const* {
    while (in.readableBytes() != 0) {
      String8 const name = in.nextString();
      if (firstType.empty()) firstType = name;
      if (ZelType const* known = registry_->typeNode(Name(name))) return known;
    }
    return nullptr;
  });
  if (!type) throw AttrLogFormatException("attribute log: unknown root type \"" + firstType + "\"");
  EntityId const entityId = within(sections.id, [&] { return in.nextEntityId(); });
  if (entityId.value() <= 1) throwEntityIdNotAllowed(entityId);

  // The adapters of the peer's roots, and of their members after them, send
  // what changes here as publishing adapters do: at the next flush. Without
  // immediate transmission a collection's entries would wait for an output
  // over its threshold, which a quiet connection never is, and a member
  // added on this end would never reach the peer.
  StreamAdapter::Zel_BitSet flags = StreamAdapter::publishingFlags();
  flags.isReadOnlyIs(replicaReadOnly_);
  Ptr<Entity> const made =
      within(sections.fields, [&] { return registry_->newEntity(*type, Ptr<In>(&in), flags, 1, nullptr); });
  if (!made) throwInternalException("attribute log: no root made for \"" + firstType + "\"");
  // The peer names its roots with its own ids; one of this end's would
  // rebind what this end announced under it.
  if (ownsEntityId(entityId)) throwEntityIdOfThisEnd(entityId);
  // The entity of that type bound here to the record's id is the root: a
  // child the peer removed and announces again, whether or not its removal
  // has arrived yet (an id names one entity of the peer's for good). Else a
  // root of that name that the peer made (see rootFoundAgain); else the new
  // one.
  Ptr<Entity> root;
  if (Ptr<StreamAdapter> const bound = reactor(entityId))
    if (Entity* const entity = bound->zelNotifierEntity(); entity && entity->fwkType() == type)
      root = Ptr<Entity>(entity);
  if (!root) root = rootFoundAgain(made->name(), type, entityId);
  if (!root) root = made;
  rootIs(root);
  if (!connection_) return;
  Ptr<StreamAdapter> const sa = root->zelNboAttrLogSaIs(flags, 1, connection_->out(), nullptr);
  sa->isRootOnLogIs(true);
  sa->doEntityIdIs(entityId, Ptr<Demuxer>(this), true);
}

void Demuxer::recordCommitted(MsgHeader const& header, std::span<std::uint8_t const> body) {
  std::span<std::uint8_t const> id;
  if (header.entityId == kRootCreationEntity && header.attributeId == kRootCreationAttribute) {
    // The output wrote the sections itself: each is a number, a u16 length
    // and its bytes.
    for (std::size_t at = 0; at + 3 <= body.size();) {
      std::size_t const length = Wire::getFixed<std::uint16_t>(body.data() + at + 1);
      if (body[at] == 4 && length >= 8 && at + 3 + length <= body.size()) {
        id = body.subspan(at + 3, 8);
        break;
      }
      at += 3 + length;
    }
  } else if (header.word2 == kChildCreationMark && body.size() >= 8) {
    id = body.last(8);
  }
  if (id.empty()) return;
  if (StreamAdapter* const sa = reactorRaw(EntityId(Wire::getFixed<std::uint64_t>(id.data())))) sa->isEnabledIs(true);
}

void Demuxer::reapAll() {
  if (state_ >= closing) return;
  Hold const held(this);
  // Releasing an adapter can let its entity go, and with it the members it
  // held, which then stand outside the model under adapters of their own:
  // those go in the same pump, round after round while rounds release any.
  while (reapRound() && state_ < closing) {
  }
}

bool Demuxer::reapRound() {
  if (state_ >= closing) return false;
  // Every adapter is looked at when an entity may have left the model since
  // the last round, or the last round left adapters outside it that were
  // still held by more than adapters (a count that drops unannounced);
  // otherwise only the adapters that came in since, which a large flush
  // brings by the thousand in every pump.
  bool const all = reapDue_ || reapedAt_ != Entity::departures();
  if (!all && arrivals_.empty()) return false;
  reapedAt_ = Entity::departures();
  reapDue_ = false;
  // Only an entity outside the model (no parent, not one of this end's
  // roots) can have left it. Most rounds find none, and then count nothing:
  // the count below walks every end's adapters.
  auto const outside = [&](Entity const* entity) { return !entity || (!entity->parent() && !isRoot(entity)); };
  auto const arrivedOutside = [&](std::uint64_t id) {
    Ptr<StreamAdapter> const* const found = reactors_.find(id);
    return found && outside((*found)->zelNotifierEntity());
  };
  bool const anyOutside =
      all ? reactors_.any([&](std::uint64_t, Ptr<StreamAdapter> const& sa) { return outside(sa->zelNotifierEntity()); })
          : std::any_of(arrivals_.begin(), arrivals_.end(), arrivedOutside);
  arrivals_.clear();
  if (!anyOutside) return false;
  // The references that adapters, on every end, hold on each entity.
  struct HeldByAdapters final : Entity::HoldCount {
    std::unordered_map<Entity const*, std::uint32_t> counts;
    std::uint32_t operator()(Entity const& entity) const override {
      auto const found = counts.find(&entity);
      return found == counts.end() ? 0 : found->second;
    }
  } heldByAdapters;
  for (Demuxer const* demuxer : manager()->demuxers_)
    demuxer->reactors_.forEach([&](std::uint64_t, Ptr<StreamAdapter> const& sa) {
      if (Entity const* entity = sa->zelNotifierEntity(); entity && !sa->isWeakReference())
        ++heldByAdapters.counts[entity];
    });
  // An entity that adapters hold, and besides them only a ring of entities
  // outside the model that nothing else holds, is let go as well: the ring
  // goes with the last of those adapters.
  std::vector<std::uint64_t> goneIds;
  reactors_.forEach([&](std::uint64_t id, Ptr<StreamAdapter> const& sa) {
    Entity const* const entity = sa->zelNotifierEntity();
    bool const isOutside = outside(entity);
    if (!isOutside || (entity && !entity->zelFreedWithout(heldByAdapters)))
      reapDue_ = reapDue_ || isOutside;
    else
      goneIds.push_back(id);
  });
  if (goneIds.empty()) return false;
  std::vector<Ptr<StreamAdapter>> gone;
  gone.reserve(goneIds.size());
  for (std::uint64_t const id : goneIds) gone.push_back(reactors_.take(id));
  // Dropping an adapter's flow-out takes it off the schedule.
  for (Ptr<StreamAdapter> const& sa : gone) flowOutDrop(*sa);
  std::erase_if(scheduled_, [](Scheduled const& entry) { return !entry.sa->scheduled_; });
  return true;
}

void Demuxer::close() noexcept {
  if (state_ == closed) return;
  state_ = closed;
  auto const reactors = reactors_.release();
  auto const scheduled = std::move(scheduled_);
  scheduled_.clear();
  flowIns_.clear();
  arrivals_.clear();
  for (auto const& [id, sa] : reactors) {
    if (!sa) continue;
    try {
      flowOutDrop(*sa);
    } catch (std::exception const& e) {
      sa->exceptionLogged(0, e.what());
    }
    sa->demuxer_ = {};
  }
}

DemuxerManager::Iterator DemuxerManager::nboDemuxerIterator() const {
  std::vector<Ptr<Demuxer>> demuxers;
  demuxers.reserve(demuxers_.size());
  for (Demuxer* demuxer : demuxers_) demuxers.emplace_back(demuxer);
  return Iterator(std::move(demuxers));
}

In::Window::Window(In& in, std::uint32_t length) : in_(in), end_(in.end()) {
  if (length > in.readableBytes()) throw AttrLogFormatException("attribute log record overrun");
  in.endIs(in.begin() + in.position() + length);
}

Entity* In::nextEntityRaw() {
  EntityId const entityId = nextEntityId();
  if (entityId.value() == 0 || !connection()) return nullptr;
  StreamAdapter* const sa = connection()->demuxer()->reactorRaw(entityId);
  return sa ? sa->zelNotifierEntity() : nullptr;
}

EntityId Out::connectionEidFor(Entity const* entity) {
  return entity ? entity->entityId(Ptr<Out>(this), false, true, true) : EntityId();
}

}  // namespace NboAttrLog

NboAttrLog::DemuxerManager* globalNboAttrLogDemuxerManager() noexcept { return NboAttrLog::manager(); }

Ptr<NboAttrLog::Demuxer> demuxFor(Ptr<NboAttrLog::In const> const& in) {
  Connection* const connection = in ? in->connection() : nullptr;
  return connection ? connection->demuxer() : Ptr<NboAttrLog::Demuxer>();
}

}  // namespace Zel
