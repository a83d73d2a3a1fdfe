// Copies of the stand-in run-time, each loaded from a file of its own the way
// several host environments in one process load theirs, with the copy's test
// control reached through dlsym on that copy.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "outside/kvrt/kvrt.h"

#define KVRT_API_FUNCTIONS(X)                                                           \
  X(forceResult)                                                                        \
  X(setResizeMoves) X(runCleanup) X(registrations) X(liveHandles) X(calls) X(newString) \
      X(newArray) X(freeHandle) X(reset)

struct tKvrtApi {
#define KVRT_API_MEMBER(name) decltype(&kvrt_test_##name) name = nullptr;
  KVRT_API_FUNCTIONS(KVRT_API_MEMBER)
#undef KVRT_API_MEMBER
  decltype(&Brolvane) brolvane = nullptr;
  decltype(&Vintrasp) vintrasp = nullptr;
  decltype(&Kestrip) kestrip = nullptr;
  uint32_t* version = nullptr;
};

class tKvrtCopy {
 public:
  // A copy of the library at source under a file name of its own.
  explicit tKvrtCopy(const char* source = TAVEL_KVRT_PATH) {
    char folder[] = "/tmp/kvrt-copy-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    path_ = folder_ + "/libkvrt-copy.so";
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(path_, std::ios::binary);
    out << in.rdbuf();
    out.close();
    load(path_.c_str());
  }
  // The library at path itself, under its own name.
  static tKvrtCopy original(const char* path) { return tKvrtCopy(path, 0); }

  tKvrtCopy(tKvrtCopy&& other) noexcept { *this = std::move(other); }
  tKvrtCopy& operator=(tKvrtCopy&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(api_, other.api_);
    std::swap(path_, other.path_);
    std::swap(folder_, other.folder_);
    return *this;
  }
  ~tKvrtCopy() { unload(); }

  // Frees what the copy holds, then unloads it for good.
  void unload() {
    if (handle_) {
      api_.reset();
      dlclose(handle_);
      handle_ = nullptr;
    }
    if (!folder_.empty()) {
      unlink(path_.c_str());
      rmdir(folder_.c_str());
      folder_.clear();
    }
  }
  void* handle() const { return handle_; }
  const tKvrtApi& api() const { return api_; }
  // Whether the dynamic loader still holds the file (a library that cannot
  // be unloaded would make the tests that unload one meaningless).
  bool stillLoaded() const {
    void* again = dlopen(path_.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (again) dlclose(again);
    return again != nullptr;
  }

 private:
  tKvrtCopy(const char* path, int) : path_(path) { load(path); }
  void load(const char* path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      ADD_FAILURE() << "dlopen: " << dlerror();
      return;
    }
#define KVRT_API_LOOKUP(name) \
  api_.name = reinterpret_cast<decltype(api_.name)>(dlsym(handle_, "kvrt_test_" #name));
    KVRT_API_FUNCTIONS(KVRT_API_LOOKUP)
#undef KVRT_API_LOOKUP
    api_.brolvane = reinterpret_cast<decltype(api_.brolvane)>(dlsym(handle_, "Brolvane"));
    api_.vintrasp = reinterpret_cast<decltype(api_.vintrasp)>(dlsym(handle_, "Vintrasp"));
    api_.kestrip = reinterpret_cast<decltype(api_.kestrip)>(dlsym(handle_, "Kestrip"));
    api_.version = static_cast<uint32_t*>(dlsym(handle_, "gKVRTVersion"));
  }

  void* handle_ = nullptr;
  tKvrtApi api_;
  std::string path_;
  std::string folder_;
};

// The element count or string length of a host block.
inline int32_t kvrtBlockCount(void** handle) {
  int32_t count;
  memcpy(&count, *handle, sizeof count);
  return count;
}
