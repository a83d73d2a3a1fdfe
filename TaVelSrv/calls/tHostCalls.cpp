#include "TaVelSrv/calls/tHostCalls.h"

#include <cstring>

#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/host/tNameValue.h"
#include "TaVelSrv/seams/iHost.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

constexpr u32 kHostStringCapacity = 256;
constexpr u32 kAliasCapacity = 64;
constexpr u32 kResourceListCapacity = 97;

// The host object of a server text, deleted at the end of the scope.
class tHostCall {
 public:
  tHostCall(nTAVELSRV200::iClientManager* manager, const char* server, tStatus& status)
      : host_(nullptr) {
    if (status.isError()) return;
    if (!manager) {
      TAVEL_SET_STATUS(status, kStatusInternal);
      return;
    }
    host_ = manager->openHost(nullptr, server, status);
    if (!host_ && !status.isError()) TAVEL_SET_STATUS(status, kStatusInternal);
  }
  ~tHostCall() { delete host_; }
  tHostCall(const tHostCall&) = delete;
  tHostCall& operator=(const tHostCall&) = delete;

  iHost* host() const { return host_; }

 private:
  iHost* host_;
};

// The host's text attribute, grown until it fits.
char* fetchHostString(iHost* host, u32 attribute, tStatus& status) {
  return fetchGrowingText(
      kHostStringCapacity,
      [host, attribute](char* buffer, u32 size, u32* needed, tStatus& attempt) {
        host->getString(attribute, buffer, size, needed, attempt);
      },
      status);
}

// The growing loop's text as a string; false (and nothing stored) on an error.
bool takeText(char* text, tString& out, tStatus& status) {
  if (!text) return false;
  out = tString(text);
  TaVelSrv_freeString(text);
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  return !status.isError();
}

bool sameText(const tString& cached, const char* text) {
  return strcmp(cached.cStr(), text ? text : "") == 0;
}

