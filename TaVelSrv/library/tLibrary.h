// The composition root: every object of the library, built at attach in the
// order below and destroyed at detach in reverse. The exports reach it through
// current(); everything below them is handed the collaborators it uses.
#pragma once

#include <atomic>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/calls/tListCaches.h"
#include "TaVelSrv/calls/tReservationCounter.h"
#include "TaVelSrv/calls/tRetiredHostLibraries.h"
#include "TaVelSrv/client/tClientManager.h"
#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/host/tHost.h"
#include "TaVelSrv/seams/iAliasHost.h"
#include "TaVelSrv/seams/iSegmentSize.h"
#include "TaVelSrv/seams/iSessionOpener.h"
#include "TaVelSrv/seams/tConnectionSettings.h"
#include "TaVelSrv/seams/tFpgaSettings.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"

// What a library may be given instead of its own: a null member is the
// library's (the client manager opens the table's sessions, the host settings
// answer the rest). Tests hand in fakes here.
struct tLibrarySeams {
  iSessionOpener* opener = nullptr;
  iSegmentSize* segmentSize = nullptr;
  iConnectionSettings* connections = nullptr;
  iAliasHostOpener* aliasHosts = nullptr;
  iFpgaSettings* fpgaSettings = nullptr;
};

class tLibraryRoot : private iSegmentSize,
                     private iConnectionSettings,
                     private iAliasHostOpener,
                     private iFpgaSettings {
 public:
  // Builds the library and makes it the current one, and keeps the code for
  // the exports: -52000 when memory runs out. A failed step destroys what was
  // built. -63151 when one is current, which stays current with its code.
  static void attach(const tLibrarySeams& seams, tStatus& status);
  // Destroys the current library, if any.
  static void detach();
  // Null before attach, after detach and after a failed attach.
  static tLibraryRoot* current() { return current_.load(std::memory_order_acquire); }
  // The code of the last attach that was not refused (0 when it succeeded or
  // none has run); it outlives a failed library, which every export then
  // reports.
  static i32 attachCode() { return attachCode_.load(std::memory_order_relaxed); }

  tDeviceList& deviceList() { return deviceList_; }
  tHost& host() { return host_; }
  tClientManager& clientManager() { return clientManager_; }
  tIndexBroker& broker() { return broker_; }
  tFpgaSessionTable& sessionTable() { return sessionTable_; }
  tListCaches& listCaches() { return listCaches_; }
  // Of the TaVelSrvKV_ and the fpga families.
  tReservationCounter& kvReservations() { return kvReservations_; }
  tReservationCounter& fpgaReservations() { return fpgaReservations_; }
  tRetiredHostLibraries& retiredHostLibraries() { return retiredHostLibraries_; }
  // What the typed sessions' FPGA control reads.
  iFpgaSettings& fpgaSettings() { return fpgaSettings_; }

 private:
  explicit tLibraryRoot(const tLibrarySeams& seams);
  ~tLibraryRoot() override = default;
  static void release(tLibraryRoot* library);
  // Each member in order; the first failure stops it.
  void initialize(tStatus& status);

  // The host settings, as the seams below the host read them.
  u32 tableSegmentSize(tStatus& status) override;
  u32 rpcTimeoutSeconds(tStatus& status) override;
  u32 rpcSessionTimeoutSeconds(tStatus& status) override;
  iAccessChecker* makeAccessChecker(const char* host, tStatus& status) override;
  iAliasHost* openAliasHost(const char* urlPrefix, tStatus& status) override;
  u32 fpgaChildPollMs(tStatus& status) override;

  static inline std::atomic<tLibraryRoot*> current_{nullptr};
  static inline std::atomic<i32> attachCode_{0};

  tDeviceList deviceList_;
  tHost host_;
  tClientManager clientManager_;
  tIndexBroker broker_;
  tFpgaSessionTable sessionTable_;
  tListCaches listCaches_;
  tReservationCounter kvReservations_;
  tReservationCounter fpgaReservations_;
  tRetiredHostLibraries retiredHostLibraries_;
  iFpgaSettings& fpgaSettings_;
};

// The parts of the current library, or null when there is none.
inline tFpgaSessionTable* currentSessionTable() {
  tLibraryRoot* library = tLibraryRoot::current();
  return library ? &library->sessionTable() : nullptr;
}
inline tIndexBroker* currentBroker() {
  tLibraryRoot* library = tLibraryRoot::current();
  return library ? &library->broker() : nullptr;
}
inline tListCaches* currentListCaches() {
  tLibraryRoot* library = tLibraryRoot::current();
  return library ? &library->listCaches() : nullptr;
}
