// A device session whose every operation becomes one request record and one
// reply record handed to a transport chain.
#pragma once

#include "TaVelSrv/remote/tIndirectRecords.h"
#include "TaVelSrv/remote/tTransport.h"

class tFpgaSessionIndirect : public tFpgaSession {
 public:
  // Takes transport over and deletes it (with its whole chain) when destroyed;
  // null reports -52005.
  tFpgaSessionIndirect(tTransport* transport, tStatus& status);
  ~tFpgaSessionIndirect() override;

  // What a peer answers is bounded here: a text is cut at the caller's buffer,
  // element counts never exceed what was asked, and byte counts that would
  // not fit 32 bits report -52005 before anything is sent. reserved20 reports
  // -63193; invoke0 and invoke1 do nothing.
  TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_FPGA_SESSION_OVERRIDE)

 protected:
  // One round trip. The records live on the caller's stack, so concurrent
  // callers share nothing here.
  void exchange(const tIndirectRequest& request, tIndirectReply& reply, tStatus& status);

 private:
  tTransport* transport_;
};
