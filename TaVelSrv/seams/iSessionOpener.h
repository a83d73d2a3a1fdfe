// What the session table calls up through to build a session: the client
// manager is handed to it as this.
#pragma once

#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"
#include "tavelsrv/device/tFpgaSession.h"

class iSessionOpener {
 public:
  virtual ~iSessionOpener() = default;
  // The session for a resource, bound to nothing.
  virtual tFpgaSession* openTableSession(const tString& resource, u8 resolveAliases, u32 mode,
                                         tStatus& status) = 0;
};
