/*
 * Announces Partix entities to a peer and rebuilds them from the peer's root creation records:
 * doSerializeOrphan writes the record, and the type's RootType descriptor turns one back into an
 * entity. Endpoints also replicate their far end. A change here passes through otherEndChanged to
 * the endpoint's adapters, which schedule a flow-out, and handleAttrFlowOut writes the value
 * later; a change from the peer enters through handleAttrDeserialization and is applied with the
 * adapter marked active, so that it is not echoed. The descriptors must be registered by qualified
 * name before a peer's record can find them, which happens at loading.
 */
#include "Partix/Partix.h"

#include <cstdio>
#include <exception>

#include "Zel/Demuxer.h"
#include "Zel/GenericIfValue.h"
#include "Zel/Text.h"
#include "Zel/ZelType.h"

namespace Partix {

namespace {
using Flags = Zel::PtrInterface::NotifieeConst::Zel_BitSet;
using OutPtr = Zel::Ptr<Zel::NboAttrLog::Out>;
constexpr auto open = Zel::Connection::Out::transactOpen;
constexpr auto commit = Zel::Connection::Out::transactCommit;

void nameWrite(OutPtr const& out, Zel::Entity const& entity) { out << entity.name(); }

// The descriptor of a Partix type: it makes the type's root from a root
// creation record with `read`.
template <class E, Zel::ValidPtr<E> (*read)(Zel::Ptr<Zel::NboAttrLog::In> const&)>
class RootType final : public Zel::ZelType {
 public:
  // The descriptor carries the short name; the qualified name that records use is given to the
  // registry separately, by nameTypes.
  explicit RootType(char const* name) : ZelType(Zel::Name(name), Zel::Entity::_fwkType()) {}
  Zel::Ptr<Zel::Entity> newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in, Flags, unsigned,
                                  Zel::PtrInterface*) const override {
    return read(in);
  }
  Zel::Ptr<Zel::GenericIf> genericIf_(Zel::PtrInterface* object, bool isConst) const override {
    return Zel::plainEntityGenericIf<E>(object, isConst);
  }
  Zel::Ptr<Zel::GenericIf> genericIfFromStrep(Zel::String8 const& text, bool isConst) const override {
    return Zel::plainEntityGenericIfFromStrep<E>(text, isConst);
  }
};
}  // namespace

template <class E>
EntitySa<E>::EntitySa(Flags flags, E* entity, unsigned number, OutPtr const& out, Zel::PtrInterface* msgChannel)
    : ZelNboAttrLogSa(flags, number, out, msgChannel) {
  // entity() finds the endpoint, HAM or controller through the notifier, so it has nothing to
  // answer before this call.
  notifierIs(Zel::Ptr<Zel::PtrInterface const>(entity));
}

template <class E>
Zel::ValidPtr<typename E::ZelNboAttrLogSa> EntitySa<E>::ZelNboAttrLogSaIs(Flags flags, E* entity, unsigned number,
                                                                          OutPtr const& out,
                                                                          Zel::PtrInterface* msgChannel) {
  return Zel::newPtr<typename E::ZelNboAttrLogSa>(flags, entity, number, out, msgChannel);
}

template <class E>
void EntitySa<E>::doSerializeOrphan() {
  OutPtr const out = nboAttrLogOut();
  // Holds the entity until the record is written, as rootFieldsWrite runs on it in the middle.
  Zel::Ptr<E> const held(entity());
  if (!out || !held) return;
  Zel::zelRecordWrite([&] {
    // The peer has no adapter under the new entity's id yet, so the record is addressed to the
    // pseudo-entity 1 with attribute 136, and the id travels in section 4.
    out->nextHeaderIs({Zel::NboAttrLog::kRootCreationEntity, Zel::NboAttrLog::kRootCreationAttribute});
    out << open;
    out->currentPayloadSectionIs(1);
    out << Zel::TypeId(E::kQualifiedName);
    // The reading side bounds newEntity's stream to section 3, so everything rootFieldsWrite
    // writes has to fall between this switch and the next.
    out->currentPayloadSectionIs(3);
    held->rootFieldsWrite(out);
    out->currentPayloadSectionIs(4);
    out << entityId() << commit;
  });
  doThis();
}

