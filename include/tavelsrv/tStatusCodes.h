// Status codes of the platform layer, reported through every boundary.
#pragma once

#include "tavelsrv/tTypes.h"

enum : i32 {
  kStatusOutOfMemory = -52000,
  kStatusNotImplemented = -52002,
  kStatusInternal = -52003,
  kStatusInvalidArgument = -52005,
  kStatusTimedOut = -52007,
  kStatusOsFault = -52008,
  kStatusNotRunning = -52010,
  kStatusPastEnd = -52012,
  kStatusNameUsed = -52013,
  kStatusWaitFailed = -52015,
  kStatusAlreadyRunning = -52016,
};
