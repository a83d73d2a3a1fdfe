// Decides what a remote peer may do with this machine's devices and settings.
#pragma once

#include <cstddef>

#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"

class iAccessChecker {
 public:
  iAccessChecker() = default;
  iAccessChecker(const iAccessChecker&) = delete;
  iAccessChecker& operator=(const iAccessChecker&) = delete;
  virtual ~iAccessChecker() = default;

  // '+' full access, '-' restricted; anything but '+' counts as restricted.
  virtual char check(const char* peer, tStatus& status) = 0;

  // Checkers live in the C heap: a failed allocation answers null.
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }
};
