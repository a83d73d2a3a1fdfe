/*
 * Gives blocking-style reads and writes over non-blocking IPv4 sockets: a transfer tries the
 * system call first and sleeps in poll only when the kernel reports EAGAIN. That poll can also
 * watch a stop descriptor, so signalling one eventfd ends the wait. Poll results travel inside as
 * tReady and reach callers as tRpcIo. readFully and writeFully restart their time bound on
 * progress, while readSomeBy and the functions built on it hold to one absolute deadline. The
 * sockets made here are non-blocking from creation, which the transfer loops need to get control
 * back.
 */
#include "outside/tarpc/tRpcSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

enum class tReady : u8 { kReady, kStopped, kTimedOut, kFailed };

tReady waitReady(int fd, short events, int stopFd, i32 timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    const int n = poll(fds, stopFd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tReady::kFailed;
    }
    if (n == 0) return tReady::kTimedOut;
    // Stop is tested before the socket, so it wins when both are ready in the same poll.
    if (stopFd >= 0 && (fds[1].revents & POLLIN)) return tReady::kStopped;
    // Errors and hang-ups are left for the next recv or send to report.
    return tReady::kReady;
  }
}

tRpcIo ioOf(tReady ready) {
  switch (ready) {
    case tReady::kStopped:
      return tRpcIo::kStopped;
    case tReady::kTimedOut:
      return tRpcIo::kTimedOut;
    // A failed poll looks like a closed connection to callers. kReady would land here too, so
    // callers must test for it before they call ioOf.
    default:
      return tRpcIo::kClosed;
  }
}

// Turns an absolute deadline into a poll timeout: a deadline of 5000 with the clock at 4800 gives
// 200, and one already passed gives 0.
i32 waitLeft(u64 deadlineMs) {
  if (deadlineMs == kNoDeadline) return kWaitForever;
  const u64 now = nowMs();
  if (now >= deadlineMs) return 0;
  const u64 left = deadlineMs - now;
  // Poll takes an int and reads a negative one as no timeout, so a gap too wide for it is clamped
  // rather than cast.
  return left > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<i32>(left);
}

// Bytes we sent that the peer has not acknowledged yet; -1 when unknown.
i64 unsentBytes(int fd) {
  int queued = 0;
  if (ioctl(fd, SIOCOUTQ, &queued) != 0) return -1;
  return queued;
}

// Poll reports a socket writable only once a good part of its buffer is free,
// which a slow reader may take longer than the stall bound to make; so the
// wait is cut into slices and any drop of the queue counts as progress.
tReady waitWritable(int fd, int stopFd, i32 stallMs) {
  constexpr i32 kSliceMs = 250;
  if (stallMs == kWaitForever) return waitReady(fd, POLLOUT, stopFd, kWaitForever);
  // The limit is lastMoved + stallMs, and it moves forward whenever the queue is seen to shrink.
  u64 lastMoved = nowMs();
  i64 queued = unsentBytes(fd);
  for (;;) {
    const u64 now = nowMs();
    if (now >= lastMoved + static_cast<u64>(stallMs)) return tReady::kTimedOut;
    const u64 left = lastMoved + static_cast<u64>(stallMs) - now;
    // With stallMs 600 and no progress the slices are 250, 250 and about 100 ms; shortening the
    // last one keeps the wait from overrunning the bound.
    const i32 slice = left < static_cast<u64>(kSliceMs) ? static_cast<i32>(left) : kSliceMs;
    const tReady ready = waitReady(fd, POLLOUT, stopFd, slice);
    if (ready != tReady::kTimedOut) return ready;
    const i64 nowQueued = unsentBytes(fd);
    if (nowQueued < 0 || queued < 0) continue;
    if (nowQueued < queued) lastMoved = nowMs();
    queued = nowQueued;
  }
}

// Room for a whole large block in each direction, so that one send takes it
// and the sender does not sleep and wake for every piece the reader drains.
// The kernel doubles the value and caps it at its own maximum; a refusal
// leaves the system's sizes.
constexpr int kStreamBufferBytes = 1 << 20;

