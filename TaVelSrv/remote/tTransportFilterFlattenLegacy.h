// The flatten and unflatten filters of the older wire form (peers before
// 15.0): one request payload, whose descriptor is the last 16 bytes of the
// 48- or 56-byte record.
#pragma once

#include "TaVelSrv/remote/tTransportFilterBase.h"

class tTransportFilterFlatten : public tFlattenFilterBase {
 public:
  // Takes inner over (the RPC transport); null reports -52005.
  tTransportFilterFlatten(tTransport* inner, tStatus& status);
};

// Everything after the record is the payload, whatever size the sender wrote
// into the descriptor.
class tTransportFilterUnflatten : public tUnflattenFilterBase {
 public:
  // Takes inner over; null reports -52005. requestHeaderSize is the record
  // size the layers below expect (16 to 64), replyHeaderSize 16 to 24; else
  // -52003.
  tTransportFilterUnflatten(tTransport* inner, u32 requestHeaderSize, u32 replyHeaderSize,
                            tStatus& status);
};
