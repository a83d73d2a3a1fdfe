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

// kDone once fd has bytes (or an error) to read, else kStopped or kTimedOut.
[[nodiscard]] tRpcIo waitReadable(int fd, int stopFd, i32 timeoutMs);
// Reads exactly length bytes. The first byte may take firstWaitMs, each later
// one stallMs (kWaitForever for no bound).
[[nodiscard]] tRpcIo readFully(int fd, void* buffer, u64 length, int stopFd, i32 firstWaitMs,
                               i32 stallMs);
// Reads and drops length bytes through a small buffer, so a length from the
// peer never sizes an allocation.
[[nodiscard]] tRpcIo skipBytes(int fd, u64 length, int stopFd, i32 stallMs);
// Sends every byte of the pieces; iov is consumed. Never raises SIGPIPE.
[[nodiscard]] tRpcIo writeFully(int fd, iovec* iov, int count, int stopFd, i32 stallMs);

// A connected TCP socket (IPv4, TCP_NODELAY, non-blocking, close-on-exec),
// or -1 with kRpcServerUnreachable or kRpcOutOfResources in code.
int connectTcp(const char* host, u16 port, u32 timeoutMs, tRpcCode& code);
// A listening socket and its port, or -1.
int listenTcp(const char* address, u16 port, u16* boundPort, tRpcCode& code);
// A socket accepted from listenFd, set up like connectTcp's; -1 when none.
int acceptTcp(int listenFd);
// The numeric IPv4 address and port of the other end.
[[nodiscard]] bool peerOf(int fd, tRpcPeer& peer);
// Fills the bytes from the kernel's random source.
[[nodiscard]] bool randomBytes(u8* bytes, u64 length);
inline u64 nowMs() { return clockNowNs() / 1000000ull; }
