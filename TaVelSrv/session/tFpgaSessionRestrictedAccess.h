// What a remote peer without full access gets: attribute reads and the one
// attribute write it needs reach the device, everything else is refused.
#pragma once

#include "taorda/protons/tStatus.h"
#include "tavelsrv/device/tFpgaSessionOperations.h"

class tFpgaSessionRestrictedAccess : public tFpgaSession {
 public:
  // Takes inner over; the serving side builds this only around a session it has
  // just opened, so inner is never null.
  explicit tFpgaSessionRestrictedAccess(tFpgaSession* inner) : inner_(inner) {}
  ~tFpgaSessionRestrictedAccess() override;

  // getString and get32 pass (attribute 41 reads 0 without reaching the device);
  // set32 passes attribute 16 and drops 34 silently; all else reports -63033.
  TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_FPGA_SESSION_OVERRIDE)

 private:
  tFpgaSession* inner_;
};
