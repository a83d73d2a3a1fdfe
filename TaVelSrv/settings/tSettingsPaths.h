// Where the host settings live, and the lock file beside a settings file.
#pragma once

#include "tabexa/internal/tFolders.h"
#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"

// "<common application-data folder>/Tamsell/TA-VEL/", created when missing;
// the folder service's -52008 when it cannot be had, -52000 for want of memory.
void getSettingsFolderPath(tString& out, tStatus& status);

// The path with its extension replaced by "lck"; a path whose extension is
// "lck" already, or that has no folder part, gets ".lck" appended.
void lockFilePath(const char* path, tString& out, tStatus& status);