void storeText(tString& to, const char* text, tStatus& status) {
  to = tString(text ? text : "");
  if (to.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

enum class tRefresh : u8 { kWhenKeyChanges, kOnlyAtFirstIndex };

// Entry index of one of the three settings lists, refreshing the cache first
// when the index or the server asks for it.
bool cachedSettingsEntry(nTAVELSRV200::iClientManager* manager, tListCache& cache,
                         const char* server, u32 index, u32 attribute, tRefresh rule,
                         tString& entry, tStatus& status) {
  tHostCall call(manager, server, status);
  if (status.isError()) return false;
  tMutexLock hold(cache.lock);
  bool refresh = index == 0;
  if (rule == tRefresh::kWhenKeyChanges)
    refresh = refresh || !cache.valid || !sameText(cache.key, server);
  if (refresh) {
    tString fresh;
    if (!takeText(fetchHostString(call.host(), attribute, status), fresh, status)) return false;
    storeText(cache.key, server, status);
    cache.list = fresh;
    if (cache.list.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    if (status.isError()) return false;
    cache.valid = 1;
  }
  tString list(cache.list);
  if (list.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return false;
  }
  return getListField(list, index, entry, status);
}

char* mallocCopy(tString& text, tStatus& status) { return toMallocCString(text, status); }

// A server without host services still lists its devices one by one: the
// probe opens "VEL<index>" there and closes it again.
char* probeResource(tDeviceCalls& devices, const char* server, u32 index, tStatus& status) {
  char digits[21];
  formatDecimal(digits, index);
  tString name("VEL");
  name.appendText(digits);
  tString resource(server ? server : "");
  resource.append(name.cStr(), name.cStr() + name.size());
  if (name.allocFailed || resource.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  tStatus opened;
  const u32 session = devices.open(resource.cStr(), 1, opened);
  if (opened.code >= 0) {
    tStatus closing;
    closing.code = status.code;
    devices.close(session, closing);
    tStatus::merge(status, closing);
    return mallocCopy(name, status);
  }
  TAVEL_SET_STATUS(status, opened.code == kStatusDeviceNotFound ? kStatusPastEnd : opened.code);
  return nullptr;
}

}  // namespace

u32 tHostCalls::get32(const char* server, u32 attribute, tStatus& status) {
  tHostCall call(manager_, server, status);
  if (status.isError()) return 0;
  const u32 value = call.host()->get32(attribute, status);
  return status.isError() ? 0 : value;
}

void tHostCalls::set32(const char* server, u32 attribute, u32 value, tStatus& status) {
  tHostCall call(manager_, server, status);
  if (!status.isError()) call.host()->set32(attribute, value, status);
}

char* tHostCalls::getString(const char* server, u32 attribute, tStatus& status) {
  tHostCall call(manager_, server, status);
  if (status.isError()) return nullptr;
  return fetchHostString(call.host(), attribute, status);
}

void tHostCalls::setString(const char* server, u32 attribute, const char* text, tStatus& status) {
  tHostCall call(manager_, server, status);
  if (!status.isError()) call.host()->setString(attribute, text, status);
}

void tHostCalls::setAlias(const char* server, const char* alias, const char* resource,
                          tStatus& status) {
  tString text(alias ? alias : "");
  text.pushBack('=');
  text.appendText(resource ? resource : "");
  if (text.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  tHostCall call(manager_, server, status);
  if (!status.isError()) call.host()->setString(kHostStringOneAlias, text.cStr(), status);
}

bool tHostCalls::getAliases(const char* server, u32 index, char** alias, char** resource,
                            tStatus& status) {
  if (!alias || !resource) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (!caches_ && !status.isError()) TAVEL_SET_STATUS(status, kStatusInternal);
  if (status.isError()) return false;
  tString entry;
  if (!cachedSettingsEntry(manager_, caches_->aliases, server, index, kHostStringAllAliases,
                           tRefresh::kWhenKeyChanges, entry, status))
    return false;
  tString name, value;
  splitNameValue(entry, name, value, 0, 1, status);
  char* nameCopy = mallocCopy(name, status);
  char* valueCopy = mallocCopy(value, status);
  if (status.isError()) {
    TaVelSrv_freeString(nameCopy);
    TaVelSrv_freeString(valueCopy);
    return false;
  }
  *alias = nameCopy;
  *resource = valueCopy;
  return true;
}

char* tHostCalls::resolveAlias(const char* server, const char* text, u32 reverse, tStatus& status) {
  tHostCall call(manager_, server, status);
  if (status.isError()) return nullptr;
  iHost* host = call.host();
  return fetchGrowingText(
      kAliasCapacity,
      [host, text, reverse](char* buffer, u32 size, u32* needed, tStatus& attempt) {
        host->resolveAlias(text, buffer, size, needed, reverse, attempt);
      },
      status);
}

char* tHostCalls::renameAlias(const char* server, const char* resource, const char* alias,
                              u32 flags, tStatus& status) {
  tHostCall call(manager_, server, status);
  if (status.isError()) return nullptr;
  return call.host()->renameAlias(resource, alias, flags, status);
}

void tHostCalls::registerNotificationHandler(const char* server, tHostNotificationHandler callback,
                                             void* context, u8 remove, tStatus& status) {
  tHostCall call(manager_, server, status);
  if (!status.isError())
    call.host()->registerNotificationHandler(callback, context, remove, status);
}

char* tHostCalls::getDeviceAccess(const char* server, u32 index, char* sign, tStatus& status) {
  if (!caches_ && !status.isError()) TAVEL_SET_STATUS(status, kStatusInternal);
  if (status.isError()) return nullptr;
  tString entry;
  if (!cachedSettingsEntry(manager_, caches_->deviceAccess, server, index, kHostStringDeviceAccess,
                           tRefresh::kWhenKeyChanges, entry, status))
    return nullptr;
  if (entry.empty() || (entry[0] != '+' && entry[0] != '-')) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  tString pattern(entry.cStr() + 1, entry.cStr() + entry.size());
  char* result = mallocCopy(pattern, status);
  if (result && sign) *sign = entry[0];
  return result;
}

char* tHostCalls::getRecentDevices(const char* server, u32 index, tStatus& status) {
  if (!caches_ && !status.isError()) TAVEL_SET_STATUS(status, kStatusInternal);
  if (status.isError()) return nullptr;
  tString entry;
  if (!cachedSettingsEntry(manager_, caches_->recentDevices, server, index,
                           kHostStringRecentDevices, tRefresh::kOnlyAtFirstIndex, entry, status))
    return nullptr;
  return mallocCopy(entry, status);
}

char* tHostCalls::getResourceString(const char* server, const char* filter, u32 index,
                                    tStatus& status) {
  if ((!caches_ || !manager_) && !status.isError()) TAVEL_SET_STATUS(status, kStatusInternal);
  if (status.isError()) return nullptr;
  tStatus opening;
  iHost* host = manager_->openHost(nullptr, server, opening);
  if (opening.code == kStatusPeerTooOld) {
    delete host;
    if (filter && *filter) {
      tStatus::merge(status, opening);
      return nullptr;
    }
    return probeResource(devices_, server, index, status);
  }
  tStatus::merge(status, opening);
  if (!host && !status.isError()) TAVEL_SET_STATUS(status, kStatusInternal);
  if (status.isError()) {
    delete host;
    return nullptr;
  }
  tString entry;
  {
    tResourceListCache& cache = caches_->resources;
    tMutexLock hold(cache.lock);
    if (index == 0 || !sameText(cache.server, server) || !sameText(cache.filter, filter)) {
      auto fetchResources = [host, filter](char* buffer, u32 size, u32* needed, tStatus& attempt) {
        host->getResourceString(filter, buffer, size, needed, attempt);
      };
      tString fresh;
      if (takeText(fetchGrowingText(kResourceListCapacity, fetchResources, status), fresh,
                   status)) {
        storeText(cache.server, server, status);
        storeText(cache.filter, filter, status);
        cache.list = fresh;
        if (cache.list.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      }
    }
    if (!status.isError()) getListField(cache.list, index, entry, status);
  }
  delete host;
  if (status.isError()) return nullptr;
  return mallocCopy(entry, status);
}

bool tHostCalls::copyLocalResourceString(u32 index, char* buffer, u32 bufferSize, u32* required,
                                         tStatus& status) {
  char* text = getResourceString(nullptr, nullptr, index, status);
  if (!text) return false;
  tStatus copying;
  TAVEL_SET_STATUS(copying, kWarningResourceLookup);
  tString entry(text);
  TaVelSrv_freeString(text);
  if (entry.allocFailed) TAVEL_SET_STATUS(copying, kStatusOutOfMemory);
  const bool copied = copyStringToCallerBuffer(entry, buffer, bufferSize, required, copying);
  tStatus::merge(status, copying);
  return copied;
}
