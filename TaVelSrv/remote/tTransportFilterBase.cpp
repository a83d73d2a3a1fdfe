#include "TaVelSrv/remote/tTransportFilterBase.h"

#include <cstring>

#include "TaVelSrv/remote/tIndirectRecords.h"

namespace {

constexpr u32 kMaxDescriptors = 2;

void zeroPointer(u8* descriptor) { memset(descriptor + kBlobPointerOffset, 0, sizeof(u64)); }

}  // namespace

tFlattenFilterBase::tFlattenFilterBase(tTransport* inner, u32 descriptors, tStatus& status)
    : tTransportLayer(inner, status), descriptors_(descriptors) {}

void tFlattenFilterBase::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!request || !reply || requestSize < descriptors_ * kBlobDescriptorSize ||
      replySize < kBlobDescriptorSize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  if (status.isError()) return;
  const u8* record = static_cast<const u8*>(request);
  const u32 firstDescriptor = requestSize - descriptors_ * kBlobDescriptorSize;
  tBlobDescriptor blobs[kMaxDescriptors];
  u64 total = requestSize;
  bool addresses = false;
  for (u32 i = 0; i < descriptors_; ++i) {
    blobs[i] = tBlobDescriptor::decode(record + firstDescriptor + i * kBlobDescriptorSize);
    if (blobs[i].size && !blobs[i].pointer) {
      TAVEL_SET_STATUS(status, kStatusInvalidArgument);
      return;
    }
    total += blobs[i].size;
    addresses = addresses || blobs[i].pointer;
  }
  if (total > 0xFFFFFFFFull) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }

  tByteBuffer send;
  const void* wire = request;
  if (addresses) {
    if (!send.reset(total, status)) return;
    memcpy(send.data, record, requestSize);
    u64 at = requestSize;
    for (u32 i = 0; i < descriptors_; ++i) {
      zeroPointer(send.data + firstDescriptor + i * kBlobDescriptorSize);
      if (!blobs[i].size) continue;
      memcpy(send.data + at, pointerAt<const u8>(blobs[i].pointer), blobs[i].size);
      at += blobs[i].size;
    }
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
  // Also on failure: a peer's answer to a failed operation (a needed length,
  // FIFO counts) still has to reach the caller.
  memcpy(replyRecord, receive.data, replySize);
  memcpy(pointerAt<u8>(receiving.pointer), receive.data + replySize, receiving.size);
  zeroPointer(replyDescriptor);
}

tUnflattenFilterBase::tUnflattenFilterBase(tTransport* inner, u32 descriptors, tPayloads payloads,
                                           u32 requestHeaderSize, u32 replyHeaderSize,
                                           tStatus& status)
    : tTransportLayer(inner, status),
      descriptors_(descriptors),
      payloads_(payloads),
      requestHeaderSize_(requestHeaderSize),
      replyHeaderSize_(replyHeaderSize) {
  if (requestHeaderSize < descriptors * kBlobDescriptorSize ||
      requestHeaderSize > kIndirectRequestSize || replyHeaderSize < kBlobDescriptorSize ||
      replyHeaderSize > kIndirectReplySize) {
    TAVEL_SET_STATUS(status, kStatusInternal);
  }
}

void tUnflattenFilterBase::transact(const void* received, u32 receivedSize, void* reply,
                                    u32 replySize, tStatus& status) {
  if (!received || !reply || replySize < replyHeaderSize_ || receivedSize < requestHeaderSize_) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  if (status.isError()) return;
  const u8* bytes = static_cast<const u8*>(received);
  u8 record[kIndirectRequestSize];
  memcpy(record, bytes, requestHeaderSize_);

  u64 cursor = requestHeaderSize_;
  const u32 firstDescriptor = requestHeaderSize_ - descriptors_ * kBlobDescriptorSize;
  for (u32 i = 0; i < descriptors_; ++i) {
    u8* at = record + firstDescriptor + i * kBlobDescriptorSize;
    tBlobDescriptor blob = tBlobDescriptor::decode(at);
    if (payloads_ == tPayloads::kAllToOne) {
      blob.reserved = 0;
      blob.size = static_cast<u32>(receivedSize - cursor);
    } else if (cursor + blob.size > receivedSize) {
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
  zeroPointer(replyDescriptor);
}
