#include "korvuv/tKvModule.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace korvuv {
namespace {
struct link_map* linkMapOf(void* handle) {
  struct link_map* map = nullptr;
  if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}
}  // namespace

bool identifyModule(void* handle, tModuleIdentity& identity) {
  struct link_map* map = linkMapOf(handle);
  if (!map) return false;
  identity = {handle, map->l_addr, map->l_ld};
  return true;
}

bool moduleFileName(void* handle, char* name, u32 size) {
  struct link_map* map = linkMapOf(handle);
  if (!map || !map->l_name || strlen(map->l_name) >= size) return false;
  strcpy(name, map->l_name);
  return true;
}

void* symbolInModule(void* handle, const char* name) {
  struct link_map* own = linkMapOf(handle);
  void* address = own ? dlsym(handle, name) : nullptr;
  if (!address) return nullptr;
  Dl_info info;
  struct link_map* holder = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP)) return nullptr;
  return holder == own ? address : nullptr;
}

void* threadModule(u32 key) {
  // Keys past the limit were never handed out; glibc checks the rest itself.
  if (key >= PTHREAD_KEYS_MAX) return nullptr;
  return pthread_getspecific(static_cast<pthread_key_t>(key));
}

void* markedMainProgram(const char* const* markers, u32 count) {
  void* main = dlopen(nullptr, RTLD_LAZY);
  if (!main) return nullptr;
  bool marked = false;
  for (u32 i = 0; i < count && !marked; ++i) marked = symbolInModule(main, markers[i]) != nullptr;
  dlclose(main);
  return marked ? main : nullptr;
}

void* loadedModule(const char* fileName) {
  void* module = dlopen(fileName, RTLD_LAZY | RTLD_NOLOAD);
  // The probe took a reference; the owner's keeps the module loaded.
  if (module) dlclose(module);
  return module;
}

bool moduleGone(const char* name, const tModuleIdentity& identity) {
  if (!name[0]) return false;  // the main program
  void* now = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (!now) return true;
  tModuleIdentity current;
  bool same = identifyModule(now, current) && current == identity;
  dlclose(now);
  return !same;
}

void fatal(const char* caption, const char* text) {
  // Written in one piece and without stdio, which may be what is broken; the
  // process ends without running its exit handlers, as its state is unknown.
  static const char kSeparator[] = ": ";
  char line[320];
  size_t length = 0;
  auto append = [&](const char* part) {
    size_t n = strnlen(part, sizeof line - 1 - length);
    memcpy(line + length, part, n);
    length += n;
  };
  append(caption);
  append(kSeparator);
  append(text);
  line[length++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, line, length);
  (void)ignored;
  _exit(1);
}

}  // namespace korvuv
