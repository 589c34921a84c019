/*
 * Stores a changed readDelay, then fires the signal; an equal value does neither.
 */
#include "SignalsDevice.h"

void SignalsDevice::readDelayIs(Hardware::SmbusDelay value) {
  if (readDelay == value) return;
  readDelay = value;
  onReadDelay();
}
