/*
 * Builds accelerator entities and converts their version enumeration from numbers and names. One
 * table, kVersion, feeds kVersionInfo; the lookups, the text forms and enumerationInfo go through
 * that description, so they agree on the set of versions.
 */
#include "Ferrow/SmbusAccel.h"

#include "PatternDefinitions.h"

#include <ostream>

namespace Hardware {

namespace {
using enum SmbusAccel::Version;
constexpr Enumerator kVersion[] = {FERROW_SMBUS_ACCEL_VERSION_ENUMERATORS(FERROW_ENUMERATOR_ENTRY)};
constexpr EnumerationInfo kVersionInfo{"SmbusAccel::Version", "Version", "SmbusAccel::Version(%d)", kVersion};
}  // namespace

// The argument only selects the overload by its type; its value is not read.
EnumerationInfo const& enumerationInfo(SmbusAccel::Version) { return kVersionInfo; }

SmbusAccel::Version SmbusAccel::VersionInstance(unsigned number) {
  return static_cast<Version>(enumerationByNumber(kVersionInfo, number));
}
SmbusAccel::Version SmbusAccel::VersionInstance(Zel::String8 name) {
  return static_cast<Version>(enumerationByName(kVersionInfo, name));
}

FERROW_ENUMERATION_TEXT_FORMS_DEFINITION(SmbusAccel::Version, kVersionInfo)

FERROW_ENTITY_DEFINITIONS(SmbusAccel, FERROW_SMBUS_ACCEL_ATTRIBUTES)

Zel::ValidPtr<SmbusAccel> SmbusAccel::SmbusAccelIs(Zel::Name name, OlvaneAccelId id, Version version,
                                                   unsigned int offset,
                                                   Zel::Ptr<Partix::IntCtrl> const& interruptCtrl) {
  return Zel::newPtr<SmbusAccel>(std::move(name), id, version, offset, interruptCtrl);
}
// Because this is noexcept, an exception thrown while initialising the base or a member would
// terminate the program instead of reaching the caller of SmbusAccelIs.
SmbusAccel::SmbusAccel(Zel::Name name, OlvaneAccelId id, Version version, unsigned int offset,
                       Zel::Ptr<Partix::IntCtrl> const& interruptCtrl) noexcept
    : Zel::Entity(std::move(name)), id_(id), version_(version), offset_(offset), interruptCtrl_(interruptCtrl) {}
SmbusAccel::~SmbusAccel() = default;

}  // namespace Hardware