void sizeBuffers(int fd) {
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kStreamBufferBytes, sizeof(kStreamBufferBytes));
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kStreamBufferBytes, sizeof(kStreamBufferBytes));
}

void setupStream(int fd) {
  const int one = 1;
  // Without this, Nagle's algorithm could hold back a small frame until earlier data is
  // acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  sizeBuffers(fd);
}

// A null or empty host means all local interfaces when passive, else loopback. Numeric text is
// converted without a lookup. The port stays zero for the caller to fill in.
bool resolveIpv4(const char* host, bool passive, sockaddr_in& address) {
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  if (!host || !*host) {
    address.sin_addr.s_addr = htonl(passive ? INADDR_ANY : INADDR_LOOPBACK);
    return true;
  }
  if (inet_pton(AF_INET, host, &address.sin_addr) == 1) return true;
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  // Only the first result is used. The hints limit the list to IPv4, which is what makes this cast
  // valid.
  memcpy(&address.sin_addr, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr,
         sizeof(address.sin_addr));
  freeaddrinfo(found);
  return true;
}

}  // namespace

// Passing the descriptor already held would close it and then keep its number, so fd must be a
// different one or -1.
void tRpcFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int makeEventFd() { return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void signalEventFd(int fd) {
  const u64 one = 1;
  // A full counter is readable already, so a failed write changes nothing.
  ssize_t written = write(fd, &one, sizeof(one));
  (void)written;
}

// One read takes the whole counter, however many signals were added to it. On an empty counter the
// non-blocking read fails at once.
void clearEventFd(int fd) {
  u64 count = 0;
  ssize_t got = read(fd, &count, sizeof(count));
  (void)got;
}

int makeTimerFd() { return timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK); }

void armTimerFd(int fd, u32 ms) {
  itimerspec when;
  memset(&when, 0, sizeof(when));
  // The interval stays zero, so the timer fires once. 1500 ms splits into 1 s and 500000000 ns,
  // because tv_nsec must stay below a full second.
  when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // Setting a time drops an expiry not yet read, so a disarmed timer is empty.
  (void)timerfd_settime(fd, 0, &when, nullptr);
}

