// The option text a client sends with its open, as the server process reads it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "server/tConnectOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  tConnectOptions options;
  if (parseConnectOptions(data, static_cast<u32>(size), options)) {
    // What was taken must be the text before the first NUL, whole.
    const size_t length = strlen(options.resource);
    if (length > kMaxServedResourceBytes || length >= size || data[length] != 0 ||
        memcmp(options.resource, data, length) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
