// A whole topology and engine driven through the generic interface alone:
// built, changed, walked and torn down by attribute names (their numbers
// found through the type descriptors) with values made from their text forms
// by the attributes' own descriptors; after each step the model holds what
// the same work through the typed operations gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "../../examples/ModelDump.h"
#include "Fixtures.h"
#include "GenericOutcome.h"
#include "GenericWorld.h"
#include "Zel/GenericIfList.h"

namespace {

using namespace Hardware;
using Zel::GenericIf;
using Zel::Ptr;
using Handle = Zel::GenericIf::AttributeIteratorConst;

// An entity, reached through its generic interface and driven by the names of
// its attributes.
class Generic {
 public:
  explicit Generic(Ptr<GenericIf> g) : g_(std::move(g)) {}

  // An item of an argument list, a key or a value: the text form of a value
  // of the model, read by the descriptor of the attribute it is given to; a
  // value of the platform (whose descriptors read no text); or an entity.
  struct Arg {
    Arg(char const* text) : text(text) {}
    template <class T>
    requires(!std::is_convertible_v<T, char const*> && !std::is_same_v<T, Generic>) Arg(T const& value)
        : entity(generic::genericValue(value, false)) {}
    Arg(Generic const& entity) : entity(entity.g_) {}
    Arg(std::nullptr_t) {}
    Ptr<GenericIf> of(Zel::ZelType const* type) const {
      return entity || !text ? entity : type->genericIfFromStrep(Zel::String8(text), false);
    }
    char const* text = nullptr;
    Ptr<GenericIf> entity;
  };

  // The entity, for its typed reading.
  template <class X>
  X const& typed() const {
    return dynamic_cast<X const&>(*dynamic_cast<Zel::GenericIfEntity const&>(*g_).zelNotifierEntity());
  }

  Zel::ZelAttr const& attr(char const* name) const { return *g_->typeOfValue()->attr(Zel::Name(name)); }
  std::string text() const { return std::string(g_->strRep()); }

  // A member of an instantiating collection, or the entity of a reference or
  // a collection's entry.
  Generic operator()(char const* name, Arg key = nullptr) const { return Generic(op(name, read, key)); }
  unsigned count(char const* name) const {
    Ptr<GenericIf> n = op(name, Zel::AttributeOp::count);
    return *static_cast<unsigned const*>(n->checkedValuePtr(Zel::Builtin<unsigned>::_fwkType()));
  }
  void set(char const* name, Arg value) const { op(name, write, nullptr, value.of(attr(name).type())); }
  void set(char const* name, Arg key, Arg value) const { op(name, write, key, value.of(attr(name).type())); }
  void remove(char const* name, Arg key) const { op(name, Zel::AttributeOp::remove, key); }

  // A new member: the key, then the child's other constructor arguments by
  // the names of the child's attributes.
  Generic insert(char const* name, Arg key, std::initializer_list<std::pair<char const*, Arg>> arguments = {}) const {
    Zel::ZelAttr const& collection = attr(name);
    Ptr<GenericIf::List_> items = GenericIf::List_::List_Is();
    items->itemEnq(key.of(collection.keyType()));
    for (auto const& [argument, value] : arguments)
      items->itemEnq(value.of(collection.type()->attr(Zel::Name(argument))->type()));
    return Generic(g_->attributeOp(Zel::AttributeOp(collection.id(), write), nullptr, items));
  }

  // Every member of every collection, each as "collection key member",
  // sorted, and then the same for each member of an instantiating collection.
  void walk(std::vector<std::string>& lines) const {
    std::vector<Generic> children;
    for (auto it = g_->typeOfValue()->attributeQIteratorConst(); it; ++it) {
      Zel::ZelAttr const& a = *it.ptr()->fwkValue();
      if (!a.keyType() || a.id() < firstOwnAttribute) continue;
      std::vector<std::string> entries;
      Handle const h = g_->attributeIterator(a.id());
      for (; g_->attributeIterator_nonNull(h); g_->attributeIterator_iterInc(h)) {
        Ptr<GenericIf> member = g_->attributeIterator_iterObj(h);
        entries.push_back(std::string(a.name().text()) + " " + std::string(g_->attributeIterator_iterKey(h)->strRep()) +
                          " " + std::string(member->strRep()));
        if (a.introspectionFlags() & Zel::ZelAttr::hasInternalIndex_) children.emplace_back(member);
      }
      std::ranges::sort(entries);
      lines.insert(lines.end(), entries.begin(), entries.end());
    }
    std::ranges::sort(children, {}, &Generic::text);
    for (Generic const& child : children) child.walk(lines);
  }

 private:
  static constexpr auto read = Zel::AttributeOp::read;
  static constexpr auto write = Zel::AttributeOp::write;

