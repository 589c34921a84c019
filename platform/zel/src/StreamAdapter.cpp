#include "Zel/StreamAdapter.h"

#include "Zel/Demuxer.h"

namespace Zel {

// Records the write without carrying it out. Of the key, only whether there was one is kept.
void MsgChannel::Constrainer::ZelEntry::doQuorixInternalWrite(EntityId const& entityId, AttributeId attributeId,
                                                              void* key) {
  writeLog_.push_back({entityId, attributeId, key != nullptr});
}

StreamAdapter::Zel_BitSet StreamAdapter::publishingFlags() noexcept {
  Zel_BitSet flags;
  flags.allowsImmediateTransmissionIs(true);
  return flags;
}

StreamAdapter::SyncMode StreamAdapter::SyncModeInstance(std::uint32_t mode) {
  if (mode > 3) throwRangeException("StreamAdapter::SyncMode");
  return SyncMode{mode};
}

// A msgChannel that is null or of another class leaves entry_ null. The flags are set before
// logIs, since that call makes the adapter known to the demuxer.
StreamAdapter::StreamAdapter(Zel_BitSet flags, unsigned number, Ptr<NboAttrLog::Out> const& out,
                             PtrInterface* msgChannel)
    : number_(number), entry_(dynamic_cast<MsgChannel::Constrainer::ZelEntry*>(msgChannel)) {
  flagsIs(flags);
  logIs(out);
}

StreamAdapter::~StreamAdapter() {
  // Only a constructor that failed after joining leaves the adapter
  // registered (the demuxer's reference is then not the last): take the
  // entry out without counting on it.
  if (demuxer_ && demuxer_->holds(entityId_, this)) demuxer_->reactorDel(entityId_);
  // The flow may be held elsewhere and outlive the adapter, so its pointer back is cleared.
  if (flowOut_) flowOut_->sa_ = nullptr;
}

void StreamAdapter::logIs(Ptr<NboAttrLog::Out> const& out) {
  out_ = out;
  Connection* const connection = out ? out->connection() : nullptr;
  demuxer_ = connection ? connection->demuxer() : Ptr<NboAttrLog::Demuxer>();
  if (!demuxer_) return;
  entityId_ = demuxer_->entityIdNew();
  demuxer_->reactorIs(entityId_, Ptr<StreamAdapter>(this));
}

// Takes the caller's bits except those in privateFlags, which keep their present state.
void StreamAdapter::notificationFlagsIs(Zel_BitSet flags) noexcept {
  flagsIs(Zel_BitSet((flags.bits() & ~privateFlags) | (flags_.bits() & privateFlags)));
}

void StreamAdapter::syncModeIs(SyncMode mode) { syncMode_ = mode; }

namespace {
// Gives nboAttrLogIn something lasting to refer to when there is no connection, since it returns a
// reference.
Ptr<NboAttrLog::In> const noInput;
}  // namespace

Ptr<NboAttrLog::In> const& StreamAdapter::nboAttrLogIn() const noexcept {
  Connection* const connection = out_ ? out_->connection() : nullptr;
  return connection ? connection->in() : noInput;
}

bool StreamAdapter::hasOpenInput() const noexcept {
  Ptr<NboAttrLog::In> const& in = nboAttrLogIn();
  return in && in->isUp();
}

bool StreamAdapter::handlingFlowInFor(AttributeId attribute) const {
  if (!demuxer_) return false;
  if (demuxer_->isHandling(this, attribute)) return true;
  NboAttrLog::FlowIn const* const flowIn = demuxer_->flowInRaw(entityId_);
  return flowIn && flowIn->aid() == attribute;
}

bool StreamAdapter::prepareImmediateTransmission(AttributeId attribute, bool hint) {
  prepareLog_.push_back({attribute, hint});
  return out_ && out_->immediateOk();
}

void StreamAdapter::doThrowReadOnly(Entity const* attribute) const {
  throw ReadOnlyException(attribute ? "read-only attribute: " + String8(attribute->name().text())
                                    : String8("read-only attribute"));
}

void StreamAdapter::sendTransactionMarker(AttributeId attribute, AttrTransactionType type, unsigned n) {
  if (out_) out_->transactionMarkerIs(entityId_, attribute, type, n);
}

AttributeId StreamAdapter::handleAttrFlowOut(AttributeId) { return 0; }

Ptr<NboAttrLog::FlowOut> StreamAdapter::flowOutIs(Ptr<NboAttrLog::Out> const& out, ConnectDesc const& desc, bool flag,
                                                  AttributeId start) {
  return newPtr<NboAttrLog::FlowOut>(out, Ptr<StreamAdapter>(this), desc, flag, start);
}

void StreamAdapter::freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut) {
  if (flowOut) flowOut->bookmarkDel();
}