tRpcIo waitEither(int first, int second, int stopFd, i32 timeoutMs, bool& firstReady,
                  bool& secondReady) {
  firstReady = secondReady = false;
  // Poll skips a negative descriptor and leaves its revents zero, so no entry needs a special
  // case.
  pollfd fds[3] = {{first, POLLIN, 0}, {second, POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    const int n = poll(fds, 3, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tRpcIo::kClosed;
    }
    if (n == 0) return tRpcIo::kTimedOut;
    if (fds[2].revents & POLLIN) return tRpcIo::kStopped;
    // Error and hang-up events set the flag as well as data, so the caller's next read meets them.
    // After a stop both flags stay false.
    firstReady = fds[0].revents != 0;
    secondReady = fds[1].revents != 0;
    return tRpcIo::kDone;
  }
}

bool peerHungUp(int fd) {
  // POLLRDHUP shows that the peer has shut down its sending side even while unread bytes remain.
  // POLLHUP and POLLERR are reported without being asked for.
  pollfd p = {fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void drainReadable(int fd) {
  u8 sink[4096];
  // At most 16 reads of 4096 bytes, 64 KiB in all, so a peer that keeps sending cannot hold the
  // caller here.
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
    if (n <= 0 && !(n < 0 && errno == EINTR)) return;
  }
}

tRpcIo waitReadable(int fd, int stopFd, i32 timeoutMs) {
  const tReady ready = waitReady(fd, POLLIN, stopFd, timeoutMs);
  return ready == tReady::kReady ? tRpcIo::kDone : ioOf(ready);
}

// A length of zero gives kDone without touching the socket. On any other result than kDone part of
// the buffer may be filled and no count is returned, so the place in the stream is lost.
tRpcIo readFully(int fd, void* buffer, u64 length, int stopFd, i32 firstWaitMs, i32 stallMs) {
  u8* at = static_cast<u8*>(buffer);
  u64 left = length;
  bool first = true;
  while (left > 0) {
    const ssize_t n = recv(fd, at, left, 0);
    if (n > 0) {
      at += n;
      left -= static_cast<u64>(n);
      first = false;
      continue;
    }
    if (n == 0) return tRpcIo::kClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return tRpcIo::kClosed;
    // With firstWaitMs 30000 and stallMs 5000, the first byte may take 30 s, and after it each
    // silent gap may last 5 s.
    const tReady ready = waitReady(fd, POLLIN, stopFd, first ? firstWaitMs : stallMs);
    if (ready != tReady::kReady) return ioOf(ready);
  }
  return tRpcIo::kDone;
}

tRpcIo skipBytes(int fd, u64 length, int stopFd, i32 stallMs) {
  u8 sink[4096];
  while (length > 0) {
    const u64 chunk = length < sizeof(sink) ? length : sizeof(sink);
    // Each chunk is a new readFully call, so the stall bound is passed as its first wait too.
    // 10000 bytes go as 4096, 4096 and 1808.
    const tRpcIo io = readFully(fd, sink, chunk, stopFd, stallMs, stallMs);
    if (io != tRpcIo::kDone) return io;
    length -= chunk;
  }
  return tRpcIo::kDone;
}

// length must not be zero: recv would then return 0, which is taken here for a closed connection.
// readBy and skipBy keep to this through their loop conditions.
tRpcIo readSomeBy(int fd, void* buffer, u64 length, int stopFd, u64 deadlineMs, u64* got) {
  *got = 0;
  for (;;) {
    const ssize_t n = recv(fd, buffer, length, 0);
    if (n > 0) {
      *got = static_cast<u64>(n);
      return tRpcIo::kDone;
    }
    if (n == 0) return tRpcIo::kClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return tRpcIo::kClosed;
    // Worked out afresh on each pass, so repeated wakes share one deadline. Since recv runs first,
    // bytes that have already arrived are taken even when the deadline has passed.
    const i32 wait = waitLeft(deadlineMs);
    if (wait == 0) return tRpcIo::kTimedOut;
    const tReady ready = waitReady(fd, POLLIN, stopFd, wait);
    if (ready != tReady::kReady) return ioOf(ready);
  }
}

tRpcIo readBy(int fd, void* buffer, u64 length, int stopFd, u64 deadlineMs) {
  u8* at = static_cast<u8*>(buffer);
  while (length > 0) {
    u64 got = 0;
    const tRpcIo io = readSomeBy(fd, at, length, stopFd, deadlineMs, &got);
    if (io != tRpcIo::kDone) return io;
    at += got;
    length -= got;
  }
  return tRpcIo::kDone;
}

tRpcIo skipBy(int fd, u64 length, int stopFd, u64 deadlineMs) {
  u8 sink[4096];
  while (length > 0) {
    u64 got = 0;
    const u64 chunk = length < sizeof(sink) ? length : sizeof(sink);
    const tRpcIo io = readSomeBy(fd, sink, chunk, stopFd, deadlineMs, &got);
    if (io != tRpcIo::kDone) return io;
    // A read may return less than the chunk, so only what really arrived is counted off.
    length -= got;
  }
  return tRpcIo::kDone;
}

tRpcIo writeFully(int fd, iovec* iov, int count, int stopFd, i32 stallMs) {
  while (count > 0) {
    // Empty pieces are stepped over here, so a list with nothing left to send ends in kDone
    // without a system call.
    if (iov->iov_len == 0) {
      ++iov;
      --count;
      continue;
    }
    msghdr message;
    memset(&message, 0, sizeof(message));
    message.msg_iov = iov;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return tRpcIo::kClosed;
      const tReady ready = waitWritable(fd, stopFd, stallMs);
      if (ready != tReady::kReady) return ioOf(ready);
      continue;
    }
    // Charges a partial send to the pieces in order. With pieces of 16 and 100 bytes and n = 50,
    // the first is dropped and the second continues at offset 34 with 66 bytes left.
    while (n > 0 && count > 0) {
      const size_t step =
          static_cast<size_t>(n) < iov->iov_len ? static_cast<size_t>(n) : iov->iov_len;
      iov->iov_base = static_cast<u8*>(iov->iov_base) + step;
      iov->iov_len -= step;
      n -= static_cast<ssize_t>(step);
      if (iov->iov_len == 0) {
        ++iov;
        --count;
      }
    }
  }
  return tRpcIo::kDone;
}

int connectTcp(const char* host, u16 port, u32 timeoutMs, tRpcCode& code) {
  code = kRpcServerUnreachable;
  sockaddr_in address;
  if (!resolveIpv4(host, false, address)) return -1;
  address.sin_port = htons(port);
  tRpcFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    code = kRpcOutOfResources;
    return -1;
  }
  // The buffers must be sized before connect, because the handshake fixes the window scale.
  setupStream(fd.get());
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EINPROGRESS) return -1;
    const i32 wait = timeoutMs == 0 ? kWaitForever : static_cast<i32>(timeoutMs);
    if (waitReady(fd.get(), POLLOUT, -1, wait) != tReady::kReady) return -1;
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return -1;
  }
  code = kRpcOk;
  // Gives up ownership to the caller. The failing returns after the socket is made leave it to the
  // destructor to close.
  return fd.release();
}

