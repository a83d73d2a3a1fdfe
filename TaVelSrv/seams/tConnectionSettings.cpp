/*
 * Answers the time-outs and the access checker from an installed table of readers, falling back to
 * built-in defaults when the table or the wanted reader is null.
 */
#include "TaVelSrv/seams/tConnectionSettings.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "taorda/quarks/tOwned.h"

namespace {

std::atomic<const tConnectionSettings*> gSettings{nullptr};

}  // namespace

void installConnectionSettings(const tConnectionSettings* settings) { gSettings.store(settings); }

u32 readRpcTimeoutSeconds(tStatus& status) {
  // Loaded once, so the null tests and the call use the same table even if another is installed
  // meanwhile.
  const tConnectionSettings* settings = gSettings.load();
  if (status.isError()) return 0;
  if (settings && settings->rpcTimeoutSeconds) return settings->rpcTimeoutSeconds(status);
  return kDefaultRpcTimeoutSeconds;
}

u32 readRpcSessionTimeoutSeconds(tStatus& status) {
  const tConnectionSettings* settings = gSettings.load();
  if (status.isError()) return 0;
  if (settings && settings->rpcSessionTimeoutSeconds) {
    return settings->rpcSessionTimeoutSeconds(status);
  }
  return kDefaultRpcSessionTimeoutSeconds;
}

iAccessChecker* makeAccessChecker(const char* host, tStatus& status) {
  if (status.isError()) return nullptr;
  const tConnectionSettings* settings = gSettings.load();
  if (settings && settings->makeAccessChecker) return settings->makeAccessChecker(host, status);
  // release hands the new checker to the caller, who then owns it.
  return tOwned<tLoopbackAccessChecker>::make(status).release();
}

char tLoopbackAccessChecker::check(const char* peer, tStatus& status) {
  if (status.isError()) return '-';
  // Exact text comparison: "localhost" and "::1" get '-', as does a null peer.
  return peer && strcmp(peer, "127.0.0.1") == 0 ? '+' : '-';
}
