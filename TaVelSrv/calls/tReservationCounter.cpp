#include "TaVelSrv/calls/tReservationCounter.h"

#include "tavelsrv/device/tFpgaSession.h"

void reserveForOpen(const tReservationCounter* reservations, tFpgaSession* session,
                    tStatus& status) {
  const u32 count = reservations ? reservations->reservationsPerOpen() : 0;
  for (u32 n = count; n > 0 && !status.isError(); --n) {
    session->irqReserve(status);
  }
}
