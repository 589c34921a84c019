// What several test files share: the leak check, the message of an expected
// exception, the names and print form of table rows, the orders in which the
// framework's hash maps hold their members, the process cell for the length
// of a test, a setter run step by step, and the fixture of the bus tests.
#pragma once

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Cell/CellId.h"
#include "Ferrow/Smbus.h"
#include "HwOlvane/OlvaneId.h"
#include "Recorders.h"
#include "Zel/Dir.h"
#include "Zel/Exception.h"
#include "Zel/Ptr.h"
#include "Zel/Strep.h"
#include "Zel/String.h"

namespace ferrow_test {

// ---------------------------------------------------------------------------
// Allocations

// Counts the counted objects and pooled iterators allocated from its making
// on (less those freed).
class Allocations {
 public:
  std::int64_t objects() const { return Zel::VFPtrInterface::liveAllocations() - objects_; }
  std::int64_t pooled() const { return Zel::ZelMemPool::liveAllocations() - pooled_; }

 private:
  std::int64_t objects_ = Zel::VFPtrInterface::liveAllocations();
  std::int64_t pooled_ = Zel::ZelMemPool::liveAllocations();
};

// Declared first in a fixture or a block (so that it goes last): fails the
// test when counted objects or pooled iterators made while it lived are still
// allocated when it goes.
class LeakCheck : public Allocations {
 public:
  LeakCheck() = default;
  LeakCheck(LeakCheck const&) = delete;
  LeakCheck& operator=(LeakCheck const&) = delete;
  ~LeakCheck() {
    EXPECT_EQ(objects(), 0) << "counted objects left allocated";
    EXPECT_EQ(pooled(), 0) << "pooled iterators left allocated";
  }
};

// ---------------------------------------------------------------------------
// Exceptions

// What messageOf answers when the call raises nothing; no expected message
// reads so.
inline constexpr char kNothingRaised[] = "<nothing raised>";

// The message of the Exception that `call` raises, or kNothingRaised. Any
// other exception reaches the test.
template <class Exception, class Call>
std::string messageOf(Call&& call) {
  try {
    call();
  } catch (Exception const& error) {
    return error.what();
  }
  return kNothingRaised;
}

// The same for the framework's range error, which most refusals raise.
template <class Call>
std::string rangeErrorOf(Call&& call) {
  return messageOf<Zel::RangeException>(std::forward<Call>(call));
}

// ---------------------------------------------------------------------------
// Tables of cases

// Names the instances of a parameterised test by the `name` of their row.
struct CaseName {
  template <class Info>
  std::string operator()(Info const& info) const {
    return info.param.name;
  }
};

// Names the instances of a typed test by their type's class name, without
// its namespaces (the same with every compiler: "MuxUpstreamBus").
struct TypeName {
  template <class T>
  static std::string GetName(int) {
    int status = 0;
    char* const demangled = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
    std::string name = status == 0 ? demangled : typeid(T).name();
    std::free(demangled);
    std::size_t const scope = name.rfind("::");
    return scope == std::string::npos ? name : name.substr(scope + 2);
  }
};

// A table row prints as its name. A test file brings this into the namespace
// of its rows (using ferrow_test::PrintTo) for GoogleTest to find it there.
template <class Case>
requires requires(Case c) { c.name; }
void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

// One step of a setter run: the value set, and what the log holds after it.
template <class V>
struct Step {
  V value;
  Log heard;
};

// Sets each step's value in turn; after each, the log holds just what that
// step announces (what a recorder's reaction adds included), and the getter
// reads the value.
template <class V, class Set, class Get>
void expectSteps(Log& log, std::vector<Step<V>> const& steps, Set const& set, Get const& get) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    log.clear();
    set(steps[i].value);
    EXPECT_EQ(log, steps[i].heard);
    EXPECT_EQ(get(), steps[i].value);
  }
}

// ---------------------------------------------------------------------------
// The orders of the framework's hash maps: ascending hash, then ascending
// key. Worked out here from the hash functions themselves, not from the
// map's key traits.

template <class K, class Order>
std::vector<K> inMapOrder(std::vector<K> keys, Order const& order) {
  std::sort(keys.begin(), keys.end(), [&](K const& a, K const& b) { return order(a) < order(b); });
  return keys;
}
// Names (as text): by the rhash of the text.
inline std::vector<std::string> inMapOrder(std::vector<std::string> names) {
  return inMapOrder(std::move(names),
                    [](std::string const& s) { return std::tuple(Zel::rhash(std::string_view(s)), s); });
}
// Numbers: by their bits reversed.
inline std::vector<unsigned> inMapOrder(std::vector<unsigned> numbers) {
  return inMapOrder(std::move(numbers), [](unsigned n) { return std::tuple(Zel::bitReverse(n), n); });
}
inline std::vector<Hardware::OlvaneGlobalAccelId> inMapOrder(std::vector<Hardware::OlvaneGlobalAccelId> ids) {
  return inMapOrder(std::move(ids),
                    [](Hardware::OlvaneGlobalAccelId id) { return std::tuple(id.hash(), id.accelId(), id.agentId()); });
}
// Pointers: by the bits of the address reversed (taken as 32 bits), then by
// the address.
template <class T>
std::vector<Zel::Ptr<T>> inMapOrder(std::vector<Zel::Ptr<T>> objects) {
  return inMapOrder(std::move(objects), [](Zel::Ptr<T> const& p) {
    auto const address = reinterpret_cast<std::uintptr_t>(p.ptr());
    return std::tuple(Zel::bitReverse(static_cast<std::uint32_t>(address)), address);
  });
}

// ---------------------------------------------------------------------------
// The process

// Puts the process into `cell` for as long as it lives, and back into the
// cell it was in when it goes.
class ProcessCell {
 public:
  explicit ProcessCell(Cell::CellId cell) noexcept : saved_(Cell::cellId()) { Cell::cellIdIs(cell); }
  ProcessCell(ProcessCell const&) = delete;
  ProcessCell& operator=(ProcessCell const&) = delete;
  ~ProcessCell() { Cell::cellIdIs(saved_); }

 private:
  Cell::CellId saved_;
};

// The directory that entity references in text are looked up in, for as
// long as it lives: a new one, named `name`, holding `entities` (those
// without a parent take it as theirs). When it goes it takes them out again,
// so that they are left without a parent rather than with a dead one.
class ReferenceDir {
 public:
  ReferenceDir(Zel::Name name, std::initializer_list<Zel::Ptr<Zel::Entity>> entities)
      : dir_(Zel::Dir::DirIs(std::move(name))) {
    for (Zel::Ptr<Zel::Entity> const& entity : entities) {
      dir_->entryIs(entity);
      names_.push_back(entity->name());
    }
    Zel::strepDirIs(dir_);
  }
  ReferenceDir(ReferenceDir const&) = delete;
  ReferenceDir& operator=(ReferenceDir const&) = delete;
  ~ReferenceDir() {
    Zel::strepDirIs(nullptr);
    for (Zel::Name const& name : names_) dir_->entryDel(name);
  }

 private:
  Zel::Ptr<Zel::Dir> dir_;
  std::vector<Zel::Name> names_;
};

// ---------------------------------------------------------------------------
// The bus tests

// A bus "bus0" and a log; every test checks that it leaves no counted object
// allocated.
class BusTest : public ::testing::Test {
 protected:
  LeakCheck leakCheck;
  Log log;
  Hardware::Smbus::Ptr bus = Hardware::Smbus::SmbusIs("bus0");
};

}  // namespace ferrow_test
