// RPC runtime over TCP for the remote-connection interface: client bindings
// that carry many calls on one connection, and a server that runs the
// interface's three procedures through handlers its program registers.
#pragma once

#include "tavelsrv/tTypes.h"

#define TARPC_API __attribute__((visibility("default")))

// Result of every runtime operation: 0 or one of the codes below. The RPC
// transport turns a nonzero result of the open procedure into -63044 for
// kRpcNoEndpoint and -63040 for any other, and a nonzero result of a later
// call into -63043; composing a string binding or making a binding from one
// fails with -52003 there.
typedef u32 tRpcCode;

enum : tRpcCode {
  kRpcOk = 0,
  // The binding has no endpoint: the call fails before any connection is
  // tried, so the client manager retries on its fixed endpoint. Open: -63044.
  kRpcNoEndpoint = 0x6DF,
  // Nothing listens at the endpoint, the host has no IPv4 address, or the
  // connect did not complete within the communication time-out. Open: -63040.
  kRpcServerUnreachable = 0x7A01,
  // The connection dropped while the call waited, or had dropped before it.
  // Open: -63040, call: -63043.
  kRpcConnectionLost = 0x7A02,
  // No frame at all came from the server for the communication time-out while
  // the call waited. Open: -63040, call: -63043.
  kRpcTimedOut = 0x7A03,
  // The string binding does not parse: protocol sequence other than
  // "ncacn_ip_tcp", no host, or an endpoint that is not a port. -52003.
  kRpcBadBinding = 0x7A04,
  // The peer sent a frame that breaks the wire form; the connection is
  // dropped. Open: -63040, call: -63043.
  kRpcProtocolError = 0x7A05,
  // The server has no room for this connection or this call. Open: -63040,
  // call: -63043.
  kRpcServerTooBusy = 0x7A06,
  // The server refused the call: another interface or version, an unknown
  // procedure, or a context that this connection does not hold (null ones
  // too). Open: -63040, call: -63043.
  kRpcCallRefused = 0x7A07,
  // A null binding or pointer, or a byte count above the frame bound. Open:
  // -63040, call: -63043.
  kRpcInvalidArgument = 0x7A08,
  // Memory or a thread could not be had. Compose and binding: -52003; open:
  // -63040, call: -63043.
  kRpcOutOfResources = 0x7A09,
};

// The interface that the server checks on bind.
#define TARPC_INTERFACE_UUID "2e249b55-99e2-4a3d-98bf-8d45fd492bf7"
enum : u16 { kRpcInterfaceMajor = 2, kRpcInterfaceMinor = 0 };

// Procedures of the interface, in their wire numbers.
enum : u32 { kRpcOpenContext = 0, kRpcCloseContext = 1, kRpcCall = 2 };

// Default bound of one frame's body; replies and requests above it are refused.
constexpr u32 kRpcDefaultMaxFrameBytes = 64u << 20;
// Communication time-out of a binding that was never given one.
constexpr u32 kRpcDefaultComTimeoutMs = 15000;

// Server context as the client holds it: 16 random bytes, all zero for none.
struct tRpcContextHandle {
  u8 id[16];
};

inline bool isNullContext(const tRpcContextHandle& context) {
  for (u8 b : context.id) {
    if (b) return false;
  }
  return true;
}

// ---- client ---------------------------------------------------------------

struct tRpcBinding;

// "uuid@ncacn_ip_tcp:host[endpoint]", without the brackets when the endpoint
// is null or empty; objectUuid may be null. Freed with tarpcStringFree.
[[nodiscard]] TARPC_API tRpcCode tarpcStringBindingCompose(const char* objectUuid,
                                                           const char* protocolSequence,
                                                           const char* host, const char* endpoint,
                                                           char** stringBinding);
TARPC_API void tarpcStringFree(char** text);

// Parses a string binding; nothing is connected until the first call. A
// binding without an endpoint is made, and each of its calls reports
// kRpcNoEndpoint.
[[nodiscard]] TARPC_API tRpcCode tarpcBindingFromStringBinding(const char* stringBinding,
                                                               tRpcBinding** binding);
// Closes the connection and frees the binding; *binding becomes null. No call
// may be in progress on it.
TARPC_API void tarpcBindingFree(tRpcBinding** binding);
// Longest silence (no frame from the server) that a waiting call accepts; the
// server keeps a running call's connection alive, so a call may last longer.
// 0 waits without a bound.
TARPC_API tRpcCode tarpcBindingSetComTimeout(tRpcBinding* binding, u32 timeoutMs);

// One call of a procedure; any number of threads may call on one binding at
// once. *status carries the caller's word to the server and the server's back.
// kRpcOpenContext: in = the option bytes; *context receives the new handle
//   (null when the server made none). out is not used.
// kRpcCloseContext: *context is closed and becomes null. in and out unused.
// kRpcCall: *context is read only; in = request, out = reply buffer of
//   outCapacity bytes, of which the server fills all.
// On a nonzero result *status and *context are unchanged.
[[nodiscard]] TARPC_API tRpcCode tarpcCall(tRpcBinding* binding, u32 procedure,
                                           tRpcContextHandle* context, const void* in, u32 inLength,
                                           void* out, u32 outCapacity, u32* status);

