// Fuzz target: the demuxer's dispatch of inbound frames on a connection end.
//
// Input: stream bytes that follow a sound preamble of side 0, fed to an end
// of side 1 over a socket pair. The end knows two entities (ids 5 and 9)
// whose adapter reads each record in a way its attribute number picks
// (numbers, bools, strings, entity references, windows, skips), and one
// root type, "F::Thing", whose root records make entities from a name and a
// u16. Every frame is refused or applied whole: the end never crashes, and
// it is either open, closed after the peer's bye, or closed with the stream
// error that closed it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Zel/Demuxer.h"
#include "Zel/ZelType.h"

namespace {

void check(bool sound) {
  if (!sound) __builtin_trap();
}

Zel::ZelType* thingType();

class Thing : public Zel::Entity {
 public:
  explicit Thing(Zel::Name name) noexcept : Zel::Entity(std::move(name)) {}
  Zel::ValidPtr<ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel::PtrInterface::NotifieeConst::Zel_BitSet flags, unsigned number,
                                                   Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                   Zel::PtrInterface* msgChannel) override;
  Zel::ZelType* fwkType() const override { return thingType(); }
  std::uint64_t sum = 0;
};

class ThingSa : public Zel::Entity::ZelNboAttrLogSa {
 public:
  ThingSa(Zel_BitSet flags, Thing* thing, unsigned number, Zel::Ptr<Zel::NboAttrLog::Out> const& out,
          Zel::PtrInterface* msgChannel)
      : ZelNboAttrLogSa(flags, number, out, msgChannel) {
    notifierIs(Zel::Ptr<Zel::PtrInterface const>(thing));
  }
  static Zel::ValidPtr<ThingSa> ZelNboAttrLogSaIs(Zel_BitSet flags, Thing* thing, unsigned number,
                                                  Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                  Zel::PtrInterface* msgChannel) {
    return Zel::newPtr<ThingSa>(flags, thing, number, out, msgChannel);
  }

  void handleAttrDeserialization(Zel::AttributeId aid, DeserializationOptions options, unsigned length,
                                 Zel::Ptr<Zel::NboAttrLog::In> const& given) override {
    Zel::Ptr<Zel::NboAttrLog::In> const in = given ? given : nboAttrLogIn();
    check(!isActive());
    IsActiveAnchor active;
    active.telIs(this);
    auto* const thing = dynamic_cast<Thing*>(zelNotifierEntity());
    check(thing != nullptr);
    auto const before = in->readableBytes();
    check(before == in->recordLength() - in->position());
    for (unsigned step = 0; in->readableBytes() != 0 && step < 16; ++step) {
      switch ((static_cast<std::uint32_t>(aid) + step) % 8) {
        case 0:
          thing->sum += in->nextU32();
          break;
        case 1:
          thing->sum += in->nextbool();
          break;
        case 2:
          thing->sum += in->nextString().size();
          break;
        case 3:
          thing->sum += in->nextEntity<Thing>() ? 1 : 0;
          break;
        case 4: {
          Zel::NboAttrLog::In::Window const window(*in, in->readableBytes() / 2);
          thing->sum += in->nextU16();
          break;
        }
        case 5:
          in->nextBytes(in->nextU8());
          break;
        case 6:
          thing->sum += in->nextEntityId().value();
          break;
        default:
          return doBaseZelNboAttrLogSaMsg(aid, options, length, given);
      }
      check(in->readableBytes() <= before);
    }
  }
  void handleAttrTransaction(Zel::AttributeId aid, AttrTransactionType type, unsigned n) override {
    check(type <= transactionEnd);
    if (type == transactionBegin) streamDemuxer()->flowInIs(entityId())->aidIs(aid);
    ZelNboAttrLogSa::handleAttrTransaction(aid, type, n);
  }
};

Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> Thing::zelNboAttrLogSaIs(Zel::PtrInterface::NotifieeConst::Zel_BitSet flags,
                                                                     unsigned number,
                                                                     Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                                     Zel::PtrInterface* msgChannel) {
  return Zel::zelNboAttrLogSaFindOrCreate<ThingSa>(this, flags, number, out, msgChannel);
}

// Thing's descriptor, named "F::Thing": a root from a name and a u16.
class ThingType final : public Zel::ZelType {
 public:
  ThingType() : ZelType(Zel::Name("Thing"), Zel::Entity::_fwkType()) { typeNodeIs(this, Zel::Name("F::Thing")); }
  Zel::Ptr<Zel::Entity> newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in, Zel::PtrInterface::NotifieeConst::Zel_BitSet,
                                  unsigned, Zel::PtrInterface*) const override {
    Zel::Name name(in->nextString());
    in->nextU16();
    return Zel::newPtr<Thing>(std::move(name));
  }
};
Zel::ZelType* thingType() {
  static Zel::ZelType* const type = new ThingType();
  return type;
}

// Writes what the socket takes now; false when it takes nothing.
bool writeSome(int fd, std::vector<std::uint8_t> const& bytes, std::size_t& at) {
  long const n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n <= 0) return false;
  at += static_cast<std::size_t>(n);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  thingType();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0) return 0;
  Zel::Ptr<Zel::Connection> const end = Zel::Connection::fdConnection(fds[1], fds[1], 1);
  Zel::Ptr<Zel::NboAttrLog::Demuxer> const demuxer = end->demuxer();
  std::vector<Zel::Ptr<Thing>> const things{Zel::newPtr<Thing>("a"), Zel::newPtr<Thing>("b")};
  for (std::size_t i = 0; i < things.size(); ++i) {
    demuxer->rootIs(things[i]);
    things[i]->zelNboAttrLogSaIs({}, 1, end->out(), nullptr)->doEntityIdIs(Zel::EntityId(5 + 4 * i), demuxer, true);
  }

  auto const preamble = Zel::NboAttrLog::Wire::preamble(0);
  std::vector<std::uint8_t> stream(preamble.begin(), preamble.end());
  stream.insert(stream.end(), data, data + size);
  std::size_t at = 0;
  while (at < stream.size() && end->isOpen()) {
    bool const wrote = writeSome(fds[0], stream, at);
    end->pump();
    if (!wrote && at < stream.size() && end->isOpen()) end->receive();
  }
  ::shutdown(fds[0], SHUT_WR);
  if (end->isOpen()) end->pump();
  check(end->isOpen() || !end->error().empty() || end->byeReceived());
  check(demuxer->recordsRefused() <= end->framesReceived());
  // The adapters made for root records never carry isActive.
  for (Zel::Ptr<Zel::Entity> const& root : demuxer->roots())
    if (Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const sa = root->zelNboAttrLogSa(end->out())) check(!sa->isActive());
  ::close(fds[0]);
  end->close();
  return 0;
}
