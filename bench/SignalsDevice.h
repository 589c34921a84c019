// A device whose readDelay setter announces the change through a
// boost::signals2 signal, the signal library's way of the same notification.
#pragma once

#include <boost/signals2/signal.hpp>

#include "Ferrow/ValueTypes.h"

struct SignalsDevice {
  void readDelayIs(Hardware::SmbusDelay value);

  Hardware::SmbusDelay readDelay = Hardware::delay0;
  boost::signals2::signal<void()> onReadDelay;
};
