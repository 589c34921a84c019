// What happens while libFerrow.so.0 is loaded. This program does not link the
// library: each test installs its reactor first and then loads the library,
// and each test runs in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IntrospectionRecorder.h"
#include "LoadLibrary.h"
#include "Zel/Exception.h"

namespace {

using ferrow_test::RecordingReactor;
using Lines = std::vector<std::string>;

// The load order of the types.
Lines const kQualifiedNames = {
    "Hardware::SmbusAccel::Version",
    "Hardware::SmbusDeviceId",
    "Hardware::SmbusId",
    "Hardware::MuxBusId",
    "Hardware::SmbusDelay",
    "Hardware::SmbusTimeout",
    "Hardware::SmbusAddrSize",
    "Hardware::SmbusMaster",
    "Hardware::SmbusDevice",
    "Hardware::SmbusMux",
    "Hardware::SmbusAccelBlock",
    "Hardware::SmbusIsolator",
    "Hardware::Smbus",
    "Hardware::SmbusTopologyNode",
    "Hardware::SmbusTopology",
    "Hardware::SmbusAccel",
    "Hardware::SmbusEngine",
};

using ferrow_test::loadLibrary;
using ferrow_test::registerIntrospection;
using ferrow_test::smbusDeviceIdType;

Lines linesStartingWith(Lines const& log, std::string const& prefix) {
  Lines found;
  for (std::string const& line : log)
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

// The types libPartix.so.0, loaded first as a needed library, names at its
// own load.
Lines const kPartixNames = {"Partix::ConnectionEndpoint", "Partix::Ham", "Partix::IntCtrl"};

Lines namingLinesOf(Lines const& names) {
  Lines lines;
  for (std::string const& name : names) {
    std::string shortName = name.substr(name.rfind(':') + 1);
    lines.push_back("typeNodeIs " + shortName + " " + name);
  }
  return lines;
}

// Every naming of the load: the Partix types', then the model's.
Lines namingLines() {
  Lines lines = namingLinesOf(kPartixNames);
  for (std::string const& line : namingLinesOf(kQualifiedNames)) lines.push_back(line);
  return lines;
}

std::size_t indexOf(Lines const& log, std::string const& line) {
  return static_cast<std::size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

TEST(IntrospectionLoad, AReadyReactorIsGivenTheDescriptionInsideTheFirstRequestThenTheTypesAreNamed) {
  Zel::Ptr<RecordingReactor> reactor = RecordingReactor::installed();
  void* library = loadLibrary();
  Lines const& log = reactor->log();

  EXPECT_EQ(reactor->count("IntrospectionReactor::global"), 1u);
  EXPECT_EQ(reactor->count("handleNameSpace"), 1u);
  EXPECT_EQ(reactor->count("handleType"), 17u);
  EXPECT_EQ(reactor->count("defNoninstantiatingAttr"), 71u);

  // The descriptors are made in the byte order of the qualified names; a
  // master's base descriptor is made by the master's constructor.
  EXPECT_EQ(linesStartingWith(log, "derivedTypeQEnq"),
            (Lines{"derivedTypeQEnq Entity Smbus", "derivedTypeQEnq Entity SmbusAccel",
                   "derivedTypeQEnq Entity SmbusMaster", "derivedTypeQEnq SmbusMaster SmbusAccelBlock",
                   "derivedTypeQEnq Entity SmbusDevice", "derivedTypeQEnq Entity SmbusEngine",
                   "derivedTypeQEnq SmbusMaster SmbusIsolator", "derivedTypeQEnq SmbusMaster SmbusMux",
                   "derivedTypeQEnq Entity SmbusTopology", "derivedTypeQEnq Entity SmbusTopologyNode"}));

  // The types are named in load order, after the whole description.
  EXPECT_EQ(linesStartingWith(log, "typeNodeIs"), namingLines());
  EXPECT_GT(indexOf(log, namingLinesOf(kQualifiedNames).front()), indexOf(log, "handleNameSpace Hardware"));
  EXPECT_LT(indexOf(log, namingLinesOf(kPartixNames).back()), indexOf(log, "IntrospectionReactor::global"));
  EXPECT_EQ(Zel::ZelType::typeNode("Hardware::SmbusEngine")->name(), Zel::Name("SmbusEngine"));

  // The handles of an entity type are fetched right after it is named.
  std::size_t const named = indexOf(log, "typeNodeIs SmbusMux Hardware::SmbusMux");
  ASSERT_LT(named + 4, log.size());
  EXPECT_EQ(Lines(log.begin() + static_cast<long>(named) + 1, log.begin() + static_cast<long>(named) + 5),
            (Lines{"attr SmbusMux zelNboAttrLogSaForMsgChannel", "attr SmbusMux zelHasAttrLogInterface",
                   "attr SmbusMux upstreamBus", "attr SmbusMux fwkKey"}));
  EXPECT_EQ(reactor->count("attr") - 15 /* the registration's own lookups */, 68u);

  // After loading, requests and registration calls ask nothing.
  reactor->clear();
  EXPECT_NE(smbusDeviceIdType(library), nullptr);
  registerIntrospection(library);
  EXPECT_TRUE(reactor->log().empty());
}

TEST(IntrospectionLoad, AReactorNotReadyDuringTheLoadIsAskedEighteenTimesAndGetsNothing) {
  Zel::Ptr<RecordingReactor> reactor = RecordingReactor::installed();
  reactor->readyIs(false);
  void* library = loadLibrary();

  EXPECT_EQ(reactor->count("IntrospectionReactor::global"), 18u);
  EXPECT_TRUE(linesStartingWith(reactor->log(), "handle").empty());
  EXPECT_EQ(reactor->count("defNoninstantiatingAttr"), 0u);
  EXPECT_EQ(linesStartingWith(reactor->log(), "typeNodeIs"), namingLines());

  reactor->clear();
  EXPECT_NE(smbusDeviceIdType(library), nullptr);
  EXPECT_TRUE(reactor->log().empty());

  // An explicit call once the reactor is ready describes everything, once.
  reactor->readyIs(true);
  registerIntrospection(library);
  EXPECT_EQ(reactor->count("handleType"), 17u);
  reactor->clear();
  registerIntrospection(library);
  EXPECT_TRUE(reactor->log().empty());
}

// With no reactor of its own installed, the framework's own is ready at load:
// the library's types are described, and attribute numbers have names.
TEST(IntrospectionLoad, TheFrameworksOwnReactorIsReadyAndGetsTheDescription) {
  ASSERT_TRUE(Zel::IntrospectionReactor::global()->isReady());
  void* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  Zel::ZelType const* device = Zel::ZelType::typeNode("Hardware::SmbusDevice");
  ASSERT_NE(device, nullptr);
  Zel::Ptr<Zel::ZelAttr> const readDelay = device->attr("readDelay");
  ASSERT_TRUE(readDelay);
  EXPECT_EQ(readDelay->id(), 263u);
  EXPECT_TRUE(smbusDeviceIdType(library)->typeFlags().hasGenericIfSupport());
}

// A reactor that fails when the namespace is opened.
class FailingReactor : public RecordingReactor {
 public:
  void handleNameSpace(char const*) override { Zel::throwRangeException("no namespaces today"); }
};

TEST(IntrospectionLoad, AFailureDuringTheLoadIsReportedAndTheLoadGoesOn) {
  Zel::Ptr<FailingReactor> reactor = Zel::newPtr<FailingReactor>();
  Zel::IntrospectionReactor::globalIs(reactor);
  Zel::IntrospectionTrace::observerIs(reactor.ptr());
  testing::internal::CaptureStderr();
  void* library = loadLibrary();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Ferrow: loading stopped at Hardware::SmbusAccel::Version: no namespaces today\n");
  ASSERT_NE(library, nullptr);
  // The naming stopped at the first type; the accessors still work.
  for (std::string const& name : kQualifiedNames) EXPECT_EQ(Zel::ZelType::typeNode(name), nullptr) << name;
  // The Partix types are named by their own library, which loaded first.
  for (std::string const& name : kPartixNames) EXPECT_NE(Zel::ZelType::typeNode(name), nullptr) << name;
  Zel::ZelType* type = smbusDeviceIdType(library);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->name(), Zel::Name("SmbusDeviceId"));
  // The registration had begun: it is not tried again.
  reactor->clear();
  registerIntrospection(library);
  EXPECT_TRUE(reactor->log().empty());
  Zel::IntrospectionReactor::globalIs(nullptr);
}

}  // namespace