  Ptr<GenericIf> op(char const* name, Zel::AttributeOp::OpId code, Arg key = nullptr, Ptr<GenericIf> value = {}) const {
    Zel::ZelAttr const& a = attr(name);
    Ptr<GenericIf> index = key.of(a.keyType());
    return g_->attributeOp(Zel::AttributeOp(a.id(), code), index, value);
  }

  Ptr<GenericIf> g_;
};

// A root, made by its descriptor from a list of its name.
Generic root(Zel::ZelType* type, char const* name) {
  Ptr<GenericIf::List_> args = GenericIf::List_::List_Is();
  args->itemEnq(generic::genericValue(Zel::Name(name), false));
  return Generic(type->genericIf(args.ptr(), false));
}

std::vector<std::string> walkOf(Generic const& g) {
  std::vector<std::string> lines;
  g.walk(lines);
  return lines;
}

// One model, made and changed through the typed operations.
struct TypedModel {
  explicit TypedModel(Ptr<Partix::IntCtrl> const& intCtrl) {
    host->initializedIs(true);
    smb0->smbusIdIs(block, SmbusId(16));
    smb1->connectionEndpointIs(4);
    mux->upstreamBusIs(MuxBusId(1), smb1);
    topology->nodeIs("peer", Cell::CellId(2))->smbusIs("smb9");
    engine->agentIdIs(3);
    engine->readyIs(true);
    accel = engine->accelIs(OlvaneAccelId(5), SmbusAccel::version2, 0x20, intCtrl);
    engine->accelIs(OlvaneAccelId(6), SmbusAccel::version1, 0x40, nullptr);
  }
  void change(Ptr<Partix::Ham> const& ham) {
    temp0->readDelayIs(delay1ms);
    temp0->busTimeoutIs(busTimeout35ms);
    temp0->writeNoStopReadCurrentIs(true);
    iso->deviceIs(temp0);
    iso->smbusIs(SmbusId(2), smb1);
    smb1->smbusIdIs(mux, SmbusId(5));
    accel->hamIs(ham);
    accel->busTimeoutToBitsIs(busTimeout35ms, Zel::U2(2));
    accel->transientIs(true);
  }
  void remove() {
    iso->deviceIs(nullptr);
    smb0->deviceDel("temp0");
    topology->node("peer")->smbusDel("smb9");
    mux->upstreamBusDel(MuxBusId(1));
    smb1->smbusIdDel(mux);
    smb1->connectionEndpointDel(4);
    host->isolatorDel("iso0");
    topology->nodeDel("peer");
    accel->busTimeoutToBitsDel(busTimeout35ms);
    engine->accelDel(OlvaneAccelId(6));
  }

  Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("board");
  Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("eng");
  Ptr<SmbusTopologyNode> host = topology->nodeIs("host", Cell::CellId(1));
  Ptr<SmbusAccelBlock> block = host->accelBlockIs(OlvaneGlobalAccelId(3, 1), 0x1000);
  Ptr<Smbus> smb0 = host->smbusIs("smb0");
  Ptr<Smbus> smb1 = host->smbusIs("smb1");
  Ptr<SmbusDevice> temp0 = smb0->deviceIs("temp0", SmbusDeviceId(72));
  Ptr<SmbusMux> mux = host->muxIs("mux0");
  Ptr<SmbusIsolator> iso = host->isolatorIs("iso0");
  Ptr<SmbusAccel> accel;
};

// The same model, made and changed through the generic interface alone.
struct GenericModel {
  explicit GenericModel(Generic const& intCtrl) {
    host.set("initialized", true);
    smb0.set("smbusId", block, "16");
    smb1.insert("connectionEndpoint", 4u);
    mux.set("upstreamBus", "1", smb1);
    topology.insert("node", Zel::Name("peer"), {{"cellId", Cell::CellId(2)}}).insert("smbus", Zel::Name("smb9"));
    engine.set("agentId", static_cast<unsigned char>(3));
    engine.set("ready", true);
    accel = engine.insert("accel", OlvaneAccelId(5),
                          {{"version", "version2"}, {"offset", 32u}, {"interruptCtrl", intCtrl}});
    engine.insert("accel", OlvaneAccelId(6), {{"version", "version1"}, {"offset", 64u}, {"interruptCtrl", nullptr}});
  }
  void change(Generic const& ham) {
    temp0.set("readDelay", "delay1ms");
    temp0.set("busTimeout", "busTimeout35ms");
    temp0.set("writeNoStopReadCurrent", true);
    iso.set("device", temp0);
    iso.set("smbus", "2", smb1);
    smb1.set("smbusId", mux, "5");
    accel.set("ham", ham);
    accel.set("busTimeoutToBits", "busTimeout35ms", Zel::U2(2));
    accel.set("transient", true);
  }
  void remove() {
    iso.set("device", nullptr);
    smb0.remove("device", Zel::Name("temp0"));
    topology("node", Zel::Name("peer")).remove("smbus", Zel::Name("smb9"));
    mux.remove("upstreamBus", "1");
    smb1.remove("smbusId", mux);
    smb1.remove("connectionEndpoint", 4u);
    host.remove("isolator", Zel::Name("iso0"));
    topology.remove("node", Zel::Name("peer"));
    accel.remove("busTimeoutToBits", "busTimeout35ms");
    engine.remove("accel", OlvaneAccelId(6));
  }

