// Folders of the file services: creating a folder path and finding the
// common application-data folder of the driver family.
#pragma once

#include "tabexa/internal/tJsonStatus.h"
#include "tamur/tString.h"

// Creates every missing folder of path with mode 0755; folders that exist are
// fine. Nothing when the status already holds an error.
void makeFolders(const char* path, tJsonStatus& status);

// The base of the common application-data folder: TAVEL_COMMON_APPDATA when
// it is an absolute path, else /var/lib. A relative value is taken as unset,
// as the XDG base-directory rules take theirs: it would follow the current
// folder, so a program started elsewhere would quietly get other settings.
const char* commonAppDataBase();

// The settings file in that folder.
constexpr const char kSettingsFileName[] = "tavel.ini";

// "<base>/Tamsell/TA-VEL/", its two folders created below the base when
// missing. The base must be an existing folder (ENOENT or ENOTDIR otherwise):
// a mistyped variable must not create a path from the file system's root.
void getCommonAppDataFolder(tString& out, tJsonStatus& status);
// The same path, neither created nor checked.
void commonAppDataFolderPath(tString& out, tJsonStatus& status);

// For a diagnosis: makes the folder as getCommonAppDataFolder does and checks
// that this process may create files in it. 0, or the errno of the step that
// failed.
int prepareCommonAppDataFolder();