// The member definitions above are not in the header, so each type that uses EntitySa needs a line
// here or its users fail to link.
template class EntitySa<ConnectionEndpoint>;
template class EntitySa<Ham>;
template class EntitySa<IntCtrl>;

ConnectionEndpoint::ConnectionEndpoint(unsigned int id) : Zel::Entity(Zel::Name(Zel::valueToStrep(id))), id_(id) {}

Zel::ValidPtr<ConnectionEndpoint> ConnectionEndpoint::ConnectionEndpointIs(unsigned int id) {
  return Zel::newPtr<ConnectionEndpoint>(id);
}
Zel::ValidPtr<ConnectionEndpoint> ConnectionEndpoint::ConnectionEndpointIs(Zel::Ptr<Zel::NboAttrLog::In> const& in) {
  // Reads the one field that rootFieldsWrite writes, the 32-bit number; the name is derived from
  // it again and is not sent.
  return ConnectionEndpointIs(in->nextU32());
}

void ConnectionEndpoint::otherEndConnectedToIs(Zel::Entity* otherEnd) {
  // Setting the far end it already has stops here and makes nothing owed. Otherwise the link
  // changes before the adapters are told, since they send what the endpoint then reads.
  if (otherEnd_.ptr() == otherEnd) return;
  otherEnd_ = otherEnd;
  otherEndChanged();
}

void ConnectionEndpoint::otherEndChanged() {
  // An endpoint may be registered on several connections, each with its own adapter. A far end set
  // by one peer therefore goes on to the others, while the adapter that applied it skips itself in
  // onOtherEndConnectedTo.
  for (auto demuxers = Zel::globalNboAttrLogDemuxerManager()->nboDemuxerIterator(); demuxers; ++demuxers)
    for (Zel::Ptr<Zel::StreamAdapter> const& sa : demuxers.ptr()->reactorsFor(this))
      if (auto const own = Zel::dynamicPtrCast<ZelNboAttrLogSa>(sa)) own->onOtherEndConnectedTo();
}

// The far end reads null now: a change like any other, which the peer must
// hear of (its far end may live on). Raised from a destructor, nothing
// leaves it.
void ConnectionEndpoint::OtherEnd::onTargetDestroyed() noexcept {
  try {
    endpoint_.otherEndChanged();
  } catch (std::exception const& e) {
    std::fprintf(stderr, "Partix: a far end's loss not sent: %s\n", e.what());
  }
}

Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> ConnectionEndpoint::zelNboAttrLogSaIs(Flags flags, unsigned number,
                                                                                  OutPtr const& out,
                                                                                  Zel::PtrInterface* msgChannel) {
  return Zel::zelNboAttrLogSaFindOrCreate<ZelNboAttrLogSa>(this, flags, number, out, msgChannel);
}

void ConnectionEndpoint::rootFieldsWrite(OutPtr const& out) const { out << id_; }

