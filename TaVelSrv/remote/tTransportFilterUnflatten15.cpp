#include "TaVelSrv/remote/tTransportFilterUnflatten15.h"

#include <cstring>

#include "TaVelSrv/remote/tIndirectRecords.h"

namespace {

constexpr u32 kDescriptors = 2;

}  // namespace

tTransportFilterUnflatten15::tTransportFilterUnflatten15(tTransport* inner, u32 requestHeaderSize,
                                                         u32 replyHeaderSize, tStatus& status)
    : tTransportLayer(inner, status),
      requestHeaderSize_(requestHeaderSize),
      replyHeaderSize_(replyHeaderSize) {
  if (requestHeaderSize < kDescriptors * kBlobDescriptorSize ||
      requestHeaderSize > kIndirectRequestSize || replyHeaderSize < kBlobDescriptorSize ||
      replyHeaderSize > kIndirectReplySize) {
    TAVEL_SET_STATUS(status, kStatusInternal);
  }
}

void tTransportFilterUnflatten15::transact(const void* received, u32 receivedSize, void* reply,
                                           u32 replySize, tStatus& status) {
  if (!received || !reply || replySize < replyHeaderSize_ || receivedSize < requestHeaderSize_) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  }
  if (status.isError()) return;
  const u8* bytes = static_cast<const u8*>(received);
  u8 record[kIndirectRequestSize];
  memcpy(record, bytes, requestHeaderSize_);

  u64 cursor = requestHeaderSize_;
  const u32 firstDescriptor = requestHeaderSize_ - kDescriptors * kBlobDescriptorSize;
  for (u32 i = 0; i < kDescriptors; ++i) {
    u8* at = record + firstDescriptor + i * kBlobDescriptorSize;
    tBlobDescriptor blob = tBlobDescriptor::decode(at);
    if (cursor + blob.size > receivedSize) {
      TAVEL_SET_STATUS(status, kStatusInvalidArgument);
      return;
    }
    blob.pointer = blob.size ? addressOf(bytes + cursor) : 0;
    cursor += blob.size;
    blob.encode(at);
  }
  if (cursor != receivedSize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }

  u8* out = static_cast<u8*>(reply);
  memset(out, 0, replySize);
  u8* replyDescriptor = out + replyHeaderSize_ - kBlobDescriptorSize;
  tBlobDescriptor area = {};
  area.size = replySize - replyHeaderSize_;
  area.pointer = area.size ? addressOf(out + replyHeaderSize_) : 0;
  area.encode(replyDescriptor);

  inner_->transact(record, requestHeaderSize_, reply, replySize, status);
  memset(replyDescriptor + kBlobPointerOffset, 0, sizeof(u64));
}
