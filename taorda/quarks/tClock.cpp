/*
 * Reads the monotonic clock in whole milliseconds and rounds it up to the timer's resolution,
 * which is fetched on first use and kept in atomics. It also converts between time units and
 * sleeps.
 */
#include "taorda/quarks/tClock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

constexpr u64 kNsPerMs = 1000000ull;
constexpr u64 kFallbackIntervalNs = kNsPerMs;

// Every thread that finds the state unset computes the same values, so a
// second writer changes nothing.
std::atomic<u64> systemTickNs{0};
std::atomic<i32> systemTickUnit{0};
std::atomic<u8> clockInitialised{0};

u64 monotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<u64>(now.tv_sec) * 1000ull + static_cast<u64>(now.tv_nsec) / kNsPerMs;
}

// The step from unit to the next larger one is 1000 below seconds and 60 from seconds upwards.
bool stepsUp(i32 unit) { return unit < kTimeUnitSeconds; }

}  // namespace

void initializeClock() {
  if (clockInitialised.load(std::memory_order_acquire)) return;
  timespec resolution = {0, 0};
  u64 intervalNs = 0;
  if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0) {
    intervalNs =
        static_cast<u64>(resolution.tv_sec) * 1000000000ull + static_cast<u64>(resolution.tv_nsec);
  }
  // A reported interval of 0 would stop the clock at 0 for every reader.
  if (intervalNs == 0) intervalNs = kFallbackIntervalNs;
  systemTickUnit.store(kTimeUnitNanoseconds, std::memory_order_relaxed);
  systemTickNs.store(intervalNs, std::memory_order_relaxed);
  // The release store comes last and pairs with the acquire load above, so a thread that sees the
  // flag also sees the interval.
  clockInitialised.store(1, std::memory_order_release);
}

u64 systemTimerIntervalNs() {
  initializeClock();
  return systemTickNs.load(std::memory_order_relaxed);
}

u64 clockNowNs() { return roundTickToInterval(monotonicMs(), systemTimerIntervalNs()); }

u64 roundTickToInterval(u64 tickMs, u64 intervalNs) {
  if (intervalNs == 0) intervalNs = kFallbackIntervalNs;
  const u64 ns = tickMs * kNsPerMs;
  // With a 4 ms interval, 5 ms gives quotient 1 and a remainder, so the result is 2 intervals,
  // 8000000 ns.
  return (ns / intervalNs + (ns % intervalNs != 0 ? 1 : 0)) * intervalNs;
}

u64 convertTimeUnits(u64 value, i32 fromUnit, i32 toUnit) {
  if (fromUnit < kTimeUnitPicoseconds || fromUnit > kTimeUnitHours ||
      toUnit < kTimeUnitPicoseconds || toUnit > kTimeUnitHours) {
    return value;
  }
  // 7200000 ms to hours divides by 1000, 60 and 60, giving 2. Going down, the factor belongs to
  // the step below, hence unit - 1.
  for (i32 unit = fromUnit; unit < toUnit; ++unit) value /= stepsUp(unit) ? 1000 : 60;
  for (i32 unit = fromUnit; unit > toUnit; --unit) value *= stepsUp(unit - 1) ? 1000 : 60;
  return value;
}

void sleepMilliseconds(u32 ms) {
  timespec rest{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep stores the unslept time back into rest, so an interrupted sleep resumes instead of
  // starting over.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}
