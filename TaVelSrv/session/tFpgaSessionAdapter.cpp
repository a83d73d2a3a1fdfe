#include "TaVelSrv/session/tFpgaSessionAdapter.h"

tFpgaSessionAdapter::tFpgaSessionAdapter(tFpgaSession* inner, tStatus& status) : inner_(inner) {
  if (!inner_) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
}

tFpgaSessionAdapter::~tFpgaSessionAdapter() {
  releaseSession(inner_);
  inner_ = nullptr;
}

// The device's session keeps the status convention itself, so even a call with
// an error standing goes through unchanged.
#define TAVEL_ADAPTER_BODY(slot, name, result, access, function, subFunction, parameters, \
                           arguments)                                                     \
  result tFpgaSessionAdapter::name parameters { return inner_->name arguments; }
TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_ADAPTER_BODY)
#undef TAVEL_ADAPTER_BODY
