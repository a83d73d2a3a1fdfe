/*
 * Builds the stacks of transports that carry device and host calls to or from a peer, choosing
 * elements by the peer's version. A client chain grows from the RPC transport up: flatten filter,
 * then version layers, then the session. A served chain grows from the end object up: version
 * layers first, the unflatten filter last. Each new element takes over the one below, so a
 * finished chain is held by its top pointer alone, and a failed step deletes what was built so
 * far.
 */
#include "TaVelSrv/remote/tRemoteChains.h"

#include "TaVelSrv/remote/tDeviceTransportEnd.h"
#include "TaVelSrv/remote/tIndirectRecords.h"
#include "TaVelSrv/remote/tTransportFilterFlatten15.h"
#include "TaVelSrv/remote/tTransportFilterFlattenLegacy.h"
#include "TaVelSrv/remote/tTransportFilterUnflatten15.h"
#include "TaVelSrv/remote/tVersionLayersClient.h"
#include "TaVelSrv/remote/tVersionLayersServer.h"
#include "TaVelSrv/session/tOwnedSession.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// A new element over top; it owns top even when its constructor failed.
template <class T, class... A>
T* stackOver(tTransport* top, tStatus& status, A... arguments) {
  // Guards top until an element exists to own it; if make yields nothing, top is deleted here.
  tOwned<tTransport> below(top);
  tOwned<T> made = tOwned<T>::make(status, top, arguments..., status);
  if (!made) return nullptr;
  // Has to come before the status check: the new element already owns top, and a second owner
  // would delete it twice.
  below.release();
  // On a constructor error made deletes the element, and top along with it.
  return status.isError() ? nullptr : made.release();
}

// A wrapper may replace top through the reference; a null top afterwards stops the loop in
// makeClientChain.
typedef void (*tClientWrap)(u32 peerVersion, tTransport*& top, tStatus& status);

// From the wire up: the oldest translation sits next to the wire, so a
// request meets the newest layer first.
const tClientWrap kClientDeviceLayers[] = {
    wrapIfOlder_220To210,      wrapIfOlder_230To220, wrapIfOlder_240To230,  wrapIfOlder_300To240,
    wrapIfOlder_310To300,      wrapIfOlder_320To310, wrapIfOlder_330To320,  wrapIfOlder_350To340,
    wrapIfOlder_360To350,      wrapIfOlder_400To360, wrapIfOlder_1200To410, wrapIfOlder_1310To1300,
    wrapIfOlder_1500ToPre1500,
};
// Same order rule as the device list. The 1500ToPre1500 wrapper is last in both, so if it is added
// it ends up on top.
const tClientWrap kClientHostLayers[] = {
    wrapHostIfOlder_300To240,
    wrapHostIfOlder_310To300,
    wrapHostIfOlder_330To320,
    wrapIfOlder_1500ToPre1500,
};

template <size_t N>
tTransport* makeClientChain(tTransport* rpc, u32 serverVersion, const tClientWrap (&layers)[N],
                            tStatus& status) {
  // The filter goes directly over rpc because the layers above it still exchange records holding
  // payload addresses.
  tTransport* top = makeFlattenFilter(serverVersion, rpc, status);
  for (size_t i = 0; top && i < N; ++i) layers[i](serverVersion, top, status);
  return top;
}

// From the end up; the unflatten filter is told the record size of the layer
// just below it.
tTransport* makeServedChain(tTransport* end, u32 clientVersion, bool host, tStatus& status) {
  // The chain consumes end, so an error from earlier must still delete it.
  if (status.isError()) {
    delete end;
    return nullptr;
  }
  if (!end) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return nullptr;
  }
  tTransport* top = end;
  // Both sizes start at the current form. Wrappers get them by reference, so the unflatten filter
  // must be made last, from their final values.
  u32 requestSize = kIndirectRequestSize;
  u32 replySize = kIndirectReplySize;
  serverWrapIfOlder_1500ToPre1500(clientVersion, top, requestSize, replySize, status);
  // Host and device chains part here; just the device chain also gets the Pre230 wrapper.
  if (host) {
    serverWrapHostIfOlder_240To300(clientVersion, top, requestSize, status);
  } else {
    serverWrapIfOlder_240To300(clientVersion, top, requestSize, status);
    serverWrapIfOlder_Pre230To230(clientVersion, top, status);
  }
  if (!top) return nullptr;
  return makeUnflattenFilter(clientVersion, top, requestSize, replySize, status);
}

}  // namespace

