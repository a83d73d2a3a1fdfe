// A shared library loaded at run time, and symbol lookup in it.
#pragma once

#include <cstddef>

#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"

class tLibrary {
 public:
  tLibrary() : loaded_(0), module_(nullptr) {}
  ~tLibrary() { unload(); }
  tLibrary(const tLibrary&) = delete;
  tLibrary& operator=(const tLibrary&) = delete;

  // Windows names keep working: "x.dll" (any case, also behind a folder) is
  // loaded as "libx.so". A name without a folder is looked for first beside
  // the binary that holds this code, then by the normal search of the dynamic
  // loader. -52005 when nothing loads; -52003 when a module is loaded already.
  void load(const char* name, tStatus& status);
  // Loads exactly the file at an absolute path, with no name mapping and no
  // search: -52005 for a relative path or a file that does not load.
  void loadPath(const char* path, tStatus& status);
  void unload();
  bool isLoaded() const { return loaded_ != 0; }
  // Both hold a reference to the same loaded module.
  bool sameModule(const tLibrary& other) const {
    return loaded_ && other.loaded_ && module_ == other.module_;
  }

  // Null without a lookup when the status holds an error; -52005 and null when
  // the library is not loaded or does not export the name.
  [[nodiscard]] static void* getSymbol(const tLibrary& library, const char* name, tStatus& status);

  // In the C heap, for owners that hand it on (tOwned<tLibrary>): a failed
  // allocation answers null instead of throwing.
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

 private:
  u8 loaded_;
  void* module_;
};
