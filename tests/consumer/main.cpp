// Prints the text form of a device id through the installed library; exits 0
// when it reads "72" and a device's generic interface gives the number of
// `readDelay` by name, with no set-up of the program's own. It also checks
// that the installed Ferrow/Version.h names the version of the package it was
// found through (FERROW_PACKAGE_VERSION, as the CMake package or pkg-config
// gives it).
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "Ferrow/SmbusDevice.h"
#include "Ferrow/ValueTypes.h"
#include "Ferrow/Version.h"
#include "Zel/GenericIf.h"
#include "Zel/ZelType.h"

#define FERROW_TEXT(x) #x
#define FERROW_NUMBER_TEXT(x) FERROW_TEXT(x)
static_assert(std::string_view(FERROW_VERSION) == FERROW_PACKAGE_VERSION, "Version.h is not the package's version");
static_assert(std::string_view(FERROW_NUMBER_TEXT(FERROW_VERSION_MAJOR) "." FERROW_NUMBER_TEXT(
                  FERROW_VERSION_MINOR) "." FERROW_NUMBER_TEXT(FERROW_VERSION_PATCH)) == FERROW_VERSION,
              "the version's numbers are not its text");

int main() {
  std::ostringstream text;
  text << Hardware::valueToStrep(Hardware::SmbusDeviceId(72));
  std::cout << text.str() << '\n';
  Zel::Ptr<Hardware::SmbusDevice> const device = Hardware::SmbusDevice::SmbusDeviceIs("d", 72, nullptr);
  Zel::Ptr<Zel::GenericIf const> const generic = Zel::ZelType::genericIf(device.ptr());
  if (!generic || generic->attributeId("readDelay") != 263) return 1;
  return text.str() == "72" ? 0 : 1;
}
