#include "Ferrow/SmbusAccel.h"

#include <ostream>

namespace Hardware {

namespace {
constexpr Enumerator kVersion[] = {{"version1", SmbusAccel::version1}, {"version2", SmbusAccel::version2}};
constexpr EnumerationInfo kVersionInfo{"SmbusAccel::Version", "Version", "SmbusAccel::Version(%d)", kVersion};
}  // namespace

SmbusAccel::Version SmbusAccel::VersionInstance(unsigned number) {
  return static_cast<Version>(enumerationByNumber(kVersionInfo, number));
}
SmbusAccel::Version SmbusAccel::VersionInstance(Zel::String8 name) {
  return static_cast<Version>(enumerationByName(kVersionInfo, name));
}

FERROW_ENUMERATION_TEXT_FORMS_DEFINITION(SmbusAccel::Version, kVersionInfo)

}  // namespace Hardware
