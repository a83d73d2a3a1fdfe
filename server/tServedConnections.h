// What the server process does with the three procedures of the remote
// protocol: open builds a served chain through the client manager, call feeds
// it, close and run-down delete it (which releases the device session). In a
// legacy mode some connections and requests are turned down or answered here,
// as the older server would.
#pragma once

#include "outside/tarpc/tarpc.h"
#include "server/tLegacyServing.h"
#include "tavelsrv/iClientManager.h"

class tServedConnections {
 public:
  tServedConnections(nTAVELSRV200::iClientManager &manager, const tLegacyServing &legacy)
      : manager_(manager), legacy_(legacy) {}
  tServedConnections(const tServedConnections &) = delete;
  tServedConnections &operator=(const tServedConnections &) = delete;

  // The handlers to register; this object must outlive the server.
  tRpcHandlers handlers();

 private:
  static void *open(void *user, const tRpcPeer &peer, const u8 *options, u32 length, u32 *status,
                    u32 *idleTimeoutMs);
  static void close(void *user, const tRpcPeer &peer, void *context, u32 *status);
  static void call(void *user, const tRpcPeer &peer, void *context, const u8 *request,
                   u32 requestLength, u8 *reply, u32 replyLength, u32 *status);
  static void rundown(void *user, void *context);

  nTAVELSRV200::iClientManager &manager_;
  const tLegacyServing &legacy_;
};
