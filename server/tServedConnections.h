// What the server process does with the three procedures of the remote
// protocol: open builds a served chain through the client manager, call feeds
// it, close and run-down delete it (which releases the device session). A
// serving filter may turn connections down or answer requests itself, as the
// test server does to play an older server.
#pragma once

#include "outside/tarpc/tarpc.h"
#include "tavelsrv/iClientManager.h"

// What a connection serves, as older servers tell them apart.
enum class tServedKind { kVersionQuery, kHost, kDevice };

class iServingFilter {
 public:
  // Takes one option of its own at argv[i] (and its value, advancing i);
  // false when argv[i] is none of them or its value is wrong.
  virtual bool takeArgument(int argc, char** argv, int& i) = 0;
  // The options taken so far belong together.
  virtual bool consistent() const = 0;
  // Its options for the usage text.
  virtual const char* usage() const = 0;
  // The version the chain of a client announcing clientVersion is built for.
  virtual u32 servedVersion(u32 clientVersion) const = 0;
  // The code with which the connection is turned down, else 0.
  virtual i32 refusal(tServedKind kind) const = 0;
  // True when it answered the request itself (reply and status are then written).
  virtual bool answer(tServedKind kind, const u8* request, u32 requestLength, u8* reply,
                      u32 replyLength, u32* status) const = 0;

 protected:
  ~iServingFilter() = default;
};

class tServedConnections {
 public:
  // filter may be null: every connection is served as this library serves it.
  tServedConnections(nTAVELSRV200::iClientManager& manager, const iServingFilter* filter)
      : manager_(manager), filter_(filter) {}
  tServedConnections(const tServedConnections&) = delete;
  tServedConnections& operator=(const tServedConnections&) = delete;

  // The handlers to register; this object must outlive the server.
  tRpcHandlers handlers();

 private:
  // Full access by this machine's access list: the slots and bytes that
  // restricted peers cannot take are for such a peer.
  static int trusted(void* user, const tRpcPeer& peer);
  static void* open(void* user, const tRpcPeer& peer, const u8* options, u32 length, u32* status,
                    u32* idleTimeoutMs);
  static void close(void* user, const tRpcPeer& peer, void* context, u32* status);
  static void call(void* user, const tRpcPeer& peer, void* context, const u8* request,
                   u32 requestLength, u8* reply, u32 replyLength, u32* status);
  static void rundown(void* user, void* context);

  static tServedKind kindOf(const char* resource);

  nTAVELSRV200::iClientManager& manager_;
  const iServingFilter* filter_;
};
