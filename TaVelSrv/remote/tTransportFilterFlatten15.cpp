#include "TaVelSrv/remote/tTransportFilterFlatten15.h"

#include <cstring>

#include "TaVelSrv/remote/tIndirectRecords.h"

namespace {

constexpr u32 kDescriptors = 2;

void zeroPointer(u8* descriptor) { memset(descriptor + kBlobPointerOffset, 0, sizeof(u64)); }

}  // namespace

tTransportFilterFlatten15::tTransportFilterFlatten15(tTransport* inner, tStatus& status)
    : tTransportLayer(inner, status) {}

void tTransportFilterFlatten15::transact(const void* request, u32 requestSize, void* reply,
                                         u32 replySize, tStatus& status) {
  if (!request || !reply || requestSize < kDescriptors * kBlobDescriptorSize ||
      replySize < kBlobDescriptorSize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  }
  if (status.isError()) return;
  const u8* record = static_cast<const u8*>(request);
  const u32 firstDescriptor = requestSize - kDescriptors * kBlobDescriptorSize;
  tBlobDescriptor blobs[kDescriptors];
  u64 total = requestSize;
  bool addresses = false;
  for (u32 i = 0; i < kDescriptors; ++i) {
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
    for (u32 i = 0; i < kDescriptors; ++i) {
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
