#include "TaVelSrv/library/tLibrary.h"

#include <new>

#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/host/tDeviceAccessCheck.h"
#include "TaVelSrv/settings/tSettingsPaths.h"
#include "taorda/quarks/tMemory.h"
#include "taorda/quarks/tOwned.h"
#include "tavelshared/ini/tIniText.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

constexpr u32 kAccessListCapacity = 256;

// The device access list of a host object as a checker; the caller deletes it.
iAccessChecker* accessCheckerOfHost(iHost* host, tStatus& status) {
  if (status.isError()) return nullptr;
  if (!host) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  char* text = fetchGrowingText(
      kAccessListCapacity,
      [host](char* buffer, u32 bufferSize, u32* needed, tStatus& attempt) {
        host->getString(kHostStringDeviceAccess, buffer, bufferSize, needed, attempt);
      },
      status);
  if (!text) return nullptr;
  tString list(text);
  TaVelSrv_freeString(text);
  if (list.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  return tDeviceAccessCheck::create(list, status);
}

// Alias resolution on the host that a URL prefix names.
class tAliasHost : public iAliasHost {
 public:
  explicit tAliasHost(iHost* host) : host_(host) {}
  ~tAliasHost() override { delete host_; }
  void resolveAlias(const char* name, char* buffer, u32 bufferSize, u32* needed, u8 reverse,
                    tStatus& status) override {
    host_->resolveAlias(name, buffer, bufferSize, needed, reverse, status);
  }
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

 private:
  iHost* host_;
};

template <class T>
T* orOwn(T* given, T* own) {
  return given ? given : own;
}

}  // namespace

tLibraryRoot::tLibraryRoot(const tLibrarySeams& seams)
    : deviceList_(),
      host_(deviceList_),
      clientManager_(deviceList_, host_, *orOwn<iConnectionSettings>(seams.connections, this),
                     orOwn<iAliasHostOpener>(seams.aliasHosts, this)),
      broker_(),
      sessionTable_(orOwn<iSessionOpener>(seams.opener, &clientManager_),
                    orOwn<iSegmentSize>(seams.segmentSize, this), broker_),
      fpgaSettings_(*orOwn<iFpgaSettings>(seams.fpgaSettings, this)) {}

void tLibraryRoot::initialize(tStatus& status) {
  deviceList_.initialize(status);
  if (!status.isError()) host_.initialize(status);
  if (!status.isError()) clientManager_.initialize(status);
  if (!status.isError()) broker_.initialize(status);
  if (!status.isError()) sessionTable_.initialize(status);
  if (!status.isError()) listCaches_.initialize(status);
  if (!status.isError()) retiredHostLibraries_.initialize(status);
}

void tLibraryRoot::attach(const tLibrarySeams& seams, tStatus& status) {
  // A refusal is this caller's: the current library, and the code its exports
  // report, stay as they are.
  if (!status.isError() && current()) {
    TAVEL_SET_STATUS(status, kStatusCreatedTwice);
    return;
  }
  void* memory = status.isError() ? nullptr : allocateWithStatus(sizeof(tLibraryRoot), status);
  tLibraryRoot* library = memory ? ::new (memory) tLibraryRoot(seams) : nullptr;
  if (library) library->initialize(status);
  tLibraryRoot* expected = nullptr;
  if (library && !status.isError() && !current_.compare_exchange_strong(expected, library)) {
    release(library);
    TAVEL_SET_STATUS(status, kStatusCreatedTwice);
    return;
  }
  if (status.isError()) release(library);
  attachCode_.store(status.code);
}

void tLibraryRoot::detach() { release(current_.exchange(nullptr)); }

void tLibraryRoot::release(tLibraryRoot* library) {
  if (!library) return;
  library->~tLibraryRoot();
  void* memory = library;
  freeOwnedBuffer(&memory);
}

u32 tLibraryRoot::tableSegmentSize(tStatus& status) {
  if (status.isError()) return 0;
  // The segment size only tunes the table: settings that cannot be read (a
  // device library that is missing blocks their upgrade) must not make every
  // open fail, "NULL" included, so the default stands in.
  tStatus own;
  u32 size = host_.readSetting(kHostNumberTableSegmentSize, own);
  return own.isError() ? kDefaultTableSegmentSize : size;
}

u32 tLibraryRoot::rpcTimeoutSeconds(tStatus& status) {
  if (status.isError()) return 0;
  return host_.readSetting(kHostNumberRpcTimeout, status);
}

u32 tLibraryRoot::rpcSessionTimeoutSeconds(tStatus& status) {
  if (status.isError()) return 0;
  return host_.readSetting(kHostNumberRpcSessionTimeout, status);
}

iAccessChecker* tLibraryRoot::makeAccessChecker(const char* host, tStatus& status) {
  if (status.isError()) return nullptr;
  iHost* object = clientManager_.openHost(nullptr, host ? host : "", status);
  iAccessChecker* checker = accessCheckerOfHost(object, status);
  delete object;
  return checker;
}

iAliasHost* tLibraryRoot::openAliasHost(const char* urlPrefix, tStatus& status) {
  tOwned<iHost> host(clientManager_.openHost(nullptr, urlPrefix, status));
  if (status.isError()) return nullptr;
  tOwned<tAliasHost> aliasHost = tOwned<tAliasHost>::make(status, host.get());
  if (aliasHost) host.release();  // the alias host owns it now
  return aliasHost.release();
}

// Read straight from the file on every call, without its lock file and never
// written: a file that cannot be read, a missing key or a value that is no
// number leave the default.
u32 tLibraryRoot::fpgaChildPollMs(tStatus&) {
  tStatus own;
  tString path;
  getSettingsFolderPath(path, own);
  if (own.isError()) return kDefaultFpgaChildPollMs;
  path.appendText(kSettingsFileName);
  tIniText* ini = path.allocFailed ? nullptr : tIniText::create();
  if (!ini) return kDefaultFpgaChildPollMs;
  u32 result = kDefaultFpgaChildPollMs;
  u32 value = 0;
  if (ini->load(path.cStr()) == 0 && ini->getGeneralInt("FpgaChildPollMs", value) == 1)
    result = value;
  tIniText::destroy(ini);
  return result;
}

nTAVELSRV200::iClientManager* nTAVELSRV200::iClientManager::getInstance() {
  tLibraryRoot* library = tLibraryRoot::current();
  return library ? &library->clientManager() : nullptr;
}