// Answers the attribute to resume at, or 0 when nothing is left. The far end, 258, is the one
// attribute here: a start of 0 or 258 writes it, and 259 ends at once.
Zel::AttributeId ConnectionEndpoint::ZelNboAttrLogSa::handleAttrFlowOut(Zel::AttributeId start) {
  if (start > kOtherEndAttribute || !isOkToSerialize()) return 0;
  OutPtr const out = nboAttrLogOut();
  Zel::Ptr<ConnectionEndpoint> const endpoint(entity());
  if (!endpoint) return 0;
  // Clears what an earlier round left, so that the flag is set afterwards only if this attempt
  // fails too.
  if (flowOut()) flowOut()->eidsExhaustedIs(false);
  // No id for the far end yet, or one announced too often: still owed.
  auto const owed = [&] {
    // The header and the opening mark may already be staged when the id cannot be had; they are
    // dropped so that the next attempt begins a whole new record.
    out->stagedRecordDel();
    if (flowOut()) flowOut()->eidsExhaustedIs(true);
    return kOtherEndAttribute;
  };
  try {
    Zel::zelRecordWrite([&] {
      out->nextHeaderIs({entityId(), kOtherEndAttribute});
      out << open;
      Zel::Ptr<Zel::Entity> const otherEnd = endpoint->otherEndConnectedTo();
      out << (otherEnd ? otherEnd->entityId(out, true, true, true) : Zel::EntityId()) << commit;
    });
  } catch (Zel::EntityIdUnavailableException const&) {
    return owed();
  } catch (Zel::AttrLogRecordException const&) {
    return owed();
  }
  return 0;
}

void ConnectionEndpoint::ZelNboAttrLogSa::handleAttrDeserialization(Zel::AttributeId attribute,
                                                                    DeserializationOptions options, unsigned length,
                                                                    Zel::Ptr<Zel::NboAttrLog::In> const& in) {
  // A caller that passes `in` is re-sending; without it the record comes from the adapter's own
  // input and is applied.
  Zel::Ptr<Zel::NboAttrLog::In> const stream = in ? in : nboAttrLogIn();
  Zel::Ptr<ConnectionEndpoint> const endpoint(entity());
  if (attribute != kOtherEndAttribute || !stream || !endpoint)
    return ZelNboAttrLogSa::doBaseZelNboAttrLogSaMsg(attribute, options, length, in);
  // Id 0 and an id nothing is registered under both read as null, which clears the far end when
  // applied.
  Zel::Ptr<Zel::Entity> const otherEnd = stream->nextEntity<Zel::Entity>();
  if (in) return otherEndOwed();  // re-sending: the record is read, nothing applied
  otherEndFromPeerIs(otherEnd);
}

void ConnectionEndpoint::ZelNboAttrLogSa::otherEndFromPeerIs(Zel::Ptr<Zel::Entity> const& otherEnd) {
  Zel::Ptr<ConnectionEndpoint> const endpoint(entity());
  if (!endpoint) return;
  {
    // The block keeps the adapter active just for the set: onOtherEndConnectedTo then neither
    // sends the value back nor drops the held entity.
    IsActiveAnchor active;
    active.telIs(this);
    endpoint->otherEndConnectedToIs(otherEnd.ptr());
  }
  // Let go only after the link has moved, since this may destroy the old far end, and a link still
  // on it would report a loss. If the peer names the same entity again, the caller's own Ptr keeps
  // it alive until it is stored below.
  otherEndFromPeer_ = nullptr;
  // A far end above the endpoint (its own bus) would hold itself.
  for (Zel::Entity const* up = endpoint->parent(); up; up = up->parent())
    if (up == otherEnd.ptr()) return;
  otherEndFromPeer_ = otherEnd;
}

void ConnectionEndpoint::ZelNboAttrLogSa::onOtherEndConnectedTo() {
  if (isActive()) return;
  // The far end was set by something other than this adapter's peer record, so the entity held on
  // the peer's behalf is released.
  otherEndFromPeer_ = nullptr;
  otherEndOwed();
}

void ConnectionEndpoint::ZelNboAttrLogSa::otherEndOwed() {
  if (handlingFlowInFor(kOtherEndAttribute) || !isOkToSerialize() || !streamDemuxer()) return;
  // Only schedules: the far end is read when the flush runs, so two changes before it can go out
  // as one record with the latest value. An adapter that already has a flow-out is asked for one
  // more pass.
  streamDemuxer()->createFlowOut(Zel::Ptr<Zel::StreamAdapter>(this), Zel::ConnectDesc(), false, kOtherEndAttribute);
}

