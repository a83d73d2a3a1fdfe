// Server side: points the descriptors of a received request into the bytes
// that arrived after its fixed record and offers the rest of the receiving
// buffer for the reply payload.
#pragma once

#include "TaVelSrv/remote/tTransport.h"

class tTransportFilterUnflatten15 : public tTransportLayer {
 public:
  // Takes inner over; null reports -52005. requestHeaderSize is the record size
  // the chain below expects; it must hold the two descriptors and fit the
  // largest record (32 to 64), replyHeaderSize at least one descriptor (16 to
  // 24); else -52003.
  tTransportFilterUnflatten15(tTransport* inner, u32 requestHeaderSize, u32 replyHeaderSize,
                              tStatus& status);

  // received is not written: the record is rewritten in a copy of its own.
  // The receiving buffer is zeroed before the chain below runs, and the reply
  // descriptor's address is zeroed again before the answer leaves.
  void transact(const void* received, u32 receivedSize, void* reply, u32 replySize,
                tStatus& status) override;

 private:
  u32 requestHeaderSize_;
  u32 replyHeaderSize_;
};
