// One element of a remote chain: a request goes down, a reply comes back. The
// client manager hands the server's end of a session out as one.
#pragma once

#include <cstddef>

#include "tavelsrv/tStatus.h"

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

  // Chains live in the C heap: a failed allocation answers null, never throws.
  // The library's allocator defines both.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;
};
