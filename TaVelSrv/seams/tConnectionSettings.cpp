#include "TaVelSrv/seams/tConnectionSettings.h"

#include <cstring>

#include "taorda/quarks/tOwned.h"

u32 tDefaultConnectionSettings::rpcTimeoutSeconds(tStatus& status) {
  return status.isError() ? 0 : kDefaultRpcTimeoutSeconds;
}

u32 tDefaultConnectionSettings::rpcSessionTimeoutSeconds(tStatus& status) {
  return status.isError() ? 0 : kDefaultRpcSessionTimeoutSeconds;
}

iAccessChecker* tDefaultConnectionSettings::makeAccessChecker(const char*, tStatus& status) {
  if (status.isError()) return nullptr;
  return tOwned<tLoopbackAccessChecker>::make(status).release();
}

char tLoopbackAccessChecker::check(const char* peer, tStatus& status) {
  if (status.isError()) return '-';
  // Exact text comparison: "localhost" and "::1" get '-', as does a null peer.
  return peer && strcmp(peer, "127.0.0.1") == 0 ? '+' : '-';
}
