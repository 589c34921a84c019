// The bases of the attribute log's state adapters.
//
// A state adapter carries one entity to one output log. Zel::StreamAdapter
// holds what the framework keeps of it: its flag set, its entity id on the
// log, its sync mode, its message-channel entry, its output log and the
// demuxer of that log's connection, and its flow-out state (what it owes the
// log). Zel::Entity::ZelNboAttrLogSa adds the entity side: the entity it
// watches and the anchors that scope its flags.
//
// An adapter made with an output log is registered in the log's demuxer under
// a fresh entity id; the demuxer holds it. It writes nothing until it is
// enabled: once its creation record is committed, or once it is bound to an
// id its peer chose.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "Zel/Entity.h"
#include "Zel/NboAttrLog.h"

namespace Zel {

namespace NboAttrLog {
class Demuxer;
class FlowOut;
}  // namespace NboAttrLog

// A path that names an entity on the far side of a connection.
class EntityUriPath {
 public:
  EntityUriPath() = default;
  explicit EntityUriPath(String8 path) noexcept : path_(std::move(path)) {}
  String8 const& path() const noexcept { return path_; }

 private:
  String8 path_;
};

// What a flow-out is set up for: the local and the remote path, handed
// through unchanged.
class ConnectDesc {
 public:
  ConnectDesc() = default;
  ConnectDesc(EntityUriPath local, EntityUriPath remote) noexcept
      : local_(std::move(local)), remote_(std::move(remote)) {}
  EntityUriPath const& local() const noexcept { return local_; }
  EntityUriPath const& remote() const noexcept { return remote_; }

 private:
  EntityUriPath local_;
  EntityUriPath remote_;
};

namespace MsgChannel {

class Constrainer {
 public:
  class ZelEntry;
};

// An adapter's entry on a message channel: a mode, and the internal writes
// made through it (kept in a log).
class Constrainer::ZelEntry : public PtrInterface {
 public:
  struct Write {
    EntityId entityId;
    AttributeId attributeId = 0;
    bool hasKey = false;
    friend bool operator==(Write const&, Write const&) = default;
  };

  static Ptr<ZelEntry> zelEntryIs() { return newPtr<ZelEntry>(); }

  int mode() const noexcept { return mode_; }
  void modeIs(int mode) noexcept { mode_ = mode; }
  virtual void doQuorixInternalWrite(EntityId const& entityId, AttributeId attributeId, void* key);
  std::vector<Write> const& writeLog() const noexcept { return writeLog_; }

 protected:
  ZelEntry() noexcept = default;

 private:
  template <class T, class... Args>
  friend Ptr<T> Zel::newPtr(Args&&... args);
  int mode_ = 0;
  std::vector<Write> writeLog_;
};

// Names the entity id whose record is being read while it lives.
class DeserializingEidAnchor {
 public:
  explicit DeserializingEidAnchor(EntityId entityId) noexcept : entityId_(entityId) {}
  DeserializingEidAnchor(DeserializingEidAnchor const&) = delete;
  DeserializingEidAnchor& operator=(DeserializingEidAnchor const&) = delete;
  EntityId entityId() const noexcept { return entityId_; }

 private:
  EntityId entityId_;
};

}  // namespace MsgChannel

class StreamAdapter : public PtrInterface::NotifieeConst {
 public:
  using Zel_BitSet = PtrInterface::NotifieeConst::Zel_BitSet;
  // How the adapter follows its peer; 0 to 3.
  enum SyncMode : std::uint32_t {};
  // Transaction markers: 0 begin, 1 abort, 2 end.
  enum AttrTransactionType : std::uint8_t { transactionBegin = 0, transactionAbort = 1, transactionEnd = 2 };
  using DeserializationOptions = std::uint32_t;

  // The two flags that are the adapter's own state, never a notification
  // flag: isHandlingScheduledFlowOut and wasSerialized.
  static constexpr std::uint32_t privateFlags = (1u << 8) | (1u << 9);
  // The notification flags a member's adapter takes over from its owner's.
  static constexpr std::uint32_t serializeNotificationFlagsMask = 0xFFFFC3CFu;
  // The flags of an adapter made to publish an entity.
  static Zel_BitSet publishingFlags() noexcept;

  // A number within 0 to 3, else the range error "StreamAdapter::SyncMode".
  static SyncMode SyncModeInstance(std::uint32_t mode);

