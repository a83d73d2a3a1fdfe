/*
 * Builds the two paths the settings need: the folder from the folder service, and the lock file's
 * path by plain text editing.
 */
#include "TaVelSrv/settings/tSettingsPaths.h"

#include <cstring>

#include "TaVelSrv/settings/foldJsonStatus.h"
#include "tabexa/internal/tFolders.h"

void getSettingsFolderPath(tString& out, tStatus& status) {
  if (status.isError()) return;
  tJsonStatus json;
  tString folder;
  getCommonAppDataFolder(folder, json);
  if (folder.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  if (json.isError()) {
    // The folder service's own code: -52000, or -52008 with the failing call.
    foldJsonStatus(json, status);
    return;
  }
  out = folder;
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

void lockFilePath(const char* path, tString& out, tStatus& status) {
  if (status.isError()) return;
  if (!path) path = "";
  const u64 length = strlen(path);
  const char* dot = strrchr(path, '.');
  const char* separator = nullptr;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') separator = p;
  u64 keep = length;
  // The dot must follow the last separator, or a dot in a folder name would cut the path:
  // "/x.d/tavel" becomes "/x.d/tavel.lck", "/a/b.ini" becomes "/a/b.lck" and "/a/b.lck" becomes
  // "/a/b.lck.lck".
  if (separator && dot && dot > separator && strcmp(dot + 1, "lck") != 0)
    keep = static_cast<u64>(dot - path);
  out.assign(path, path + keep);
  out.appendText(".lck");
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}
