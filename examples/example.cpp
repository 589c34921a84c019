// Prints the text forms of the model's values.
#include <iostream>

#include "Ferrow/SmbusAccel.h"
#include "Ferrow/ValueTypes.h"

int main() {
  using namespace Hardware;
  std::cout << "SmbusId " << SmbusId(0x21) << ", SmbusDeviceId " << SmbusDeviceId(72) << ", MuxBusId "
            << MuxBusId(3) << '\n';
  std::cout << valueToStrep(delay10ms) << ' ' << valueToStrep(static_cast<SmbusDelay>(7)) << ' '
            << valueToStrep(busTimeout35ms) << ' ' << valueToStrep(addrSize2) << ' '
            << valueToStrep(SmbusAccel::version2) << '\n';
}
