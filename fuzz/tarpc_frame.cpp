// Takes a byte stream apart frame by frame, as the runtime's readers do.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "outside/tarpc/tRpcWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small bound as well as the default one, so both sides of every length
  // check are reached.
  const u32 bound = size > 0 && (data[0] & 1) ? 256 : kRpcDefaultMaxFrameBytes;
  u64 offset = 0;
  while (offset < size) {
    tParsedFrame frame;
    u64 consumed = 0;
    if (parseFrame(data + offset, size - offset, bound, frame, &consumed) != kRpcOk) break;
    if (frame.payloadLength) {
      // The payload must lie inside the input.
      volatile u8 sink = frame.payload[frame.payloadLength - 1];
      (void)sink;
    }
    if (consumed == 0) break;
    offset += consumed;
  }
  u8 uuid[16];
  (void)parseUuid(reinterpret_cast<const char*>(data), size, uuid);
  return 0;
}
