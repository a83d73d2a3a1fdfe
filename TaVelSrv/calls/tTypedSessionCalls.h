// The typed session's operations by handle, over the table and the settings
// they are handed: hand out an FpgaSession for a handle the caller holds, and
// bind or unbind a device session opened elsewhere.
#pragma once

#include "taorda/protons/tStatus.h"

class IFpgaSession;
class iFpgaSettings;
class tFpgaSession;
class tFpgaSessionTable;

class tTypedSessionCalls {
 public:
  // Null parts (no library) make every call -52003.
  tTypedSessionCalls(tFpgaSessionTable* table, iFpgaSettings* settings)
      : table_(table), settings_(settings) {}

  // A typed session bound to handle in *out, which is null on a failure; the
  // caller's handle is then given back, unless it is bound to a session of
  // someone else.
  void open(const char* resource, u32 handle, IFpgaSession** out, tStatus& status);
  void populate(u32 handle, tFpgaSession* deviceSession, tStatus& status);
  void unpopulate(u32 handle, tStatus& status);

 private:
  // The table, or null with -52003 when there is none.
  tFpgaSessionTable* table(tStatus& status) const;

  tFpgaSessionTable* table_;
  iFpgaSettings* settings_;
};
