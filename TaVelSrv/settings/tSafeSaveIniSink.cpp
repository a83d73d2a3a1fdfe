/*
 * Writes finished settings text to its file and returns 0 or an INI error code. The save flags
 * choose between the safe save, whose steps are mapped to codes, and a direct rewrite of the
 * target.
 */
#include "TaVelSrv/settings/tSafeSaveIniSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tabexa/internal/tFileDescriptor.h"
#include "tabexa/internal/tSafeFileWriter.h"

namespace {

// Truncates first, so a failure midway leaves a shortened file. A short write advances bytes and
// size and goes on with the rest.
i32 writeInPlace(const char* path, const u8* bytes, u64 size, u32 saveFlags) {
  tFileDescriptor file(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) return kIniCannotOpenForWrite;
  while (size) {
    const ssize_t n = write(file.get(), bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kIniWriteFailed;
    bytes += n;
    size -= static_cast<u64>(n);
  }
  if ((saveFlags & kIniSaveFlushToDisk) && fsync(file.get()) != 0) return kIniWriteFailed;
  // release() gives up the descriptor, so it is not closed a second time, and a failure reported
  // by close counts as a failed write.
  return close(file.release()) == 0 ? 0 : kIniWriteFailed;
}

}  // namespace

i32 tSafeSaveIniSink::writeFile(const char* path, const u8* bytes, u64 size, u32 saveFlags) {
  if (!(saveFlags & kIniSaveSafe)) return writeInPlace(path, bytes, size, saveFlags);
  // The safe save always syncs and always uses a unique temporary name.
  tJsonStatus json;
  switch (safeSaveFile(path, bytes, size, json)) {
    case tSafeSaveStep::kDone:
    case tSafeSaveStep::kSyncFolder:  // the target already holds the new bytes
      return 0;
    case tSafeSaveStep::kCreateTemporary:
      return kIniCannotOpenForWrite;
    case tSafeSaveStep::kWrite:
      return kIniWriteFailed;
    case tSafeSaveStep::kTarget:
    case tSafeSaveStep::kReplace:
    case tSafeSaveStep::kSkipped:
      break;
  }
  return kIniNotReplaceable;
}
