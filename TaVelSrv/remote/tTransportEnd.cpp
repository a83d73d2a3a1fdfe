/*
 * Answers the version query at the bottom of a serving chain and gives device and host ends a
 * checked view of other requests. The tServedRequest constructor decodes and measures both
 * records, payload and text check each payload when it is asked for, and finish writes the reply
 * record back. Callers must look at status after construction before using the view.
 */
#include "TaVelSrv/remote/tTransportEnd.h"

#include <cstring>

#include "tavelsrv/device/tSessionCodes.h"

void tTransportEnd::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                             tStatus& status) {
  if (!request || requestSize < kVersionQuerySize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  if (status.isError()) return;
  u32 function;
  memcpy(&function, request, sizeof function);
  // Tested before the reply buffer, so an unknown function is reported as unsupported whatever the
  // reply looks like.
  if (function != kVersionQueryFunction) {
    TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
    return;
  }
  if (!reply || replySize < kVersionQuerySize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  const u32 version = kVersionThisLibrary;
  memcpy(reply, &version, sizeof version);
}

tServedRequest::tServedRequest(const void* request, u32 requestSize, void* reply, u32 replySize,
                               tStatus& status)
    : request_(), reply_(), replyRecord_(static_cast<u8*>(reply)), area_(nullptr) {
  // Also keeps the subtraction below from wrapping. With a 24-byte record and a 40-byte reply, an
  // area of 16 passes and 17 is refused.
  if (!request || !reply || requestSize < kIndirectRequestSize || replySize < kIndirectReplySize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  request_ = tIndirectRequest::decode(static_cast<const u8*>(request));
  reply_ = tIndirectReply::decode(replyRecord_);
  // The area always follows the record; the descriptor's address is not trusted.
  if (reply_.replyBlob.size > replySize - kIndirectReplySize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    reply_.replyBlob.size = 0;
    return;
  }
  if (reply_.replyBlob.size) area_ = replyRecord_ + kIndirectReplySize;
}

const u8* tServedRequest::payload(const tBlobDescriptor& blob, tStatus& status) const {
  // An empty payload is no error and may return null, so callers tell failure by status, not by
  // the pointer.
  if (blob.size && !blob.pointer) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return nullptr;
  return pointerAt<const u8>(blob.pointer);
}

const char* tServedRequest::text(const tBlobDescriptor& blob, tStatus& status) const {
  const u8* bytes = payload(blob, status);
  if (status.isError()) return nullptr;
  // The search stops at blob.size: "abc" needs a size of at least 4, and an empty payload fails.
  if (!bytes || !memchr(bytes, 0, blob.size)) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return nullptr;
  }
  return reinterpret_cast<const char*>(bytes);
}

// Changes made through reply() reach the caller's buffer only here.
void tServedRequest::finish() { reply_.encode(replyRecord_); }
