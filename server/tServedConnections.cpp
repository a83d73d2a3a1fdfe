/*
 * Connects the runtime's callbacks to served transport chains. open parses the options, lets the
 * filter refuse, has the manager build a chain and returns a heap context that holds it. call
 * feeds requests to that chain unless the filter answers first, and close and rundown both end in
 * deleteContext. The status word travels both ways: each of open and call reads the runtime's code
 * from it before doing any work.
 */
#include "server/tServedConnections.h"

#include <cstring>
#include <new>

#include "tavelsrv/iAccessChecker.h"
#include "server/tConnectOptions.h"
#include "server/tServerLog.h"
#include "tavelsrv/tRpcSessionTimeout.h"
#include "tavelsrv/tTransport.h"

namespace {

// The runtime's status word carries the caller's code in and ours out.
tStatus statusFrom(const u32* word) {
  tStatus status;
  status.code = static_cast<i32>(*word);
  return status;
}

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
  // Logged before the deletes, because the logged text lives inside the context. Version queries
  // are left out here just as in open, so opened and closed lines pair up.
  if (served->kind != tServedKind::kVersionQuery) logConnectionClosed(served->logged, runDown);
  delete served->chain;
  delete served;
}

// A served device session says so itself with the warning; a host object
// keeps it inside, so the access list is asked the same way it was.
bool servedWithFullAccess(nTAVELSRV200::iClientManager& manager, tServedKind kind,
                          const char* address, i32 servedCode) {
  // Only a host needs the access list; for a device the code from serveSession already tells.
  if (kind != tServedKind::kHost) return servedCode != kWarningRestrictedSession;
  tStatus checking;
  iAccessChecker* checker = manager.getAccessChecker("", checking);
  if (!checker) return false;
  // Only a '+' without an error counts as full access; a missing checker or a failed check is
  // logged as restricted.
  const bool full = checker->check(address, checking) == '+' && !checking.isError();
  delete checker;
  return full;
}

}  // namespace

tRpcHandlers tServedConnections::handlers() {
  tRpcHandlers handlers;
  // The handlers are static functions; open and call cast this pointer back to reach the manager
  // and the filter.
  handlers.user = this;
  handlers.open = &tServedConnections::open;
  handlers.close = &tServedConnections::close;
  handlers.call = &tServedConnections::call;
  handlers.rundown = &tServedConnections::rundown;
  return handlers;
}

void* tServedConnections::open(void* user, const tRpcPeer& peer, const u8* options, u32 length,
                               u32* status, u32* idleTimeoutMs) {
  tStatus served = statusFrom(status);
  // An error already in the status word ends the open with that word unchanged.
  if (served.isError()) return nullptr;
  tConnectOptions parsed;
  if (!parseConnectOptions(options, length, parsed)) {
    // No resource or kind is known yet, so the log line carries an empty name and "unreadable".
    logConnectionRefused(tLoggedConnection(peer, "", "unreadable"), kStatusInvalidArgument);
    *status = static_cast<u32>(kStatusInvalidArgument);
    return nullptr;
  }
  // The runtime gives the address from the socket; the peer never names itself.
  char address[sizeof peer.address + 1] = {};
  // The array is one byte longer than the field and zeroed, so the copy is terminated even when
  // the address fills the field.
  memcpy(address, peer.address, sizeof peer.address);
  auto& self = *static_cast<tServedConnections*>(user);
  const tServedKind kind = kindOf(parsed.resource);
  const tLoggedConnection logged(peer, parsed.resource, kindName(kind));
  // The filter is asked before anything is allocated, so a refusal has nothing to undo.
  if (const i32 refusal = self.filter_ ? self.filter_->refusal(kind) : 0) {
    logConnectionRefused(logged, refusal);
    *status = static_cast<u32>(refusal);
    return nullptr;
  }
  // Without nothrow an exhausted heap would throw out of a runtime callback instead of becoming a
  // status code.
  auto* context = new (std::nothrow) tServedContext{nullptr, kind, logged};
  if (!context) {
    *status = static_cast<u32>(kStatusOutOfMemory);
    return nullptr;
  }
  // The filter may replace the version the client announced, which changes what the chain is built
  // for.
  context->chain = self.manager_.serveSession(
      parsed.resource, address,
      self.filter_ ? self.filter_->servedVersion(parsed.clientVersion) : parsed.clientVersion,
      served);
  *status = static_cast<u32>(served.code);
  if (!context->chain) {
    logConnectionRefused(logged, served.isError() ? served.code : kStatusInternal);
    // The context is not returned to the runtime in this case, so it has to be deleted here.
    delete context;
    return nullptr;
  }
  if (kind != tServedKind::kVersionQuery) {
    logConnectionOpened(logged, servedWithFullAccess(self.manager_, kind, address, served.code));
  }
  *idleTimeoutMs = clampRpcSessionTimeoutSeconds(parsed.rpcSessionTimeoutSeconds) * 1000u;
  return context;
}

void tServedConnections::close(void*, const tRpcPeer&, void* context, u32*) {
  deleteContext(context, false);
}

void tServedConnections::call(void* user, const tRpcPeer&, void* context, const u8* request,
                              u32 requestLength, u8* reply, u32 replyLength, u32* status) {
  // The runtime hands the reply area over zeroed, so nothing of an earlier
  // call can reach the client through a layer that leaves bytes unwritten.
  tStatus served = statusFrom(status);
  auto& self = *static_cast<tServedConnections*>(user);
  auto* connection = static_cast<tServedContext*>(context);
  // The filter sees only requests that arrive without an error; one with an error goes straight to
  // the chain together with its code. When the filter answers it has written the status itself,
  // and the early return keeps the store below from overwriting it.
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
