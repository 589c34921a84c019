// Hardware::SmbusAccel: one SMBus accelerator of an engine, with its version,
// offset, interrupt controller, optional HAM and a two-bit value per bus
// timeout.
#pragma once

#include <cstdint>

#include "Ferrow/Enumeration.h"
#include "Ferrow/PatternMacros.h"
#include "Ferrow/ValueTypes.h"
#include "HwOlvane/OlvaneId.h"
#include "Partix/Partix.h"
#include "Zel/U2.h"

namespace Hardware {

// The four CTOR rows keep the order of the constructor's parameters after `name`. A change to one
// must also reach SmbusAccelIs, the constructor and the accel row of SmbusEngine, which passes
// key, version, offset and interruptCtrl in that order.
#define FERROW_SMBUS_ACCEL_ATTRIBUTES(X, S)                                                              \
  X(S, CTOR, 258, id, Id, OlvaneAccelId)                                                                 \
  X(S, CTOR, 259, version, Version, SmbusAccel::Version)                                                 \
  X(S, CTOR, 260, offset, Offset, unsigned int)                                                          \
  X(S, CTOR, 261, interruptCtrl, InterruptCtrl, Zel::Ptr<Partix::IntCtrl>)                               \
  X(S, REFERENCE, 262, ham, Ham, Zel::Ptr<Partix::Ham>)                                                  \
  X(S, VALUE_COLLECTION, 263, busTimeoutToBits, BusTimeoutToBits, Zel::RbTreeMap, SmbusTimeout, Zel::U2) \
  X(S, SETTABLE, 264, transient, Transient, bool, false)

class SmbusAccel_Version__Type;

// Values start at 1, so a zero-initialized Version matches no enumerator.
#define FERROW_SMBUS_ACCEL_VERSION_ENUMERATORS(X) X(version1, 1) X(version2, 2)

// SmbusEngine creates it with the collection key as `id` and the text of that key as `name`, so
// the two agree there.
class SmbusAccel : public Zel::Entity {
 public:
  enum Version : std::int32_t { FERROW_SMBUS_ACCEL_VERSION_ENUMERATORS(FERROW_ENUMERATOR) };
  static Zel::ZelType* _fwkType_Version();
  class Version_GenericIf_;
  static Version VersionInstance(unsigned number);
  static Version VersionInstance(Zel::String8 name);

  // The collection macro takes `id_`, the field of the id row, where SmbusDevice passes its name;
  // renaming that row breaks it.
  FERROW_ENTITY(SmbusAccel, FERROW_SMBUS_ACCEL_ATTRIBUTES)
  FERROW_COLLECTION_MEMBER(SmbusAccel, id_)

 public:
  // Links the accelerator to nothing and names it `name`.
  static Zel::ValidPtr<SmbusAccel> SmbusAccelIs(Zel::Name name, OlvaneAccelId id, Version version, unsigned int offset,
                                                Zel::Ptr<Partix::IntCtrl> const& interruptCtrl);
  // An exception that escapes this noexcept constructor ends the program through std::terminate.
  SmbusAccel(Zel::Name name, OlvaneAccelId id, Version version, unsigned int offset,
             Zel::Ptr<Partix::IntCtrl> const& interruptCtrl) noexcept;
  ~SmbusAccel() override;
};

FERROW_ENUMERATION_TEXT_FORMS(SmbusAccel::Version);
// Argument-dependent lookup finds this overload from other namespaces, because Version is nested
// in a class of Hardware.
EnumerationInfo const& enumerationInfo(SmbusAccel::Version);

}  // namespace Hardware
