// The RpcSessionTimeout setting as both ends of a remote connection time
// with it: the client's keep-alive (half of it) and the server's run-down of
// an idle context (all of it). Stored and sent as it is, used clamped.
#pragma once

#include "tavelsrv/tTypes.h"

constexpr u32 kRpcSessionTimeoutMinSeconds = 2;
constexpr u32 kRpcSessionTimeoutMaxSeconds = 86400;

constexpr u32 clampRpcSessionTimeoutSeconds(u32 seconds) {
  return seconds < kRpcSessionTimeoutMinSeconds   ? kRpcSessionTimeoutMinSeconds
         : seconds > kRpcSessionTimeoutMaxSeconds ? kRpcSessionTimeoutMaxSeconds
                                                  : seconds;
}
