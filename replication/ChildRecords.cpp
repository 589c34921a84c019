// The adapters' named operations for their collections and whole entities, each forwarding to the pattern
// (ChildRecords.h, Resync.h, RootRecords.h); expanded from the attribute tables of the ten types.
#include "ChildRecords.h"

#include "FlowOuts.h"
#include "Resync.h"
#include "RootRecords.h"
#include "StateAdapter.h"

// Pasting KIND onto the macro name picks the handler of a table row, and the row's other columns
// pass through unchanged: a CHILD_COLLECTION row of Smbus becomes
// FERROW_SA_CHILD_DEFINE_CHILD_COLLECTION(Smbus, ...). A row of a new kind therefore needs a macro
// of that name here, or the expansion does not compile.
#define FERROW_SA_CHILD_DEFINE(S, KIND, ...) FERROW_SA_CHILD_DEFINE_##KIND(S, __VA_ARGS__)
// Rows of this kind and of the next three expand to nothing, yet the macros must exist because the
// table hands its rows to the dispatcher whatever their kind.
#define FERROW_SA_CHILD_DEFINE_CTOR(S, ...)
#define FERROW_SA_CHILD_DEFINE_SETTABLE(S, ...)
#define FERROW_SA_CHILD_DEFINE_REFERENCE(S, ...)
#define FERROW_SA_CHILD_DEFINE_BACK_POINTER(S, ...)
// Entries here have no adapter of their own, so only the whole-collection operation is defined;
// the trailing columns are accepted and dropped.
#define FERROW_SA_CHILD_DEFINE_VALUE_COLLECTION(S, attributeNumber, name, Name, ...) FERROW_SA_RESYNC_DEFINE(S, Name)
// A changed key runs from on##Name through ChildPattern::onChange to serializeSing, which reaches
// memberAdapterIs while the key has a member and writes a removal record once it has none: for
// attribute number 130, a header carrying -130. The log argument of the adapter's maker stays
// unnamed because a member goes on its owner's own log. The Del form hands back the adapter after
// remounting it on no log, without deleting it. Inside these bodies a // comment would swallow the
// lines joined after it by the backslashes.
#define FERROW_SA_CHILD_DEFINE_CHILD_COLLECTION(S, attributeNumber, name, Name, Key, Child, ...)                       \
  void S::ZelNboAttrLogSa::on##Name(::Hardware::Param<Key> key) {                                                      \
    ::Hardware::pattern::ChildPattern::onChange<ZelNboAttrLogSa, S::ZelAttribute##Name>(*this, key);                   \
  }                                                                                                                    \
  void S::ZelNboAttrLogSa::zelHandle##Name##SerializeSing(::Hardware::Param<Key> key,                                  \
                                                          ::Zel::Ptr<Child> const& member) {                           \
    ::Hardware::pattern::ChildPattern::serializeSing<ZelNboAttrLogSa, S::ZelAttribute##Name>(*this, key, member);      \
  }                                                                                                                    \
  ::Zel::ValidPtr<Child::ZelNboAttrLogSa> S::ZelNboAttrLogSa::name##NboAttrLogAdapterIs(                               \
      Zel_BitSet flags, ::Zel::Ptr<Child> const& member, unsigned int number,                                          \
      ::Zel::Ptr<::Zel::NboAttrLog::Out> const&, ::Zel::PtrInterface* msgChannel) {                                    \
    return ::Hardware::pattern::ChildPattern::memberAdapterIs<ZelNboAttrLogSa, S::ZelAttribute##Name>(                 \
        *this, flags, member, number, msgChannel);                                                                     \
  }                                                                                                                    \
  ::Zel::Ptr<Child::ZelNboAttrLogSa> S::ZelNboAttrLogSa::name##NboAttrLogAdapter(::Zel::Ptr<Child const> const&) {     \
    return {};                                                                                                         \
  }                                                                                                                    \
  ::Zel::Ptr<Child::ZelNboAttrLogSa const> S::ZelNboAttrLogSa::name##NboAttrLogAdapter(                                \
      ::Zel::Ptr<Child const> const& member) const {                                                                   \
    return const_cast<ZelNboAttrLogSa*>(this)->name##NboAttrLogAdapter(member);                                        \
  }                                                                                                                    \
  ::Zel::Ptr<Child::ZelNboAttrLogSa> S::ZelNboAttrLogSa::name##NboAttrLogAdapterDel(::Zel::Ptr<Child> const& member) { \
    return ::Hardware::pattern::ChildPattern::memberAdapterDel<ZelNboAttrLogSa, S::ZelAttribute##Name>(*this, member); \
  }                                                                                                                    \
  FERROW_SA_RESYNC_DEFINE(S, Name)
// Shared by value and child collections. It may stand below the macros that use it, since they
// expand only at the instantiations further down.
#define FERROW_SA_RESYNC_DEFINE(S, Name)                                                                     \
  bool S::ZelNboAttrLogSa::zelHandle##Name##SerializeColl() {                                                \
    return ::Hardware::pattern::ResyncPattern::serializeColl<ZelNboAttrLogSa, S::ZelAttribute##Name>(*this); \
  }

// ATTRIBUTES is the name of a table macro, which receives the dispatcher and S and applies the one
// to its rows with the other. The three operations on the whole entity follow once per class,
// outside the table. doRemountSelf must accept a null log, because memberAdapterDel calls it with
// one to detach a member.
#define FERROW_SA_RECORD_DEFINITIONS(S, ATTRIBUTES)                                                          \
  ATTRIBUTES(FERROW_SA_CHILD_DEFINE, S)                                                                      \
  void S::ZelNboAttrLogSa::doSerializeOrphan() { ::Hardware::pattern::RootPattern::serializeOrphan(*this); } \
  void S::ZelNboAttrLogSa::doRemountSelf(::Zel::Ptr<::Zel::NboAttrLog::Out> const& out) {                    \
    ::Hardware::pattern::RootPattern::remount(*this, out);                                                   \
  }                                                                                                          \
  void S::ZelNboAttrLogSa::zelInstantiateSerialize() {                                                       \
    ::Hardware::pattern::ResyncPattern::instantiateSerialize(*this);                                         \
  }

namespace Hardware {

// Each line defines the operations of one adapter class and instantiates the pattern templates for
// it. The lines stand inside Hardware because S is written unqualified and a member must be
// defined in a namespace enclosing its class. A further type needs its own line with its own
// table.
FERROW_SA_RECORD_DEFINITIONS(SmbusMaster, FERROW_SMBUS_MASTER_ATTRIBUTES)
FERROW_SA_RECORD_DEFINITIONS(SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES)
FERROW_SA_RECORD_DEFINITIONS(SmbusMux, FERROW_SMBUS_MUX_ATTRIBUTES)
FERROW_SA_RECORD_DEFINITIONS(SmbusAccelBlock, FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES)
FERROW_SA_RECORD_DEFINITIONS(SmbusIsolator, FERROW_SMBUS_ISOLATOR_ATTRIBUTES)
FERROW_SA_RECORD_DEFINITIONS(Smbus, FERROW_SMBUS_ATTRIBUTES)
FERROW_SA_RECORD_DEFINITIONS(SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES)
FERROW_SA_RECORD_DEFINITIONS(SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES)
FERROW_SA_RECORD_DEFINITIONS(SmbusAccel, FERROW_SMBUS_ACCEL_ATTRIBUTES)
FERROW_SA_RECORD_DEFINITIONS(SmbusEngine, FERROW_SMBUS_ENGINE_ATTRIBUTES)

}  // namespace Hardware
