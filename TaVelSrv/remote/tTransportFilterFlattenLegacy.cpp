#include "TaVelSrv/remote/tTransportFilterFlattenLegacy.h"

#include <cstring>

#include "TaVelSrv/remote/tIndirectRecords.h"

namespace {

void zeroPointer(u8* descriptor) { memset(descriptor + kBlobPointerOffset, 0, sizeof(u64)); }

}  // namespace

tTransportFilterFlatten::tTransportFilterFlatten(tTransport* inner, tStatus& status)
    : tTransportLayer(inner, status) {}

void tTransportFilterFlatten::transact(const void* request, u32 requestSize, void* reply,
                                       u32 replySize, tStatus& status) {
  if (!request || !reply || requestSize < kBlobDescriptorSize || replySize < kBlobDescriptorSize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  }
  if (status.isError()) return;
  const u8* record = static_cast<const u8*>(request);
  const u32 descriptorAt = requestSize - kBlobDescriptorSize;
  const tBlobDescriptor blob = tBlobDescriptor::decode(record + descriptorAt);
  if (blob.size && !blob.pointer) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  const u64 total = u64(requestSize) + blob.size;
  if (total > 0xFFFFFFFFull) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }

  tByteBuffer send;
  const void* wire = request;
  if (blob.pointer) {
    if (!send.reset(total, status)) return;
    memcpy(send.data, record, requestSize);
    zeroPointer(send.data + descriptorAt);
    if (blob.size) memcpy(send.data + requestSize, pointerAt<const u8>(blob.pointer), blob.size);
    wire = send.data;
  }

  u8* replyRecord = static_cast<u8*>(reply);
  u8* replyDescriptor = replyRecord + replySize - kBlobDescriptorSize;
  // Read before the call: the answer overwrites the record.
  const tBlobDescriptor receiving = tBlobDescriptor::decode(replyDescriptor);
  if (receiving.size && !receiving.pointer) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  if (!receiving.size) {
    inner_->transact(wire, static_cast<u32>(total), reply, replySize, status);
    zeroPointer(replyDescriptor);
    return;
  }
  const u64 receiveSize = u64(replySize) + receiving.size;
  if (receiveSize > 0xFFFFFFFFull) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  tByteBuffer receive;
  if (!receive.reset(receiveSize, status)) return;
  // A call that fails without an answer must not hand back heap garbage.
  memset(receive.data, 0, receiveSize);
  inner_->transact(wire, static_cast<u32>(total), receive.data, static_cast<u32>(receiveSize),
                   status);
  // Also on failure: a needed length or FIFO counts still reach the caller.
  memcpy(replyRecord, receive.data, replySize);
  memcpy(pointerAt<u8>(receiving.pointer), receive.data + replySize, receiving.size);
  zeroPointer(replyDescriptor);
}

tTransportFilterUnflatten::tTransportFilterUnflatten(tTransport* inner, u32 requestHeaderSize,
                                                     u32 replyHeaderSize, tStatus& status)
    : tTransportLayer(inner, status),
      requestHeaderSize_(requestHeaderSize),
      replyHeaderSize_(replyHeaderSize) {
  if (requestHeaderSize < kBlobDescriptorSize || requestHeaderSize > kIndirectRequestSize ||
      replyHeaderSize < kBlobDescriptorSize || replyHeaderSize > kIndirectReplySize) {
    TAVEL_SET_STATUS(status, kStatusInternal);
  }
}

void tTransportFilterUnflatten::transact(const void* received, u32 receivedSize, void* reply,
                                         u32 replySize, tStatus& status) {
  if (!received || !reply || replySize < replyHeaderSize_ || receivedSize < requestHeaderSize_) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  }
  if (status.isError()) return;
  const u8* bytes = static_cast<const u8*>(received);
  u8 record[kIndirectRequestSize];
  memcpy(record, bytes, requestHeaderSize_);
  tBlobDescriptor blob = {};
  blob.size = receivedSize - requestHeaderSize_;
  blob.pointer = blob.size ? addressOf(bytes + requestHeaderSize_) : 0;
  blob.encode(record + requestHeaderSize_ - kBlobDescriptorSize);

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
