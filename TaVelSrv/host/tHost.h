// The host settings of this machine: the process-wide host object over the
// settings file and the alias manager, and its change notifications.
#pragma once

#include "TaVelSrv/seams/iHost.h"
#include "tamur/tString.h"
#include "tamur/tVector.h"
#include "taorda/quarks/tMutex.h"
#include "taorda/quarks/tOwned.h"
#include "taorda/quarks/tRunnable.h"
#include "taorda/quarks/tThreadSafety.h"
#include "tavelsrv/device/iChangeListener.h"

class tAliasManager;
class tDeviceList;
class tVelIniFileMonitored;

struct tHostHandler {
  tHostNotificationHandler callback;
  void* context;
};

class tHost : public iHost, public iChangeListener {
 public:
  explicit tHost(tDeviceList& deviceList);
  // Opens the settings folder and file, creating them when missing.
  void initialize(tStatus& status);

  void getString(u32 attribute, char* buffer, u32 bufferSize, u32* required,
                 tStatus& status) override;
  u32 get32(u32 attribute, tStatus& status) override;
  void setString(u32 attribute, const char* text, tStatus& status) override;
  void set32(u32 attribute, u32 value, tStatus& status) override;
  void getResourceString(const char* filter, char* buffer, u32 bufferSize, u32* required,
                         tStatus& status) override;
  void resolveAlias(const char* text, char* buffer, u32 bufferSize, u32* required, u32 reverse,
                    tStatus& status) override;
  char* renameAlias(const char* resource, const char* alias, u32 flags, tStatus& status) override;
  // Removing the last pair from inside a handler removes it but reports -52003:
  // the listener threads cannot join themselves, so they stay idle until the
  // next registration change made outside a handler, or the host's end.
  void registerNotificationHandler(tHostNotificationHandler callback, void* context, u8 remove,
                                   tStatus& status) override;

  void upgradeIfNeeded(tStatus& status);
  // The numeric setting as stored, for the connection code and the table.
  u32 readSetting(u32 attribute, tStatus& status);

  // Called on the device list's and the settings folder's threads.
  void onChange() override;

  const tString& iniPath() const { return iniPath_; }
  bool isListening() const;

  ~tHost() override;

 private:
  // Starts or stops the listeners until they run exactly while handlers are
  // registered. REQUIRES: not on a notification thread; a thread, not a lock,
  // so the lock analysis has nothing to check it by.
  void reconcileListeners(tStatus& status);
  void stopListeners();

  tString folder_;
  tString iniPath_;
  tOwned<tVelIniFileMonitored> settings_;
  tOwned<tAliasManager> aliases_;
  tMutex aliasLock_;  // also the alias manager's cache
  // Ordered by callback, then context.
  tVector<tHostHandler> handlers_ TAVEL_GUARDED_BY(aliasLock_);
  tMutex registrationLock_;
  // Serialises notifications; a removal waits on it so that no call of a
  // removed handler follows the removal.
  tMutex dispatchLock_;
  // Serialises starting and stopping the listeners; never taken on their
  // threads.
  mutable tMutex listenerLock_;
  u8 listening_ TAVEL_GUARDED_BY(listenerLock_);
  tDeviceList* deviceList_;
};
