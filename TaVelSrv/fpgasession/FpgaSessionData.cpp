// The data operations (registers, arrays, FIFOs, interrupts and the questions
// about the bitfile) answer -52002 until they are built; each line of the
// operation table gets one body here, so they are filled in one by one.
#include "TaVelSrv/fpgasession/FpgaSession.h"

namespace {

template <class T>
T notImplemented(tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotImplemented);
  return T();
}

}  // namespace

// The bodies name parameters that only the real operations will use.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TAVEL_IFPGA_SESSION_NOT_YET(result, name, parameters) \
  result FpgaSession::name parameters { return notImplemented<result>(status); }
TAVEL_IFPGA_SESSION_OPERATIONS(TAVEL_IFPGA_SESSION_SKIP, TAVEL_IFPGA_SESSION_NOT_YET)
#undef TAVEL_IFPGA_SESSION_NOT_YET
