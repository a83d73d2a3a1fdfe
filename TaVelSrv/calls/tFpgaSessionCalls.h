// The fpga family's operations that download to, end or reset a session,
// over the table and the retired host libraries they are handed.
#pragma once

#include "taorda/protons/tStatus.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

class tFpgaSessionTable;
class tRetiredHostLibraries;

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
