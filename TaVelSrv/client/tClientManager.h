// The process's client manager: local numbered devices through the device list
// and the "NULL" pseudo-device; it is also the session table's opener.
#pragma once

#include "tamur/tString.h"
#include "tavelsrv/iClientManager.h"

class tClientManager : public nTAVELSRV200::iClientManager {
 public:
  // -63151 when it exists. Installs itself as the session table's opener.
  static void create(tStatus& status);
  static void destroy();

  tFpgaSession* openSessionByNumber(u16 number, tStatus& status) override;
  tFpgaSession* openSession(const char* resource, u8 resolveAliases, u32 mode,
                            tStatus& status) override;
  tFpgaSession* openSessionDefault(const char* resource, tStatus& status) override;
  // Not built yet: serving remote clients, host objects and access checkers
  // come with the remote connections and the host settings; until then -52002.
  tTransport* serveSession(const char* resource, const char* peer, u32 clientVersion,
                           tStatus& status) override;
  iHost* openHost(const char* peer, const char* hostResource, tStatus& status) override;
  iAccessChecker* getAccessChecker(const char* host, tStatus& status) override;
  ~tClientManager() override = default;

  // The server's version word; not built yet either (-52002).
  u32 getServerVersion(const tString& host, const tString& port, const tString& device,
                       tStatus& status);
  u32 getServerVersionLegacy(const tString& host, const tString& port, const tString& device,
                             tStatus& status);

  // C-heap objects, so a failed allocation answers null instead of throwing.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;

 private:
  tClientManager() = default;
};

// The host object for a host name, as an in-process caller sees it.
iHost* openHostForServer(const char* host, tStatus& status);
