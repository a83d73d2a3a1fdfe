// The client manager: the one place where sessions and host objects are made,
// shared with the other modules of the driver family and the server process.
#pragma once

#include "tavelsrv/tStatus.h"

class tFpgaSession;
class tTransport;
class iHost;
class iAccessChecker;

namespace nTAVELSRV200 {

// Everything it returns belongs to the caller: sessions go back with their
// release, the other objects with their deleting destructors.
class iClientManager {
 public:
  // "VEL" and the number, with aliases resolved and mode 0.
  virtual tFpgaSession* openSessionByNumber(u16 number, tStatus& status) = 0;
  // A numbered device or "NULL", after alias resolution when asked for.
  virtual tFpgaSession* openSession(const char* resource, u8 resolveAliases, u32 mode,
                                    tStatus& status) = 0;
  // openSession with aliases resolved and mode 0.
  virtual tFpgaSession* openSessionDefault(const char* resource, tStatus& status) = 0;
  // The server process's end of a remote client's session.
  virtual tTransport* serveSession(const char* resource, const char* peer, u32 clientVersion,
                                   tStatus& status) = 0;
  // A null peer is an in-process caller.
  virtual iHost* openHost(const char* peer, const char* hostResource, tStatus& status) = 0;
  virtual iAccessChecker* getAccessChecker(const char* host, tStatus& status) = 0;
  virtual ~iClientManager() = default;

  // Null before the library is attached and after it is detached.
  TAVEL_EXPORT static iClientManager* getInstance();
};

}  // namespace nTAVELSRV200
