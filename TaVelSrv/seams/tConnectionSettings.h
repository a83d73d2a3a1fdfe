// The host settings that remote connections read: RPC time-outs and the
// access checker. The library hands the host settings' reader in; code handed
// the defaults below reads no settings at all.
#pragma once

#include "taorda/protons/tStatus.h"
#include "tavelsrv/iAccessChecker.h"
#include "tavelsrv/tRpcSessionTimeout.h"

constexpr u32 kDefaultRpcTimeoutSeconds = 15;
constexpr u32 kDefaultRpcSessionTimeoutSeconds = 300;

class iConnectionSettings {
 public:
  virtual ~iConnectionSettings() = default;
  virtual u32 rpcTimeoutSeconds(tStatus& status) = 0;
  // As stored; callers that time something with it clamp it first.
  virtual u32 rpcSessionTimeoutSeconds(tStatus& status) = 0;
  // The checker for the device access list of host (null or "": this
  // machine); the caller deletes it.
  virtual iAccessChecker* makeAccessChecker(const char* host, tStatus& status) = 0;
};

// The settings without host settings: the default time-outs, and full access
// for 127.0.0.1 only.
class tDefaultConnectionSettings : public iConnectionSettings {
 public:
  u32 rpcTimeoutSeconds(tStatus& status) override;
  u32 rpcSessionTimeoutSeconds(tStatus& status) override;
  iAccessChecker* makeAccessChecker(const char* host, tStatus& status) override;
};

class tLoopbackAccessChecker : public iAccessChecker {
 public:
  char check(const char* peer, tStatus& status) override;
};
