// The host object that the client manager hands out for this machine: it
// forwards to the library's host object, and refuses changes for a restricted peer.
#pragma once

#include "TaVelSrv/seams/iHost.h"

class tHost;

class tHostLocal : public iHost {
 public:
  tHostLocal(tHost& host, u8 restricted) : host_(host), restricted_(restricted) {}

  void getString(u32 attribute, char* buffer, u32 bufferSize, u32* required,
                 tStatus& status) override;
  // Attribute 5 answers 1 for full access, 0 when restricted.
  u32 get32(u32 attribute, tStatus& status) override;
  // -63033 when restricted, for these three.
  void setString(u32 attribute, const char* text, tStatus& status) override;
  void set32(u32 attribute, u32 value, tStatus& status) override;
  char* renameAlias(const char* resource, const char* alias, u32 flags, tStatus& status) override;
  void getResourceString(const char* filter, char* buffer, u32 bufferSize, u32* required,
                         tStatus& status) override;
  void resolveAlias(const char* text, char* buffer, u32 bufferSize, u32* required, u32 reverse,
                    tStatus& status) override;
  void registerNotificationHandler(tHostNotificationHandler callback, void* context, u8 remove,
                                   tStatus& status) override;

  bool restricted() const { return restricted_ != 0; }

 private:
  tHost& host_;
  u8 restricted_;
};
