// The plain host family: each export opens a host object through the client
// manager, makes one call on it and deletes it again.
#include <cstring>

#include "TaVelSrv/calls/tListCaches.h"
#include "TaVelSrv/client/tClientManager.h"
#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/host/tNameValue.h"
#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/seams/iHost.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsrv.h"

namespace {

constexpr u32 kHostStringCapacity = 256;
constexpr u32 kAliasCapacity = 64;
constexpr u32 kResourceListCapacity = 97;

// The host object of a server text, deleted at the end of the scope.
class tHostCall {
 public:
  tHostCall(const char* server, tStatus& status) : host_(nullptr) {
    if (status.isError()) return;
    nTAVELSRV200::iClientManager* manager = nTAVELSRV200::iClientManager::getInstance();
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
bool cachedSettingsEntry(tListCache& cache, const char* server, u32 index, u32 attribute,
                         tRefresh rule, tString& entry, tStatus& status) {
  tHostCall call(server, status);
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
char* probeResource(const char* server, u32 index, tStatus& status) {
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
  i32 opened = 0;
  const u32 session = TaVelSrv_device_open(resource.cStr(), &opened);
  if (opened >= 0) {
    i32 closed = status.code;
    TaVelSrv_device_close(session, &closed);
    tStatus closing;
    closing.code = closed;
    tStatus::merge(status, closing);
    return mallocCopy(name, status);
  }
  TAVEL_SET_STATUS(status, opened == kStatusDeviceNotFound ? kStatusPastEnd : opened);
  return nullptr;
}

}  // namespace

extern "C" {

uint32_t TaVelSrv_host_get32(const char* server, uint32_t attribute, int32_t* word) {
  tEntryStatus status(word);
  tHostCall call(server, status.status());
  if (status.status().isError()) return 0;
  const u32 value = call.host()->get32(attribute, status.status());
  return status.status().isError() ? 0 : value;
}

void TaVelSrv_host_set32(const char* server, uint32_t attribute, uint32_t value, int32_t* word) {
  tEntryStatus status(word);
  tHostCall call(server, status.status());
  if (!status.status().isError()) call.host()->set32(attribute, value, status.status());
}

char* TaVelSrv_host_getString(const char* server, uint32_t attribute, int32_t* word) {
  tEntryStatus status(word);
  tHostCall call(server, status.status());
  if (status.status().isError()) return nullptr;
  return fetchHostString(call.host(), attribute, status.status());
}

static void setHostString(const char* server, u32 attribute, const char* text, int32_t* word) {
  tEntryStatus status(word);
  tHostCall call(server, status.status());
  if (!status.status().isError()) call.host()->setString(attribute, text, status.status());
}

void TaVelSrv_host_setAliases(const char* server, const char* aliases, int32_t* word) {
  setHostString(server, kHostStringAllAliases, aliases, word);
}

void TaVelSrv_host_setAlias(const char* server, const char* alias, const char* resource,
                            int32_t* word) {
  tEntryStatus status(word);
  tString text(alias ? alias : "");
  text.pushBack('=');
  text.appendText(resource ? resource : "");
  if (text.allocFailed) TAVEL_SET_STATUS(status.status(), kStatusOutOfMemory);
  tHostCall call(server, status.status());
  if (!status.status().isError())
    call.host()->setString(kHostStringOneAlias, text.cStr(), status.status());
}

bool TaVelSrv_host_getAliases(const char* server, uint32_t index, char** alias, char** resource,
                              int32_t* word) {
  tEntryStatus status(word);
  if (!alias || !resource) TAVEL_SET_STATUS(status.status(), kStatusInvalidArgument);
  tListCaches* caches = currentListCaches();
  if (!caches && !status.status().isError()) TAVEL_SET_STATUS(status.status(), kStatusInternal);
  if (status.status().isError()) return false;
  tString entry;
  if (!cachedSettingsEntry(caches->aliases, server, index, kHostStringAllAliases,
                           tRefresh::kWhenKeyChanges, entry, status.status()))
    return false;
  tString name, value;
  splitNameValue(entry, name, value, 0, 1, status.status());
  char* nameCopy = mallocCopy(name, status.status());
  char* valueCopy = mallocCopy(value, status.status());
  if (status.status().isError()) {
    TaVelSrv_freeString(nameCopy);
    TaVelSrv_freeString(valueCopy);
    return false;
  }
  *alias = nameCopy;
  *resource = valueCopy;
  return true;
}

char* TaVelSrv_host_resolveAlias(const char* server, const char* text, uint32_t reverse,
                                 int32_t* word) {
  tEntryStatus status(word);
  tHostCall call(server, status.status());
  if (status.status().isError()) return nullptr;
  iHost* host = call.host();
  return fetchGrowingText(
      kAliasCapacity,
      [host, text, reverse](char* buffer, u32 size, u32* needed, tStatus& attempt) {
        host->resolveAlias(text, buffer, size, needed, reverse, attempt);
      },
      status.status());
}

char* TaVelSrv_host_renameAlias(const char* server, const char* resource, const char* alias,
                                uint32_t flags, int32_t* word) {
  tEntryStatus status(word);
  tHostCall call(server, status.status());
  if (status.status().isError()) return nullptr;
  return call.host()->renameAlias(resource, alias, flags, status.status());
}

void TaVelSrv_host_registerNotificationHandler(const char* server,
                                               TaVelSrv_host_notificationHandler callback,
                                               void* context, uint8_t remove, int32_t* word) {
  tEntryStatus status(word);
  tHostCall call(server, status.status());
  if (!status.status().isError())
    call.host()->registerNotificationHandler(callback, context, remove, status.status());
}

void TaVelSrv_host_setDeviceAccess(const char* server, const char* accessList, int32_t* word) {
  setHostString(server, kHostStringDeviceAccess, accessList, word);
}

char* TaVelSrv_host_getDeviceAccess(const char* server, uint32_t index, char* sign, int32_t* word) {
  tEntryStatus status(word);
  tListCaches* caches = currentListCaches();
  if (!caches && !status.status().isError()) TAVEL_SET_STATUS(status.status(), kStatusInternal);
  if (status.status().isError()) return nullptr;
  tString entry;
  if (!cachedSettingsEntry(caches->deviceAccess, server, index, kHostStringDeviceAccess,
                           tRefresh::kWhenKeyChanges, entry, status.status()))
    return nullptr;
  if (entry.empty() || (entry[0] != '+' && entry[0] != '-')) {
    TAVEL_SET_STATUS(status.status(), kStatusInternal);
    return nullptr;
  }
  tString pattern(entry.cStr() + 1, entry.cStr() + entry.size());
  char* result = mallocCopy(pattern, status.status());
  if (result && sign) *sign = entry[0];
  return result;
}

void TaVelSrv_setRecentDevices(const char* server, const char* list, int32_t* word) {
  setHostString(server, kHostStringRecentDevices, list, word);
}

char* TaVelSrv_getRecentDevices(const char* server, uint32_t index, int32_t* word) {
  tEntryStatus status(word);
  tListCaches* caches = currentListCaches();
  if (!caches && !status.status().isError()) TAVEL_SET_STATUS(status.status(), kStatusInternal);
  if (status.status().isError()) return nullptr;
  tString entry;
  if (!cachedSettingsEntry(caches->recentDevices, server, index, kHostStringRecentDevices,
                           tRefresh::kOnlyAtFirstIndex, entry, status.status()))
    return nullptr;
  return mallocCopy(entry, status.status());
}

char* TaVelSrv_host_getResourceString(const char* server, const char* filter, uint32_t index,
                                      int32_t* word) {
  tEntryStatus status(word);
  tListCaches* caches = currentListCaches();
  nTAVELSRV200::iClientManager* manager = nTAVELSRV200::iClientManager::getInstance();
  if ((!caches || !manager) && !status.status().isError())
    TAVEL_SET_STATUS(status.status(), kStatusInternal);
  if (status.status().isError()) return nullptr;
  tStatus opening;
  iHost* host = manager->openHost(nullptr, server, opening);
  if (opening.code == kStatusPeerTooOld) {
    delete host;
    if (filter && *filter) {
      tStatus::merge(status.status(), opening);
      return nullptr;
    }
    return probeResource(server, index, status.status());
  }
  tStatus::merge(status.status(), opening);
  if (!host && !status.status().isError()) TAVEL_SET_STATUS(status.status(), kStatusInternal);
  if (status.status().isError()) {
    delete host;
    return nullptr;
  }
  tString entry;
  {
    tResourceListCache& cache = caches->resources;
    tMutexLock hold(cache.lock);
    if (index == 0 || !sameText(cache.server, server) || !sameText(cache.filter, filter)) {
      auto fetchResources = [host, filter](char* buffer, u32 size, u32* needed, tStatus& attempt) {
        host->getResourceString(filter, buffer, size, needed, attempt);
      };
      tString fresh;
      if (takeText(fetchGrowingText(kResourceListCapacity, fetchResources, status.status()), fresh,
                   status.status())) {
        storeText(cache.server, server, status.status());
        storeText(cache.filter, filter, status.status());
        cache.list = fresh;
        if (cache.list.allocFailed) TAVEL_SET_STATUS(status.status(), kStatusOutOfMemory);
      }
    }
    if (!status.status().isError()) getListField(cache.list, index, entry, status.status());
  }
  delete host;
  if (status.status().isError()) return nullptr;
  return mallocCopy(entry, status.status());
}

bool TaVelSrv_getRsrcString(uint32_t index, char* buffer, uint32_t bufferSize, uint32_t* required,
                            int32_t* word) {
  if (word && *word == 0) *word = kWarningResourceLookup;
  char* text = TaVelSrv_host_getResourceString(nullptr, nullptr, index, word);
  if (!text) return false;
  tStatusInt32Writeback status(word);
  tStatus copying;
  TAVEL_SET_STATUS(copying, kWarningResourceLookup);
  tString entry(text);
  TaVelSrv_freeString(text);
  if (entry.allocFailed) TAVEL_SET_STATUS(copying, kStatusOutOfMemory);
  const bool copied = copyStringToCallerBuffer(entry, buffer, bufferSize, required, copying);
  tStatus::merge(status.status(), copying);
  return copied;
}

}  // extern "C"
