// The host settings that remote connections read: RPC time-outs and the
// access checker. The host settings install their readers here; until they
// do, the defaults below apply.
#pragma once

#include "tavelsrv/iAccessChecker.h"
#include "taorda/protons/tStatus.h"
#include "tavelsrv/tRpcSessionTimeout.h"

constexpr u32 kDefaultRpcTimeoutSeconds = 15;
constexpr u32 kDefaultRpcSessionTimeoutSeconds = 300;

// Any member may be null: that setting keeps its default.
struct tConnectionSettings {
  u32 (*rpcTimeoutSeconds)(tStatus& status);
  u32 (*rpcSessionTimeoutSeconds)(tStatus& status);
  // The checker for the device access list of host (null or "": this machine).
  iAccessChecker* (*makeAccessChecker)(const char* host, tStatus& status);
};

// settings must outlive every connection; null goes back to the defaults.
void installConnectionSettings(const tConnectionSettings* settings);

u32 readRpcTimeoutSeconds(tStatus& status);
// As stored; callers that time something with it clamp it first.
u32 readRpcSessionTimeoutSeconds(tStatus& status);
iAccessChecker* makeAccessChecker(const char* host, tStatus& status);

// The checker while no host settings are installed: full access for
// 127.0.0.1 only.
class tLoopbackAccessChecker : public iAccessChecker {
 public:
  char check(const char* peer, tStatus& status) override;
};