void StreamAdapter::handleAttrDeserialization(AttributeId attribute, DeserializationOptions options, unsigned length,
                                              Ptr<NboAttrLog::In> const& in) {
  doBaseZelNboAttrLogSaMsg(attribute, options, length, in);
}

void StreamAdapter::handleAttrTransaction(AttributeId attribute, AttrTransactionType type, unsigned) {
  if (!demuxer_ || type == transactionBegin) return;
  NboAttrLog::FlowIn const* const flowIn = demuxer_->flowInRaw(entityId_);
  if (flowIn && flowIn->aid() == attribute) demuxer_->flowInDel(entityId_);
}

// Takes all readable bytes off the stream and drops them, so that they are not left in front of
// whatever is read next. A stream passed in is preferred to the connection's own.
void StreamAdapter::doBaseZelNboAttrLogSaMsg(AttributeId, DeserializationOptions, unsigned,
                                             Ptr<NboAttrLog::In> const& in) {
  Ptr<NboAttrLog::In> const stream = in ? in : nboAttrLogIn();
  if (stream) stream->nextBytes(stream->readableBytes());
  if (demuxer_) demuxer_->unhandledAttributesInc();
}

void StreamAdapter::doThis() {
  if (!out_) return;
  Hold const held(this);
  if (flowOut_) freeResyncState(flowOut_);
  flowOut_ = flowOutIs(out_, ConnectDesc(), false, 0);
  // Without a demuxer nothing schedules the rest: one pass.
  if (demuxer_)
    demuxer_->flowOutRun(Borrowed<StreamAdapter>(this));
  else
    handleAttrFlowOut(0);
}

void StreamAdapter::doEntityIdIs(EntityId entityId, Ptr<NboAttrLog::Demuxer> const& demuxer, bool) {
  if (entityId.value() <= 1) NboAttrLog::throwEntityIdNotAllowed(entityId);
  if (!demuxer) throwInternalException("attribute log: no demuxer to bind an entity id on");
  // Moved from its old id to the new one: the demuxer's reference goes with
  // it, so that no count is taken.
  Ptr<StreamAdapter> self =
      demuxer_ && demuxer_->holds(entityId_, this) ? demuxer_->reactorDel(entityId_) : Ptr<StreamAdapter>(this);
  if (demuxer_ != demuxer) demuxer_ = demuxer;
  entityId_ = entityId;
  demuxer->reactorIs(entityId, std::move(self));
  isEnabledIs(true);
}

void StreamAdapter::doFixChildFlags(Ptr<StreamAdapter> const& child) {
  if (child && child->demuxer_) child->demuxer_->createFlowOut(child, ConnectDesc(), false, 0);
}

// The order matters: the flow is ended and the old id given up while demuxer_ and entityId_ still
// name them, and only then does logIs overwrite both.
void StreamAdapter::doRemountSelf(Ptr<NboAttrLog::Out> const& out) {
  Ptr<StreamAdapter> const self(this);
  if (flowOut_) {
    freeResyncState(flowOut_);
    flowOut_->sa_ = nullptr;
    flowOut_ = {};
  }
  if (demuxer_ && demuxer_->holds(entityId_, this)) demuxer_->reactorDel(entityId_);
  entityId_ = EntityId();
  isEnabledIs(false);
  logIs(out);
}

Entity const* StreamAdapter::zelNotifierEntity() const { return zelNotifierEntityRaw(); }
Entity* StreamAdapter::zelNotifierEntity() { return const_cast<Entity*>(std::as_const(*this).zelNotifierEntity()); }

// The count covers every call, but only the latest attribute and message are kept.
void StreamAdapter::exceptionLogged(AttributeId attribute, String8 message) {
  ++exceptionLog_.count;
  exceptionLog_.attribute = attribute;
  exceptionLog_.message = std::move(message);
}

}  // namespace Zel