u32 queryPeerVersion(tTransport& bare, tStatus& status) {
  if (status.isError()) return 0;
  u8 request[kVersionQuerySize];
  // Zeroed, so a transport that succeeds without writing an answer gives version 0.
  u8 reply[kVersionQuerySize] = {};
  putField(request, 0, kVersionQueryFunction);
  bare.transact(request, sizeof request, reply, sizeof reply, status);
  return status.isError() ? 0 : takeField<u32>(reply, 0);
}

tTransport* makeFlattenFilter(u32 serverVersion, tTransport* top, tStatus& status) {
  // Both filter factories switch at the same version, so the two sides of a connection agree on
  // the wire form. A peer exactly at kVersionCurrentRecords gets the newer one.
  if (serverVersion >= kVersionCurrentRecords) {
    return stackOver<tTransportFilterFlatten15>(top, status);
  }
  return stackOver<tTransportFilterFlatten>(top, status);
}

tTransport* makeUnflattenFilter(u32 clientVersion, tTransport* top, u32 requestSize, u32 replySize,
                                tStatus& status) {
  // Unlike the flatten side, either filter needs the record sizes, since it must find where the
  // record ends and the payloads begin in one block of bytes.
  if (clientVersion >= kVersionCurrentRecords) {
    return stackOver<tTransportFilterUnflatten15>(top, status, requestSize, replySize);
  }
  return stackOver<tTransportFilterUnflatten>(top, status, requestSize, replySize);
}

tTransport* makeRemoteDeviceChain(tTransport* rpc, u32 serverVersion, tStatus& status) {
  return makeClientChain(rpc, serverVersion, kClientDeviceLayers, status);
}

tTransport* makeRemoteHostChain(tTransport* rpc, u32 serverVersion, tStatus& status) {
  return makeClientChain(rpc, serverVersion, kClientHostLayers, status);
}

tTransport* makeServedDeviceChainOver(tTransport* end, u32 clientVersion, tStatus& status) {
  return makeServedChain(end, clientVersion, false, status);
}

tTransport* makeServedHostChain(tTransport* hostEnd, u32 clientVersion, tStatus& status) {
  return makeServedChain(hostEnd, clientVersion, true, status);
}

u32 queryLegacyServerVersion(tTransport* rpc, tStatus& status) {
  tTransport* top = stackOver<tTransportFilterFlatten>(rpc, status);
  // If either step fails, stackOver has already deleted everything down to rpc, so the plain
  // return below leaks nothing.
  top = top ? stackOver<tTransport300To240>(top, status) : nullptr;
  if (!top) return 0;
  tIndirectRequest asked = requestFor(nIndirect::get32);
  asked.arg1 = tDeviceAttribute::tNumeric::kLegacyServerVersion;
  u8 request[kIndirectRequestSize];
  asked.encode(request);
  // A zero reply record offers no receiving area; the version comes back in the result word.
  u8 reply[kIndirectReplySize] = {};
  // A separate status lets the legacy code be recognised before anything reaches the caller's
  // status.
  tStatus own;
  top->transact(request, sizeof request, reply, sizeof reply, own);
  // Deletes both layers and rpc on every outcome, before the answer is examined.
  delete top;
  if (own.code == kStatusLegacyVersionUnknown) return kVersion2_0;
  tStatus::merge(status, own);
  return own.isError() ? 0 : tIndirectReply::decode(reply).result;
}

tFpgaSessionIndirectRemote* makeRemoteDeviceSession(tTransport* rpc, u32 serverVersion,
                                                    const tString& urlPrefix,
                                                    u32 rpcSessionTimeoutSeconds, tStatus& status) {
  tTransport* top = makeRemoteDeviceChain(rpc, serverVersion, status);
  if (!top) return nullptr;
  // Guards the chain while the session is being made; after that the session owns it, even if its
  // constructor reported an error.
  tOwned<tTransport> below(top);
  auto session = tOwnedSession<tFpgaSessionIndirectRemote>::make(status, top, urlPrefix,
                                                                 rpcSessionTimeoutSeconds, status);
  if (!session) return nullptr;
  below.release();
  return status.isError() ? nullptr : session.release();
}

tTransport* makeServedDeviceChain(tFpgaSession* session, u32 clientVersion, tStatus& status) {
  // Holds the session until an end exists, so a failed allocation still releases it.
  tOwnedSession<tFpgaSession> served(session);
  tOwned<tDeviceTransportEnd> end = tOwned<tDeviceTransportEnd>::make(status, session, status);
  if (!end) return nullptr;
  // Comes before the status check because an end whose constructor failed already owns the
  // session, and deleting the end gives it up.
  served.release();
  if (status.isError()) return nullptr;
  return makeServedDeviceChainOver(end.release(), clientVersion, status);
}
