// Prints the text form of a device id through the installed library; exits 0
// when it reads "72".
#include <iostream>
#include <sstream>

#include "Ferrow/ValueTypes.h"

int main() {
  std::ostringstream text;
  text << Hardware::valueToStrep(Hardware::SmbusDeviceId(72));
  std::cout << text.str() << '\n';
  return text.str() == "72" ? 0 : 1;
}
