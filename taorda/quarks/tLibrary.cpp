#include "taorda/quarks/tLibrary.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kPathCapacity = 4096;

// "dir/x.dll" -> "dir/libx.so"; other names are copied. False when it does
// not fit.
bool mapLibraryName(const char* name, char* out, size_t capacity) {
  const size_t length = strlen(name);
  const char* slash = strrchr(name, '/');
  const size_t folder = slash ? static_cast<size_t>(slash - name) + 1 : 0;
  const bool dll = length - folder > 4 && strcasecmp(name + length - 4, ".dll") == 0;
  int written;
  if (dll) {
    written = snprintf(out, capacity, "%.*slib%.*s.so", static_cast<int>(folder), name,
                       static_cast<int>(length - folder - 4), name + folder);
  } else {
    written = snprintf(out, capacity, "%s", name);
  }
  return written >= 0 && static_cast<size_t>(written) < capacity;
}

// Folder of the binary that holds this code, with its trailing '/'.
bool ownFolder(char* out, size_t capacity) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname) return false;
  const char* file = info.dli_fname;
  // A binary started or loaded by a relative name records that name, which
  // would make "beside this binary" mean the current directory: ask the
  // kernel for the program's absolute path instead.
  char program[kPathCapacity];
  if (file[0] != '/') {
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    if (n <= 0) return false;
    program[n] = 0;
    file = program;
  }
  const char* slash = strrchr(file, '/');
  if (!slash) return false;
  const size_t length = static_cast<size_t>(slash - file) + 1;
  if (length >= capacity) return false;
  memcpy(out, file, length);
  out[length] = 0;
  return true;
}

void* openBeside(const char* fileName) {
  char path[kPathCapacity];
  if (!ownFolder(path, sizeof path)) return nullptr;
  const size_t folder = strlen(path);
  if (folder + strlen(fileName) >= sizeof path) return nullptr;
  memcpy(path + folder, fileName, strlen(fileName) + 1);
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

void tLibrary::load(const char* name, tStatus& status) {
  if (status.isError()) return;
  if (loaded_) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  char fileName[kPathCapacity];
  if (!name || !*name || !mapLibraryName(name, fileName, sizeof fileName)) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  void* module = nullptr;
  if (!strchr(fileName, '/')) module = openBeside(fileName);
  if (!module) module = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  module_ = module;
  loaded_ = 1;
}

void tLibrary::loadPath(const char* path, tStatus& status) {
  if (status.isError()) return;
  if (loaded_) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  // A relative name would be looked for along the loader's search path, so the
  // caller would not know which file it runs.
  void* module = path && path[0] == '/' ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!module) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  module_ = module;
  loaded_ = 1;
}

void tLibrary::unload() {
  if (!loaded_) return;
  dlclose(module_);
  module_ = nullptr;
  loaded_ = 0;
}

void* tLibrary::getSymbol(const tLibrary& library, const char* name, tStatus& status) {
  if (status.isError()) return nullptr;
  if (!library.loaded_ || !name) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return nullptr;
  }
  void* address = dlsym(library.module_, name);
  if (!address) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  return address;
}
