// Clock at the resolution of the system timer, and conversion between time
// units.
#pragma once

#include "tavelsrv/tTypes.h"

enum tTimeUnit : i32 {
  kTimeUnitPicoseconds = 0,
  kTimeUnitNanoseconds = 1,
  kTimeUnitMicroseconds = 2,
  kTimeUnitMilliseconds = 3,
  kTimeUnitSeconds = 4,
  kTimeUnitMinutes = 5,
  kTimeUnitHours = 6,
};

// Reads the system timer interval once; any thread may call it, any number of
// times. The readers below call it themselves.
void initializeClock();

// Interval of the system timer in nanoseconds, never 0.
u64 systemTimerIntervalNs();

// Milliseconds since an arbitrary start, in nanoseconds, rounded up to a whole
// number of system timer intervals.
u64 clockNowNs();

// The rounding of clockNowNs: tickMs in nanoseconds, rounded up to a multiple
// of intervalNs. An interval of 0 counts as 1 ms.
u64 roundTickToInterval(u64 tickMs, u64 intervalNs);

// Moves value from one unit to another: truncating towards larger units,
// wrapping modulo 2^64 towards smaller ones. A unit outside 0..6 returns the
// value unchanged, as does fromUnit == toUnit.
u64 convertTimeUnits(u64 value, i32 fromUnit, i32 toUnit);

// Blocks the calling thread for at least ms milliseconds; a signal does not
// cut the sleep short.
void sleepMilliseconds(u32 ms);
