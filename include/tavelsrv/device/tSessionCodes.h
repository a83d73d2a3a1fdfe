// Codes of the device sessions and the layers that carry them.
#pragma once

#include "tavelsrv/tTypes.h"

enum : i32 {
  kStatusCreatedTwice = -63151,       // a process-wide object created or registered twice
  kStatusInvalidResource = -63192,    // no such resource or device, or not of the kind asked for
  kStatusFifoTimedOut = -50400,       // device code; the FIFO counts stay valid
  kStatusRestrictedAccess = -63033,   // refused for a peer with restricted access
  kWarningRestrictedSession = 63033,  // the whole served session is restricted
  kWarningIrqTimedOut = 63073,        // irqWait ended without an interrupt
  kStatusBufferTooSmall = -63080,     // grow the buffer to needed + 1 and ask again
  kStatusNotAvailable = -63193,       // the operation is not available on this session
  kStatusPeerTooOld = -63194,         // the peer's version cannot do it
  kStatusInvalidSession = -63195,     // no entry, a stale tag, or the null session
  kStatusUnsupportedValue = -63196,   // a value the receiver does not support
  kStatusValueOutOfRange = -63197,    // a value out of range
};
