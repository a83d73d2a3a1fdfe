#include "TaVelSrv/client/tClientManager.h"

#include <cstring>

#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/host/tHost.h"
#include "TaVelSrv/host/tHostLocal.h"
#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/remote/tHostIndirect.h"
#include "TaVelSrv/remote/tHostTransportEnd.h"
#include "TaVelSrv/remote/tIndirectRecordsLegacy.h"
#include "TaVelSrv/remote/tRemoteChains.h"
#include "TaVelSrv/remote/tTransportEnd.h"
#include "TaVelSrv/remote/tTransportRpc.h"
#include "TaVelSrv/remote/tVersionLayer.h"
#include "TaVelSrv/resource/tResourceStringParser.h"
#include "TaVelSrv/seams/tConnectionSettings.h"
#include "TaVelSrv/session/tFpgaSessionNull.h"
#include "TaVelSrv/session/tFpgaSessionRestrictedAccess.h"
#include "TaVelSrv/session/tOwnedSession.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

tClientManager::tClientManager(tDeviceList& devices, tHost& host, iConnectionSettings& settings,
                               iAliasHostOpener* aliasHosts)
    : devices_(devices), host_(host), settings_(settings), aliasHosts_(aliasHosts) {}

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor.
void* tClientManager::operator new(std::size_t size) noexcept { return allocateMemory(size); }
void tClientManager::operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

tFpgaSession* tClientManager::openTableSession(const tString& resource, u8 resolveAliases, u32 mode,
                                               tStatus& status) {
  return openSession(resource.cStr(), resolveAliases, mode, status);
}

namespace {

constexpr u32 kVersionHostOnlyServer = kVersion2_4;
// Servers from this version on take open mode 1.
constexpr u32 kVersionOpenModes = kVersion3_2;
// The name a host chain is opened with.
constexpr char kHostName[] = "HOST";

// The resource copied into text and parsed; false with the status set when
// either fails or the status already held an error.
bool parseResource(const char* resource, u8 resolveAliases, tString& text,
                   tResourceStringParser& parsed, tStatus& status) {
  if (status.isError()) return false;
  // A null resource is parsed as an empty string.
  text = tString(resource ? resource : "");
  if (text.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return false;
  }
  parsed.parse(text, resolveAliases, status);
  return !status.isError();
}

// The parser can report another machine in two ways, through its remote field or through
// isRemote(). The host and port helpers below make the same choice, with the field taking
// precedence.
bool isRemoteResult(const tResourceStringParser& parsed) {
  return parsed.remote || parsed.isRemote();
}
const tString& remoteHost(const tResourceStringParser& parsed) {
  return parsed.remote ? parsed.host : parsed.getHost();
}
const tString& remotePort(const tResourceStringParser& parsed) {
  return parsed.remote ? parsed.port : parsed.getPort();
}

tTransport* openOneRpcTransport(iConnectionSettings& settings, const tString& host,
                                const tString& endpoint, const tString& name, u32 clientVersion,
                                tStatus& status) {
  tOwned<tTransportRpc> transport =
      tOwned<tTransportRpc>::make(status, settings, host, endpoint, name, clientVersion, status);
  return status.isError() ? nullptr : transport.release();
}

// Only the answer '+' from the checker, with no error in status, counts as full access. A missing
// checker gives false, so callers have to look at status to tell a failure from a refusal.
bool peerHasFullAccess(nTAVELSRV200::iClientManager& manager, const char* peer, tStatus& status) {
  iAccessChecker* checker = manager.getAccessChecker(nullptr, status);
  if (!checker) return false;
  const bool full = checker->check(peer, status) == '+';
  delete checker;
  return full && !status.isError();
}

// The host chain over this machine's host object as the peer may use it.
tTransport* serveHost(nTAVELSRV200::iClientManager& manager, const char* peer, u32 clientVersion,
                      tStatus& status) {
  // The peer is passed on, so openHost decides here whether the host object is restricted.
  tOwned<iHost> host(manager.openHost(peer, nullptr, status));
  if (!host) return nullptr;
  tOwned<tHostTransportEnd> end = tOwned<tHostTransportEnd>::make(status, host.get(), status);
  if (!end) return nullptr;
  host.release();  // the end owns it now
  return makeServedHostChain(end.release(), clientVersion, status);
}

}  // namespace

