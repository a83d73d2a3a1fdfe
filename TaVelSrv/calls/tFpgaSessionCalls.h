// The fpga family's operations that open, configure, download to, end or reset
// a session, over the parts they are handed: the table, the retired host
// libraries, the family's reservation counter and the procedure the
// environment's clean-up calls for a session.
#pragma once

#include "taorda/protons/tStatus.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

class tFpgaSessionTable;
class tReservationCounter;
class tRetiredHostLibraries;

class tFpgaSessionCalls {
 public:
  // Null parts (no library) make every call an invalid session.
  tFpgaSessionCalls(tFpgaSessionTable* table, tRetiredHostLibraries* retired,
                    const tReservationCounter* reservations, tKvCleanupProcedure cleanup)
      : table_(table), retired_(retired), reservations_(reservations), cleanup_(cleanup) {}

  // Opens a session on resource with the environment's three functions from
  // library (names[0..2]), or the binding's when library is null; checks the
  // target, makes the counted IRQ reservations and registers the clean-up.
  // The handle in *session, 0 on failure; a warning is not the result.
  void open(tKvHandle resource, tKvHandle target, u32 mode, u32* session, const char* library,
            u32 nameCount, const char* const names[], tStatus& status);

  // Withdraws the environment's clean-up and closes session; the host library
  // the entry held is unloaded after the close, or retired when the
  // environment may still be running its procedure. resetFlag sets reset on
  // last close first.
  void close(u32 session, u32 resetFlag, tStatus& status);

  // What the environment's clean-up does for session: the host library the
  // entry held retired, since the environment is running inside it, and the
  // session closed.
  void cleanUp(u32 session, tStatus& status);

  // Resets session's device with its register window set aside.
  void reset(u32 session, tStatus& status);

  // One step of a download, with the register window set aside; the device is
  // handed no document when the caller has none.
  void downloadStep(u32 session, tKvHandle bitstream, tKvHandle document, tStatus& status);

  // The end of a download: without keepOpen the session is closed; else the
  // personality text stored, the download phase cleaned up, and the register
  // access path chosen again.
  void cleanUpAfterDownload(u32 session, u32 keepOpen, tKvHandle personality, tStatus& status);

  // Whether a download is permitted (*ok) and the personality lines, into the
  // caller's handle slot; the lines are left empty on an error.
  void downloadPermission(u32 session, u32* ok, tKvHandle& lines, tStatus& status);

  // Begins a download: the phase set, the personality lines and the device's
  // preparation value (*value); the lines are left empty on an error.
  void prepareForDownload(u32 session, u32* value, tKvHandle& lines, tStatus& status);

  void getCompilationResults(u32 session, tKvHandle text, tStatus& status);
  void reconfigureDmaChannels(u32 session, tKvHandle channels, tStatus& status);
  void configureRegisterAddresses(u32 session, u32 diagramReset, u32 busWidth, u32 viControl,
                                  tStatus& status);
  void configureBitstreamVersion(u32 session, u32 version, tStatus& status);

 private:
  void finishDownload(u32 session, tKvHandle personality, tStatus& status);

  tFpgaSessionTable* table_;
  tRetiredHostLibraries* retired_;
  const tReservationCounter* reservations_;
  tKvCleanupProcedure cleanup_;
};
