// One table of aliases out of the aliases that devices keep themselves and
// those stored in the settings file, and the change report the notifications
// rest on.
#pragma once

#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/devices/tDeviceRecord.h"
#include "tamur/tAliasRecord.h"
#include "tamur/tList.h"
#include "tamur/tVector.h"
#include "taorda/quarks/tThreadSafety.h"

class tVelIniFile;

typedef tVector<tAliasRecord> tAliasTable;

class tAliasManager {
 public:
  // Neither is owned; both outlive the manager.
  tAliasManager(tVelIniFile* store, tDeviceList* deviceList);
  virtual ~tAliasManager() = default;
  tAliasManager(const tAliasManager&) = delete;
  tAliasManager& operator=(const tAliasManager&) = delete;

  // Present devices in device-list order, then the remote aliases.
  void listAll(tAliasTable& table, tStatus& status);
  // By alias, then by secondary name; -63181 when none matches.
  static void resolveInTable(const tAliasTable& table, const tString& name, tString& resource,
                             const tString& exclude, tStatus& status);
  // resolveInTable, then by resource name; nothing found leaves resource as it
  // is without a code.
  static void resolve(const tAliasTable& table, const tString& exclude, const tString& name,
                      tString& resource, tStatus& status);
  // The alias, else the secondary name; -63181 when the resource has neither.
  static void aliasOfResource(const tAliasTable& table, const tString& resource, tString& alias,
                              tStatus& status);
  // An empty alias removes it. previous: the resource that held the alias.
  void setAlias(const tString& resource, const tString& alias, u8 local, u32 flags,
                tString& previous, tStatus& status);
  void clearAllAliases(tStatus& status);
  // The caller serialises calls: the host with its alias lock, which is the
  // host's and so cannot be named to the analysis from here.
  void getChangedAliases(tVector<tString>& names, tStatus& status);
  // Uses the records' devices.
  void buildTable(const tList<tDeviceRecord>& records, tAliasTable& table, u8 presentOnly,
                  tStatus& status) TAVEL_REQUIRES(deviceList_->lock());

  // C-heap object, so a failed allocation answers null.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;

 private:
  // A moved alias leaves every other present holder, also one whose alias is
  // kept elsewhere than the new holder's (device or settings file).
  void dropFromOthers(const tList<tDeviceRecord>& records, const tAliasTable& table,
                      const tString& resource, const tString& alias, tStatus& status)
      TAVEL_REQUIRES(deviceList_->lock());

  tAliasTable cache_;  // present devices at the last change report, sorted by name
  tVelIniFile* store_;
  tDeviceList* deviceList_;
};
