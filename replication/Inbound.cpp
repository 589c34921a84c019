// The inbound operations of the ten state adapters: records and transaction
// markers from the peer, and the sync mode. Each forwards to the behaviour
// written once in InboundPattern.h and TransactionPattern.h.
#include "InboundPattern.h"
#include "StateAdapter.h"
#include "TransactionPattern.h"

// Gives each listed adapter its three inbound entry points, which hold no logic or state of their
// own. Each passes *this as the concrete adapter type, so the shared templates work on that
// adapter's own members instead of a base's. Attribute records go to one pattern; transaction
// markers and sync mode changes both go to the other. The record length is dropped here, so the
// deserializer gets only the attribute id, the options and the input log.
#define FERROW_INBOUND_DEFINITIONS(S)                                                                              \
  void S::ZelNboAttrLogSa::handleAttrDeserialization(                                                              \
      ::Zel::AttributeId aid, ::Zel::StreamAdapter::DeserializationOptions options, unsigned int /* length */,     \
      ::Zel::Ptr<::Zel::NboAttrLog::In> const& in) {                                                               \
    ::Hardware::pattern::InboundPattern::deserialize(*this, aid, options, in);                                     \
  }                                                                                                                \
  void S::ZelNboAttrLogSa::handleAttrTransaction(::Zel::AttributeId aid,                                           \
                                                 ::Zel::StreamAdapter::AttrTransactionType type, unsigned int n) { \
    ::Hardware::pattern::TransactionPattern::transaction(*this, aid, type, n);                                     \
  }                                                                                                                \
  void S::ZelNboAttrLogSa::syncModeIs(::Zel::StreamAdapter::SyncMode mode) {                                       \
    ::Hardware::pattern::TransactionPattern::syncModeIs(*this, mode);                                              \
  }

namespace Hardware {

// One expansion per adapter class, inside this namespace because the macro leaves S unqualified.
// SmbusAccelBlock needs its own line although it shares SmbusMaster's flow-out class. Listing a
// type twice would redefine its members.
FERROW_INBOUND_DEFINITIONS(SmbusMaster)
FERROW_INBOUND_DEFINITIONS(SmbusDevice)
FERROW_INBOUND_DEFINITIONS(SmbusMux)
FERROW_INBOUND_DEFINITIONS(SmbusAccelBlock)
FERROW_INBOUND_DEFINITIONS(SmbusIsolator)
FERROW_INBOUND_DEFINITIONS(Smbus)
FERROW_INBOUND_DEFINITIONS(SmbusTopologyNode)
FERROW_INBOUND_DEFINITIONS(SmbusTopology)
FERROW_INBOUND_DEFINITIONS(SmbusAccel)
FERROW_INBOUND_DEFINITIONS(SmbusEngine)

}  // namespace Hardware
