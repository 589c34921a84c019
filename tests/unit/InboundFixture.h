// What the tests of inbound records and transactions share: a receiving
// model (a topology with a node, two buses, a device, a multiplexer and an
// isolator; an engine with one accelerator), its adapters on the second end
// of a connection pair, and records and markers written on the first end and
// received by the second.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../../examples/ModelDump.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Partix/Partix.h"
#include "Zel/Demuxer.h"

namespace ferrow_test {

class Receiver : public ::testing::Test {
 protected:
  using Out = Zel::NboAttrLog::Out;
  using Write = std::function<void(Zel::Ptr<Out> const&)>;

  // The adapter of `entity` on the receiving end (made on first use).
  template <class E>
  Zel::Ptr<Zel::StreamAdapter> saOf(Zel::Ptr<E> const& entity) const {
    if (Zel::Ptr<Zel::StreamAdapter> found = entity->zelNboAttrLogSa(ends.second->out())) return found;
    return entity->zelNboAttrLogSaIs({}, 1, ends.second->out(), nullptr);
  }
  template <class E>
  Zel::EntityId idOf(Zel::Ptr<E> const& entity) const {
    return saOf(entity)->entityId();
  }

  // One record, written by `body` between its tokens, received.
  void send(Zel::EntityId entityId, Zel::AttributeId aid, Write const& body) {
    Zel::Ptr<Out> const& out = ends.first->out();
    out->nextHeaderIs({entityId, aid});
    out << Zel::Connection::Out::transactOpen;
    body(out);
    out << Zel::Connection::Out::transactCommit;
    deliver();
  }
  void marker(Zel::EntityId entityId, Zel::AttributeId aid, Zel::StreamAdapter::AttrTransactionType type) {
    ends.first->out()->transactionMarkerIs(entityId, aid, type, 0);
    deliver();
  }
  void deliver() {
    ends.first->flush();
    ends.second->receive();
  }

  Zel::NboAttrLog::Demuxer& demuxer() const { return *ends.second->demuxer(); }
  std::string dump() const { return Hardware::canonicalDump(*topology) + Hardware::canonicalDump(*engine); }

  Zel::Connection::Pair ends = Zel::Connection::memoryPair();
  Zel::Ptr<Hardware::SmbusTopology> topology = Hardware::SmbusTopology::SmbusTopologyIs("t");
  Zel::Ptr<Hardware::SmbusTopologyNode> node = topology->nodeIs("n", Cell::CellId(1));
  Zel::Ptr<Hardware::Smbus> bus = node->smbusIs("b");
  Zel::Ptr<Hardware::Smbus> bus2 = node->smbusIs("b2");
  Zel::Ptr<Hardware::SmbusDevice> device = bus->deviceIs("d", Hardware::SmbusDeviceId(3));
  Zel::Ptr<Hardware::SmbusMux> mux = node->muxIs("m");
  Zel::Ptr<Hardware::SmbusIsolator> isolator = node->isolatorIs("i");
  Zel::Ptr<Partix::IntCtrl> intCtrl = Partix::IntCtrl::IntCtrlIs("ic");
  Zel::Ptr<Partix::Ham> ham = Partix::Ham::HamIs("h");
  Zel::Ptr<Hardware::SmbusEngine> engine = Hardware::SmbusEngine::SmbusEngineIs("e");
  Zel::Ptr<Hardware::SmbusAccel> accel =
      engine->accelIs(Hardware::OlvaneAccelId(1), Hardware::SmbusAccel::version1, 16, intCtrl);
};

}  // namespace ferrow_test
