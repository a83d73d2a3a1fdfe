// The bottom of a serving chain: turns request records back into calls.
// tTransportEnd answers the version query; tServedRequest is the checked view
// of one request that the device and host ends share.
#pragma once

#include "TaVelSrv/remote/tIndirectRecords.h"
#include "TaVelSrv/remote/tTransport.h"

class tTransportEnd : public tTransport {
 public:
  // Answers {0} with this library's version word; other functions -63196.
  void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                tStatus& status) override;
};

// One received request as a transport end may use it. Every size in it has been
// measured against what the chain handed down, so nothing read through it
// leaves the received bytes or the receiving buffer.
class tServedRequest {
 public:
  // -52005 for a null buffer, a request shorter than its record, a reply shorter
  // than its record, or a receiving area larger than the reply buffer holds.
  tServedRequest(const void* request, u32 requestSize, void* reply, u32 replySize, tStatus& status);

  const tIndirectRequest& request() const { return request_; }
  tIndirectReply& reply() { return reply_; }
  // The receiving area behind the reply record; null when its capacity is 0.
  u8* area() const { return area_; }
  u32 capacity() const { return reply_.replyBlob.size; }

  // A request payload; null with -52005 when a nonzero size has no bytes.
  const u8* payload(const tBlobDescriptor& blob, tStatus& status) const;
  // A text payload: -52005 unless its NUL lies inside its size.
  const char* text(const tBlobDescriptor& blob, tStatus& status) const;

  // Writes the reply record back; the receiving area is written in place.
  void finish();

 private:
  tIndirectRequest request_;
  tIndirectReply reply_;
  u8* replyRecord_;
  u8* area_;
};
