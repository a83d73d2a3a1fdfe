/*
 * Builds a folder path one level at a time and derives the shared settings folder from an
 * environment variable or a built-in base. Creation goes through makeAll, whose int result the
 * public functions turn into a status report or an errno. In getCommonAppDataFolder a status error
 * stops the remaining steps.
 */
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

// 0, -1 when memory ran out, or the errno of the folder that failed.
int makeAll(const char* path) {
  if (!path || !*path) return ENOENT;
  tString copy(path);
  if (copy.allocFailed) return -1;
  // The copy is cut at a separator and then restored: "/a/b" makes "/a" in the loop and "/a/b"
  // after it. Starting at text + 1 passes over a leading slash.
  char* text = copy.data();
  // Each separator after a name ends one folder to make.
  for (char* p = text + 1; *p; ++p) {
    if (*p != '/' || p[-1] == '/') continue;
    *p = 0;
    const int error = makeOne(text);
    *p = '/';
    if (error) return error;
  }
  const u64 n = copy.size();
  return text[n - 1] != '/' ? makeOne(text) : 0;
}

}  // namespace

void makeFolders(const char* path, tJsonStatus& status) {
  if (status.isError()) return;
  const int error = makeAll(path);
  if (error < 0) {
    TABEXA_REPORT_MEMORY_FULL(status);
  } else if (error > 0) {
    TABEXA_REPORT_OS_ERROR(status, error);
  }
}

int prepareWritableFolder(const char* path) {
  const int error = makeAll(path);
  if (error) return error < 0 ? ENOMEM : error;
  return access(path, W_OK | X_OK) == 0 ? 0 : errno;
}

void getCommonAppDataFolder(tString& out, tJsonStatus& status) {
  tString folder;
  commonAppDataFolderPath(folder, status);
  if (!status.isError()) makeFolders(folder.cStr(), status);
  // out changes only when the path was built and its folders exist.
  if (!status.isError()) out = std::move(folder);
}

void commonAppDataFolderPath(tString& out, tJsonStatus& status) {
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
  out = std::move(folder);
}
