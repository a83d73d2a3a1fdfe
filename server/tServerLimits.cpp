/*
 * Starts from the runtime's default configuration and overwrites a bound only when its environment
 * variable passes readSetting. The variables are read independently, so one bad value leaves the
 * others in effect.
 */
#include "server/tServerLimits.h"

#include <cstdlib>

namespace {

// The decimal value of name, when it is one from low to high.
bool readSetting(const char* name, u64 low, u64 high, u64& value) {
  const char* text = getenv(name);
  if (!text || !*text) return false;
  u64 parsed = 0;
  for (const char* at = text; *at; ++at) {
    if (*at < '0' || *at > '9') return false;
    parsed = parsed * 10 + u64(*at - '0');
    // Testing after each digit stops a long number early, before the multiplication could wrap.
    if (parsed > high) return false;
  }
  if (parsed < low) return false;
  value = parsed;
  return true;
}

}  // namespace

tRpcServerConfig serverLimitsFromEnvironment() {
  tRpcServerConfig config;
  u64 value = 0;
  if (readSetting("TAVEL_SERVER_STALL_MS", 1, 0x7FFFFFFF, value)) {
    config.stallTimeoutMs = u32(value);
  }
  if (readSetting("TAVEL_SERVER_BIND_MS", 1, 0x7FFFFFFF, value)) config.bindTimeoutMs = u32(value);
  // The ceiling is the server's total, so one peer's share cannot exceed it.
  if (readSetting("TAVEL_SERVER_CONNECTIONS_PER_PEER", 1, config.maxConnections, value)) {
    config.maxConnectionsPerPeer = u32(value);
  }
  if (readSetting("TAVEL_SERVER_MEMORY_MIB", 1, 1u << 20, value)) {
    // Turns MiB into bytes in 64 bits: 64 becomes 67108864.
    config.maxBytesInFlight = value << 20;
  }
  return config;
}
