// The bottom of a served device chain: each request record becomes one call
// on the device session that the peer was given.
#pragma once

#include "TaVelSrv/remote/tTransport.h"
#include "tavelsrv/device/tFpgaSession.h"

class tDeviceTransportEnd : public tTransport {
 public:
  // Takes session over and releases it when deleted; null reports -52005.
  tDeviceTransportEnd(tFpgaSession* session, tStatus& status);
  ~tDeviceTransportEnd() override;

  // Unknown functions and sub-functions report -63199. fifoAcquireElements and
  // fifoReleaseElements are refused (-63193): they deal in addresses of this
  // process, which the peer cannot use. FIFO elements are byte-swapped while
  // the peer has set attribute 16 to a value other than 0.
  void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                tStatus& status) override;

 private:
  tFpgaSession* session_;
};

// Reverses the bytes of count elements of typeCode in place when the session's
// attribute 16 says the peer's byte order differs. Nothing for one-byte codes
// or with an error standing; -63196 for a code outside 1 to 8.
void swapFifoElements(tFpgaSession& session, u8* elements, u32 count, u32 typeCode,
                      tStatus& status);
