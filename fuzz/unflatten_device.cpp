// Received request bytes into the serving chain of a device: the unflatten
// filter, the device transport end and a device that touches what it is given.
#include <cstring>

#include "TaVelSrv/remote/tRemoteChains.h"
#include "tTouchingDevice.h"

using fuzzing::tTouchingDevice;

// The first two bytes choose the reply capacity; the rest is the request.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const u32 replySize = kIndirectReplySize + (u32(data[0]) | u32(data[1]) << 8) % 4096;
  const u32 requestSize = static_cast<u32>(size - 2);
  // Exact-size copies, so a read one byte past the end is caught.
  u8* request = new u8[requestSize ? requestSize : 1];
  if (requestSize) memcpy(request, data + 2, requestSize);
  u8* reply = new u8[replySize];
  tStatus status;
  tTransport* chain = makeServedDeviceChain(new tTouchingDevice(), kVersionThisLibrary, status);
  if (chain) chain->transact(request, requestSize, reply, replySize, status);
  delete chain;
  delete[] request;
  delete[] reply;
  return 0;
}
