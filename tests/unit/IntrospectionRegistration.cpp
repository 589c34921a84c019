// The description of the model's types to the introspection reactor. The
// expected calls are built from tables written out by hand from the model's
// reference data (the types, their attributes with flag words, the
// instantiating collections), not from the library's own rows.
//
// Part of the load tests: the program does not link the library, so that the
// library loads (by dlopen) while the reactor is not ready and leaves the
// description to the explicit calls of each test. Each test runs in a process
// of its own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "IntrospectionRecorder.h"
#include "LoadLibrary.h"
#include "Zel/Builtin.h"
#include "Zel/U2.h"

namespace {

using ferrow_test::hex;
using ferrow_test::nameOf;
using ferrow_test::RecordingReactor;
using Lines = std::vector<std::string>;

// The library, loaded once per process while the global reactor is not ready.
void* library() {
  static void* const loaded = [] {
    Zel::IntrospectionReactor::globalIs(Zel::newPtr<Zel::IntrospectionReactor>());
    return ferrow_test::loadLibrary();
  }();
  return loaded;
}

void registerIntrospection() { ferrow_test::registerIntrospection(library()); }

// The descriptor of each type as the reference data names it: the platform's
// from their accessors, the model's as the library named them at its load.
Zel::ZelType* descriptorNamed(std::string const& name) {
  static std::map<std::string, Zel::ZelType* (*)()> const accessors = {
      {"Zel::Builtin<bool>", &Zel::Builtin<bool>::_fwkType},
      {"Zel::Builtin<unsigned char>", &Zel::Builtin<unsigned char>::_fwkType},
      {"Zel::Builtin<unsigned int>", &Zel::Builtin<unsigned int>::_fwkType},
      {"Zel::Name", &Zel::Name::_fwkType},
      {"Zel::Entity", &Zel::Entity::_fwkType},
      {"U2", &Zel::U2::_fwkType},
      {"Cell::CellId", &Cell::CellId::_fwkType},
      {"Hardware::OlvaneAccelId", &Hardware::OlvaneAccelId::_fwkType},
      {"Hardware::OlvaneGlobalAccelId", &Hardware::OlvaneGlobalAccelId::_fwkType},
      {"Partix::ConnectionEndpoint", &Partix::ConnectionEndpoint::_fwkType},
      {"Partix::Ham", &Partix::Ham::_fwkType},
      {"Partix::IntCtrl", &Partix::IntCtrl::_fwkType},
  };
  if (name == "-") return nullptr;
  if (auto const found = accessors.find(name); found != accessors.end()) return found->second();
  library();
  auto* const type = const_cast<Zel::ZelType*>(Zel::ZelType::typeNode(name));
  EXPECT_NE(type, nullptr) << name;
  return type;
}
std::string shortName(std::string const& name) { return nameOf(descriptorNamed(name)); }

// ---------------------------------------------------------------------------
// The reference data.

enum class Kind { identifier, enumeration, entity };

struct Argument {
  char const* name;
  char const* type;
};

struct TypeRow {
  char const* type;
  Kind kind;
  char const* base;
  unsigned size;
  std::vector<Argument> arguments;
};

// In registration order; the enumeration nested in SmbusAccel is described in
// its scope.
std::vector<TypeRow> const kTypes = {
    {"Hardware::SmbusDeviceId", Kind::identifier, "-", 1, {{"value", "U8"}}},
    {"Hardware::SmbusId", Kind::identifier, "-", 1, {{"value", "U8"}}},
    {"Hardware::MuxBusId", Kind::identifier, "-", 1, {{"value", "U8"}}},
    {"Hardware::SmbusDelay", Kind::enumeration, "-", 4, {}},
    {"Hardware::SmbusTimeout", Kind::enumeration, "-", 4, {}},
    {"Hardware::SmbusAddrSize", Kind::enumeration, "-", 4, {}},
    {"Hardware::SmbusMaster", Kind::entity, "Zel::Entity", sizeof(Hardware::SmbusMaster), {{"name", "Zel::Name"}}},
    {"Hardware::SmbusDevice",
     Kind::entity,
     "Zel::Entity",
     sizeof(Hardware::SmbusDevice),
     {{"name", "Zel::Name"}, {"deviceId", "Hardware::SmbusDeviceId"}, {"upstreamBus", "Hardware::Smbus"}}},
    {"Hardware::SmbusMux", Kind::entity, "Hardware::SmbusMaster", sizeof(Hardware::SmbusMux), {{"name", "Zel::Name"}}},
    {"Hardware::SmbusAccelBlock",
     Kind::entity,
     "Hardware::SmbusMaster",
     sizeof(Hardware::SmbusAccelBlock),
     {{"id", "Hardware::OlvaneGlobalAccelId"}, {"offset", "U32"}, {"node", "Hardware::SmbusTopologyNode"}}},
    {"Hardware::SmbusIsolator",
     Kind::entity,
     "Hardware::SmbusMaster",
     sizeof(Hardware::SmbusIsolator),
     {{"name", "Zel::Name"}}},
    {"Hardware::Smbus", Kind::entity, "Zel::Entity", sizeof(Hardware::Smbus), {{"name", "Zel::Name"}}},
    {"Hardware::SmbusTopologyNode",
     Kind::entity,
     "Zel::Entity",
     sizeof(Hardware::SmbusTopologyNode),
     {{"name", "Zel::Name"}, {"cellId", "Cell::CellId"}}},
    {"Hardware::SmbusTopology", Kind::entity, "Zel::Entity", sizeof(Hardware::SmbusTopology), {{"name", "Zel::Name"}}},
    {"Hardware::SmbusAccel",
     Kind::entity,
     "Zel::Entity",
     sizeof(Hardware::SmbusAccel),
     {{"name", "Zel::Name"},
      {"id", "Hardware::OlvaneAccelId"},
      {"version", "Hardware::SmbusAccel::Version"},
      {"offset", "U32"},
      {"interruptCtrl", "Partix::IntCtrl"}}},
    {"Hardware::SmbusEngine", Kind::entity, "Zel::Entity", sizeof(Hardware::SmbusEngine), {{"name", "Zel::Name"}}},
};

// An attribute row; a row of type "collection" is an instantiating
// collection, one of type "enumeration" the place where the nested
// enumeration named by `name` is described.
struct AttributeRow {
  int number;
  char const* name;
  char const* type;
  char const* key;
  unsigned first;
  unsigned second;
  unsigned introspection;
};

constexpr unsigned I = 2;  // isIndependentDomainAttr_
constexpr unsigned F = 8;  // isFunction_

#define FRAMEWORK_ROWS                                                          \
  {6, "isNondestructing", "Zel::Builtin<bool>", "-", 0x2043, 0x0, 0}, {         \
    154, "zelHasAttrLogInterface", "Zel::Builtin<bool>", "-", 0x22001, 0x400, F \
  }
#define MASTER_ROWS \
  { 154, "zelHasAttrLogInterface", "Zel::Builtin<bool>", "-", 0x22001, 0x400, F }

std::vector<AttributeRow> const kMuxBusIdRows = {
    {2, "value", "Zel::Builtin<unsigned char>", "-", 0x220109, 0x40000400, I},
    {3, "hash", "Zel::Builtin<unsigned char>", "-", 0x220001, 0x40000400, 0},
};
std::vector<AttributeRow> const kIdentifierRows = {
    {2, "value", "Zel::Builtin<unsigned char>", "-", 0x22010F, 0x400, I},
    {3, "hash", "Zel::Builtin<unsigned char>", "-", 0x220007, 0x400, 0},
};

std::map<std::string, std::vector<std::pair<char const*, int>>> const kEnumerators = {
    {"Hardware::SmbusDelay", {{"delay0", 0}, {"delay1ms", 1}, {"delay10ms", 10}, {"delay50ms", 50}}},
    {"Hardware::SmbusTimeout",
     {{"busTimeout100us", 0},
      {"busTimeout35ms", 35},
      {"busTimeout100ms", 100},
      {"busTimeout250ms", 250},
      {"busTimeout500ms", 500},
      {"busTimeout1000ms", 1000}}},
    {"Hardware::SmbusAddrSize", {{"addrSize1", 1}, {"addrSize2", 2}, {"addrSize4", 4}}},
    {"Hardware::SmbusAccel::Version", {{"version1", 1}, {"version2", 2}}},
};

std::map<std::string, std::vector<AttributeRow>> const kAttributes = {
    {"Hardware::SmbusDeviceId", kIdentifierRows},
    {"Hardware::SmbusId", kIdentifierRows},
    {"Hardware::MuxBusId", kMuxBusIdRows},
    {"Hardware::SmbusMaster", {FRAMEWORK_ROWS}},
    {"Hardware::SmbusDevice",
     {FRAMEWORK_ROWS,
      {258, "deviceId", "Hardware::SmbusDeviceId", "-", 0x220109, 0x40000400, I},
      {259, "addrSize", "Hardware::SmbusAddrSize", "-", 0x220143, 0x400, I},
      {260, "writeNoStopReadCurrent", "Zel::Builtin<bool>", "-", 0x220143, 0x400, I},
      {261, "bug30005ExtraDelays", "Zel::Builtin<bool>", "-", 0x220143, 0x400, I},
      {262, "writeDelay", "Hardware::SmbusDelay", "-", 0x220143, 0x400, I},
      {263, "readDelay", "Hardware::SmbusDelay", "-", 0x220143, 0x400, I},
      {264, "busTimeout", "Hardware::SmbusTimeout", "-", 0x220143, 0x400, I},
      {265, "upstreamBus", "Hardware::Smbus", "-", 0x8200149, 0x400, I},
      {0, "fwkKey", "Zel::Name", "-", 0x200001, 0x400, 0}}},
    {"Hardware::SmbusMux",
     {MASTER_ROWS,
      {258, "upstreamBus", "Hardware::Smbus", "Hardware::MuxBusId", 0x8820143, 0x400, I},
      {0, "fwkKey", "Zel::Name", "-", 0x200001, 0x400, 0}}},
    {"Hardware::SmbusAccelBlock",
     {MASTER_ROWS,
      {258, "id", "Hardware::OlvaneGlobalAccelId", "-", 0x220109, 0x40000400, I},
      {259, "offset", "Zel::Builtin<unsigned int>", "-", 0x220109, 0x40000400, I},
      {260, "node", "Hardware::SmbusTopologyNode", "-", 0x8200149, 0x400, I},
      {0, "fwkKey", "Hardware::OlvaneGlobalAccelId", "-", 0x200001, 0x400, 0}}},
    {"Hardware::SmbusIsolator",
     {MASTER_ROWS,
      {258, "device", "Hardware::SmbusDevice", "-", 0x8220143, 0x400, I},
      {259, "smbus", "Hardware::Smbus", "Hardware::SmbusId", 0x8820143, 0x400, I},
      {0, "fwkKey", "Zel::Name", "-", 0x200001, 0x400, 0}}},
    {"Hardware::Smbus",
     {FRAMEWORK_ROWS,
      {258, "smbusId", "Hardware::SmbusId", "Hardware::SmbusMaster", 0xA20143, 0x400, I},
      {259, "connectionEndpoint", "collection", "", 0, 0, 0},
      {260, "device", "collection", "", 0, 0, 0},
      {0, "fwkKey", "Zel::Name", "-", 0x200001, 0x400, 0}}},
    {"Hardware::SmbusTopologyNode",
     {FRAMEWORK_ROWS,
      {258, "cellId", "Cell::CellId", "-", 0x220109, 0x40000400, I},
      {259, "smbus", "collection", "", 0, 0, 0},
      {260, "mux", "collection", "", 0, 0, 0},
      {261, "isolator", "collection", "", 0, 0, 0},
      {262, "accelBlock", "collection", "", 0, 0, 0},
      {263, "initialized", "Zel::Builtin<bool>", "-", 0x220143, 0x400, I},
      {0, "fwkKey", "Zel::Name", "-", 0x200001, 0x400, 0}}},
    {"Hardware::SmbusTopology", {FRAMEWORK_ROWS, {258, "node", "collection", "", 0, 0, 0}}},
    {"Hardware::SmbusAccel",
     {FRAMEWORK_ROWS,
      {258, "id", "Hardware::OlvaneAccelId", "-", 0x220109, 0x40000400, I},
      {-1, "Hardware::SmbusAccel::Version", "enumeration", "", 0, 0, 0},
      {259, "version", "Hardware::SmbusAccel::Version", "-", 0x220109, 0x40000400, I},
      {260, "offset", "Zel::Builtin<unsigned int>", "-", 0x220109, 0x40000400, I},
      {261, "interruptCtrl", "Partix::IntCtrl", "-", 0x8220109, 0x40000400, I},
      {262, "ham", "Partix::Ham", "-", 0x8220143, 0x400, I},
      {263, "busTimeoutToBits", "U2", "Hardware::SmbusTimeout", 0xA20143, 0x400, I},
      {264, "transient", "Zel::Builtin<bool>", "-", 0x220143, 0x400, I},
      {0, "fwkKey", "Hardware::OlvaneAccelId", "-", 0x200001, 0x400, 0}}},
    {"Hardware::SmbusEngine",
     {FRAMEWORK_ROWS,
      {258, "agentId", "Zel::Builtin<unsigned char>", "-", 0x220143, 0x400, I},
      {259, "accel", "collection", "", 0, 0, 0},
      {260, "ready", "Zel::Builtin<bool>", "-", 0x220143, 0x400, I}}},
};

struct CollectionRow {
  char const* element;
  char const* keyAttribute;
  char const* keyType;
  char const* keyName;
  std::vector<char const*> newArguments;
};

// By owner and collection name.
std::map<std::pair<std::string, std::string>, CollectionRow> const kCollections = {
    {{"Hardware::Smbus", "connectionEndpoint"},
     {"Partix::ConnectionEndpoint", "id", "Zel::Builtin<unsigned int>", "id", {"U32"}}},
    {{"Hardware::Smbus", "device"},
     {"Hardware::SmbusDevice", "name", "Zel::Name", "name", {"Zel::Name", "Hardware::SmbusDeviceId"}}},
    {{"Hardware::SmbusTopologyNode", "smbus"}, {"Hardware::Smbus", "name", "Zel::Name", "name", {"Zel::Name"}}},
    {{"Hardware::SmbusTopologyNode", "mux"}, {"Hardware::SmbusMux", "name", "Zel::Name", "name", {"Zel::Name"}}},
    {{"Hardware::SmbusTopologyNode", "isolator"},
     {"Hardware::SmbusIsolator", "name", "Zel::Name", "name", {"Zel::Name"}}},
    {{"Hardware::SmbusTopologyNode", "accelBlock"},
     {"Hardware::SmbusAccelBlock",
      "id",
      "Hardware::OlvaneGlobalAccelId",
      "id",
      {"Hardware::OlvaneGlobalAccelId", "U32"}}},
    {{"Hardware::SmbusTopology", "node"},
     {"Hardware::SmbusTopologyNode", "name", "Zel::Name", "name", {"Zel::Name", "Cell::CellId"}}},
    {{"Hardware::SmbusEngine", "accel"},
     {"Hardware::SmbusAccel",
      "id",
      "Hardware::OlvaneAccelId",
      "id",
      {"Hardware::OlvaneAccelId", "Hardware::SmbusAccel::Version", "U32", "Partix::IntCtrl"}}},
};

// ---------------------------------------------------------------------------
// The calls the registration makes, from the reference data.

class Expected {
 public:
  Lines const& lines() const { return lines_; }

