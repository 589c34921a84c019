// The named bits of a notifiee's flag word (Zel_BitSet), with their fixed
// positions: X(name, position).
#pragma once

#define ZEL_BITSET_FLAGS(X)         \
  X(isReadOnly, 0)                  \
  X(isReadOnlyRemote, 1)            \
  X(isMountRemote, 2)               \
  X(allowsImmediateTransmission, 3) \
  X(isActive, 4)                    \
  X(isMarkedForDeletion, 5)         \
  X(isNonSerializing, 6)            \
  X(isEnabled, 7)                   \
  X(isHandlingScheduledFlowOut, 8)  \
  X(wasSerialized, 9)               \
  X(isMountPoint, 10)               \
  X(isMonitoring, 11)               \
  X(isPrepared, 12)                 \
  X(isResynchronizing, 13)

// A reader and a setter per named bit of a class with bit(n) and bitIs(n, on).
#define ZEL_BITSET_ACCESSORS(name, position)                     \
  constexpr bool name() const noexcept { return bit(position); } \
  constexpr void name##Is(bool on) noexcept { bitIs(position, on); }
