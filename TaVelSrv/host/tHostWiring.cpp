/*
 * Connects the session table, the resource parser, the connection code and the child poll to the
 * host settings by installing plain functions in them. Those functions find the host when they are
 * called, through tHost::instance or openHostForServer, or read the settings file directly.
 * installHostWiring puts them in place and removeHostWiring takes them out again.
 */
#include "TaVelSrv/host/tHostWiring.h"

#include "TaVelSrv/client/tClientManager.h"
#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/host/tDeviceAccessCheck.h"
#include "TaVelSrv/host/tHost.h"
#include "TaVelSrv/resource/tResourceStringParser.h"
#include "TaVelSrv/seams/iHost.h"
#include "TaVelSrv/seams/tConnectionSettings.h"
#include "TaVelSrv/seams/tFpgaSettings.h"
#include "TaVelSrv/settings/tSettingsPaths.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "taorda/quarks/tOwned.h"
#include "tavelshared/ini/tIniText.h"

namespace {

constexpr u32 kAccessListCapacity = 256;

u32 readLocalSetting(u32 attribute, u32 fallback, tStatus& status) {
  if (status.isError()) return 0;
  tHost* host = tHost::instance();
  // Without a host object the fallback is returned and status stays clean, so the caller cannot
  // tell it from a stored value.
  if (!host) return fallback;
  return host->readSetting(attribute, status);
}

// The segment size only tunes the table: settings that cannot be read (a
// device library that is missing blocks their upgrade) must not make every
// open fail, "NULL" included, so the default stands in.
u32 readSegmentSize(tStatus& status) {
  if (status.isError()) return 0;
  // The read reports into a local status, so its failure never reaches the caller.
  tStatus own;
  u32 size = readLocalSetting(kHostNumberTableSegmentSize, kDefaultTableSegmentSize, own);
  return own.isError() ? kDefaultTableSegmentSize : size;
}

u32 readRpcTimeout(tStatus& status) {
  return readLocalSetting(kHostNumberRpcTimeout, kDefaultRpcTimeoutSeconds, status);
}

u32 readRpcSessionTimeout(tStatus& status) {
  return readLocalSetting(kHostNumberRpcSessionTimeout, kDefaultRpcSessionTimeoutSeconds, status);
}

iAccessChecker* checkerForHost(const char* host, tStatus& status) {
  if (status.isError()) return nullptr;
  // The host object is needed only while its access list is read. If opening fails,
  // accessCheckerOfHost sees the error and returns null, and deleting a null object does nothing.
  iHost* object = openHostForServer(host ? host : "", status);
  iAccessChecker* checker = accessCheckerOfHost(object, status);
  delete object;
  return checker;
}

// Installed by address, so it lives at namespace scope and outlasts any single call.
const tConnectionSettings kConnectionSettings = {readRpcTimeout, readRpcSessionTimeout,
                                                 checkerForHost};

// Read straight from the file, without its lock file and never written: a
// file that cannot be read, a missing key or a value that is no number leave
// the default.
u32 readChildPollFromSettingsFile() {
  tStatus status;
  tString path;
  getSettingsFolderPath(path, status);
  if (status.isError()) return kDefaultFpgaChildPollMs;
  path.appendText(kSettingsFileName);
  tIniText* ini = path.allocFailed ? nullptr : tIniText::create();
  if (!ini) return kDefaultFpgaChildPollMs;
  u32 result = kDefaultFpgaChildPollMs;
  u32 value = 0;
  // load answers 0 for success but getGeneralInt answers 1 for a number found. Only when both hold
  // does value replace the default.
  if (ini->load(path.cStr()) == 0 && ini->getGeneralInt("FpgaChildPollMs", value) == 1)
    result = value;
  tIniText::destroy(ini);
  return result;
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
  // Being noexcept, a failed allocation makes the new expression yield null instead of running the
  // constructor. Memory from here must go back through the matching operator delete.
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

 private:
  iHost* host_;
};

iAliasHost* openAliasHost(const char* urlPrefix, tStatus& status) {
  tOwned<iHost> host(openHostForServer(urlPrefix, status));
  if (status.isError()) return nullptr;
  // The host is passed as a raw pointer and released only once the wrapper exists. If making the
  // wrapper fails, the local owner still deletes the host, so it is freed exactly once either way.
  tOwned<tAliasHost> aliasHost = tOwned<tAliasHost>::make(status, host.get());
  if (aliasHost) host.release();  // the alias host owns it now
  return aliasHost.release();
}

}  // namespace

void installHostWiring() {
  tResourceStringParser::setAliasHostOpener(openAliasHost);
  tFpgaSessionTable::setSegmentSizeReader(readSegmentSize);
  installConnectionSettings(&kConnectionSettings);
  installFpgaChildPollReader(readChildPollFromSettingsFile);
}

void removeHostWiring() {
  // Undone in the reverse order of installing.
  installFpgaChildPollReader(nullptr);
  installConnectionSettings(nullptr);
  tFpgaSessionTable::setSegmentSizeReader(nullptr);
  tResourceStringParser::setAliasHostOpener(nullptr);
}

iAccessChecker* accessCheckerOfHost(iHost* host, tStatus& status) {
  if (status.isError()) return nullptr;
  // A null host without an error is reported as kStatusInternal, so a null result always comes
  // with a status to explain it.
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
  // The fetched text is freed as soon as it is copied, so the returns below have nothing to clean
  // up.
  TaVelSrv_freeString(text);
  if (list.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  return tDeviceAccessCheck::create(list, status);
}
