// The fpga family's operations that open, download to, end or reset a session,
// over the table and the retired host libraries they are handed.
#pragma once

#include "taorda/protons/tStatus.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

class tFpgaSessionTable;
class tRetiredHostLibraries;
class tSessionAccess;

// Opens a session on resource with the environment's three functions from
// library (names[0..2]), or the binding's when library is null; checks the
// target, makes the counted IRQ reservations and registers the clean-up.
// The handle in *session, 0 on failure; a warning is not the result.
void openFpgaSession(tFpgaSessionTable* table, tKvHandle resource, tKvHandle target, u32 mode,
                     u32* session, const char* library, u32 nameCount, const char* const names[],
                     tStatus& status);

// Withdraws the environment's clean-up and closes session; the host library
// the entry held is unloaded after the close, or retired when the
// environment may still be running its procedure. resetFlag sets reset on
// last close first.
void closeFpgaSession(tFpgaSessionTable* table, tRetiredHostLibraries* retired, u32 session,
                      u32 resetFlag, tStatus& status);

// Resets session's device with its register window set aside.
void resetFpgaSession(tFpgaSessionTable* table, u32 session, tStatus& status);

// One step of a download, with the register window set aside; the device is
// handed no document when the caller has none.
void downloadFpgaStep(tFpgaSessionTable* table, u32 session, tKvHandle bitstream,
                      tKvHandle document, tStatus& status);

// The end of a download that keeps the session: the personality text stored,
// the download phase cleaned up, and the register access path chosen again.
void finishFpgaDownload(tFpgaSessionTable* table, u32 session, tKvHandle personality,
                        tStatus& status);

// Whether a download is permitted (*ok) and the personality lines, into the
// caller's handle slot. REQUIRES: the access.
void downloadPermission(tSessionAccess& access, u32* ok, tKvHandle& lines, tStatus& status);

// Begins a download: the phase set, the personality lines and the device's
// preparation value (*value). REQUIRES: the access.
void prepareForDownload(tSessionAccess& access, u32* value, tKvHandle& lines, tStatus& status);
