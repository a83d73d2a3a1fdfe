#include "tabexa/internal/tFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr mode_t kFolderMode = 0755;
const char kDefaultBase[] = "/var/lib";
const char kSubfolder[] = "Tamsell/TA-VEL/";

bool makeOne(const char* path, tJsonStatus& status) {
  if (mkdir(path, kFolderMode) == 0) {
    // Other users' processes must reach the settings, whatever our umask.
    chmod(path, kFolderMode);
    return true;
  }
  int error = errno;
  struct stat info;
  if (error == EEXIST) {
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return true;
    error = ENOTDIR;
  }
  TABEXA_REPORT_OS_ERROR(status, error);
  return false;
}

}  // namespace

void makeFolders(const char* path, tJsonStatus& status) {
  if (status.isError()) return;
  if (!path || !*path) {
    TABEXA_REPORT_OS_ERROR(status, ENOENT);
    return;
  }
  tString copy(path);
  if (copy.allocFailed) {
    TABEXA_REPORT_MEMORY_FULL(status);
    return;
  }
  char* text = copy.data();
  // Each separator after a name ends one folder to make.
  for (char* p = text + 1; *p; ++p) {
    if (*p != '/' || p[-1] == '/') continue;
    *p = 0;
    const bool made = makeOne(text, status);
    *p = '/';
    if (!made) return;
  }
  const u64 n = copy.size();
  if (text[n - 1] != '/') makeOne(text, status);
}

void getCommonAppDataFolder(tString& out, tJsonStatus& status) {
  if (status.isError()) return;
  const char* base = getenv("TAVEL_COMMON_APPDATA");
  if (!base || !*base) base = kDefaultBase;
  tString folder(base);
  if (folder.size() == 0 || folder[folder.size() - 1] != '/') folder.pushBack('/');
  folder.appendText(kSubfolder);
  if (folder.allocFailed) {
    TABEXA_REPORT_MEMORY_FULL(status);
    return;
  }
  makeFolders(folder.cStr(), status);
  if (!status.isError()) out = std::move(folder);
}
