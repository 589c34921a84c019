// Hardware::SmbusAccel: one SMBus accelerator.
#pragma once

#include <cstdint>

#include "Ferrow/Enumeration.h"

namespace Hardware {

class SmbusAccel {
 public:
  enum Version : std::int32_t { version1 = 1, version2 = 2 };
  static Version VersionInstance(unsigned number);
  static Version VersionInstance(Zel::String8 name);
};

FERROW_ENUMERATION_TEXT_FORMS(SmbusAccel::Version);

}  // namespace Hardware
