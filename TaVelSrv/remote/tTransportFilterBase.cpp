/*
 * Moves records and their payloads between pointer form and one continuous run of bytes. The
 * flatten side sends the record followed by its payloads and reads the answer straight into the
 * caller's buffers. The unflatten side walks the received bytes, points each descriptor at its
 * payload and passes the rebuilt record down. Both rely on descriptors being the last fields of a
 * record, and both blank addresses that mean nothing to the other side.
 */
#include "TaVelSrv/remote/tTransportFilterBase.h"

#include <cstring>

#include "TaVelSrv/remote/tIndirectRecords.h"

namespace {

// Sizes the piece list in the flatten transact: the record plus up to two payloads.
constexpr u32 kMaxDescriptors = 2;

// Leaves the descriptor's size in place, which the receiver needs to split the payloads.
void zeroPointer(u8* descriptor) { memset(descriptor + kBlobPointerOffset, 0, sizeof(u64)); }

}  // namespace

tFlattenFilterBase::tFlattenFilterBase(tTransport* inner, u32 descriptors, tStatus& status)
    : tTransportLayer(inner, status), descriptors_(descriptors) {}

void tFlattenFilterBase::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  // The upper bound keeps the copy inside record; the lower bounds keep the descriptor offsets
  // from going below 0.
  if (!request || !reply || requestSize < descriptors_ * kBlobDescriptorSize ||
      requestSize > kIndirectRequestSize || replySize < kBlobDescriptorSize ||
      replySize > kIndirectReplySize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  if (status.isError()) return;
  // The record goes out from a copy whose addresses are zeroed; the payloads
  // go out from where the caller keeps them.
  u8 record[kIndirectRequestSize];
  memcpy(record, request, requestSize);
  // A 64-byte record with two 16-byte descriptors gives 32, and so does a 48-byte record with one.
  const u32 firstDescriptor = requestSize - descriptors_ * kBlobDescriptorSize;
  tTransportPiece sent[1 + kMaxDescriptors] = {{record, requestSize}};
  u32 sentCount = 1;
  // 64 bits wide, so adding 32-bit sizes cannot wrap before the limit is tested.
  u64 total = requestSize;
  for (u32 i = 0; i < descriptors_; ++i) {
    u8* descriptor = record + firstDescriptor + i * kBlobDescriptorSize;
    const tBlobDescriptor blob = tBlobDescriptor::decode(descriptor);
    if (blob.size && !blob.pointer) {
      TAVEL_SET_STATUS(status, kStatusInvalidArgument);
      return;
    }
    zeroPointer(descriptor);
    total += blob.size;
    // An empty payload adds no piece, so sentCount may be lower than descriptors_ + 1.
    if (blob.size) sent[sentCount++] = {pointerAt<u8>(blob.pointer), blob.size};
  }
  if (total > 0xFFFFFFFFull) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }

  u8* replyRecord = static_cast<u8*>(reply);
  // The reply's single descriptor ends the record: byte 8 of a 24-byte reply.
  u8* replyDescriptor = replyRecord + replySize - kBlobDescriptorSize;
  // Read before the call: the answer overwrites the record.
  const tBlobDescriptor receiving = tBlobDescriptor::decode(replyDescriptor);
  if (receiving.size && !receiving.pointer) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  // The answer's full length must fit in 32 bits too, as the request's does.
  if (u64(replySize) + receiving.size > 0xFFFFFFFFull) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  // The reply record is read into the caller's record and its payload straight
  // into the caller's buffer. A call that fails without an answer leaves a
  // zero record, never the request's descriptor.
  memset(replyRecord, 0, replySize);
  const tTransportPiece received[2] = {{replyRecord, replySize},
                                       {pointerAt<u8>(receiving.pointer), receiving.size}};
  inner_->transactGathered(sent, sentCount, received, receiving.size ? 2 : 1, status);
  // The answer has overwritten the descriptor; its size is kept for the caller, but an address
  // from the peer has no use here.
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
  // Checked once here because each transact copies and subtracts with these sizes without testing
  // them again.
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
  // The received bytes are const, so descriptors are rewritten in a copy; payloads stay where they
  // are.
  memcpy(record, bytes, requestHeaderSize_);

  u64 cursor = requestHeaderSize_;
  const u32 firstDescriptor = requestHeaderSize_ - descriptors_ * kBlobDescriptorSize;
  for (u32 i = 0; i < descriptors_; ++i) {
    u8* at = record + firstDescriptor + i * kBlobDescriptorSize;
    tBlobDescriptor blob = tBlobDescriptor::decode(at);
    // Here the length comes from the bytes left, not from the descriptor: a 48-byte header in 60
    // received bytes gives size 12. A further descriptor would get 0.
    if (payloads_ == tPayloads::kAllToOne) {
      blob.reserved = 0;
      blob.size = static_cast<u32>(receivedSize - cursor);
    } else if (cursor + blob.size > receivedSize) {
      TAVEL_SET_STATUS(status, kStatusInvalidArgument);
      return;
    }
    // Points into the received block, which must therefore stay valid until the inner call
    // returns.
    blob.pointer = blob.size ? addressOf(bytes + cursor) : 0;
    cursor += blob.size;
    blob.encode(at);
  }
  // Sizes must use up the block exactly. After a 64-byte header, payloads of 10 and 6 need 80
  // received bytes; 81 is refused.
  if (cursor != receivedSize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }

  u8* out = static_cast<u8*>(reply);
  // The payload area comes zeroed from its owner (the runtime clears every
  // reply area it hands over); zeroing it again costs a pass over each block.
  memset(out, 0, replyHeaderSize_);
  u8* replyDescriptor = out + replyHeaderSize_ - kBlobDescriptorSize;
  tBlobDescriptor area = {};
  // The layer below learns its room from this: a 40-byte reply with a 24-byte header offers 16
  // bytes at offset 24.
  area.size = replySize - replyHeaderSize_;
  area.pointer = area.size ? addressOf(out + replyHeaderSize_) : 0;
  area.encode(replyDescriptor);

  // Gets the full replySize, header and area together, so an end can measure the area against it.
  inner_->transact(record, requestHeaderSize_, reply, replySize, status);
  // Keeps this process's buffer address out of the reply that goes back to the peer.
  zeroPointer(replyDescriptor);
}
