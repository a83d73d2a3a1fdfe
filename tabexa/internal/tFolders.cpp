#include "tabexa/internal/tFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr mode_t kFolderMode = 0755;
const char kDefaultBase[] = "/var/lib";
const char kSubfolder[] = "Tamsell/TA-VEL/";

// 0 or the errno.
int makeOne(const char* path) {
  if (mkdir(path, kFolderMode) == 0) {
    // Other users' processes must reach the settings, whatever our umask.
    chmod(path, kFolderMode);
    return 0;
  }
  const int error = errno;
  struct stat info;
  if (error != EEXIST) return error;
  // An existing entry passes only when it is a folder; stat follows symbolic links, so a link to a
  // folder passes too.
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Makes the folders of path whose names end past its first `keep` bytes;
// those are taken as made. 0, -1 when memory ran out, or the errno of the
// folder that failed.
int makeAll(const char* path, u64 keep) {
  if (!path || !*path) return ENOENT;
  tString copy(path);
  if (copy.allocFailed) return -1;
  char* text = copy.data();
  // Each separator after a name ends one folder to make.
  for (char* p = text + 1; *p; ++p) {
    if (*p != '/' || p[-1] == '/' || static_cast<u64>(p - text) <= keep) continue;
    *p = 0;
    const int error = makeOne(text);
    *p = '/';
    if (error) return error;
  }
  const u64 n = copy.size();
  return text[n - 1] != '/' && n > keep ? makeOne(text) : 0;
}

// The folder below the base, which must exist: 0, -1 or the errno.
int makeBelowBase(const tString& folder) {
  const char* base = commonAppDataBase();
  struct stat info;
  if (stat(base, &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return makeAll(folder.cStr(), strlen(base));
}

}  // namespace

void makeFolders(const char* path, tJsonStatus& status) {
  if (status.isError()) return;
  const int error = makeAll(path, 0);
  if (error < 0) {
    TABEXA_REPORT_MEMORY_FULL(status);
  } else if (error > 0) {
    TABEXA_REPORT_OS_ERROR(status, error);
  }
}

const char* commonAppDataBase() {
  const char* base = getenv("TAVEL_COMMON_APPDATA");
  return base && base[0] == '/' ? base : kDefaultBase;
}

int prepareCommonAppDataFolder() {
  tJsonStatus status;
  tString folder;
  commonAppDataFolderPath(folder, status);
  if (status.isError()) return ENOMEM;
  const int error = makeBelowBase(folder);
  if (error) return error < 0 ? ENOMEM : error;
  return access(folder.cStr(), W_OK | X_OK) == 0 ? 0 : errno;
}

void getCommonAppDataFolder(tString& out, tJsonStatus& status) {
  tString folder;
  commonAppDataFolderPath(folder, status);
  if (status.isError()) return;
  const int error = makeBelowBase(folder);
  if (error < 0) {
    TABEXA_REPORT_MEMORY_FULL(status);
  } else if (error > 0) {
    TABEXA_REPORT_OS_ERROR(status, error);
  } else {
    out = std::move(folder);
  }
}

void commonAppDataFolderPath(tString& out, tJsonStatus& status) {
  if (status.isError()) return;
  tString folder(commonAppDataBase());
  if (folder.size() == 0 || folder[folder.size() - 1] != '/') folder.pushBack('/');
  folder.appendText(kSubfolder);
  if (folder.allocFailed) {
    TABEXA_REPORT_MEMORY_FULL(status);
    return;
  }
  out = std::move(folder);
}