  // The flag set; the deletion mark (bit 5) is the object's own mark.
  Zel_BitSet flags() const noexcept {
    Zel_BitSet flags = flags_;
    flags.bitIs(kDeletionMark, zelMarkedForDeletion());
    return flags;
  }
  void flagsIs(Zel_BitSet flags) noexcept {
    zelMarkedForDeletionIs(flags.bit(kDeletionMark));
    flags.bitIs(kDeletionMark, false);
    flags_ = flags;
  }
  // Every flag but the private ones; setting them keeps the private ones.
  Zel_BitSet notificationFlags() const noexcept { return Zel_BitSet(flags().bits() & ~privateFlags); }
  void notificationFlagsIs(Zel_BitSet flags) noexcept;
#define ZEL_ADAPTER_FLAG(name, position)                \
  bool name() const noexcept { return flags().name(); } \
  void name##Is(bool on) noexcept { flagBitIs(position, on); }
  ZEL_BITSET_FLAGS(ZEL_ADAPTER_FLAG)
#undef ZEL_ADAPTER_FLAG

  unsigned number() const noexcept { return number_; }
  EntityId entityId() const noexcept { return entityId_; }
  // Ids with the lowest bit set are the connection's unified ids.
  bool hasUnifiedEntityId() const noexcept { return entityId_.value() & 1; }
  SyncMode syncMode() const noexcept { return syncMode_; }
  virtual void syncModeIs(SyncMode mode);
  MsgChannel::Constrainer::ZelEntry* entry() const noexcept { return entry_; }
  Ptr<NboAttrLog::Out> const& nboAttrLogOut() const noexcept { return out_; }
  Ptr<NboAttrLog::Demuxer> const& streamDemuxer() const noexcept { return demuxer_; }
  // The input side of the output log's connection, or null.
  Ptr<NboAttrLog::In> const& nboAttrLogIn() const noexcept;
  // Whether the log's connection has an input side that is up.
  bool hasOpenInput() const noexcept;
  Ptr<NboAttrLog::FlowOut> const& flowOut() const noexcept { return flowOut_; }

  // Whether the adapter may write now: enabled, not active, not marked for
  // deletion, not non-serializing, and not both ends primary.
  bool isOkToSerialize() const noexcept {
    Zel_BitSet const f = flags_;
    return f.isEnabled() && !f.isNonSerializing() && !f.isActive() && !zelMarkedForDeletion() && !bothPrimary_;
  }
  bool bothPrimary() const noexcept { return bothPrimary_; }
  void bothPrimaryIs(bool on) noexcept { bothPrimary_ = on; }
  // Whether the entity's id on this log names a root on the peer (a root
  // published or announced, or made from the peer's root creation record)
  // rather than a child of an entity there.
  bool isRootOnLog() const noexcept { return isRootOnLog_; }
  void isRootOnLogIs(bool on) noexcept { isRootOnLog_ = on; }
  // True while a record or marker from the peer for `attribute` (or its
  // removal) is being applied to this adapter, or while its flow-in records
  // `attribute`.
  bool handlingFlowInFor(AttributeId attribute) const;
  // Whether a record of `attribute` may be written at once (the output's
  // say); each question is logged with its hint.
  bool prepareImmediateTransmission(AttributeId attribute, bool hint);
  struct PrepareQuestion {
    AttributeId attribute = 0;
    bool hint = false;
    friend bool operator==(PrepareQuestion const&, PrepareQuestion const&) = default;
  };
  std::vector<PrepareQuestion> const& prepareLog() const noexcept { return prepareLog_; }
  // Whether a read-only adapter may still write (a setting, default false).
  bool convertedToWritable(bool) const noexcept { return convertedToWritable_; }
  void convertedToWritableIs(bool on) noexcept { convertedToWritable_ = on; }
  // Attributes a read-only-remote adapter takes from its peer all the same.
  bool readOnlyRemoteOk(AttributeId attribute) const { return readOnlyRemoteOk_.contains(attribute); }
  void readOnlyRemoteOkIs(AttributeId attribute) { readOnlyRemoteOk_.insert(attribute); }
  // Raises the read-only error "read-only attribute: <name>", or "read-only
  // attribute" without a descriptor.
  [[noreturn]] void doThrowReadOnly(Entity const* attribute) const;
  // True while the output takes more in this flush.
  bool continueFlowOut() const noexcept { return out_ && out_->continueFlowOut(); }
  // Writes a transaction marker for `attribute`.
  void sendTransactionMarker(AttributeId attribute, AttrTransactionType type, unsigned n);

