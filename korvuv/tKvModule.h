// The operating-system half of the binding: modules are dlopen handles, and
// a thread's own module is its value under a pthread key.
#pragma once

#include <climits>
#include <cstdint>

#include "tavelsrv/tTypes.h"

namespace korvuv {

// A loaded module as the cache keys it. The handle alone is not enough: a
// handle can be reused by a later object once its module was unloaded, and
// that object lands at its own load address and dynamic section.
struct tModuleIdentity {
  void* handle;
  uintptr_t base;
  const void* dynamic;
};

inline bool operator==(const tModuleIdentity& a, const tModuleIdentity& b) {
  return a.handle == b.handle && a.base == b.base && a.dynamic == b.dynamic;
}

constexpr u32 kModuleNameMax = PATH_MAX;

// False for a handle that the dynamic loader does not know.
bool identifyModule(void* handle, tModuleIdentity& identity);
// The name the loader keeps for the module ("" for the main program); false
// when it does not fit.
bool moduleFileName(void* handle, char* name, u32 size);
// The address of name when the module itself defines it (not one of its
// dependencies, nor the global scope behind the main program), else null.
void* symbolInModule(void* handle, const char* name);
// The calling thread's value under the key, null for none or an unusable key.
void* threadModule(u32 key);
// The main program, when it defines one of the markers.
void* markedMainProgram(const char* const* markers, u32 count);
// A library already in the process, found by file name or soname; never loads
// one. The handle stays valid as long as its owner keeps the library.
void* loadedModule(const char* fileName);
// Whether the module last seen as identity under name has left the process.
// Asks the loader by name only: nothing of the module is touched.
bool moduleGone(const char* name, const tModuleIdentity& identity);
// The fatal message on standard error as one line, the caption before the
// text ("caption: text"), then exit code 1.
[[noreturn]] void fatal(const char* caption, const char* text);

}  // namespace korvuv
