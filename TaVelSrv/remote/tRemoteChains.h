// How the pieces of a remote road are stacked, by the peer's version: the
// flatten filters of either form and the version-translation layers.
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

// The flatten filter and the client device layers a server of serverVersion
// needs, over rpc; the remote session goes on top.
tTransport* makeRemoteDeviceChain(tTransport* rpc, u32 serverVersion, tStatus& status);
// The same for a host chain; tHostIndirect goes on top.
tTransport* makeRemoteHostChain(tTransport* rpc, u32 serverVersion, tStatus& status);

// Client device chain over an RPC transport to a server of serverVersion.
tFpgaSessionIndirectRemote* makeRemoteDeviceSession(tTransport* rpc, u32 serverVersion,
                                                    const tString& urlPrefix,
                                                    u32 rpcSessionTimeoutSeconds, tStatus& status);
// Server device chain over session (already restricted where the peer must be)
// for a client of clientVersion; session is released on failure.
tTransport* makeServedDeviceChain(tFpgaSession* session, u32 clientVersion, tStatus& status);
// The server layers for a client of clientVersion and the unflatten filter,
// over a device end (or anything that takes what one takes).
tTransport* makeServedDeviceChainOver(tTransport* end, u32 clientVersion, tStatus& status);
// The same over a host end.
tTransport* makeServedHostChain(tTransport* hostEnd, u32 clientVersion, tStatus& status);

// The version query of servers that do not know the 4-byte one: get32 of
// attribute 14 in the 56-byte form over the older flatten filter, on rpc (a
// connection opened with the device's name), which is deleted afterwards. A
// server that answers -50001 is 2.0; that code is not reported.
u32 queryLegacyServerVersion(tTransport* rpc, tStatus& status);