  // The framework's flush of its own attributes (up to 5): nothing owed.
  virtual AttributeId handleAttrFlowOut(AttributeId start);
  // A new flow-out state (the base one), stored by the caller.
  virtual Ptr<NboAttrLog::FlowOut> flowOutIs(Ptr<NboAttrLog::Out> const& out, ConnectDesc const& desc, bool flag,
                                             AttributeId start);
  // Releases a collection's resume point: the base drops any bookmark.
  virtual void freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut);
  virtual void zelInstantiateSerialize() {}
  // A change the framework names by attribute number, with its key; and the
  // release of reactors whose entities are gone. Nothing in the base.
  virtual void doNotification(AttributeId, void*) {}
  virtual void zelDoZombieReactors(bool) {}
  // Announces the entity as a root: its root record, then its whole state
  // (`doThis()`). The base writes nothing.
  virtual void doSerializeOrphan() {}
  // A record from the peer; the base form skips what it does not know.
  virtual void handleAttrDeserialization(AttributeId attribute, DeserializationOptions options, unsigned length,
                                         Ptr<NboAttrLog::In> const& in);
  // A marker from the peer; the base ends the flow-in of the adapter's
  // entity at an abort or end of the attribute it records.
  virtual void handleAttrTransaction(AttributeId attribute, AttrTransactionType type, unsigned n);
  // Skips the rest of a record the adapter does not handle and counts it.
  void doBaseZelNboAttrLogSaMsg(AttributeId attribute, DeserializationOptions options, unsigned length,
                                Ptr<NboAttrLog::In> const& in);

  // Sends the whole state: a fresh flow-out from attribute 0, flushed now as
  // far as the output takes it; the rest stays scheduled (an adapter on an
  // output of its own gets one pass).
  void doThis();
  // Binds the adapter to `entityId` on `demuxer` (ids 0 and 1 are refused)
  // and enables it.
  void doEntityIdIs(EntityId entityId, Ptr<NboAttrLog::Demuxer> const& demuxer, bool);
  // Settles a new child's adapter: its whole state is scheduled.
  void doFixChildFlags(Ptr<StreamAdapter> const& child);
  // Moves the adapter to another output log (null: to none); it leaves its
  // demuxer and drops what it owed the old log.
  virtual void doRemountSelf(Ptr<NboAttrLog::Out> const& out);
  // Called once a member's adapter is made; nothing in the base.
  virtual void zelOnInit() {}

  // The entity it watches.
  virtual Entity const* zelNotifierEntity() const;
  virtual Entity* zelNotifierEntity();

  // Exceptions its handlers raised: count, last attribute, last message.
  struct ExceptionLog {
    unsigned count = 0;
    AttributeId attribute = 0;
    String8 message;
  };
  ExceptionLog const& exceptionLog() const noexcept { return exceptionLog_; }
  void exceptionLogged(AttributeId attribute, String8 message);

 protected:
  StreamAdapter(Zel_BitSet flags, unsigned number, Ptr<NboAttrLog::Out> const& out, PtrInterface* msgChannel);
  // Leaves its demuxer if it is still registered (a constructor that failed).
  ~StreamAdapter() override;

 private:
  friend class NboAttrLog::Demuxer;
  static constexpr unsigned kDeletionMark = 5;
  void flagBitIs(unsigned position, bool on) noexcept {
    if (position == kDeletionMark)
      zelMarkedForDeletionIs(on);
    else
      flags_.bitIs(position, on);
  }
  // Joins the demuxer of `out`'s connection under a fresh id.
  void logIs(Ptr<NboAttrLog::Out> const& out);

  Zel_BitSet flags_;  // bit 5 is kept as the object's deletion mark
  unsigned number_;
  EntityId entityId_;
  SyncMode syncMode_{1};
  MsgChannel::Constrainer::ZelEntry* entry_;
  Ptr<NboAttrLog::Out> out_;
  Ptr<NboAttrLog::Demuxer> demuxer_;
  Ptr<NboAttrLog::FlowOut> flowOut_;
  bool bothPrimary_ = false;
  bool isRootOnLog_ = false;
  bool convertedToWritable_ = false;
  bool scheduled_ = false;       // in its demuxer's flush queue, or being run
  bool flowOutAgain_ = false;    // asked for once more while scheduled
  bool flowOutRestart_ = false;  // and from attribute 0 on its next run
  std::set<AttributeId> readOnlyRemoteOk_;
  std::vector<PrepareQuestion> prepareLog_;
  ExceptionLog exceptionLog_;
};

