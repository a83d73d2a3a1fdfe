// Host strings and arrays of the stand-in run-time, for tests that act as the
// host environment; each frees its handle.
#pragma once

#include <cstdint>
#include <cstring>

#include "outside/kvrt/kvrt.h"

namespace tavel_system {

class tHostHandle {
 public:
  tHostHandle(const tHostHandle&) = delete;
  tHostHandle& operator=(const tHostHandle&) = delete;
  ~tHostHandle() { kvrt_test_freeHandle(handle_); }
  void** get() const { return handle_; }
  // The count of an array, the length of a string.
  int32_t count() const {
    int32_t n;
    memcpy(&n, *handle_, sizeof n);
    return n;
  }
  void setCount(int32_t n) { memcpy(*handle_, &n, sizeof n); }

 protected:
  explicit tHostHandle(void** handle) : handle_(handle) {}

 private:
  void** handle_;
};

class tHostString : public tHostHandle {
 public:
  explicit tHostString(const char* text)
      : tHostHandle(kvrt_test_newString(text, static_cast<uint32_t>(strlen(text)))) {}
};

class tHostArray : public tHostHandle {
 public:
  tHostArray(int32_t typeCode, uint32_t count) : tHostHandle(kvrt_test_newArray(typeCode, count)) {}
};

}  // namespace tavel_system
