// Decides what a remote peer may do with this machine's devices and settings.
// The client manager hands one out, so its declaration crosses the ABI.
#pragma once

#include <cstddef>

#include "tavelsrv/tStatus.h"

class iAccessChecker {
 public:
  iAccessChecker() = default;
  iAccessChecker(const iAccessChecker&) = delete;
  iAccessChecker& operator=(const iAccessChecker&) = delete;
  virtual ~iAccessChecker() = default;

  // '+' full access, '-' restricted; anything but '+' counts as restricted.
  virtual char check(const char* peer, tStatus& status) = 0;

  // Checkers live in the C heap: a failed allocation answers null. The
  // library's allocator defines both.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;
};
