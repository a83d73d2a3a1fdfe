// The bottom of every client chain: the process's RPC binding to the server,
// shared with every other transport to it, and one server context of its own,
// opened with the connect option text.
#pragma once

#include "TaVelSrv/remote/tTransport.h"
#include "tamur/tString.h"
#include "tavelsrv/tStatusCodes.h"

// The endpoint that a server without a port listens on.
constexpr char kFixedRpcEndpoint[] = "3537";

class iConnectionSettings;

class tTransportRpc : public tTransport {
 public:
  // Binds to host at endpoint (empty: none) and opens a context that serves
  // name for a client of clientVersion, with the time-outs of settings. The
  // object exists even when a step failed; the caller deletes it then.
  tTransportRpc(iConnectionSettings& settings, const tString& host, const tString& endpoint,
                const tString& name, u32 clientVersion, tStatus& status);
  // Closes the context (failures ignored) and frees the binding.
  ~tTransportRpc() override;

  // One call; concurrent calls share the binding and the context.
  void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                tStatus& status) override;
  // The pieces go out and come in where they lie, without a copy.
  void transactGathered(const tTransportPiece* request, u32 requestCount,
                        const tTransportPiece* reply, u32 replyCount, tStatus& status) override;

  // name, NUL, "RpcSessionTimeout=<n>", NUL, "VelClientVersion=<n>", no NUL
  // at the end.
  static tString makeOptionText(const tString& name, u32 rpcSessionTimeoutSeconds,
                                u32 clientVersion);

 private:
  struct tConnection;
  void makeBinding(iConnectionSettings& settings, const tString& host, const tString& endpoint,
                   tStatus& status);
  void connect(const tString& options, tStatus& status);
  void disconnect();

  tConnection* connection_;
};
