// The option text a client sends when it opens a context: the resource it
// wants served, its session time-out and its version word.
#pragma once

#include "tavelsrv/tTypes.h"

// Longest resource a client may name; a longer one is refused.
constexpr u32 kMaxServedResourceBytes = 1023;

struct tConnectOptions {
  char resource[kMaxServedResourceBytes + 1];  // NUL-terminated, no NUL inside
  u32 rpcSessionTimeoutSeconds;
  u32 clientVersion;
};

// Reads exactly: resource, NUL, "RpcSessionTimeout=" digits, NUL,
// "VelClientVersion=" digits, nothing after. Never reads past length; false
// for any other text, for numbers above 2^32 - 1 and for a resource too long.
[[nodiscard]] bool parseConnectOptions(const u8* bytes, u32 length, tConnectOptions& out);