iHost* tClientManager::openRemoteHost(const tResourceStringParser& parsed, tStatus& status) {
  const tString& host = remoteHost(parsed);
  const tString& port = remotePort(parsed);
  tStatus opening;
  tTransport* rpc = createRpcTransport(host, port, kHostName, opening);
  if (opening.code == kStatusNoSuchService) {
    // A server without host services: alias resolution there is skipped.
    delete rpc;
    TAVEL_SET_STATUS(status, kStatusPeerTooOld);
    return nullptr;
  }
  tStatus::merge(status, opening);
  if (!rpc) return nullptr;
  const tString hostName(kHostName);
  if (hostName.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  const u32 version = getServerVersion(host, port, hostName, status);
  if (status.isError()) {
    delete rpc;
    return nullptr;
  }
  tOwned<tTransport> top(makeRemoteHostChain(rpc, version, status));
  if (!top) return nullptr;
  tOwned<tHostIndirect> proxy = tOwned<tHostIndirect>::make(status, top.get(), status);
  if (!proxy) return nullptr;
  top.release();  // the proxy owns it now
  return status.isError() ? nullptr : proxy.release();
}

tTransport* tClientManager::createRpcTransport(const tString& host, const tString& port,
                                               const char* name, tStatus& status,
                                               u32 clientVersion) {
  if (status.isError()) return nullptr;
  const tString nameText(name ? name : "");
  if (nameText.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  // Each attempt starts from the caller's code.
  tStatus first;
  tStatus::merge(first, status);
  tTransport* transport =
      openOneRpcTransport(settings_, host, port, nameText, clientVersion, first);
  if (!transport && port.empty() && first.code == kStatusRpcNoEndpoint) {
    tStatus second;
    tStatus::merge(second, status);
    const tString fixed(kFixedRpcEndpoint);
    transport = openOneRpcTransport(settings_, host, fixed, nameText, clientVersion, second);
    // The second attempt's warnings (a restricted session) are the ones that hold.
    if (transport) first = second;
  }
  tStatus::merge(status, first);
  return transport;
}

u32 tClientManager::getServerVersion(const tString& host, const tString& port,
                                     const tString& device, tStatus& status) {
  if (status.isError()) return 0;
  tStatus query;
  tStatus::merge(query, status);
  tTransport* transport = createRpcTransport(host, port, "", query);
  if (!transport) {
    if (query.code != kStatusInvalidArgument && query.code != kStatusNoSuchService) {
      tStatus::merge(status, query);
      return 0;
    }
    if (device.size() == 4 && memcmp(device.cStr(), "HOST", 4) == 0) {
      return kVersionHostOnlyServer;
    }
    return getServerVersionLegacy(host, port, device, status);
  }
  const u32 version = queryPeerVersion(*transport, query);
  delete transport;
  tStatus::merge(status, query);
  return status.isError() ? 0 : version;
}

u32 tClientManager::getServerVersionLegacy(const tString& host, const tString& port,
                                           const tString& device, tStatus& status) {
  if (status.isError()) return 0;
  tTransport* rpc = createRpcTransport(host, port, device.cStr(), status);
  if (!rpc) return 0;
  // The query takes over rpc, which is why it is not deleted here.
  return queryLegacyServerVersion(rpc, status);
}

tFpgaSession* tClientManager::openSession(const char* resource, u8 resolveAliases, u32 mode,
                                          tStatus& status) {
  tString text;
  tResourceStringParser parsed(aliasHosts_);
  if (!parseResource(resource, resolveAliases, text, parsed, status)) return nullptr;
  const u32 kind = parsed.getKind();
  if (kind != tResourceStringParser::kNumberedDevice && kind != tResourceStringParser::kNull) {
    TAVEL_SET_STATUS(status, kStatusInvalidResource);
    return nullptr;
  }
  if (isRemoteResult(parsed)) return openRemoteSession(parsed, mode, status);
  if (kind == tResourceStringParser::kNull) {
    return tOwnedSession<tFpgaSessionNull>::make(status, kStatusInvalidSession).release();
  }
  return devices_.openSession(parsed.getIndex(), status);
}

tFpgaSession* tClientManager::openRemoteSession(const tResourceStringParser& parsed, u32 mode,
                                                tStatus& status) {
  const tString& host = remoteHost(parsed);
  const tString& port = remotePort(parsed);
  const tString& device = parsed.getDevice();
  tTransport* rpc = createRpcTransport(host, port, device.cStr(), status);
  if (!rpc) return nullptr;
  const u32 version = getServerVersion(host, port, device, status);
  if (status.isError()) {
    delete rpc;
    return nullptr;
  }
  if (mode == 1 && version < kVersionOpenModes) {
    delete rpc;
    TAVEL_SET_STATUS(status, kStatusPeerTooOld);
    return nullptr;
  }
  const tString prefix = parsed.getUrlPrefix();
  if (prefix.allocFailed) {
    delete rpc;
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  const u32 sessionTimeout = settings_.rpcSessionTimeoutSeconds(status);
  tFpgaSession* session = makeRemoteDeviceSession(rpc, version, prefix, sessionTimeout, status);
  if (!session) return nullptr;
  if (parsed.getKind() != tResourceStringParser::kNull) {
    tStatus byteOrder;
    session->set32(tDeviceAttribute::tNumeric::kPeerByteOrderSwapped, 0, byteOrder);
    // Servers before 2.2 have no byte-order switch and never swap; refusing
    // them here would leave every layer down to 2.0 unreachable.
    if (byteOrder.code != kStatusPeerTooOld) tStatus::merge(status, byteOrder);
  }
  if (status.isError()) {
    releaseSession(session);
    return nullptr;
  }
  return session;
}

tFpgaSession* tClientManager::openSessionByNumber(u16 number, tStatus& status) {
  // The 21 bytes after the prefix hold the longest 64-bit number, 20 digits, and its terminator.
  // The number 7 gives "VEL7", and the largest u16 gives "VEL65535".
  char name[3 + 21] = "VEL";
  formatDecimal(name + 3, number);
  return openSession(name, 1, 0, status);
}

tFpgaSession* tClientManager::openSessionDefault(const char* resource, tStatus& status) {
  return openSession(resource, 1, 0, status);
}

tTransport* tClientManager::serveSession(const char* resource, const char* peer, u32 clientVersion,
                                         tStatus& status) {
  tString text;
  tResourceStringParser parsed(aliasHosts_);
  if (!parseResource(resource, 1, text, parsed, status)) return nullptr;
  const u32 kind = parsed.getKind();
  if (kind == tResourceStringParser::kNull) {
    TAVEL_SET_STATUS(status, kStatusNotAvailable);
    return nullptr;
  }
  const bool remote = isRemoteResult(parsed);
  if (!remote && kind == tResourceStringParser::kNoName) {
    return tOwned<tTransportEnd>::make(status).release();
  }
  if (!remote && kind == tResourceStringParser::kHost) {
    return serveHost(*this, peer, clientVersion, status);
  }
  const bool full = peerHasFullAccess(*this, peer, status);
  if (status.isError()) return nullptr;
  if (remote && (kind != tResourceStringParser::kNumberedDevice || full)) {
    // The other machine's settings and devices are not this peer's to reach
    // unless it may do everything here.
    if (!full) {
      TAVEL_SET_STATUS(status, kStatusRestrictedAccess);
      return nullptr;
    }
    return createRpcTransport(remoteHost(parsed), remotePort(parsed), parsed.getDevice().cStr(),
                              status, clientVersion);
  }
  return serveDevice(text.cStr(), full, clientVersion, status);
}

tTransport* tClientManager::serveDevice(const char* resource, bool fullAccess, u32 clientVersion,
                                        tStatus& status) {
  tOwnedSession<tFpgaSession> session(openSession(resource, 1, 0, status));
  if (!session) return nullptr;
  // The switch is set on the plain session, before any restricted wrapper is put around it.
  session->set32(tDeviceAttribute::tNumeric::kPeerByteOrderSwapped, 0, status);
  if (status.isError()) return nullptr;
  if (!fullAccess) {
    // The wrapper gets the bare pointer while the owner still holds the session, so if the wrapper
    // cannot be made the session is still freed. Only then does ownership move, and the owner
    // takes the wrapper in its place.
    auto restricted = tOwnedSession<tFpgaSessionRestrictedAccess>::make(status, session.get());
    if (!restricted) return nullptr;
    session.release();  // the restricted session owns it now
    session.reset(restricted.release());
    // This is a warning and not an error, so the chain is still built and the caller learns of the
    // restriction through status.
    TAVEL_SET_STATUS(status, kWarningRestrictedSession);
  }
  return makeServedDeviceChain(session.release(), clientVersion, status);
}

iHost* tClientManager::openHost(const char* peer, const char* hostResource, tStatus& status) {
  tString text;
  tResourceStringParser parsed(aliasHosts_);
  if (!parseResource(hostResource, 0, text, parsed, status)) return nullptr;
  if (parsed.getKind() != tResourceStringParser::kNoName &&
      parsed.getKind() != tResourceStringParser::kHost) {
    TAVEL_SET_STATUS(status, kStatusInvalidResource);
    return nullptr;
  }
  if (isRemoteResult(parsed)) return openRemoteHost(parsed, status);
  u8 restricted = 0;
  if (peer) {
    iAccessChecker* checker = getAccessChecker(hostResource, status);
    if (!checker) return nullptr;
    // A check that fails (a resolver error) restricts the peer; it does not
    // refuse the host object.
    tStatus checking;
    restricted = checker->check(peer, checking) == '+' && !checking.isError() ? 0 : 1;
    delete checker;
  }
  return tOwned<tHostLocal>::make(status, host_, restricted).release();
}

iAccessChecker* tClientManager::getAccessChecker(const char* host, tStatus& status) {
  return settings_.makeAccessChecker(host, status);
}
