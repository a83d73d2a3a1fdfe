// The caller's status word for the length of one exported call.
#pragma once
#include "TaVelSrv/library/tLibrary.h"
#include "taorda/protons/tStatus.h"

inline i32 libraryAttachCode() { return tLibraryRoot::attachCode(); }

// Starts with the caller's code, and with the code of a failed attach when the
// library could not start: on Linux a failed attach cannot fail the load, so
// every export reports it instead and does nothing else.
class tEntryStatus : public tStatusInt32Writeback {
 public:
  explicit tEntryStatus(i32* word) : tStatusInt32Writeback(word) {
    if (libraryAttachCode() < 0) reportAttachFailure();
  }

 private:
  void reportAttachFailure();
};
