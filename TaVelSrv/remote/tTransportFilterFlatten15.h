// Client side: puts a request record and its two payloads into one run of
// bytes for the wire, and splits the answer into the caller's reply record and
// the caller's receiving buffer.
#pragma once

#include "TaVelSrv/remote/tTransportFilterBase.h"

// The last 32 bytes of the request are its two descriptors, the last 16 of the
// reply the receiving buffer's. Addresses never leave this process.
class tTransportFilterFlatten15 : public tFlattenFilterBase {
 public:
  // Takes inner over (the RPC transport); null reports -52005.
  tTransportFilterFlatten15(tTransport* inner, tStatus& status);
};
