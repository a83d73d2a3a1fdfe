#include "TaVelSrv/remote/tRemoteChains.h"

#include <cstring>

#include "TaVelSrv/remote/tDeviceTransportEnd.h"
#include "TaVelSrv/remote/tIndirectRecords.h"
#include "TaVelSrv/remote/tTransportFilterFlatten15.h"
#include "TaVelSrv/remote/tTransportFilterUnflatten15.h"
#include "TaVelSrv/session/tSessionCodes.h"

namespace {

// A new element over top; it owns top even when its constructor failed.
template <class T, class... A>
T* stackOver(tTransport* top, tStatus& status, A... arguments) {
  if (status.isError()) {
    delete top;
    return nullptr;
  }
  T* made = new T(top, arguments..., status);
  if (!made) {
    delete top;
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  if (status.isError()) {
    delete made;
    return nullptr;
  }
  return made;
}

// Older peers need the translation layers, which do not exist yet.
bool needsNoLayers(u32 peerVersion, tTransport* top, tStatus& status) {
  if (peerVersion >= kVersionCurrentRecords) return true;
  TAVEL_SET_STATUS(status, kStatusPeerTooOld);
  delete top;
  return false;
}

}  // namespace

u32 queryPeerVersion(tTransport& bare, tStatus& status) {
  if (status.isError()) return 0;
  const u32 query = kVersionQueryFunction;
  u8 request[kVersionQuerySize];
  u8 reply[kVersionQuerySize] = {};
  memcpy(request, &query, sizeof query);
  bare.transact(request, sizeof request, reply, sizeof reply, status);
  u32 version = 0;
  if (!status.isError()) memcpy(&version, reply, sizeof version);
  return version;
}

tTransport* makeFlattenFilter(u32 serverVersion, tTransport* top, tStatus& status) {
  if (!needsNoLayers(serverVersion, top, status)) return nullptr;
  return stackOver<tTransportFilterFlatten15>(top, status);
}

tTransport* makeUnflattenFilter(u32 clientVersion, tTransport* top, u32 requestSize, u32 replySize,
                                tStatus& status) {
  if (!needsNoLayers(clientVersion, top, status)) return nullptr;
  return stackOver<tTransportFilterUnflatten15>(top, status, requestSize, replySize);
}

tFpgaSessionIndirectRemote* makeRemoteDeviceSession(tTransport* rpc, u32 serverVersion,
                                                    const tString& urlPrefix,
                                                    u32 rpcSessionTimeoutSeconds, tStatus& status) {
  tTransport* top = makeFlattenFilter(serverVersion, rpc, status);
  if (!top) return nullptr;
  auto* session = new tFpgaSessionIndirectRemote(top, urlPrefix, rpcSessionTimeoutSeconds, status);
  if (!session) {
    delete top;
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  if (status.isError()) {
    releaseSession(session);
    return nullptr;
  }
  return session;
}

tTransport* makeServedDeviceChain(tFpgaSession* session, u32 clientVersion, tStatus& status) {
  if (status.isError()) {
    releaseSession(session);
    return nullptr;
  }
  auto* end = new tDeviceTransportEnd(session, status);
  if (!end) {
    releaseSession(session);
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  if (status.isError()) {
    delete end;
    return nullptr;
  }
  return makeUnflattenFilter(clientVersion, end, kIndirectRequestSize, kIndirectReplySize, status);
}
