// How the pieces of a remote road are stacked for peers of this version.
// Peers that need version-translation layers are answered -63194 for now.
#pragma once

#include "TaVelSrv/remote/tFpgaSessionIndirectRemote.h"
#include "TaVelSrv/remote/tTransport.h"

// Sends the 4-byte version query on a bare transport and answers the peer's
// version word; 0 on failure.
u32 queryPeerVersion(tTransport& bare, tStatus& status);

// Each of these consumes top: on any failure it is deleted and null returned.
// The flatten filter for a server of serverVersion, over the RPC transport.
tTransport* makeFlattenFilter(u32 serverVersion, tTransport* top, tStatus& status);
// The unflatten filter for a client of clientVersion, over the serving chain.
tTransport* makeUnflattenFilter(u32 clientVersion, tTransport* top, u32 requestSize, u32 replySize,
                                tStatus& status);

// Client device chain over an RPC transport to a server of serverVersion.
tFpgaSessionIndirectRemote* makeRemoteDeviceSession(tTransport* rpc, u32 serverVersion,
                                                    const tString& urlPrefix,
                                                    u32 rpcSessionTimeoutSeconds, tStatus& status);
// Server device chain over session (already restricted where the peer must be)
// for a client of clientVersion; session is released on failure.
tTransport* makeServedDeviceChain(tFpgaSession* session, u32 clientVersion, tStatus& status);
