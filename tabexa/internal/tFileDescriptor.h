// Owner of one file descriptor: closes it when it goes out of scope.
#pragma once

#include <unistd.h>

class tFileDescriptor {
 public:
  tFileDescriptor() = default;
  explicit tFileDescriptor(int fd) : fd_(fd) {}
  ~tFileDescriptor() { reset(); }
  tFileDescriptor(const tFileDescriptor&) = delete;
  tFileDescriptor& operator=(const tFileDescriptor&) = delete;
  tFileDescriptor(tFileDescriptor&& other) noexcept : fd_(other.release()) {}
  tFileDescriptor& operator=(tFileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Close errors are not reported here: a caller that must know calls
  // ::close(release()) itself.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};