Zel::ZelType* ConnectionEndpoint::fwkType() const { return _fwkType(); }
Zel::ZelType* ConnectionEndpoint::_fwkType() {
  // ConnectionEndpointIs is overloaded; the type of RootType's `read` parameter picks the one that
  // takes a record.
  static Zel::ZelType* const type =
      new RootType<ConnectionEndpoint, &ConnectionEndpoint::ConnectionEndpointIs>("ConnectionEndpoint");
  return type;
}

Zel::ValidPtr<Ham> Ham::HamIs(Zel::Name name) { return Zel::newPtr<Ham>(std::move(name)); }
Zel::ValidPtr<Ham> Ham::HamIs(Zel::Ptr<Zel::NboAttrLog::In> const& in) { return HamIs(Zel::Name(in->nextString())); }
Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> Ham::zelNboAttrLogSaIs(Flags flags, unsigned number, OutPtr const& out,
                                                                   Zel::PtrInterface* msgChannel) {
  return Zel::zelNboAttrLogSaFindOrCreate<ZelNboAttrLogSa>(this, flags, number, out, msgChannel);
}
void Ham::rootFieldsWrite(OutPtr const& out) const { nameWrite(out, *this); }
Zel::ZelType* Ham::fwkType() const { return _fwkType(); }
Zel::ZelType* Ham::_fwkType() {
  static Zel::ZelType* const type = new RootType<Ham, &Ham::HamIs>("Ham");
  return type;
}

Zel::ValidPtr<IntCtrl> IntCtrl::IntCtrlIs(Zel::Name name) { return Zel::newPtr<IntCtrl>(std::move(name)); }
Zel::ValidPtr<IntCtrl> IntCtrl::IntCtrlIs(Zel::Ptr<Zel::NboAttrLog::In> const& in) {
  // A field added to rootFieldsWrite must be read here at the same position, or the reader would
  // take one field's bytes for another's.
  return IntCtrlIs(Zel::Name(in->nextString()));
}
Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> IntCtrl::zelNboAttrLogSaIs(Flags flags, unsigned number, OutPtr const& out,
                                                                       Zel::PtrInterface* msgChannel) {
  return Zel::zelNboAttrLogSaFindOrCreate<ZelNboAttrLogSa>(this, flags, number, out, msgChannel);
}
void IntCtrl::rootFieldsWrite(OutPtr const& out) const { nameWrite(out, *this); }
Zel::ZelType* IntCtrl::fwkType() const { return _fwkType(); }
Zel::ZelType* IntCtrl::_fwkType() {
  static Zel::ZelType* const type = new RootType<IntCtrl, &IntCtrl::IntCtrlIs>("IntCtrl");
  return type;
}

namespace {

// The library's one global initialiser: names its types to the framework's
// registry of descriptors by qualified name, so that a peer's root records
// find them. A failure stops the naming there and is reported; it never
// leaves the initialiser, so loading goes on.
template <class... E>
void nameTypes() noexcept {
  // Set before each type is named, so the report shows where it stopped. The fold runs left to
  // right: if Ham raises, ConnectionEndpoint stays registered, "Partix::Ham" is printed and
  // IntCtrl is not tried.
  char const* current = "Partix";
  try {
    ((current = E::kQualifiedName, Zel::ZelType::typeNodeIs(E::_fwkType(), Zel::Name(E::kQualifiedName))), ...);
  } catch (std::exception const& error) {
    std::fprintf(stderr, "Partix: loading stopped at %s: %s\n", current, error.what());
  } catch (...) {
    // Needed because nameTypes is noexcept: an exception of another type that got out would end
    // the process.
    std::fprintf(stderr, "Partix: loading stopped at %s: unknown exception\n", current);
  }
}

// A new Partix type has to join this list, or a peer's root records for it find no descriptor.
[[gnu::constructor]] void staticInitialiser() noexcept { nameTypes<ConnectionEndpoint, Ham, IntCtrl>(); }

}  // namespace

}  // namespace Partix
