// Fuzz target: a peer's records and markers reaching the state adapters of a
// preloaded receiving model.
//
// The model: a topology with a node, two buses (one with a device), a
// multiplexer, an isolator and an accelerator block; an engine with one
// accelerator; a HAM and an interrupt controller. Every entity has its
// adapter on the receiving end of an in-memory connection pair, so records
// can name any of them by id (7, 11, 15, ...). The input is a series of
// steps, each one byte of kind, one of target, one of attribute (from the
// table below) and the rest by kind:
//   record:  u8 length, then that many body bytes, sent through the pair
//   marker:  u8 transaction type (0 to 2)
//   re-send: u8 length and body, read by the target from a stream of its own
// After every step the model must hold together: no adapter is left active,
// every child names its owner as parent, the value collections hold no null
// entity and no key or value outside its range; at the end every attribute
// of the whole model can be read (the canonical dump). A peer may make
// entities nondestructing (kept for good, by design); the target keeps those
// and makes them destructible again before the model goes, so that a leak
// shows a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../../examples/ModelDump.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "ModelChecks.h"
#include "Partix/Partix.h"
#include "Zel/Demuxer.h"

namespace {

using fuzz::check;
using namespace Hardware;
using Zel::Ptr;

constexpr Zel::AttributeId kAttributes[] = {6,   135,  144,  -144, 258,  259,  260,  261, 262, 263, 264,
                                            265, -258, -259, -260, -261, -262, -263, 0,   5,   136, -6};

// Bytes taken one at a time; past the end, zeros.
struct Input {
  std::uint8_t const* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const noexcept { return at < size; }
  std::uint8_t byte() noexcept { return at < size ? data[at++] : 0; }
  std::vector<std::uint8_t> bytes() {
    std::size_t const n = byte();
    std::vector<std::uint8_t> taken;
    while (taken.size() < n && more()) taken.push_back(byte());
    return taken;
  }
};

struct Model {
  Zel::Connection::Pair ends = Zel::Connection::memoryPair();
  Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("t");
  Ptr<SmbusTopologyNode> node = topology->nodeIs("n", Cell::CellId(1));
  Ptr<Smbus> bus = node->smbusIs("b");
  Ptr<Smbus> bus2 = node->smbusIs("b2");
  Ptr<SmbusDevice> device = bus->deviceIs("d", SmbusDeviceId(3));
  Ptr<SmbusMux> mux = node->muxIs("m");
  Ptr<SmbusIsolator> isolator = node->isolatorIs("i");
  Ptr<SmbusAccelBlock> block = node->accelBlockIs(OlvaneGlobalAccelId(1, 2), 8);
  Ptr<Partix::IntCtrl> intCtrl = Partix::IntCtrl::IntCtrlIs("ic");
  Ptr<Partix::Ham> ham = Partix::Ham::HamIs("h");
  Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("e");
  Ptr<SmbusAccel> accel = engine->accelIs(OlvaneAccelId(1), SmbusAccel::version1, 16, intCtrl);
  std::vector<Ptr<Zel::StreamAdapter>> adapters;
  std::vector<Ptr<Zel::Entity>> nondestructing;

  Model() {
    mux->upstreamBusIs(MuxBusId(1), bus);
    isolator->smbusIs(SmbusId(2), bus2);
    bus->smbusIdIs(mux, SmbusId(3));
    accel->busTimeoutToBitsIs(busTimeout35ms, Zel::U2(1));
    for (Zel::Entity* entity : std::initializer_list<Zel::Entity*>{topology.ptr(), node.ptr(), bus.ptr(), bus2.ptr(),
                                                                   device.ptr(), mux.ptr(), isolator.ptr(), block.ptr(),
                                                                   intCtrl.ptr(), ham.ptr(), engine.ptr(), accel.ptr()})
      adapters.push_back(entity->zelNboAttrLogSaIs({}, 1, ends.second->out(), nullptr));
  }
  // A peer may make any entity nondestructing, which keeps it for good: the
  // entities it made so are made destructible again before the model goes.
  // Siblings that hold each other (a bus and a master that drives it
  // through a multiplexer) and leave their node are not released by the
  // model; the preloaded ones let go of what they hold here.
  ~Model() {
    for (Ptr<Zel::Entity> const& entity : nondestructing) entity->isNondestructingIs(false);
    nondestructing.clear();
    [](auto const&... entities) { (entities->zelReleaseReferences(), ...); }(bus, bus2, mux, isolator, accel);
    ends.first->close();
    ends.second->close();
  }
  // Keeps the entity that the record of `entityId` reached when it is now
  // nondestructing.
  void nondestructingNoted(Zel::EntityId entityId) {
    Ptr<Zel::StreamAdapter> const reached = ends.second->demuxer()->reactor(entityId);
    Zel::Entity* const entity = reached ? reached->zelNotifierEntity() : nullptr;
    if (entity && entity->isNondestructing()) nondestructing.emplace_back(entity);
  }

  void deliver() {
    ends.first->flush();
    ends.second->receive();
  }

  // No adapter of the log is left active and the model holds together.
  void verify() const {
    for (auto const& sa : adapters) check(!sa->isActive());
    auto const values = [](auto const& entity) { fuzz::valuesHold(entity); };
    fuzz::walk(*topology, values);
    fuzz::walk(*engine, values);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  Model model;
  Input input{data, size};
  for (unsigned step = 0; input.more() && step < 64; ++step) {
    std::uint8_t const kind = input.byte() % 3;
    Ptr<Zel::StreamAdapter> const& sa = model.adapters[input.byte() % model.adapters.size()];
    Zel::AttributeId const aid = kAttributes[input.byte() % std::size(kAttributes)];
    Ptr<Zel::NboAttrLog::Out> const& out = model.ends.first->out();
    if (kind == 1) {
      out->transactionMarkerIs(sa->entityId(), aid, input.byte() % 3, 0);
      model.deliver();
    } else {
      std::vector<std::uint8_t> const body = input.bytes();
      Ptr<Zel::NboAttrLog::Out> const record = kind == 0 ? out : Zel::NboAttrLog::Out::outIs();
      record->nextHeaderIs({sa->entityId(), aid});
      record << Zel::Connection::Out::transactOpen;
      for (std::uint8_t const byte : body) record->fixedIs(byte);
      record << Zel::Connection::Out::transactCommit;
      if (kind == 0) {
        model.deliver();
        if (aid == isNondestructingAttribute) model.nondestructingNoted(sa->entityId());
      } else {
        try {
          sa->handleAttrDeserialization(aid, 0, 0, Zel::NboAttrLog::In::inIs(record->committed()));
        } catch (Zel::Exception const&) {
        }
      }
    }
    model.verify();
  }
  // Every attribute of every entity can be read.
  check(!canonicalDump(*model.topology).empty() && !canonicalDump(*model.engine).empty());
  return 0;
}
