// A shared library loaded at run time, and symbol lookup in it.
#pragma once

#include "taorda/protons/tStatus.h"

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
  bool sameModule(const tLibrary& other) const { return loaded_ && other.loaded_ && module_ == other.module_; }

  // Null without a lookup when the status holds an error; -52005 and null when
  // the library is not loaded or does not export the name.
  [[nodiscard]] static void* getSymbol(const tLibrary& library, const char* name, tStatus& status);

  // A library object in the C heap, for owners that hand it on: null and
  // -52000 when memory runs out. destroy unloads it; null does nothing.
  static tLibrary* create(tStatus& status);
  static void destroy(tLibrary* library);

 private:
  u8 loaded_;
  void* module_;
};

// Owns a library made by tLibrary::create and destroys it at the end of its
// scope, unless it was handed on.
class tOwnedLibrary {
 public:
  explicit tOwnedLibrary(tLibrary* library = nullptr) : library_(library) {}
  ~tOwnedLibrary() { tLibrary::destroy(library_); }
  tOwnedLibrary(const tOwnedLibrary&) = delete;
  tOwnedLibrary& operator=(const tOwnedLibrary&) = delete;

  tLibrary* get() const { return library_; }
  void reset(tLibrary* library) {
    tLibrary::destroy(library_);
    library_ = library;
  }
  [[nodiscard]] tLibrary* release() {
    tLibrary* library = library_;
    library_ = nullptr;
    return library;
  }

 private:
  tLibrary* library_;
};