// The base of every entity's attribute-log state adapter.
class Entity::ZelNboAttrLogSa : public StreamAdapter {
 public:
  class ClearIsActiveAnchor;
  class IsActiveAnchor;
  class HandlingScheduledFlowOutAnchor;

  // Notification errors are logged, never raised again.
  void onNotificationException() override { exceptionLogged(0, "notification failed"); }
  void onNotificationException(AttributeId attribute) override { exceptionLogged(attribute, "notification failed"); }

 protected:
  explicit ZelNboAttrLogSa(Zel_BitSet flags = {}, unsigned number = 1, Ptr<NboAttrLog::Out> const& out = {},
                           PtrInterface* msgChannel = nullptr)
      : StreamAdapter(flags, number, out, msgChannel) {}
};

// Clears the adapter's isActive when it ends, however the scope is left.
class Entity::ZelNboAttrLogSa::ClearIsActiveAnchor {
 public:
  explicit ClearIsActiveAnchor(StreamAdapter* sa) noexcept : sa_(sa) {}
  ClearIsActiveAnchor(ClearIsActiveAnchor const&) = delete;
  ClearIsActiveAnchor& operator=(ClearIsActiveAnchor const&) = delete;
  ~ClearIsActiveAnchor() {
    if (sa_) sa_->isActiveIs(false);
  }

 private:
  StreamAdapter* sa_;
};

// Sets the adapter's isActive (telIs) and clears it when it ends.
class Entity::ZelNboAttrLogSa::IsActiveAnchor {
 public:
  IsActiveAnchor() noexcept = default;
  IsActiveAnchor(IsActiveAnchor const&) = delete;
  IsActiveAnchor& operator=(IsActiveAnchor const&) = delete;
  ~IsActiveAnchor() { telIs(nullptr); }
  void telIs(StreamAdapter* sa) noexcept {
    if (sa_) sa_->isActiveIs(false);
    sa_ = sa;
    if (sa_) sa_->isActiveIs(true);
  }

 private:
  StreamAdapter* sa_ = nullptr;
};

// Gives isHandlingScheduledFlowOut a value and restores the previous one.
class Entity::ZelNboAttrLogSa::HandlingScheduledFlowOutAnchor {
 public:
  HandlingScheduledFlowOutAnchor(StreamAdapter* sa, bool on) noexcept
      : sa_(sa), previous_(sa->isHandlingScheduledFlowOut()) {
    sa_->isHandlingScheduledFlowOutIs(on);
  }
  HandlingScheduledFlowOutAnchor(HandlingScheduledFlowOutAnchor const&) = delete;
  HandlingScheduledFlowOutAnchor& operator=(HandlingScheduledFlowOutAnchor const&) = delete;
  ~HandlingScheduledFlowOutAnchor() { sa_->isHandlingScheduledFlowOutIs(previous_); }

 private:
  StreamAdapter* sa_;
  bool previous_;
};

// The anchors at namespace scope as well, as the writers name them.
using ClearIsActiveAnchor = Entity::ZelNboAttrLogSa::ClearIsActiveAnchor;

// Writes a record with `write`, again from its header while it raises the
// record error: one attempt and at most 8 more; the last error goes on.
template <class Write>
void zelRecordWrite(Write const& write) {
  for (int attempt = 0;; ++attempt) {
    try {
      return write();
    } catch (AttrLogRecordException const&) {
      if (attempt == 8) throw;
    }
  }
}

// Find-or-create of an entity's adapter of class Sa on `out`: the one there
// (its notification flags made `flags`), else, after the removal of an
// adapter of another class, a new one from Sa::ZelNboAttrLogSaIs. A null log
// raises the range error "null ValidPtr".
template <class Sa, class E>
ValidPtr<Entity::ZelNboAttrLogSa> zelNboAttrLogSaFindOrCreate(E* entity, PtrInterface::NotifieeConst::Zel_BitSet flags,
                                                              unsigned number, Ptr<NboAttrLog::Out> const& out,
                                                              PtrInterface* msgChannel) {
  if (!out) throwRangeException("null ValidPtr");
  Ptr<Entity::ZelNboAttrLogSa> found = entity->zelNboAttrLogSa(out);
  if (Sa* const own = dynamicCast<Sa>(found.ptr())) {
    if (own->notificationFlags() != flags) own->notificationFlagsIs(flags);
    return found;
  }
  if (found) entity->zelNboAttrLogSaDel(out);
  return Sa::ZelNboAttrLogSaIs(flags, entity, number, out, msgChannel);
}

}  // namespace Zel
