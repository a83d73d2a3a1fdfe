// The environment's memory functions as the host-environment family without a
// session entry reaches them: through the binding, resolved at each call in
// the calling thread's run-time module.
#pragma once

#include "TaVelSrv/conversions/tHostData.h"

class tKvBoundMemory : public iKvMemory {
 public:
  i32 resizeArray(u32 typeCode, u32 dimensions, tKvHandle* array, u64 count) override;
  tKvHandle newHandle(u64 size) override;
};