  void namespaceScope() {
    add("IntrospectionReactor::global");
    add("handleNameSpace Hardware");
    for (TypeRow const& type : kTypes) describe(type);
    add("handleScopeExit");
  }

 private:
  void add(std::string line) { lines_.push_back(std::move(line)); }

  void opening(std::string const& t, std::string const& base, unsigned size) {
    add("handleType " + t + " " + base);
    add("sizeIs " + t + " " + std::to_string(size));
  }
  void genericIfSupport(std::string const& t) {
    add("hasGenericIfSupportIs " + t + " true");
    add("typeFlagsDoEmbeddedWriteConstraints " + t);
  }
  void define(std::string const& t, AttributeRow const& row) {
    add("defNoninstantiatingAttr " + t + " " + row.name + " " + shortName(row.type) + " " + shortName(row.key) + " " +
        hex(row.first) + " " + hex(row.second) + " " + hex(row.introspection) + " " + std::to_string(row.number));
  }
  void valueAttribute(std::string const& t, bool defined) {
    add("attr " + t + " value");
    add("valAttrIs " + t + (defined ? " value" : " null"));
    add("handleScopeExit");
  }

  void describe(TypeRow const& type) {
    std::string const t = shortName(type.type);
    if (type.kind == Kind::enumeration) return enumeration(type.type);
    opening(t, shortName(type.base), type.size);
    add((type.kind == Kind::identifier ? "isValueIs " : "isEntityIs ") + t + " true");
    genericIfSupport(t);
    for (Argument const& argument : type.arguments) {
      add("constructorArgNameQEnq " + t + " " + argument.name);
      add("constructorArgTypeQEnq " + t + " " + argument.type);
    }
    if (type.kind == Kind::identifier) {
      for (AttributeRow const& row : kAttributes.at(type.type)) define(t, row);
      return valueAttribute(t, true);
    }
    takeOver(t, type.base);
    for (AttributeRow const& row : kAttributes.at(type.type)) {
      if (std::string(row.type) == "collection")
        collection(type.type, row);
      else if (std::string(row.type) == "enumeration")
        enumeration(row.name);
      else
        define(t, row);
    }
    add("handleScopeExit");
  }

