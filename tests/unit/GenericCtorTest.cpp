// Generic interfaces made by the descriptors from argument lists (the
// identifiers and the two roots) and from text (every type), with the order
// of their errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Descriptors.h"
#include "Fixtures.h"
#include "GenericEntities.h"
#include "GenericOutcome.h"
#include "GenericValues.h"
#include "Partix/Partix.h"
#include "Zel/Builtin.h"
#include "Zel/Dir.h"
#include "Zel/GenericIfList.h"
#include "Zel/Strep.h"

namespace {

using namespace Hardware;
using ferrow_test::outcomeOf;
using Zel::GenericIf;
using Zel::Ptr;

Ptr<GenericIf> byte(unsigned char value) { return Hardware::generic::genericValue(value, false); }
Ptr<GenericIf> name(char const* text) { return Hardware::generic::genericValue(Zel::Name(text), false); }

// A list of the items given; a null item holds no interface.
Ptr<GenericIf> listOf(std::vector<Ptr<GenericIf>> const& items) {
  Ptr<GenericIf::List_> list = GenericIf::List_::List_Is();
  for (Ptr<GenericIf> const& item : items) list->itemEnq(item);
  return list;
}

struct ListCase {
  char const* label;
  Zel::ZelType* type;
  std::function<Ptr<GenericIf>()> args;
  std::string outcome;
};

class GenericCtorFromList : public ::testing::TestWithParam<ListCase> {};

TEST_P(GenericCtorFromList, GivesItsOutcome) {
  ListCase const& c = GetParam();
  Ptr<GenericIf> const args = c.args();
  EXPECT_EQ(outcomeOf([&] { return c.type->genericIf(args.ptr(), true); }), c.outcome);
}

std::vector<ListCase> listCases() {
  auto none = [] { return Ptr<GenericIf>(); };
  std::vector<ListCase> cases;
  for (auto [type, word] :
       {std::pair{SmbusEngine::_fwkType(), "SmbusEngine"}, std::pair{SmbusTopology::_fwkType(), "SmbusTopology"}}) {
    std::string const root = std::string(type->name().text());
    cases.push_back({"root_from_its_name", type, [] { return listOf({name("r")}); }, "-> <" + root + " /r>"});
    cases.push_back({"root_from_an_empty_list", type, [] { return listOf({}); }, "type: name"});
    cases.push_back({"root_from_an_empty_item", type, [] { return listOf({nullptr}); }, "type: name"});
    cases.push_back({"root_from_a_number", type, [] { return listOf({byte(3)}); }, "type: U8"});
    cases.push_back({"root_from_two_items", type,
                     [] {
                       return listOf({name("r"), name("s")});
                     },
                     std::string("unknownArg: ") + word});
    cases.push_back({"root_from_a_number_and_more", type, [] { return listOf({byte(3), name("s")}); }, "type: U8"});
    cases.push_back({"root_from_a_name_not_a_list", type, [] { return name("r"); }, "type: Zel::GenericIf::List_"});
    cases.push_back({"root_from_nothing", type, none, "type: Zel::GenericIf::List_"});
  }
  for (auto [type, word] : {std::pair{MuxBusId::_fwkType(), "MuxBusId"}, std::pair{SmbusId::_fwkType(), "SmbusId"},
                            std::pair{SmbusDeviceId::_fwkType(), "SmbusDeviceId"}}) {
    cases.push_back({"id_from_an_empty_list", type, [] { return listOf({}); }, "-> 0"});
    cases.push_back({"id_from_127", type, [] { return listOf({byte(127)}); }, "-> 127"});
    cases.push_back({"id_from_an_empty_item", type, [] { return listOf({nullptr}); }, "type: value"});
    cases.push_back({"id_from_a_name", type, [] { return listOf({name("r")}); }, "type: Zel::Name"});
    cases.push_back(
        {"id_from_a_list", type, [] { return listOf({listOf({byte(1)})}); }, "type: Zel::GenericIf::List_"});
    cases.push_back({"id_from_two_items", type,
                     [] {
                       return listOf({byte(1), byte(2)});
                     },
                     std::string("unknownArg: ") + word});
    cases.push_back({"id_from_a_name_not_a_list", type, [] { return name("r"); }, "type: Zel::GenericIf::List_"});
    cases.push_back({"id_from_nothing", type, none, "type: Zel::GenericIf::List_"});
  }
  cases.push_back({"MuxBusId_from_200", MuxBusId::_fwkType(), [] { return listOf({byte(200)}); }, "-> 200"});
  cases.push_back({"SmbusDeviceId_from_200", SmbusDeviceId::_fwkType(), [] { return listOf({byte(200)}); }, "-> 200"});
  cases.push_back({"SmbusId_from_200", SmbusId::_fwkType(), [] { return listOf({byte(200)}); },
                   "range: SmbusId::value > 0x7f not allowed"});
  // The number of items is checked before the range rule.
  cases.push_back({"SmbusId_from_200_and_more", SmbusId::_fwkType(),
                   [] {
                     return listOf({byte(200), byte(1)});
                   },
                   "unknownArg: SmbusId"});
  // The other descriptors keep the framework's default: no interface.
  cases.push_back({"SmbusDevice_from_a_list", SmbusDevice::_fwkType(), [] { return listOf({name("d")}); }, "-> none"});
  cases.push_back({"SmbusDelay_from_a_list", _fwkType_SmbusDelay(), [] { return listOf({byte(1)}); }, "-> none"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(GenericCtor, GenericCtorFromList, ::testing::ValuesIn(listCases()), [](auto const& info) {
  return std::string(info.param.type->name().text()) + "_" + info.param.label;
});

TEST(GenericCtor, EachCallMakesANewRootThatLivesThroughItsInterface) {
  Ptr<GenericIf> const args = listOf({name("e")});
  Ptr<GenericIf> const first = SmbusEngine::_fwkType()->genericIf(args.ptr(), true);
  Ptr<GenericIf> const second = SmbusEngine::_fwkType()->genericIf(args.ptr(), true);
  auto const* a = dynamic_cast<SmbusEngine::GenericIf_*>(first.ptr());
  auto const* b = dynamic_cast<SmbusEngine::GenericIf_*>(second.ptr());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(first->isConst());
  ASSERT_NE(a->zelNotifierEntity(), nullptr);
  EXPECT_NE(a->zelNotifierEntity(), b->zelNotifierEntity());
  EXPECT_EQ(a->zelNotifierEntity()->references(), 1u);
  // The caller's list is left as it was.
  EXPECT_EQ(static_cast<GenericIf::List_ const&>(*args).list().items(), 1u);
}

TEST(GenericCtor, AFailingListMakesNoRootAndLeavesNothingBehind) {
  Ptr<GenericIf> const bad = listOf({name("e"), name("f")});
  Ptr<GenericIf> const empty = listOf({});
  // The descriptors are made on their first use, and live on.
  for (Zel::ZelType* type : {GenericIf::List::_fwkType(), Zel::Name::_fwkType()}) ASSERT_NE(type, nullptr);
  ferrow_test::LeakCheck leaks;
  EXPECT_EQ(outcomeOf([&] { return SmbusEngine::_fwkType()->genericIf(bad.ptr(), false); }), "unknownArg: SmbusEngine");
  EXPECT_EQ(outcomeOf([&] { return SmbusTopology::_fwkType()->genericIf(empty.ptr(), false); }), "type: name");
}

// ---------------------------------------------------------------------------
// From text

struct TextCase {
  char const* label;
  Zel::ZelType* type;
  char const* text;
  bool isConst;
  std::string outcome;
};

class GenericCtorFromText : public ::testing::TestWithParam<TextCase> {};

TEST_P(GenericCtorFromText, GivesItsOutcome) {
  TextCase const& c = GetParam();
  EXPECT_EQ(outcomeOf([&] { return c.type->genericIfFromStrep(c.text, c.isConst); }), c.outcome);
}

std::string junk(int column, std::string const& text) {
  return "range: junk at column " + std::to_string(column) + " deserializing " + text;
}

INSTANTIATE_TEST_SUITE_P(
    GenericCtor, GenericCtorFromText,
    ::testing::Values(
        TextCase{"SmbusId_5", SmbusId::_fwkType(), "5", false, "-> 5"},
        TextCase{"SmbusId_127_const", SmbusId::_fwkType(), " 127", true, "-> 127 const"},
        TextCase{"SmbusId_128", SmbusId::_fwkType(), "128", false, "range: SmbusId::value > 0x7f not allowed"},
        TextCase{"SmbusId_256", SmbusId::_fwkType(), "256", false, "range: value: 256 is not within 0 and 255"},
        TextCase{"MuxBusId_255_const", MuxBusId::_fwkType(), "255", true, "-> 255 const"},
        // A number outside a byte is refused, never cut to its low 8 bits.
        TextCase{"MuxBusId_300", MuxBusId::_fwkType(), "300", true, "range: value: 300 is not within 0 and 255"},
        TextCase{"SmbusDeviceId_minus_1", SmbusDeviceId::_fwkType(), "-1", false,
                 "range: value: -1 is not within 0 and 255"},
        TextCase{"SmbusDeviceId_word", SmbusDeviceId::_fwkType(), "x", false, "range: value: expected an integer"},
        TextCase{"SmbusId_junk", SmbusId::_fwkType(), "12x", false, junk(2, "12x")},
        TextCase{"MuxBusId_trailing_blank", MuxBusId::_fwkType(), "7 ", false, junk(1, "7 ")},
        TextCase{"SmbusDelay_delay10ms", _fwkType_SmbusDelay(), "delay10ms", false, "-> 'delay10ms'"},
        TextCase{"SmbusDelay_const", _fwkType_SmbusDelay(), "'delay1ms'", true, "-> 'delay1ms' const"},
        TextCase{"SmbusDelay_no_enumerator", _fwkType_SmbusDelay(), "delay2ms", false, "range: SmbusDelay"},
        TextCase{"SmbusDelay_junk", _fwkType_SmbusDelay(), "delay0 delay1ms", false, junk(6, "delay0 delay1ms")},
        TextCase{"SmbusTimeout", _fwkType_SmbusTimeout(), "busTimeout35ms", false, "-> 'busTimeout35ms'"},
        TextCase{"SmbusAddrSize", _fwkType_SmbusAddrSize(), "addrSize4", false, "-> 'addrSize4'"},
        TextCase{"SmbusAddrSize_no_enumerator", _fwkType_SmbusAddrSize(), "addrSize3", false, "range: SmbusAddrSize"},
        TextCase{"Version", SmbusAccel::_fwkType_Version(), "version1", false, "-> 'version1'"},
        TextCase{"Version_no_enumerator", SmbusAccel::_fwkType_Version(), "version9", false, "range: Version"}),
    [](auto const& info) { return std::string(info.param.label); });

// Entity references are read from the directory of entities that the
// framework's reader searches.
class GenericCtorFromReference : public ::testing::Test {
 protected:
  GenericCtorFromReference() {
    dir->entryIs(topology);
    dir->entryIs(bus);
    dir->entryIs(device);
    Zel::strepDirIs(dir);
  }
  ~GenericCtorFromReference() override { Zel::strepDirIs(nullptr); }

  static Zel::Entity const* entityOf(Ptr<GenericIf> const& g) {
    auto const* entity = dynamic_cast<Zel::GenericIfEntity const*>(g.ptr());
    return entity ? entity->zelNotifierEntity() : nullptr;
  }

  Ptr<Zel::Dir> dir = Zel::Dir::DirIs("roots");
  Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("t");
  Ptr<Smbus> bus = Smbus::SmbusIs("b");
  Ptr<SmbusDevice> device = SmbusDevice::SmbusDeviceIs("d", 1, nullptr);
};

TEST_F(GenericCtorFromReference, FindsTheEntityByItsTextFormOrItsFullName) {
  for (Zel::String8 const& text : {Zel::valueToStrep(bus), Zel::String8("/roots/b"), Zel::String8("  /roots/b")}) {
    Ptr<GenericIf> const g = Smbus::_fwkType()->genericIfFromStrep(text, true);
    ASSERT_NE(dynamic_cast<Smbus::GenericIf_*>(g.ptr()), nullptr) << text;
    EXPECT_EQ(entityOf(g), bus.ptr()) << text;
    EXPECT_TRUE(g->isConst()) << text;
  }
  Ptr<GenericIf> const g = SmbusTopology::_fwkType()->genericIfFromStrep("/roots/t", false);
  EXPECT_EQ(entityOf(g), topology.ptr());
  EXPECT_FALSE(g->isConst());
}

TEST_F(GenericCtorFromReference, ATextThatNamesNoEntityGivesAnInterfaceOverNone) {
  for (char const* text : {"<null>", "/roots/x", "/b", "<Smbus /roots/x>"}) {
    Ptr<GenericIf> const g = Smbus::_fwkType()->genericIfFromStrep(text, false);
    ASSERT_NE(dynamic_cast<Smbus::GenericIf_*>(g.ptr()), nullptr) << text;
    EXPECT_EQ(entityOf(g), nullptr) << text;
  }
  Zel::strepDirIs(nullptr);
  EXPECT_EQ(entityOf(Smbus::_fwkType()->genericIfFromStrep("/roots/b", false)), nullptr);
}

TEST_F(GenericCtorFromReference, AnEntityOfAnotherClassOrBadTextRaisesItsError) {
  struct Case {
    Zel::ZelType* type;
    char const* text;
    std::string error;
  };
  for (Case const& c :
       {Case{Smbus::_fwkType(), "/roots/d", "cannot convert /roots/d to Smbus"},
        Case{SmbusDevice::_fwkType(), "<Smbus /roots/b>", "cannot convert <Smbus /roots/b> to SmbusDevice"},
        Case{SmbusEngine::_fwkType(), " /roots/t", "cannot convert  /roots/t to SmbusEngine"}}) {
    EXPECT_EQ(ferrow_test::messageOf<Zel::ConversionException>([&] { c.type->genericIfFromStrep(c.text, false); }),
              c.error)
        << c.text;
  }
  EXPECT_EQ(outcomeOf([&] { return Smbus::_fwkType()->genericIfFromStrep("/roots/b x", false); }),
            junk(8, "/roots/b x"));
  EXPECT_EQ(outcomeOf([&] { return Smbus::_fwkType()->genericIfFromStrep("<Smbus /roots/b", false); }),
            "range: unterminated entity reference");
  EXPECT_EQ(outcomeOf([&] { return Smbus::_fwkType()->genericIfFromStrep("  ", false); }),
            "range: expected an entity reference");
}

}  // namespace
