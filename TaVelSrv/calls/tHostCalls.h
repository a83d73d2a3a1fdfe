// The host operations by server text, under the plain and the KV host
// families: each opens a host object through the client manager, makes its
// call and deletes it again; the list operations read through the caches.
#pragma once

#include "TaVelSrv/calls/tDeviceCalls.h"
#include "TaVelSrv/calls/tListCaches.h"
#include "TaVelSrv/seams/iHost.h"
#include "tavelsrv/iClientManager.h"

class tHostCalls {
 public:
  // Null parts (no library) make every call -52003.
  tHostCalls(nTAVELSRV200::iClientManager* manager, tListCaches* caches, tDeviceCalls devices)
      : manager_(manager), caches_(caches), devices_(devices) {}

  u32 get32(const char* server, u32 attribute, tStatus& status);
  void set32(const char* server, u32 attribute, u32 value, tStatus& status);
  char* getString(const char* server, u32 attribute, tStatus& status);
  void setString(const char* server, u32 attribute, const char* text, tStatus& status);
  void setAlias(const char* server, const char* alias, const char* resource, tStatus& status);
  bool getAliases(const char* server, u32 index, char** alias, char** resource, tStatus& status);
  char* resolveAlias(const char* server, const char* text, u32 reverse, tStatus& status);
  char* renameAlias(const char* server, const char* resource, const char* alias, u32 flags,
                    tStatus& status);
  void registerNotificationHandler(const char* server, tHostNotificationHandler callback,
                                   void* context, u8 remove, tStatus& status);
  char* getDeviceAccess(const char* server, u32 index, char* sign, tStatus& status);
  char* getRecentDevices(const char* server, u32 index, tStatus& status);
  char* getResourceString(const char* server, const char* filter, u32 index, tStatus& status);
  // The local host's entry at index with no filter, copied into the caller's
  // buffer; a copy is the lookup warning. False when nothing was copied.
  bool copyLocalResourceString(u32 index, char* buffer, u32 bufferSize, u32* required,
                               tStatus& status);

 private:
  nTAVELSRV200::iClientManager* manager_;
  tListCaches* caches_;
  tDeviceCalls devices_;
};
