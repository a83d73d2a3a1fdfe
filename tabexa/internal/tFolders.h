// Folders of the file services: creating a folder path and finding the
// common application-data folder of the driver family.
#pragma once

#include "tabexa/internal/tJsonStatus.h"
#include "tamur/tString.h"

// Creates every missing folder of path with mode 0755; folders that exist are
// fine. Nothing when the status already holds an error.
void makeFolders(const char* path, tJsonStatus& status);

// "<base>/Tamsell/TA-VEL/", created when missing, where base is
// TAVEL_COMMON_APPDATA when set and not empty, else /var/lib.
void getCommonAppDataFolder(tString& out, tJsonStatus& status);
// The same path, neither created nor checked.
void commonAppDataFolderPath(tString& out, tJsonStatus& status);

// For a diagnosis: makes the folders of path as makeFolders does and checks
// that this process may create files in the last one. 0, or the errno of the
// step that failed.
int prepareWritableFolder(const char* path);
