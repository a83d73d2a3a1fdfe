/*
 * Watches one folder by polling two descriptors together: an inotify queue that the kernel fills
 * and an eventfd that wake writes to. The constructor opens both and adds the watch, closing them
 * again if a step fails, so isOpen tells whether wait can work. wait sleeps in poll, empties the
 * queue and sums up what it read as changed or gone.
 */
#include "tabexa/internal/DirectoryMonitorImpl.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

namespace {

// Opens and reads are left out on purpose: every settings read would
// otherwise wake the monitor again.
constexpr u32 kChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
// The kernel sends IN_IGNORED and IN_UNMOUNT unasked, which is why the watch mask in the
// constructor names only the first two.
constexpr u32 kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

DirectoryMonitorImpl::DirectoryMonitorImpl(const char* path, tJsonStatus& status) {
  if (status.isError()) return;
  wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_.valid()) {
    TABEXA_REPORT_ERRNO(status);
    return;
  }
  // Non-blocking is essential: wait reads until EAGAIN, and a blocking read would hang there, deaf
  // to a wake.
  notify_.reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!notify_.valid()) {
    TABEXA_REPORT_ERRNO(status);
    close();
    return;
  }
  if (!path) {
    TABEXA_REPORT_OS_ERROR(status, EINVAL);
    close();
    return;
  }
  // IN_ONLYDIR makes the call fail for a path that is not a folder.
  if (inotify_add_watch(notify_.get(), path,
                        kChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    // Reported before close, which could change errno.
    TABEXA_REPORT_ERRNO(status);
    close();
  }
}

bool DirectoryMonitorImpl::wait(u32& index, tJsonStatus& status) {
  if (status.isError()) return false;
  if (!isOpen()) {
    TABEXA_REPORT_OS_ERROR(status, EBADF);
    return false;
  }
  // A watch that is gone brings no further events, so polling again would sleep until a wake;
  // later calls fail at once instead.
  if (gone_) {
    TABEXA_REPORT_OS_ERROR(status, ENOENT);
    return false;
  }
  for (;;) {
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {notify_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      TABEXA_REPORT_ERRNO(status);
      return false;
    }
    // A stop wins over changes that arrived with it.
    if (fds[0].revents) return false;
    if (fds[1].revents & (POLLERR | POLLNVAL)) {
      TABEXA_REPORT_OS_ERROR(status, EIO);
      return false;
    }
    if (!(fds[1].revents & POLLIN)) continue;

    bool changed = false;
    // Drain everything queued, so one wait reports a burst of changes once.
    for (;;) {
      // Room for many events; even one with a 255-byte name needs only 272 bytes, so a read cannot
      // fail for lack of space.
      alignas(inotify_event) char buffer[4096];
      const ssize_t got = read(notify_.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        // The queue is empty; this is the normal way out of the drain.
        if (errno == EAGAIN) break;
        TABEXA_REPORT_ERRNO(status);
        return false;
      }
      if (got == 0) break;
      for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(got);) {
        inotify_event event;
        memcpy(&event, buffer + at, sizeof event);
        if (event.mask & kFolderGone) {
          gone_ = true;
        } else {
          // Any other event counts, including the kernel's notice that its queue overflowed, so
          // lost events still end in a reported change.
          changed = true;
        }
        // len covers the name with its padding: a 16-byte header with len 16 moves on by 32.
        at += sizeof(inotify_event) + event.len;
      }
    }
    // Checked before changed, so a burst that ends with the folder's removal is reported as the
    // failure.
    if (gone_) {
      TABEXA_REPORT_OS_ERROR(status, ENOENT);
      return false;
    }
    if (changed) {
      index = 0;
      return true;
    }
  }
}

void DirectoryMonitorImpl::wake() {
  // An eventfd takes writes of exactly eight bytes and adds them to its counter.
  const u64 one = 1;
  // EAGAIN means the counter is already far from zero: still signalled.
  while (wake_.valid() && write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void DirectoryMonitorImpl::close() {
  notify_.reset();
  wake_.reset();
}
