// Replaces a file's contents so that, whatever happens, the file holds either
// the old bytes or the new ones: a uniquely named temporary file beside it is
// written, synced and renamed over it.
#pragma once

#include "tabexa/internal/tJsonStatus.h"

// Where a save stopped; kDone when it replaced the target.
enum class tSafeSaveStep : u32 {
  kDone = 0,
  kSkipped,          // the status already held an error
  kTarget,           // the target exists but cannot be written, or cannot be examined
  kCreateTemporary,  // the folder cannot be opened or the temporary file not made
  kWrite,            // writing, syncing or closing the temporary file failed
  kReplace,          // the rename over the target failed
  kSyncFolder,       // the target holds the new bytes, but the folder did not sync
};

// Temporary files are "<name>.XXXXXX.TMP" beside the target (six letters or
// digits). A new target gets mode 0644, an existing one keeps its mode. Before
// kReplace every failure removes the temporary file and leaves the target as it
// was. Failures are described with errno in the status.
[[nodiscard]] tSafeSaveStep safeSaveFile(const char* target, const void* bytes, u64 size,
                                         tJsonStatus& status);
// The same, but the new file gets the permission bits of mode, whatever the
// target's: a copy of another file takes that file's mode.
[[nodiscard]] tSafeSaveStep safeSaveFileWithMode(const char* target, const void* bytes, u64 size,
                                                 u32 mode, tJsonStatus& status);

// Removes temporary files that interrupted saves of target left behind (a
// symbolic link of that name is removed, not followed). Call it under the
// lock that orders the saves; returns how many were removed.
u32 removeSafeSaveLeftovers(const char* target, tJsonStatus& status);

// Test seam: asked before each step's system call; a non-zero answer is taken
// as that call's errno. Process-wide; install and remove from tests only.
typedef int (*tSafeSaveFaultHook)(tSafeSaveStep step);
void setSafeSaveFaultHook(tSafeSaveFaultHook hook);
