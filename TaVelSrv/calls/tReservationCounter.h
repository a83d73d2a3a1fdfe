// A count of IRQ reservations that each host-environment open of one family
// makes on its session, 0 at attach; changed only atomically, read once per
// open.
#pragma once

#include <atomic>

#include "taorda/protons/tStatus.h"

class tFpgaSession;

class tReservationCounter {
 public:
  void reserve() { count_.fetch_add(1); }
  void unreserve() { count_.fetch_sub(1); }
  // More unreserve than reserve calls leave a negative count, which reserves nothing.
  u32 reservationsPerOpen() const {
    i32 now = count_.load();
    return now > 0 ? static_cast<u32>(now) : 0;
  }

 private:
  std::atomic<i32> count_{0};
};

// The reservations an open makes on its session: one irqReserve per unit of
// the counter, read once, up to the first failure; no counter, or one at or
// below 0, reserves nothing.
void reserveForOpen(const tReservationCounter* reservations, tFpgaSession* session,
                    tStatus& status);
