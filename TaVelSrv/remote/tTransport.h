// One element of a remote chain: a request goes down, a reply comes back.
#pragma once

#include <cstddef>

#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"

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