  void enumeration(std::string const& type) {
    std::string const t = shortName(type);
    opening(t, "null", 4);
    add("isValueIs " + t + " true");
    add("isEnumTypeIs " + t + " true");
    genericIfSupport(t);
    for (auto const& [name, value] : kEnumerators.at(type))
      define(t, {value, name, type.c_str(), "-", 0x20001, 0x40200400, 0});
    valueAttribute(t, false);
  }

  // What the base holds by now: what it took over and what it defined.
  void takeOver(std::string const& t, std::string const& base) {
    std::vector<std::string> names;
    for (auto it = Zel::Entity::_fwkType()->attributeQIteratorConst(); it; ++it)
      names.push_back(nameOf(Zel::ZelType::attributeQEntryAttr(it.ptr())));
    if (base != "Zel::Entity")
      for (AttributeRow const& row : kAttributes.at(base)) names.push_back(row.name);
    for (std::string const& name : names) {
      add("inheritedAttrIs " + name + " " + t);
      add("attributeQEnq " + t + " " + name);
      add("handleAttr " + t + " " + name);
      add("handleAttrContextExit");
    }
  }

  void collection(std::string const& owner, AttributeRow const& row) {
    std::string const t = shortName(owner);
    CollectionRow const& c = kCollections.at({owner, row.name});
    add("attrDel " + t + " " + row.name);
    add("attr " + t + " " + c.keyAttribute);
    add("attrIs " + t + " " + row.name + " " + shortName(c.element) + " null null 0x8A20143 0x10000400 " +
        std::to_string(row.number));
    add("keyTypeIs " + std::string(row.name) + " " + shortName(c.keyType));
    for (char const* argument : c.newArguments) add("newArgTypeQEnq " + std::string(row.name) + " " + argument);
    add("keyNameIs " + std::string(row.name) + " " + c.keyName);
    add("auxSettingIs " + std::string(row.name) + " 0");
    add("introspectionFlagsIs " + std::string(row.name) + " 0x22");
    add("attributeQEnq " + t + " " + row.name);
    add("handleAttr " + t + " " + row.name);
    add("handleAttrContextExit");
  }

