// The library's client manager: local numbered devices through the device
// list, the "NULL" pseudo-device and devices of other machines; it serves
// remote clients for the server process and is the session table's opener.
#pragma once

#include "TaVelSrv/remote/tIndirectRecords.h"
#include "TaVelSrv/seams/iAliasHost.h"
#include "TaVelSrv/seams/iSessionOpener.h"
#include "TaVelSrv/seams/tConnectionSettings.h"
#include "tamur/tString.h"
#include "tavelsrv/iClientManager.h"

class tDeviceList;
class tHost;
class tResourceStringParser;

class tClientManager : public nTAVELSRV200::iClientManager, public iSessionOpener {
 public:
  // Names are resolved as aliases through aliasHosts; null resolves none.
  tClientManager(tDeviceList& devices, tHost& host, iConnectionSettings& settings,
                 iAliasHostOpener* aliasHosts);
  // Nothing of a new manager can fail.
  void initialize(tStatus&) {}

  tFpgaSession* openTableSession(const tString& resource, u8 resolveAliases, u32 mode,
                                 tStatus& status) override;

  tFpgaSession* openSessionByNumber(u16 number, tStatus& status) override;
  tFpgaSession* openSession(const char* resource, u8 resolveAliases, u32 mode,
                            tStatus& status) override;
  tFpgaSession* openSessionDefault(const char* resource, tStatus& status) override;
  // The chain the server process feeds with a remote client's requests.
  tTransport* serveSession(const char* resource, const char* peer, u32 clientVersion,
                           tStatus& status) override;
  // The local host object, or the remote host proxy over RPC.
  iHost* openHost(const char* peer, const char* hostResource, tStatus& status) override;
  // The checker of the connection settings.
  iAccessChecker* getAccessChecker(const char* host, tStatus& status) override;
  ~tClientManager() override = default;

  // An RPC transport that serves name on host; with an empty port and -63044
  // it tries the fixed endpoint "3537" once. clientVersion is announced in the
  // option text: this library's, or a relayed client's own.
  tTransport* createRpcTransport(const tString& host, const tString& port, const char* name,
                                 tStatus& status, u32 clientVersion = kVersionThisLibrary);

  // The version word of the server on host: its answer to the version query,
  // or, from a server that predates it, 2.4 for "HOST" and else the answer of
  // the legacy query on a connection to device.
  u32 getServerVersion(const tString& host, const tString& port, const tString& device,
                       tStatus& status);
  u32 getServerVersionLegacy(const tString& host, const tString& port, const tString& device,
                             tStatus& status);

  // C-heap objects, so a failed allocation answers null instead of throwing.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;

 private:
  tFpgaSession* openRemoteSession(const tResourceStringParser& parsed, u32 mode, tStatus& status);
  // The device chain for one peer: restricted unless fullAccess.
  tTransport* serveDevice(const char* resource, bool fullAccess, u32 clientVersion,
                          tStatus& status);
  iHost* openRemoteHost(const tResourceStringParser& parsed, tStatus& status);

  tDeviceList& devices_;
  tHost& host_;
  iConnectionSettings& settings_;
  iAliasHostOpener* aliasHosts_;
};
