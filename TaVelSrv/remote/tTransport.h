// The layers of a remote chain and the scratch block of one call.
#pragma once

#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/tTransport.h"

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
