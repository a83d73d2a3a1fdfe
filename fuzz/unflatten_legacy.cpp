// Received request bytes of an older client (48- and 56-byte records) into the
// serving chain built for its version: the older unflatten filter, the server
// version layers, the device transport end and a device that touches what it
// is given.
#include <cstring>

#include "TaVelSrv/remote/tRemoteChains.h"
#include "tTouchingDevice.h"

using fuzzing::tTouchingDevice;

// The first byte chooses the client version, the next two the reply capacity.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static const u32 kVersions[] = {0x0200C000u, 0x0220C000u, 0x0230C000u,
                                  0x0290C000u, 0x0300C000u, 0x0E00C000u};
  if (size < 3 || size > (1u << 20)) return 0;
  const u32 version = kVersions[data[0] % (sizeof kVersions / sizeof kVersions[0])];
  const u32 replySize = kIndirectReplySize + (u32(data[1]) | u32(data[2]) << 8) % 4096;
  const u32 requestSize = static_cast<u32>(size - 3);
  // Exact-size copies, so a read one byte past the end is caught.
  u8* request = new u8[requestSize ? requestSize : 1];
  if (requestSize) memcpy(request, data + 3, requestSize);
  u8* reply = new u8[replySize];
  tStatus status;
  tTransport* chain = makeServedDeviceChain(new tTouchingDevice(), version, status);
  if (chain) chain->transact(request, requestSize, reply, replySize, status);
  delete chain;
  delete[] request;
  delete[] reply;
  return 0;
}
