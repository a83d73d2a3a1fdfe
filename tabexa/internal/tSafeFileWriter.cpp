#include "tabexa/internal/tSafeFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tabexa/internal/tFileDescriptor.h"
#include "tamur/tString.h"

namespace {

constexpr mode_t kNewFileMode = 0644;
const char kUniquePart[] = ".XXXXXX";
const char kSuffix[] = ".TMP";
// Both lengths leave out the terminating zero and must follow the strings above; mkostemps also
// takes kSuffixLength to find where the X characters end.
constexpr u64 kUniqueLength = 7;  // ".XXXXXX"
constexpr u64 kSuffixLength = 4;  // ".TMP"
constexpr u64 kLargestWrite = u64{1} << 30;

std::atomic<tSafeSaveFaultHook> gFaultHook{nullptr};

// errno of an injected fault, or 0.
int injected(tSafeSaveStep step) {
  // Loaded once, so the test and the call use the same pointer even if the hook is removed in
  // between.
  tSafeSaveFaultHook hook = gFaultHook.load(std::memory_order_relaxed);
  return hook ? hook(step) : 0;
}

// Folder and name of a target path; false when it names no file.
bool splitTarget(const char* target, tString& folder, tString& name) {
  const char* slash = strrchr(target, '/');
  const char* base = slash ? slash + 1 : target;
  // "/d/a.bit" gives "/d" and "a.bit", and "a.bit" gives "." and "a.bit"; "/d/" ends in an empty
  // name and is refused.
  if (!*base || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) return false;
  if (!slash) {
    folder = tString(".");
  } else if (slash == target) {
    folder = tString("/");
  } else {
    folder = tString(target, slash);
  }
  name = tString(base);
  return true;
}

bool isUniqueChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True for "<name>.XXXXXX.TMP" with six letters or digits in place of the X.
bool isLeftoverOf(const char* entry, const char* name, u64 nameLength) {
  // The length test comes first so that every later index stays inside entry. For "a.bit", 5 + 7 +
  // 4 = 16 characters, as in "a.bit.Ab3xY9.TMP".
  if (strlen(entry) != nameLength + kUniqueLength + kSuffixLength) return false;
  if (memcmp(entry, name, nameLength) != 0 || entry[nameLength] != '.') return false;
  for (u64 i = 1; i < kUniqueLength; ++i) {
    if (!isUniqueChar(entry[nameLength + i])) return false;
  }
  return memcmp(entry + nameLength + kUniqueLength, kSuffix, kSuffixLength) == 0;
}

bool writeAll(int fd, const char* bytes, u64 size, int& error) {
  while (size) {
    const ssize_t n = write(fd, bytes, size < kLargestWrite ? size : kLargestWrite);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    // A zero result makes no progress and would loop forever, so it is reported as a full disk.
    if (n == 0) {
      error = ENOSPC;
      return false;
    }
    bytes += n;
    size -= static_cast<u64>(n);
  }
  return true;
}

// Writes, syncs and closes the temporary file; 0 or the errno of the failure.
int fillTemporary(tFileDescriptor& file, mode_t mode, const void* bytes, u64 size) {
  int error = injected(tSafeSaveStep::kWrite);
  if (error) return error;
  // mkostemps creates the file with mode 0600, and fchmod is not reduced by the umask, so the
  // wanted mode arrives whole.
  if (fchmod(file.get(), mode) != 0) return errno;
  if (!writeAll(file.get(), static_cast<const char*>(bytes), size, error)) return error;
  // Must precede the rename: otherwise a crash could leave the target's name on a file whose bytes
  // never reached the disk.
  if (fsync(file.get()) != 0) return errno;
  // Delayed write errors of some file systems show only here.
  if (::close(file.release()) != 0 && errno != EINTR) return errno;
  return 0;
}

tSafeSaveStep failAt(tSafeSaveStep step, int error, const char* temporary, tJsonStatus& status) {
  TABEXA_REPORT_OS_ERROR(status, error);
  if (temporary) unlink(temporary);
  return step;
}

}  // namespace

void setSafeSaveFaultHook(tSafeSaveFaultHook hook) { gFaultHook.store(hook); }