// One run of bytes of a gathered call.
struct tRpcPiece {
  void* data;
  u32 length;
};
constexpr u32 kRpcMaxPieces = 4;

// tarpcCall whose request is the pieces of in one after the other and whose
// reply fills the pieces of out one after the other, sent from and read into
// the caller's memory without a copy. At most kRpcMaxPieces of each; the
// lengths of each side add up to at most 2^32 - 1.
[[nodiscard]] TARPC_API tRpcCode tarpcCallGathered(tRpcBinding* binding, u32 procedure,
                                                   tRpcContextHandle* context, const tRpcPiece* in,
                                                   u32 inCount, const tRpcPiece* out, u32 outCount,
                                                   u32* status);

// Nonzero once the binding's connection has dropped: every later call fails,
// so a caller that shares bindings makes a new one.
TARPC_API int tarpcBindingBroken(tRpcBinding* binding);

// ---- server ---------------------------------------------------------------

// The peer of a connection: its numeric IPv4 address from the socket, never a
// name the client sent, and what the trusted handler said of it.
struct tRpcPeer {
  char address[16];
  u16 port;
  u8 trusted;
};

// Called on the connection's workers; the context value is what open returned.
struct tRpcHandlers {
  void* user = nullptr;
  // Nonzero for a peer that the kept slots and bytes are for. Called once for
  // each connection, on its own thread before its bind, so a slow answer holds
  // up nobody else. Optional: without it every peer is untrusted.
  int (*trusted)(void* user, const tRpcPeer& peer) = nullptr;
  // Returns the new context's value, or null for none. *idleTimeoutMs is 0
  // (never idle) on entry; a context without calls for longer is run down.
  void* (*open)(void* user, const tRpcPeer& peer, const u8* options, u32 length, u32* status,
                u32* idleTimeoutMs) = nullptr;
  // Ends a context the client closes; rundown is not called for it then.
  void (*close)(void* user, const tRpcPeer& peer, void* context, u32* status) = nullptr;
  // reply holds replyLength zero bytes on entry.
  void (*call)(void* user, const tRpcPeer& peer, void* context, const u8* request,
               u32 requestLength, u8* reply, u32 replyLength, u32* status) = nullptr;
  // Ends a context whose connection dropped, that sat idle too long, or that
  // was still open when the server stopped. No call runs on it any more.
  void (*rundown)(void* user, void* context) = nullptr;
};

struct tRpcServerConfig {
  u32 maxConnections = 64;
  // Of maxConnections, the slots that only trusted peers take, so that they
  // always find one. A trusted peer that finds every slot taken ends the
  // untrusted connection that holds no context, else the one silent longest.
  u32 trustedConnections = 16;
  // Connections from one untrusted peer address, so that one peer cannot take
  // every slot. One more is answered busy at once.
  u32 maxConnectionsPerPeer = 16;
  // Calls of one connection that run at once; the rest wait in its queue.
  // Every session of a client process shares its connection, and each may
  // sit in a long wait.
  u32 workersPerConnection = 64;
  // Calls of one connection that run or wait; beyond, kRpcServerTooBusy.
  u32 maxCallsPerConnection = 256;
  // Request plus reply bytes of one connection's calls in flight. Request
  // bytes count as they arrive, a reply once its call runs.
  u64 maxBytesPerConnection = 2ull * kRpcDefaultMaxFrameBytes;
  // The same over every call on the server; beyond, kRpcServerTooBusy.
  // Untrusted peers hold at most half of it together, and a quarter each
  // (by address).
  u64 maxBytesInFlight = 4ull * kRpcDefaultMaxFrameBytes;
  u32 maxFrameBytes = kRpcDefaultMaxFrameBytes;
  // Contexts one connection holds open or is opening; beyond, kRpcServerTooBusy
  // and the open handler is not called.
  u32 maxContextsPerConnection = 256;
  // A frame must arrive whole within this from its first byte, and a peer that
  // takes no byte of our replies for this long loses its connection.
  u32 stallTimeoutMs = 30000;
  // A connection must bind within this, and one that holds no context for
  // this long (after its bind or its last context) is dropped.
  u32 bindTimeoutMs = 5000;
};

struct tRpcServer;

// config may be null for the defaults.
[[nodiscard]] TARPC_API tRpcCode tarpcServerCreate(const tRpcServerConfig* config,
                                                   tRpcServer** server);
// Before listen; open, close and call are required, rundown is optional.
[[nodiscard]] TARPC_API tRpcCode tarpcServerRegisterHandlers(tRpcServer* server,
                                                             const tRpcHandlers& handlers);
// Binds address (numeric IPv4 or a name; null or "" for every interface) and
// port (0 for an ephemeral one, reported in *boundPort) and starts accepting.
// When the socket, bind or listen fails (kRpcOutOfResources,
// kRpcServerUnreachable), errno holds the system's reason.
[[nodiscard]] TARPC_API tRpcCode tarpcServerListen(tRpcServer* server, const char* address,
                                                   u16 port, u16* boundPort);
// Stops accepting, drops every connection, waits for running handlers to
// return and runs down every open context. Safe to call more than once.
TARPC_API void tarpcServerStop(tRpcServer* server);
// Stops the server if it runs, frees it; *server becomes null.
TARPC_API void tarpcServerFree(tRpcServer** server);
