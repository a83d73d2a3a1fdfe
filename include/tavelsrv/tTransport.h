// One element of a remote chain: a request goes down, a reply comes back. The
// client manager hands the server's end of a session out as one.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "tavelsrv/tStatus.h"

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
  // them into one block on each side. Defined here, so the class keeps no key
  // function and every user sees its type information without the library.
  virtual void transactGathered(const tTransportPiece* request, u32 requestCount,
                                const tTransportPiece* reply, u32 replyCount, tStatus& status) {
    if (status.isError()) return;
    u64 requestSize = 0;
    u64 replySize = 0;
    for (u32 i = 0; i < requestCount && i < kMaxTransportPieces; ++i)
      requestSize += request[i].size;
    for (u32 i = 0; i < replyCount && i < kMaxTransportPieces; ++i) replySize += reply[i].size;
    if (requestCount > kMaxTransportPieces || replyCount > kMaxTransportPieces ||
        requestSize > 0xFFFFFFFFu || replySize > 0xFFFFFFFFu) {
      tStatus::set(status, kStatusInvalidArgument, "TaVelSrv", __FILE__, __LINE__);
      return;
    }
    if (requestCount == 1 && replyCount == 1) {
      transact(request[0].data, request[0].size, reply[0].data, reply[0].size, status);
      return;
    }
    u8* sent = static_cast<u8*>(std::malloc(requestSize ? requestSize : 1));
    // A call that fails without an answer must not hand back heap garbage.
    u8* received = static_cast<u8*>(std::calloc(replySize ? replySize : 1, 1));
    if (!sent || !received) {
      std::free(sent);
      std::free(received);
      tStatus::set(status, kStatusOutOfMemory, "TaVelSrv", __FILE__, __LINE__);
      return;
    }
    u64 at = 0;
    for (u32 i = 0; i < requestCount; at += request[i].size, ++i)
      if (request[i].size) std::memcpy(sent + at, request[i].data, request[i].size);
    transact(sent, static_cast<u32>(requestSize), received, static_cast<u32>(replySize), status);
    at = 0;
    for (u32 i = 0; i < replyCount; at += reply[i].size, ++i)
      if (reply[i].size) std::memcpy(reply[i].data, received + at, reply[i].size);
    std::free(sent);
    std::free(received);
  }

  // Chains live in the C heap: a failed allocation answers null, never throws.
  // The library's allocator defines both.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;
};
