#include "TaVelSrv/calls/tListCaches.h"

namespace {
constexpr char kNoFilterYet[] = "invalid pattern";
}

void tListCaches::initialize(tStatus& status) {
  resources.lock.initialize(status);
  resources.server = tString("");
  resources.filter = tString(kNoFilterYet);
  resources.list = tString("");
  aliases.lock.initialize(status);
  deviceAccess.lock.initialize(status);
  recentDevices.lock.initialize(status);
  tListCache* const caches[] = {&aliases, &deviceAccess, &recentDevices};
  for (tListCache* cache : caches) {
    cache->key = tString("");
    cache->list = tString("");
    if (cache->key.allocFailed || cache->list.allocFailed) resources.filter.allocFailed = 1;
  }
  if (!status.isError() &&
      (resources.server.allocFailed || resources.filter.allocFailed || resources.list.allocFailed))
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

tListCaches::~tListCaches() {
  // Never-initialised mutexes are skipped by destroy.
  recentDevices.lock.destroy();
  deviceAccess.lock.destroy();
  aliases.lock.destroy();
  resources.lock.destroy();
}
