// Helpers of the remote system tests: sessions through the exports of the
// real libtavelsrv.so and a raw RPC client for hostile requests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavelsrv/device/tFpgaSession.h"
#include "tavelsrv/iClientManager.h"
#include "tavelsrv/tavelsrv.h"
#include "tests/system/remote/tServerProcess.h"

namespace systemtest {

constexpr int32_t kRestricted = -63033;
constexpr int32_t kRestrictedSession = 63033;
constexpr int32_t kNotAvailable = -63193;
constexpr int32_t kRpcCallFailed = -63043;

// A session handle opened through the exports, closed at the end.
class tHandle {
 public:
  explicit tHandle(const std::string& resource) {
    handle_ = TaVelSrv_device_open(resource.c_str(), &openStatus_);
  }
  ~tHandle() {
    int32_t status = 0;
    TaVelSrv_device_close(handle_, &status);
  }
  tHandle(const tHandle&) = delete;
  tHandle& operator=(const tHandle&) = delete;
  uint32_t operator*() const { return handle_; }
  int32_t openStatus() const { return openStatus_; }

 private:
  uint32_t handle_ = 0;
  int32_t openStatus_ = 0;
};

// A device session from the exported client manager, released at the end.
class tSession {
 public:
  explicit tSession(const std::string& resource) {
    session_ =
        nTAVELSRV200::iClientManager::getInstance()->openSession(resource.c_str(), 1, 0, status_);
  }
  ~tSession() { releaseSession(session_); }
  tSession(const tSession&) = delete;
  tSession& operator=(const tSession&) = delete;
  tFpgaSession* operator->() const { return session_; }
  tFpgaSession* get() const { return session_; }
  int32_t openCode() const { return status_.code; }

 private:
  tStatus status_;
  tFpgaSession* session_ = nullptr;
};

inline std::string deviceString(uint32_t handle, uint32_t attribute, int32_t& status) {
  char* text = TaVelSrv_device_getString(handle, attribute, &status);
  std::string copy = text ? text : "";
  TaVelSrv_freeString(text);
  return copy;
}

}  // namespace systemtest
