// The fpga family's operations that end or reset a session, over the table
// and the retired host libraries they are handed.
#pragma once

#include "taorda/protons/tStatus.h"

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
