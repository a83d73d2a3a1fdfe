// The flatten and unflatten filters of the older wire form (peers before
// 15.0): one request payload, whose descriptor is the last 16 bytes of the
// 48- or 56-byte record.
#pragma once

#include "TaVelSrv/remote/tTransport.h"

class tTransportFilterFlatten : public tTransportLayer {
 public:
  // Takes inner over (the RPC transport); null reports -52005.
  tTransportFilterFlatten(tTransport* inner, tStatus& status);

  // The record goes out followed by its payload, with the descriptor's address
  // zeroed; the answer is split into the reply record and the caller's buffer.
  void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                tStatus& status) override;
};

class tTransportFilterUnflatten : public tTransportLayer {
 public:
  // Takes inner over; null reports -52005. requestHeaderSize is the record
  // size the layers below expect (16 to 64), replyHeaderSize 16 to 24; else
  // -52003.
  tTransportFilterUnflatten(tTransport* inner, u32 requestHeaderSize, u32 replyHeaderSize,
                            tStatus& status);

  // Everything after the record is the payload, whatever size the sender wrote
  // into the descriptor. received is not written; the receiving buffer is
  // zeroed before the chain below runs.
  void transact(const void* received, u32 receivedSize, void* reply, u32 replySize,
                tStatus& status) override;

 private:
  u32 requestHeaderSize_;
  u32 replyHeaderSize_;
};
