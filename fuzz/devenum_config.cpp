// The simulated boards' configuration text, and the bitfile facts a board
// reads at a download, over arbitrary bytes without a terminator.
#include <cstring>
#include <vector>

#include "outside/taveldevenum/tSimBitfileScan.h"
#include "outside/taveldevenum/tSimConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly size bytes, so a read past the end is caught.
  std::vector<char> text(data, data + size);
  const char* begin = text.empty() ? "" : text.data();
  tVector<tSimDeviceConfig> devices;
  u32 line = 0;
  tStatus status;
  parseSimConfig(begin, size, devices, &line, status);
  if (status.isError()) {
    if (!devices.empty() || line == 0) __builtin_trap();
  } else {
    for (u64 i = 0; i < devices.size(); ++i) {
      const tSimDeviceConfig& d = devices[i];
      if (d.number > 65535 || d.token.empty()) __builtin_trap();
      if (d.registerBytes % 4096 || d.registerBytes < tSimDeviceConfig::kMinRegisterBytes ||
          d.registerBytes > tSimDeviceConfig::kMaxRegisterBytes)
        __builtin_trap();
      for (u64 j = 0; j < i; ++j)
        if (devices[j].number == d.number) __builtin_trap();
    }
  }
  tSimBitfileFacts facts;
  scanSimBitfile(begin, size, facts);
  return 0;
}
