// One element of a remote chain: a request goes down, a reply comes back.
#pragma once

#include <cstddef>
#include <cstring>

#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"

// One run of bytes of a gathered request or reply.
struct tTransportPiece {
  void* data;
  u32 size;
};
constexpr u32 kMaxTransportPieces = 4;

class tTransport {
 public:
  tTransport() = default;
  tTransport(const tTransport&) = delete;
  tTransport& operator=(const tTransport&) = delete;
  // Deleting the top of a chain deletes the whole chain.
  virtual ~tTransport() = default;

  // Sends requestSize bytes and fills at most replySize bytes of reply. Does
  // nothing when the status already holds an error. Concurrent calls are as
  // safe as the element below allows.
  virtual void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                        tStatus& status) = 0;
  // transact of the request pieces one after the other, the reply filling the
  // reply pieces one after the other (at most kMaxTransportPieces of each).
  // An element that can carry pieces as they lie overrides it; this one joins
  // them into one block on each side. Inline, so that the server, which sees
  // chains only through this interface, needs nothing of the library for it.
  virtual void transactGathered(const tTransportPiece* request, u32 requestCount,
                                const tTransportPiece* reply, u32 replyCount, tStatus& status);

  // Chains live in the C heap: a failed allocation answers null, never throws.
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }
};

// An element that stands on another one and owns it.
class tTransportLayer : public tTransport {
 public:
  ~tTransportLayer() override { delete inner_; }

 protected:
  // Takes inner over; null reports -52005 (the layer is then only deleted).
  tTransportLayer(tTransport* inner, tStatus& status) : inner_(inner) {
    if (!inner_) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  }

  tTransport* inner_;
};

// A scratch block owned by one call; not cleared unless asked.
class tByteBuffer {
 public:
  tByteBuffer() : data(nullptr), size(0) {}
  ~tByteBuffer() { release(); }
  tByteBuffer(const tByteBuffer&) = delete;
  tByteBuffer& operator=(const tByteBuffer&) = delete;

  // Frees the old block and allocates size bytes; -52000 when that fails.
  bool reset(u64 newSize, tStatus& status) {
    release();
    data = static_cast<u8*>(allocateWithStatus(newSize ? newSize : 1, status));
    if (data) size = newSize;
    return data != nullptr;
  }

  u8* data;
  u64 size;

 private:
  void release() {
    void* block = data;
    freeOwnedBuffer(&block);
    data = nullptr;
    size = 0;
  }
};

// Sum of the pieces' sizes, or false beyond 32 bits.
inline bool transportPiecesSize(const tTransportPiece* pieces, u32 count, u32& size) {
  u64 total = 0;
  for (u32 i = 0; i < count; ++i) total += pieces[i].size;
  if (total > 0xFFFFFFFFu) return false;
  size = static_cast<u32>(total);
  return true;
}

inline void tTransport::transactGathered(const tTransportPiece* request, u32 requestCount,
                                  const tTransportPiece* reply, u32 replyCount, tStatus& status) {
  if (status.isError()) return;
  u32 requestSize = 0;
  u32 replySize = 0;
  if (requestCount > kMaxTransportPieces || replyCount > kMaxTransportPieces ||
      !transportPiecesSize(request, requestCount, requestSize) ||
      !transportPiecesSize(reply, replyCount, replySize)) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  if (requestCount == 1 && replyCount == 1) {
    transact(request[0].data, requestSize, reply[0].data, replySize, status);
    return;
  }
  tByteBuffer sent;
  tByteBuffer received;
  if (!sent.reset(requestSize, status) || !received.reset(replySize, status)) return;
  u64 at = 0;
  for (u32 i = 0; i < requestCount; ++i) {
    if (request[i].size) memcpy(sent.data + at, request[i].data, request[i].size);
    at += request[i].size;
  }
  // A call that fails without an answer must not hand back heap garbage.
  memset(received.data, 0, replySize);
  transact(sent.data, requestSize, received.data, replySize, status);
  at = 0;
  for (u32 i = 0; i < replyCount; ++i) {
    if (reply[i].size) memcpy(reply[i].data, received.data + at, reply[i].size);
    at += reply[i].size;
  }
}