namespace {

// mode: the new file's, or null for the target's own (0644 when it is new).
tSafeSaveStep saveReplacing(const char* target, const void* bytes, u64 size, const mode_t* mode,
                            tJsonStatus& status) {
  if (status.isError()) return tSafeSaveStep::kSkipped;
  tString folder;
  tString name;
  if (!target || !splitTarget(target, folder, name)) {
    return failAt(tSafeSaveStep::kTarget, EINVAL, nullptr, status);
  }
  if (size && !bytes) return failAt(tSafeSaveStep::kTarget, EINVAL, nullptr, status);

  // lstat: a symbolic link at the target is replaced, never written through.
  mode_t newMode = mode ? *mode : kNewFileMode;
  struct stat info;
  int error = injected(tSafeSaveStep::kTarget);
  if (!error && lstat(target, &info) == 0) {
    if (S_ISREG(info.st_mode)) {
      if (!mode) newMode = info.st_mode & 07777;
      if (faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) error = errno;
    }
  } else if (!error && errno != ENOENT) {
    error = errno;
  }
  if (error) return failAt(tSafeSaveStep::kTarget, error, nullptr, status);

  tString temporary = tString(target) + kUniquePart;
  temporary.appendText(kSuffix);
  if (folder.allocFailed || name.allocFailed || temporary.allocFailed) {
    TABEXA_REPORT_MEMORY_FULL(status);
    return tSafeSaveStep::kCreateTemporary;
  }
  tFileDescriptor folderFd(open(folder.cStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd.valid()) return failAt(tSafeSaveStep::kCreateTemporary, errno, nullptr, status);
  error = injected(tSafeSaveStep::kCreateTemporary);
  if (error) return failAt(tSafeSaveStep::kCreateTemporary, error, nullptr, status);
  // O_CREAT | O_EXCL under a fresh name: nothing planted there is opened.
  tFileDescriptor file(mkostemps(temporary.data(), kSuffixLength, O_CLOEXEC));
  if (!file.valid()) return failAt(tSafeSaveStep::kCreateTemporary, errno, nullptr, status);

  error = fillTemporary(file, newMode, bytes, size);
  if (error) {
    file.reset();
    return failAt(tSafeSaveStep::kWrite, error, temporary.cStr(), status);
  }
  error = injected(tSafeSaveStep::kReplace);
  if (error || rename(temporary.cStr(), target) != 0) {
    if (!error) error = errno;
    return failAt(tSafeSaveStep::kReplace, error, temporary.cStr(), status);
  }
  error = injected(tSafeSaveStep::kSyncFolder);
  if (error || fsync(folderFd.get()) != 0) {
    if (!error) error = errno;
    return failAt(tSafeSaveStep::kSyncFolder, error, nullptr, status);
  }
  return tSafeSaveStep::kDone;
}

}  // namespace

tSafeSaveStep safeSaveFile(const char* target, const void* bytes, u64 size, tJsonStatus& status) {
  return saveReplacing(target, bytes, size, nullptr, status);
}

tSafeSaveStep safeSaveFileWithMode(const char* target, const void* bytes, u64 size, u32 mode,
                                   tJsonStatus& status) {
  const mode_t newMode = static_cast<mode_t>(mode & 0777);
  return saveReplacing(target, bytes, size, &newMode, status);
}

u32 removeSafeSaveLeftovers(const char* target, tJsonStatus& status) {
  if (status.isError()) return 0;
  tString folder;
  tString name;
  if (!target || !splitTarget(target, folder, name)) {
    TABEXA_REPORT_OS_ERROR(status, EINVAL);
    return 0;
  }
  if (folder.allocFailed || name.allocFailed) {
    TABEXA_REPORT_MEMORY_FULL(status);
    return 0;
  }
  DIR* dir = opendir(folder.cStr());
  if (!dir) {
    TABEXA_REPORT_ERRNO(status);
    return 0;
  }
  u32 removed = 0;
  const int fd = dirfd(dir);
  for (;;) {
    // readdir returns null both at the end and on failure; a cleared errno tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      if (errno) TABEXA_REPORT_ERRNO(status);
      break;
    }
    if (!isLeftoverOf(entry->d_name, name.cStr(), name.size())) continue;
    struct stat info;
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
    if (unlinkat(fd, entry->d_name, 0) == 0) {
      // An entry that vanished meanwhile is neither counted nor an error; other failures are
      // reported and the scan goes on.
      ++removed;
    } else if (errno != ENOENT) {
      TABEXA_REPORT_ERRNO(status);
    }
  }
  closedir(dir);
  return removed;
}
