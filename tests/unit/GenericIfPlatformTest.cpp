// The framework's generic interface: its error helpers, its deferral and
// delivery protocol, the built-in value interfaces, the plain entity
// interface of the part library and the iterator handle.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "Cell/CellId.h"
#include "GenericObserver.h"
#include "HwOlvane/OlvaneId.h"
#include "Partix/Partix.h"
#include "Zel/Builtin.h"
#include "Zel/GenericIfValue.h"
#include "Zel/U2.h"
#include "Zel/ZelType.h"

namespace {

using ferrow_test::GenericObserver;
using Zel::GenericIf;
using Zel::Ptr;

// A bare interface of the framework's.
class Bare final : public Zel::GenericIf {
 public:
  // Overrides nothing, so the tests that use it see the base class's own behaviour.
  Bare() : GenericIf(false) {}
};

// Returns the exception's text, or "nothing" if raise comes back normally. An exception of another
// type is not caught here and fails the calling test, so a match proves both the type and the
// text. E appears in no parameter and must be named by the caller.
template <class E>
std::string caught(void (*raise)(char const*), char const* word) {
  try {
    raise(word);
  } catch (E const& e) {
    return e.what();
  }
  return "nothing";
}

TEST(GenericIfPlatform, ErrorHelpersRaiseTheirKindWithTheWordAsWhat) {
  EXPECT_EQ(caught<Zel::ConstException>(&GenericIf::throwConstException, "attempting to modify a const instance"),
            "attempting to modify a const instance");
  EXPECT_EQ(caught<Zel::BadIndexAttrException>(&GenericIf::throwBadIndexAttrException, "readDelay"), "readDelay");
  EXPECT_EQ(caught<Zel::GenericIfTypeException>(&GenericIf::throwTypeException, "SmbusId"), "SmbusId");
  EXPECT_EQ(caught<Zel::UnknownAttrException>(&GenericIf::throwUnknownAttrException, "Version"), "Version");
  EXPECT_EQ(caught<Zel::UnknownArgException>(&GenericIf::throwUnknownArgException, "device"), "device");
  try {
    // Takes three arguments and so does not fit caught(); the operation number and the flag have
    // to be read back from the exception as well.
    GenericIf::throwOpNotSupportedException("value", 129, false);
    FAIL();
  } catch (Zel::OpNotSupportedException const& e) {
    EXPECT_STREQ(e.what(), "value");
    EXPECT_EQ(e.op(), 129);
    EXPECT_FALSE(e.flag());
  }
}

TEST(GenericIfPlatform, DeferralCountsStopsAt255AndMarksSeveralAttributes) {
  Ptr<Bare> g = Zel::newPtr<Bare>();
  unsigned char count = 0;
  // False means that the change was not deferred and the caller has to announce it itself; the
  // caller's count is then left alone.
  EXPECT_FALSE(g->zelOnAttribute(263, &count));
  EXPECT_EQ(count, 0);
  g->deferNotificationsIs(true);
  // True means that the change was taken for later. The count stops at 255, where a wrapping one
  // would end at 300 - 256 = 44.
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(g->zelOnAttribute(263, &count));
  EXPECT_EQ(count, 255);
  EXPECT_EQ(g->zelPendingAttribute(), 263);
  // The count may be null, for an attribute whose changes are not counted. A second, different
  // number turns the pending 263 into -1; repeats of 263 did not.
  EXPECT_TRUE(g->zelOnAttribute(264, nullptr));
  EXPECT_EQ(g->zelPendingAttribute(), -1);
}

TEST(GenericIfPlatform, DeliveryRunsHandleNotificationWithThePendingNumberAndNoDeferral) {
  GenericObserver::Log log;
  Ptr<Bare> g = Zel::newPtr<Bare>();
  g->observerIs(GenericObserver::GenericObserverIs(log));
  g->deferNotificationsIs(true);
  g->deliverPending();
  EXPECT_TRUE(log.empty());  // nothing pending
  ASSERT_TRUE(g->zelOnAttribute(6, nullptr));
  g->deliverPending();
  // An explicit number runs even though the call before has delivered what was waiting.
  g->deliverPending(-2);
  EXPECT_EQ(log, (GenericObserver::Log{"framework(6)", "framework(-2)"}));
  // 0 means that nothing is pending, so delivery has to reset the number, or the next call without
  // an argument would deliver the same change again.
  EXPECT_EQ(g->zelPendingAttribute(), 0);
  EXPECT_FALSE(g->isDelivering());
}

TEST(GenericIfPlatform, ObserversHearOnlyWhileTheInterfaceIsActive) {
  GenericObserver::Log log;
  Ptr<Bare> g = Zel::newPtr<Bare>();
  g->observerIs(GenericObserver::GenericObserverIs(log));
  g->onAttribute(258);
  // While the interface is inactive a notification is lost, not kept: 259 does not turn up after
  // the flag is set again.
  g->hasNotificationActiveIs(false);
  g->onAttribute(259);
  g->hasNotificationActiveIs(true);
  // A null value pointer makes a key that reads 0, and the true flag adds the " const" to its
  // text.
  g->onAttribute(260, Zel::Builtin<unsigned int>::_fwkType()->genericIf(static_cast<void const*>(nullptr), true));
  EXPECT_EQ(log, (GenericObserver::Log{"onAttribute(258)", "onAttribute(260, 0 const)"}));
}

TEST(GenericIfPlatform, AnObserverMayDropTheInterfaceItHears) {
  GenericObserver::Log log;
  Ptr<Bare> g = Zel::newPtr<Bare>();
  auto first = GenericObserver::GenericObserverIs(log, "a");
  // Clears the test's one Ptr to the interface while the interface is still going through its
  // observers.
  first->onAttributeDo([&] { g = nullptr; });
  g->observerIs(first);
  g->observerIs(GenericObserver::GenericObserverIs(log, "b"));
  // Calling through g would not do, since the callback clears it. "b" must still be heard after
  // "a" has let go, so the interface has to last until the round is over; raw is not to be used
  // after that.
  Bare* raw = g.ptr();
  raw->onAttribute(258);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(log, (GenericObserver::Log{"a:onAttribute(258)", "b:onAttribute(258)"}));
}

// One row per built-in value type: its descriptor, a value's text and the
// word of its type error.
struct BuiltinRow {
  char const* word;
  Zel::ZelType* (*descriptor)();
  // Untyped, so nothing but the row itself ensures that it points to the type its descriptor
  // describes.
  void const* value;
  char const* text;
};

// These sit at namespace scope because the rows keep their addresses, which must stay valid until
// the tests run.
bool const kTrue = true;
// As a character type this could be printed as a character; the row expects the digits "200".
unsigned char const kByte = 200;
unsigned int const kWord = 70000;
Zel::Name const kName("d1");
Zel::U2 const kU2(3);
Cell::CellId const kCell(9);
Hardware::OlvaneAccelId const kAccel(5);
Hardware::OlvaneGlobalAccelId const kGlobal(3, 9);

class BuiltinValues : public testing::TestWithParam<BuiltinRow> {};

TEST_P(BuiltinValues, WrapACopyCheckTheirTypeAndClone) {
  BuiltinRow const& row = GetParam();
  Zel::ZelType* type = row.descriptor();
  Ptr<GenericIf> g = type->genericIf(row.value, true);
  ASSERT_TRUE(g);
  // The interface comes with a single reference, the one held by g.
  EXPECT_EQ(g->references(), 1u);
  EXPECT_TRUE(g->isConst());
  EXPECT_EQ(g->typeOfValue(), type);
  EXPECT_EQ(std::string(g->strRep()), row.text);
  EXPECT_NE(g->checkedValuePtr(type), row.value);  // a copy
  try {
    // A value's interface refuses a type other than its own. The error's text names the type it
    // holds, not the one asked for.
    g->checkedValuePtr(Zel::Entity::_fwkType());
    FAIL();
  } catch (Zel::GenericIfTypeException const& e) {
    EXPECT_STREQ(e.what(), row.word);
  }
  // The clone is a separate object that takes over both the value and the const flag.
  Ptr<GenericIf> copy = g->clone();
  EXPECT_NE(copy, g);
  EXPECT_TRUE(copy->isConst());
  EXPECT_EQ(std::string(copy->strRep()), row.text);
  EXPECT_FALSE(type->genericIf(row.value, false)->isConst());
}

INSTANTIATE_TEST_SUITE_P(
    GenericIfPlatform, BuiltinValues,
    testing::Values(BuiltinRow{"bool", &Zel::Builtin<bool>::_fwkType, &kTrue, "true"},
                    BuiltinRow{"U8", &Zel::Builtin<unsigned char>::_fwkType, &kByte, "200"},
                    BuiltinRow{"U32", &Zel::Builtin<unsigned int>::_fwkType, &kWord, "70000"},
                    BuiltinRow{"Zel::Name", &Zel::Name::_fwkType, &kName, "\"d1\""},
                    BuiltinRow{"U2", &Zel::U2::_fwkType, &kU2, "3"},
                    BuiltinRow{"Cell::CellId", &Cell::CellId::_fwkType, &kCell, "9"},
                    BuiltinRow{"Hardware::OlvaneAccelId", &Hardware::OlvaneAccelId::_fwkType, &kAccel, "accel5"},
                    BuiltinRow{"Hardware::OlvaneGlobalAccelId", &Hardware::OlvaneGlobalAccelId::_fwkType, &kGlobal,
                               "accel3@agent9"}),
    [](auto const& info) {
      // A test name may not contain colons, so "Cell::CellId" becomes "CellCellId".
      std::string name = info.param.word;
      std::erase(name, ':');
      return name;
    });

TEST(GenericIfPlatform, APartixEntityHasAPlainInterfaceThatHoldsIt) {
  Ptr<Partix::Ham> ham = Partix::Ham::HamIs("h1");
  // The test compares with this count and not with a fixed number, so it does not depend on
  // references the entity may already have.
  unsigned const before = ham->references();
  Ptr<GenericIf> g = Zel::ZelType::genericIf(ham.ptr(), false);
  ASSERT_TRUE(g);
  EXPECT_EQ(ham->references(), before + 1);
  // An entity is held, not copied, so the same address comes back, for its own type as well as for
  // the base types asked for next.
  EXPECT_EQ(g->checkedValuePtr(Partix::Ham::_fwkType()), ham.ptr());
  EXPECT_EQ(g->checkedValuePtr(Zel::Entity::_fwkType()), ham.ptr());
  EXPECT_EQ(g->checkedValuePtr(Zel::PtrInterface::_fwkType()), ham.ptr());
  try {
    g->checkedValuePtr(Partix::IntCtrl::_fwkType());
    FAIL();
  } catch (Zel::GenericIfTypeException const& e) {
    EXPECT_STREQ(e.what(), "Partix::Ham");
  }
  // A pointer to const gives a const interface without a flag. This temporary goes at the end of
  // the statement, so it does not disturb the count checked below.
  EXPECT_TRUE(Zel::ZelType::genericIf(static_cast<Zel::PtrInterface const*>(ham.ptr()))->isConst());
  g = nullptr;
  EXPECT_EQ(ham->references(), before);
  // No object, no interface: the result is a null Ptr.
  EXPECT_EQ(Zel::ZelType::genericIf(static_cast<Zel::PtrInterface*>(nullptr), false), nullptr);
  // Another class's object gives an interface over no entity.
  Ptr<GenericIf> none = Partix::Ham::_fwkType()->genericIf_(Partix::IntCtrl::IntCtrlIs("c").ptr(), false);
  // Unlike the null case above, there is an interface here and its value is null, so testing the
  // Ptr alone does not tell whether there is an entity.
  EXPECT_EQ(none->checkedValuePtr(Partix::Ham::_fwkType()), nullptr);
}

TEST(GenericIfPlatform, TheFrameworkDefaultsRefuseWithTheirWord) {
  Ptr<Bare> g = Zel::newPtr<Bare>();
  EXPECT_THROW(g->attributeOp(Zel::AttributeOp(2, 0), nullptr, nullptr), Zel::UnknownAttrException);
  EXPECT_THROW(g->attributeId("value"), Zel::UnknownAttrException);
  EXPECT_THROW(g->attributeIteratorConst(258), Zel::OpNotSupportedException);
  // A default handle, belonging to no iteration, is enough, because the base refuses whatever it
  // is given.
  GenericIf::AttributeIteratorConst handle;
  EXPECT_THROW(g->attributeIterator_nonNull(handle), Zel::OpNotSupportedException);
  // as_const picks the const overload, which must refuse in the same way.
  EXPECT_THROW(std::as_const(*g).attributeIterator_iterObj(handle), Zel::OpNotSupportedException);
}

TEST(GenericIfPlatform, AttributeOpTellsChangesFromReads) {
  // The attribute number is 263 throughout, so the operation alone decides. Negative operations
  // and those as high as 127 count as reads.
  EXPECT_FALSE(Zel::AttributeOp(263, Zel::AttributeOp::read).isChange());
  EXPECT_FALSE(Zel::AttributeOp(263, -5).isChange());
  EXPECT_FALSE(Zel::AttributeOp(263, 127).isChange());
  EXPECT_TRUE(Zel::AttributeOp(263, Zel::AttributeOp::write).isChange());
  EXPECT_TRUE(Zel::AttributeOp(263, Zel::AttributeOp::remove).isChange());
}

}  // namespace
