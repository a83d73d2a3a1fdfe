// The caller's status word for the length of one exported call.
#pragma once

#include "taorda/protons/tStatus.h"

// Starts with the caller's code, and with the code of a failed attach when the
// library could not start: on Linux a failed attach cannot fail the load, so
// every export reports it instead and does nothing else.
class tEntryStatus : public tStatusInt32Writeback {
 public:
  explicit tEntryStatus(i32* word);
};

// The code of the last attach (0 when it succeeded or has not run).
i32 libraryAttachCode();
void setLibraryAttachCode(i32 code);