  Lines lines_;
};

Lines expectedRegistration() {
  Expected expected;
  expected.namespaceScope();
  return expected.lines();
}

// Makes every descriptor while the reactor is not ready, so that the log
// shows the registration alone.
void requestEveryDescriptor() {
  for (TypeRow const& type : kTypes) descriptorNamed(type.type);
  descriptorNamed("Hardware::SmbusAccel::Version");
}

TEST(IntrospectionRegistration, DescribesEveryTypeInTheReferenceOrderOnce) {
  requestEveryDescriptor();
  Zel::Ptr<RecordingReactor> reactor = RecordingReactor::installed();
  registerIntrospection();
  Lines const expected = expectedRegistration();
  Lines const& log = reactor->log();
  for (std::size_t i = 0; i < std::min(log.size(), expected.size()); ++i)
    ASSERT_EQ(log[i], expected[i]) << "call " << i;
  EXPECT_EQ(log.size(), expected.size());

  EXPECT_EQ(reactor->count("handleNameSpace"), 1u);
  EXPECT_EQ(reactor->count("handleType"), 17u);
  EXPECT_EQ(reactor->count("handleScopeExit"), 18u);
  EXPECT_EQ(reactor->count("defNoninstantiatingAttr"), 71u);
  EXPECT_EQ(reactor->count("attrDel"), 8u);
  EXPECT_EQ(reactor->count("attrIs"), 8u);

  // Once per process: a later call asks nothing and does nothing.
  reactor->clear();
  registerIntrospection();
  EXPECT_TRUE(reactor->log().empty());
}

TEST(IntrospectionRegistration, AReactorThatIsNotReadyGetsNothingAndALaterCallDescribesEverythingOnce) {
  requestEveryDescriptor();
  Zel::Ptr<RecordingReactor> reactor = RecordingReactor::installed();
  reactor->readyIs(false);
  registerIntrospection();
  registerIntrospection();
  EXPECT_EQ(reactor->log(), (Lines{"IntrospectionReactor::global", "IntrospectionReactor::global"}));
  EXPECT_FALSE(descriptorNamed("Hardware::SmbusDevice")->attr("deviceId"));

  reactor->clear();
  reactor->readyIs(true);
  registerIntrospection();
  EXPECT_EQ(reactor->log(), expectedRegistration());
  reactor->clear();
  registerIntrospection();
  EXPECT_TRUE(reactor->log().empty());
}

TEST(IntrospectionRegistration, TheDescriptorsHoldWhatWasDescribed) {
  requestEveryDescriptor();
  Zel::Ptr<RecordingReactor> reactor = RecordingReactor::installed();
  registerIntrospection();

  Zel::ZelType* device = descriptorNamed("Hardware::SmbusDevice");
  EXPECT_TRUE(device->typeFlags().isEntity());
  EXPECT_TRUE(device->typeFlags().hasGenericIfSupport());
  EXPECT_EQ(device->attr("busTimeout")->type(), descriptorNamed("Hardware::SmbusTimeout"));
  EXPECT_EQ(device->attr("fwkKey")->type(), descriptorNamed("Zel::Name"));

  Zel::ZelType* id = descriptorNamed("Hardware::SmbusId");
  EXPECT_TRUE(id->typeFlags().isValue());
  EXPECT_EQ(id->valAttr(), id->attr("value").ptr());
  EXPECT_EQ(descriptorNamed("Hardware::SmbusDelay")->valAttr(), nullptr);
  EXPECT_TRUE(descriptorNamed("Hardware::SmbusDelay")->typeFlags().isEnumType());

  Zel::Ptr<Zel::ZelAttr> accel = descriptorNamed("Hardware::SmbusEngine")->attr("accel");
  ASSERT_TRUE(accel);
  EXPECT_EQ(accel->type(), descriptorNamed("Hardware::SmbusAccel"));
  EXPECT_EQ(accel->keyType(), descriptorNamed("Hardware::OlvaneAccelId"));
  EXPECT_EQ(accel->introspectionFlags(), 0x22);
  EXPECT_EQ(accel->newArgTypes().size(), 4u);

  // The masters' queues hold what SmbusMaster had, then their own.
  std::vector<std::string> queue;
  for (auto it = descriptorNamed("Hardware::SmbusMux")->attributeQIteratorConst(); it; ++it)
    queue.push_back(nameOf(Zel::ZelType::attributeQEntryAttr(it.ptr())));
  EXPECT_EQ(queue, (std::vector<std::string>{"isNondestructing", "zelHasAttrLogInterface", "zelHasAttrLogInterface",
                                             "upstreamBus", "fwkKey"}));
  EXPECT_FALSE(descriptorNamed("Hardware::SmbusMux")->attr("isNondestructing"));
  EXPECT_FALSE(descriptorNamed("Hardware::SmbusMaster")->attr("fwkKey"));
  EXPECT_FALSE(descriptorNamed("Hardware::SmbusTopology")->attr("fwkKey"));
}

}  // namespace
