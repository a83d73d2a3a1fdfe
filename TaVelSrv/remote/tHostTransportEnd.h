// The bottom of a served host chain: each request record becomes one call on
// the host object that the peer was given.
#pragma once

#include "TaVelSrv/remote/tTransport.h"
#include "TaVelSrv/seams/iHost.h"

// Functions of the host requests that have no device operation of their own.
constexpr u32 kHostFunctionResourceString = 16;
constexpr u32 kHostFunctionResolveAlias = 17;

class tHostTransportEnd : public tTransport {
 public:
  // Takes host over and deletes it when deleted; null reports -52005.
  tHostTransportEnd(iHost* host, tStatus& status);
  ~tHostTransportEnd() override;

  // Functions other than 1, 2 and 14 to 17 report -63199. A text payload that
  // is empty or holds no NUL inside its size reports -52005 and reaches no
  // host.
  void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                tStatus& status) override;

 private:
  iHost* host_;
};
