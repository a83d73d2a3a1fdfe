// A local device's session: forwards every operation to the session object the
// device library handed out for the device, and owns it.
#pragma once

#include "taorda/protons/tStatus.h"
#include "tavelsrv/device/tFpgaSessionOperations.h"

class tFpgaSessionAdapter : public tFpgaSession {
 public:
  // Takes inner over. A null inner reports -52005; the builder then releases
  // the adapter again without calling anything on it.
  tFpgaSessionAdapter(tFpgaSession* inner, tStatus& status);
  ~tFpgaSessionAdapter() override;

  TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_FPGA_SESSION_OVERRIDE)

 private:
  tFpgaSession* inner_;
};