  Generic topology = root(SmbusTopology::_fwkType(), "board");
  Generic engine = root(SmbusEngine::_fwkType(), "eng");
  Generic host = topology.insert("node", Zel::Name("host"), {{"cellId", Cell::CellId(1)}});
  Generic block = host.insert("accelBlock", OlvaneGlobalAccelId(3, 1), {{"offset", 0x1000u}});
  Generic smb0 = host.insert("smbus", Zel::Name("smb0"));
  Generic smb1 = host.insert("smbus", Zel::Name("smb1"));
  Generic temp0 = smb0.insert("device", Zel::Name("temp0"), {{"deviceId", "72"}});
  Generic mux = host.insert("mux", Zel::Name("mux0"));
  Generic iso = host.insert("isolator", Zel::Name("iso0"));
  Generic accel = Generic(nullptr);
};

class GenericTopology : public testing::Test {
 protected:
  static void SetUpTestSuite() { ferrow_test::makePlatformDescriptors(); }

  // Both models hold the same state, as the typed reading of each tells.
  void expectSameModels() const {
    EXPECT_EQ(canonicalDump(generic.topology.typed<SmbusTopology>()), canonicalDump(*typed.topology));
    EXPECT_EQ(canonicalDump(generic.engine.typed<SmbusEngine>()), canonicalDump(*typed.engine));
  }

  ferrow_test::LeakCheck leaks;
  Ptr<Partix::IntCtrl> intCtrl = Partix::IntCtrl::IntCtrlIs("ctrl");
  Ptr<Partix::Ham> ham = Partix::Ham::HamIs("ham");
  TypedModel typed{intCtrl};
  GenericModel generic{Generic(Zel::ZelType::genericIf(intCtrl.ptr(), false))};
};

TEST_F(GenericTopology, IsBuiltChangedWalkedAndTornDownAsByTheTypedOperations) {
  expectSameModels();
  typed.change(ham);
  generic.change(Generic(Zel::ZelType::genericIf(ham.ptr(), false)));
  expectSameModels();

  // A generic walk over every collection reads the same in both.
  EXPECT_EQ(walkOf(generic.topology), walkOf(Generic(Zel::ZelType::genericIf(typed.topology.ptr(), false))));
  EXPECT_EQ(walkOf(generic.engine), walkOf(Generic(Zel::ZelType::genericIf(typed.engine.ptr(), false))));
  EXPECT_EQ(walkOf(generic.engine),
            (std::vector<std::string>{"accel accel5 <SmbusAccel /eng/accel5>", "accel accel6 <SmbusAccel /eng/accel6>",
                                      "busTimeoutToBits 'busTimeout35ms' 2"}));
  EXPECT_EQ(walkOf(generic.topology), (std::vector<std::string>{
                                          "node \"host\" <SmbusTopologyNode /board/host>",
                                          "node \"peer\" <SmbusTopologyNode /board/peer>",
                                          "smbus \"smb0\" <Smbus /board/host/smb0>",
                                          "smbus \"smb1\" <Smbus /board/host/smb1>",
                                          "mux \"mux0\" <SmbusMux /board/host/mux0>",
                                          "isolator \"iso0\" <SmbusIsolator /board/host/iso0>",
                                          "accelBlock accel3@agent1 <SmbusAccelBlock /board/host/>",
                                          "smbusId <SmbusAccelBlock /board/host/> 16",
                                          "device \"temp0\" <SmbusDevice /board/host/smb0/temp0>",
                                          "smbusId <SmbusMux /board/host/mux0> 5",
                                          "connectionEndpoint 4 <ConnectionEndpoint /board/host/smb1/4>",
                                          "smbus 2 <Smbus /board/host/smb1>",
                                          "upstreamBus 1 <Smbus /board/host/smb1>",
                                          "smbus \"smb9\" <Smbus /board/peer/smb9>",
                                      }));

  typed.remove();
  generic.remove();
  expectSameModels();
  EXPECT_EQ(generic.engine.count("accel"), 1u);
  EXPECT_EQ(generic.host.count("isolator"), 0u);
}

}  // namespace
