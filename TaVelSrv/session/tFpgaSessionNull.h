// The session that answers every operation with one code: behind bad handles
// (the static instance) and behind the "NULL" device.
#pragma once

#include "taorda/protons/tStatus.h"
#include "tavelsrv/device/tFpgaSessionOperations.h"

class tFpgaSessionNull : public tFpgaSession {
 public:
  constexpr explicit tFpgaSessionNull(i32 code) : code_(code) {}
  ~tFpgaSessionNull() override = default;

  // Results are 0 and output arguments are left as they are. The code is set
  // even over an older error, which the merge rule then keeps.
  TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_FPGA_SESSION_OVERRIDE)

 private:
  i32 code_;
};

// The process-wide null session (-63195) that the access holders hand out when a
// handle has no valid entry. Ready before any constructor runs, never released,
// never destroyed, safe from any thread.
tFpgaSession* staticNullSession();
