// What the session table reads its segment size through: the host settings.
#pragma once

#include "taorda/protons/tStatus.h"

class iSegmentSize {
 public:
  virtual ~iSegmentSize() = default;
  // Read once, at the table's first use.
  virtual u32 tableSegmentSize(tStatus& status) = 0;
};