int listenTcp(const char* address, u16 port, u16* boundPort, tRpcCode& code) {
  code = kRpcBadBinding;
  sockaddr_in local;
  if (!resolveIpv4(address, true, local)) return -1;
  local.sin_port = htons(port);
  // code is set ahead of each stage, so a plain return reports the stage that failed. Moving a
  // step across one of these assignments changes the error its caller sees.
  code = kRpcOutOfResources;
  tRpcFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return -1;
  // The caller reports the system's reason from errno, which closing the
  // socket must not overwrite.
  const auto failed = [&fd] {
    const int error = errno;
    fd.reset();
    errno = error;
    return -1;
  };
  const int one = 1;
  // Lets a restarted server bind its port while old connections are still in TIME_WAIT.
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // Accepted sockets take the window scale from the listener's buffers.
  sizeBuffers(fd.get());
  code = kRpcServerUnreachable;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) return failed();
  // The kernel cuts the backlog down to net.core.somaxconn, so this asks for
  // all of it: a burst of idle connects cannot crowd out a real client.
  constexpr int kLargestBacklog = 65535;
  if (listen(fd.get(), kLargestBacklog) != 0) return failed();
  socklen_t size = sizeof(local);
  // For port 0 the kernel picks a free port, so the real number has to be read back.
  if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return failed();
  if (boundPort) *boundPort = ntohs(local.sin_port);
  code = kRpcOk;
  return fd.release();
}

int acceptTcp(int listenFd) {
  for (;;) {
    // Linux does not pass the listener's non-blocking flag on to accepted sockets, so it is asked
    // for again.
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      setupStream(fd);
      return fd;
    }
    if (errno != EINTR) return -1;
  }
}

bool peerOf(int fd, tRpcPeer& peer) {
  // Cleared first, so a failed getpeername leaves an empty address and port 0.
  memset(&peer, 0, sizeof(peer));
  sockaddr_in address;
  socklen_t size = sizeof(address);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return false;
  if (address.sin_family != AF_INET) return false;
  if (!inet_ntop(AF_INET, &address.sin_addr, peer.address, sizeof(peer.address))) return false;
  peer.port = ntohs(address.sin_port);
  return true;
}

bool randomBytes(u8* bytes, u64 length) {
  while (length > 0) {
    // getrandom may return fewer bytes than asked for, so the loop goes on with the rest. After
    // false the buffer may be partly filled.
    const ssize_t n = getrandom(bytes, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= static_cast<u64>(n);
  }
  return true;
}
