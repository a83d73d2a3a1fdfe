// Descriptors and the socket calls of the runtime. Every wait polls the
// socket together with an eventfd that a stop makes readable.
#pragma once

#include <sys/uio.h>

#include "outside/tarpc/tarpc.h"
#include "taorda/quarks/tClock.h"

// Owns one descriptor and closes it.
class tRpcFd {
 public:
  explicit tRpcFd(int fd = -1) : fd_(fd) {}
  ~tRpcFd() { reset(); }
  tRpcFd(const tRpcFd&) = delete;
  tRpcFd& operator=(const tRpcFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1);
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

enum class tRpcIo : u8 { kDone, kClosed, kStopped, kTimedOut };

constexpr i32 kWaitForever = -1;

// Non-blocking and close-on-exec; -1 when none can be made.
int makeEventFd();
// Makes the eventfd readable for good: every poll on it wakes from now on.
void signalEventFd(int fd);

// Empties the eventfd's counter, so that it is no longer readable.
void clearEventFd(int fd);

// A one-shot monotonic timer descriptor (non-blocking, close-on-exec); -1 when
// none can be made.
int makeTimerFd();
// Makes the timer readable once ms from now; 0 disarms it and empties it.
void armTimerFd(int fd, u32 ms);

// kDone once fd has bytes (or an error) to read, else kStopped or kTimedOut.
[[nodiscard]] tRpcIo waitReadable(int fd, int stopFd, i32 timeoutMs);
// waitReadable on two descriptors at once; each flag tells which is ready.
[[nodiscard]] tRpcIo waitEither(int first, int second, int stopFd, i32 timeoutMs, bool& firstReady,
                                bool& secondReady);
// True when the other end has closed or reset the connection, without
// waiting and without taking any byte.
[[nodiscard]] bool peerHungUp(int fd);
// Reads and drops what has arrived already, without waiting.
void drainReadable(int fd);
// Reads exactly length bytes. The first byte may take firstWaitMs, each later
// one stallMs (kWaitForever for no bound).
[[nodiscard]] tRpcIo readFully(int fd, void* buffer, u64 length, int stopFd, i32 firstWaitMs,
                               i32 stallMs);
// Reads and drops length bytes through a small buffer, so a length from the
// peer never sizes an allocation.
[[nodiscard]] tRpcIo skipBytes(int fd, u64 length, int stopFd, i32 stallMs);

// No deadline for the *By reads.
constexpr u64 kNoDeadline = ~0ull;
// Reads exactly length bytes before deadlineMs (on the nowMs clock), however
// they trickle in, so a slow peer cannot keep a frame open for long.
[[nodiscard]] tRpcIo readBy(int fd, void* buffer, u64 length, int stopFd, u64 deadlineMs);
// Reads at least one and at most length bytes before deadlineMs; *got says
// how many.
[[nodiscard]] tRpcIo readSomeBy(int fd, void* buffer, u64 length, int stopFd, u64 deadlineMs,
                                u64* got);
// skipBytes with the deadline of readBy.
[[nodiscard]] tRpcIo skipBy(int fd, u64 length, int stopFd, u64 deadlineMs);
// Sends every byte of the pieces; iov is consumed. Never raises SIGPIPE. The
// stall bound counts from the last byte the peer took off the socket, so a
// slow but steady reader is served however long the frame takes.
[[nodiscard]] tRpcIo writeFully(int fd, iovec* iov, int count, int stopFd, i32 stallMs);

// A connected TCP socket (IPv4, TCP_NODELAY, non-blocking, close-on-exec),
// or -1 with kRpcServerUnreachable or kRpcOutOfResources in code.
int connectTcp(const char* host, u16 port, u32 timeoutMs, tRpcCode& code);
// A listening socket with the system's largest accept queue, and its port,
// or -1.
int listenTcp(const char* address, u16 port, u16* boundPort, tRpcCode& code);
// A socket accepted from listenFd, set up like connectTcp's; -1 when none.
int acceptTcp(int listenFd);
// The numeric IPv4 address and port of the other end.
[[nodiscard]] bool peerOf(int fd, tRpcPeer& peer);
// Fills the bytes from the kernel's random source.
[[nodiscard]] bool randomBytes(u8* bytes, u64 length);
inline u64 nowMs() { return clockNowNs() / 1000000ull; }
