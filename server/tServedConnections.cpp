#include "server/tServedConnections.h"

#include <cstring>
#include <new>

#include "server/tConnectOptions.h"
#include "server/tServerLog.h"
#include "tavelsrv/iAccessChecker.h"
#include "tavelsrv/tRpcSessionTimeout.h"
#include "tavelsrv/tTransport.h"
#include "tavelsrv/tavelsrv.h"

namespace {

// Returns string literals, so the pointer kept in a tLoggedConnection stays valid for the whole
// life of the process.
const char* kindName(tServedKind kind) {
  switch (kind) {
    case tServedKind::kVersionQuery:
      return "version query";
    case tServedKind::kHost:
      return "host";
    default:
      return "device";
  }
}

// What the runtime keeps for one open context.
struct tServedContext {
  tTransport* chain;
  tServedKind kind;
  tLoggedConnection logged;
};

void deleteContext(void* context, bool runDown) {
  auto* served = static_cast<tServedContext*>(context);
  logConnectionClosed(served->logged, runDown);
  delete served->chain;
  delete served;
}

// A served device session says so itself with the warning; a host object
// keeps it inside, and a version query has none, so for them the access list's
// answer when the connection came counts.
bool servedWithFullAccess(const tRpcPeer& peer, tServedKind kind, i32 servedCode) {
  if (kind == tServedKind::kDevice) return servedCode != kWarningRestrictedSession;
  return peer.trusted != 0;
}

// The runtime gives the address from the socket; the peer never names itself.
struct tPeerAddress {
  explicit tPeerAddress(const tRpcPeer& peer) { memcpy(text, peer.address, sizeof peer.address); }
  char text[sizeof(tRpcPeer::address) + 1] = {};
};

// An idle context is run down after the time-out its client asks for, but no
// later than after this server's own, so a peer cannot hold it for a day. The
// code in refusal when the settings cannot be read.
u32 idleTimeoutMsFor(u32 askedSeconds, i32& refusal) {
  i32 read = 0;
  const u32 own = TaVelSrv_host_get32(nullptr, TAVELSRV_HOST_U32_RPC_SESSION_TIMEOUT, &read);
  if (read < 0) {
    refusal = read;
    return 0;
  }
  const u32 asked = clampRpcSessionTimeoutSeconds(askedSeconds);
  const u32 cap = clampRpcSessionTimeoutSeconds(own);
  return (asked < cap ? asked : cap) * 1000u;
}

}  // namespace

tRpcHandlers tServedConnections::handlers() {
  tRpcHandlers handlers;
  handlers.user = this;
  handlers.trusted = &tServedConnections::trusted;
  handlers.open = &tServedConnections::open;
  handlers.close = &tServedConnections::close;
  handlers.call = &tServedConnections::call;
  handlers.rundown = &tServedConnections::rundown;
  return handlers;
}

int tServedConnections::trusted(void* user, const tRpcPeer& peer) {
  auto& self = *static_cast<tServedConnections*>(user);
  tStatus checking;
  iAccessChecker* checker = self.manager_.getAccessChecker("", checking);
  if (!checker) return 0;
  const bool full = checker->check(tPeerAddress(peer).text, checking) == '+' && !checking.isError();
  delete checker;
  return full;
}

void* tServedConnections::open(void* user, const tRpcPeer& peer, const u8* options, u32 length,
                               u32* status, u32* idleTimeoutMs) {
  // The runtime's status word carries the caller's code in and ours out.
  tStatus served;
  tStatus::mergeCode(served, static_cast<i32>(*status), __FILE__, __LINE__);
  if (served.isError()) return nullptr;
  tConnectOptions parsed;
  if (!parseConnectOptions(options, length, parsed)) {
    logConnectionRefused(tLoggedConnection(peer, "", "unreadable"), kStatusInvalidArgument);
    *status = static_cast<u32>(kStatusInvalidArgument);
    return nullptr;
  }
  const tPeerAddress address(peer);
  auto& self = *static_cast<tServedConnections*>(user);
  const tServedKind kind = kindOf(parsed.resource);
  const tLoggedConnection logged(peer, parsed.resource, kindName(kind));
  i32 refusal = self.filter_ ? self.filter_->refusal(kind) : 0;
  const u32 timeoutMs = refusal ? 0 : idleTimeoutMsFor(parsed.rpcSessionTimeoutSeconds, refusal);
  if (refusal) {
    logConnectionRefused(logged, refusal);
    *status = static_cast<u32>(refusal);
    return nullptr;
  }
  auto* context = new (std::nothrow) tServedContext{nullptr, kind, logged};
  if (!context) {
    *status = static_cast<u32>(kStatusOutOfMemory);
    return nullptr;
  }
  context->chain = self.manager_.serveSession(
      parsed.resource, address.text,
      self.filter_ ? self.filter_->servedVersion(parsed.clientVersion) : parsed.clientVersion,
      served);
  *status = static_cast<u32>(served.code);
  if (!context->chain) {
    logConnectionRefused(logged, served.isError() ? served.code : kStatusInternal);
    delete context;
    return nullptr;
  }
  logConnectionOpened(logged, servedWithFullAccess(peer, kind, served.code));
  *idleTimeoutMs = timeoutMs;
  return context;
}

void tServedConnections::close(void*, const tRpcPeer&, void* context, u32*) {
  deleteContext(context, false);
}

void tServedConnections::call(void* user, const tRpcPeer&, void* context, const u8* request,
                              u32 requestLength, u8* reply, u32 replyLength, u32* status) {
  // The runtime hands the reply area over zeroed, so nothing of an earlier
  // call can reach the client through a layer that leaves bytes unwritten.
  tStatus served;
  tStatus::mergeCode(served, static_cast<i32>(*status), __FILE__, __LINE__);
  auto& self = *static_cast<tServedConnections*>(user);
  auto* connection = static_cast<tServedContext*>(context);
  if (!served.isError() && self.filter_ &&
      self.filter_->answer(connection->kind, request, requestLength, reply, replyLength, status)) {
    return;
  }
  connection->chain->transact(request, requestLength, reply, replyLength, served);
  *status = static_cast<u32>(served.code);
}

void tServedConnections::rundown(void*, void* context) { deleteContext(context, true); }

tServedKind tServedConnections::kindOf(const char* resource) {
  // The match is exact and case-sensitive: "" is a version query, "HOST" the host, and "host"
  // counts as a device name.
  if (!*resource) return tServedKind::kVersionQuery;
  return strcmp(resource, "HOST") == 0 ? tServedKind::kHost : tServedKind::kDevice;
}
