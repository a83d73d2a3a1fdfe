#include "TaVelSrv/calls/tKvRuntime.h"

#include "korvuv/tKvBinding.h"

const tKvRuntime& kvBoundRuntime() {
  static const tKvRuntime runtime = {korvuv::Brolvane, korvuv::Vintrasp, korvuv::Kestrip};
  return runtime;
}
