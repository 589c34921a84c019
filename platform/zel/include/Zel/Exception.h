// Zel exceptions. Every exception the framework raises derives from
// Zel::Exception, and what() is exactly the message it was made with.
#pragma once

#include <cstdint>
#include <exception>

#include "Zel/String.h"

namespace Zel {

using ExceptionId = std::uint32_t;

// A small set of exception ids (0 to 63): the kinds an exception belongs to.
class ExceptionIdSet {
 public:
  constexpr ExceptionIdSet() noexcept = default;
  constexpr ExceptionIdSet& operator+=(ExceptionId id) noexcept {
    if (id < 64) bits_ |= std::uint64_t{1} << id;
    return *this;
  }
  constexpr bool contains(ExceptionId id) const noexcept { return id < 64 && (bits_ >> id) & 1; }
  constexpr bool empty() const noexcept { return bits_ == 0; }
  friend constexpr bool operator==(ExceptionIdSet, ExceptionIdSet) noexcept = default;

 private:
  std::uint64_t bits_ = 0;
};

class Exception : public std::exception {
 public:
  explicit Exception(String8 message, ExceptionIdSet ids = {}) noexcept : message_(std::move(message)), ids_(ids) {}

  char const* what() const noexcept override { return message_.c_str(); }
  String8 const& message() const noexcept { return message_; }
  ExceptionIdSet const& ids() const noexcept { return ids_; }

 private:
  String8 message_;
  ExceptionIdSet ids_;
};

// Defines an exception kind with its id; the id is added to the set it carries.
#define ZEL_EXCEPTION_KIND(Kind, Base, Id)                                                                     \
  class Kind : public Base {                                                                                   \
   public:                                                                                                     \
    static constexpr ExceptionId kId = Id;                                                                     \
    explicit Kind(String8 message, ExceptionIdSet ids = {}) noexcept : Base(std::move(message), ids += kId) {} \
  }

ZEL_EXCEPTION_KIND(InternalException, Exception, 1);
ZEL_EXCEPTION_KIND(RangeException, Exception, 0xc);
ZEL_EXCEPTION_KIND(NameInUseException, Exception, 0x10);
// A record the attribute log cannot take now; its writer writes it again.
ZEL_EXCEPTION_KIND(AttrLogRecordException, Exception, 0x30);
// Bytes that break the attribute log's encoding: a stream that can no longer
// be trusted, or a record read past its end. A kind of its own, so that no
// handler of range or record errors takes it for one of those.
ZEL_EXCEPTION_KIND(AttrLogFormatException, Exception, 0x31);
// No entity id can be had now on an attribute log (ids exhausted, or an
// entity its peer does not know yet); its writer defers the record.
ZEL_EXCEPTION_KIND(EntityIdUnavailableException, Exception, 0x32);
// An entity read from an attribute log is not of the type the reader asks for.
ZEL_EXCEPTION_KIND(AttrLogEntityException, Exception, 0x33);
// A write to a read-only attribute of a replica.
ZEL_EXCEPTION_KIND(ReadOnlyException, Exception, 0x34);

[[noreturn]] void throwRangeException(String8 const& message);
[[noreturn]] void throwNameInUseException(String8 const& message);
[[noreturn]] void throwInternalException(String8 const& message);

// Names the exception kind that the enclosed call anticipates. It carries no
// behaviour of its own: the framework records nothing and catches nothing.
class Expect {
 public:
  explicit Expect(ExceptionId id) noexcept : id_(id) {}
  Expect(Expect const&) = delete;
  Expect& operator=(Expect const&) = delete;
  ExceptionId id() const noexcept { return id_; }

 private:
  ExceptionId id_;
};

}  // namespace Zel
