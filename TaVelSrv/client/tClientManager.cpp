#include "TaVelSrv/client/tClientManager.h"

#include <atomic>

#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/resource/tResourceStringParser.h"
#include "TaVelSrv/session/tFpgaSessionNull.h"
#include "TaVelSrv/session/tSessionCodes.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "taorda/quarks/tMemory.h"

namespace {

std::atomic<tClientManager*> gManager{nullptr};

tFpgaSession* openForTable(const tString& resource, u8 resolveAliases, u32 mode, tStatus& status) {
  nTAVELSRV200::iClientManager* manager = nTAVELSRV200::iClientManager::getInstance();
  if (!manager) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  return manager->openSession(resource.cStr(), resolveAliases, mode, status);
}

}  // namespace

nTAVELSRV200::iClientManager* nTAVELSRV200::iClientManager::getInstance() {
  return gManager.load();
}

void* tClientManager::operator new(std::size_t size) noexcept { return allocateMemory(size); }
void tClientManager::operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

void tClientManager::create(tStatus& status) {
  if (status.isError()) return;
  if (gManager.load()) {
    TAVEL_SET_STATUS(status, kStatusCreatedTwice);
    return;
  }
  tClientManager* manager = new tClientManager();
  if (!manager) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  tClientManager* expected = nullptr;
  if (!gManager.compare_exchange_strong(expected, manager)) {
    TAVEL_SET_STATUS(status, kStatusCreatedTwice);
    delete manager;
    return;
  }
  tFpgaSessionTable::setSessionOpener(openForTable);
}

void tClientManager::destroy() {
  tClientManager* manager = gManager.exchange(nullptr);
  if (!manager) return;
  tFpgaSessionTable::setSessionOpener(nullptr);
  delete manager;
}

tFpgaSession* tClientManager::openSession(const char* resource, u8 resolveAliases, u32 mode,
                                          tStatus& status) {
  (void)mode;  // local sessions have no open modes
  if (status.isError()) return nullptr;
  tString text(resource ? resource : "");
  if (text.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  tResourceStringParser parsed;
  parsed.parse(text, resolveAliases, status);
  if (status.isError()) return nullptr;
  const u32 kind = parsed.getKind();
  if (kind != tResourceStringParser::kNumberedDevice && kind != tResourceStringParser::kNull) {
    TAVEL_SET_STATUS(status, kStatusInvalidResource);
    return nullptr;
  }
  if (parsed.remote || parsed.isRemote()) {
    // The remote session chain is not built yet.
    TAVEL_SET_STATUS(status, kStatusNotImplemented);
    return nullptr;
  }
  if (kind == tResourceStringParser::kNull) {
    tFpgaSession* session = new tFpgaSessionNull(kStatusInvalidSession);
    if (!session) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return session;
  }
  tDeviceList* list = tDeviceList::instance();
  if (!list) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  return list->openSession(parsed.getIndex(), status);
}

tFpgaSession* tClientManager::openSessionByNumber(u16 number, tStatus& status) {
  char name[3 + 21] = "VEL";
  formatDecimal(name + 3, number);
  return openSession(name, 1, 0, status);
}

tFpgaSession* tClientManager::openSessionDefault(const char* resource, tStatus& status) {
  return openSession(resource, 1, 0, status);
}

tTransport* tClientManager::serveSession(const char*, const char*, u32, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotImplemented);
  return nullptr;
}

iHost* tClientManager::openHost(const char*, const char*, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotImplemented);
  return nullptr;
}

iAccessChecker* tClientManager::getAccessChecker(const char*, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotImplemented);
  return nullptr;
}

u32 tClientManager::getServerVersion(const tString&, const tString&, const tString&,
                                     tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotImplemented);
  return 0;
}

u32 tClientManager::getServerVersionLegacy(const tString&, const tString&, const tString&,
                                           tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotImplemented);
  return 0;
}

iHost* openHostForServer(const char* host, tStatus& status) {
  nTAVELSRV200::iClientManager* manager = nTAVELSRV200::iClientManager::getInstance();
  if (!manager) {
    if (!status.isError()) TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  return manager->openHost(nullptr, host, status);
}
