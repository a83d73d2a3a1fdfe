// Where the host settings live, and the lock file beside a settings file.
#pragma once

#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"

constexpr const char kSettingsFileName[] = "tavel.ini";

// "<common application-data folder>/Tamsell/TA-VEL/", created when missing;
// -52003 when it cannot be had, -52000 for want of memory.
void getSettingsFolderPath(tString& out, tStatus& status);

// The path with its extension replaced by "lck"; a path whose extension is
// "lck" already, or that has no folder part, gets ".lck" appended.
void lockFilePath(const char* path, tString& out, tStatus& status);
