#include "korvuv/tKvBinding.h"

#include <cstdio>
#include <cstring>

#include "korvuv/tKvHostModule.h"

namespace korvuv {
namespace {
constexpr char kFatalCaption[] = "Fatal Error";
constexpr char kNotFromKorvu[] = "korvuv.lib was not called from a Korvu process.";
constexpr char kUnresolvablePrefix[] =
    "korvuv.lib was unable to locate a suitable location to resolve ";
constexpr char kUnresolvableSuffix[] =
    ". This may happen when too many instances of Korvu have been loaded into the same process.";
constexpr char kVersionMarker[] = "gKVRTVersion";

// The binding's cache, process-wide and outside the library's root: what it
// resolved in the host module holds for the life of the process, and callers
// of the bound functions may outlive a detach.
tBindingRecord gBrolvane{kKvArrayResizeName, {}, {}};
tBindingRecord gVintrasp{kKvCleanupRegistrationName, {}, {}};
tBindingRecord gKestrip{kKvNewHandleName, {}, {}};

[[noreturn]] void fatalUnresolvable(const char* name) {
  char text[256];
  snprintf(text, sizeof text, "%s\"%s\"%s", kUnresolvablePrefix, name, kUnresolvableSuffix);
  fatal(kFatalCaption, text);
}

void* usable(void* function, const tBindingRecord& record) {
  // A module without the name counts as no place for it.
  if (!function) fatalUnresolvable(record.name);
  return function;
}

// REQUIRES: record.lock held, or slot a private copy.
bool holds(const tBindingSlot& slot, const tModuleIdentity& module) {
  // The marker is read only once the identity says the module is loaded.
  return slot.used && slot.module == module && (!slot.versionAt || *slot.versionAt == slot.version);
}

// Everything a slot needs, asked of the loader before the lock is taken.
void describe(const tModuleIdentity& module, const char* name, tBindingSlot& fill) {
  fill.module = module;
  fill.function = symbolInModule(module.handle, name);
  fill.versionAt = static_cast<const u32*>(symbolInModule(module.handle, kVersionMarker));
  fill.version = fill.versionAt ? *fill.versionAt : 0;
  fill.used = 1;
  if (!moduleFileName(module.handle, fill.fileName, sizeof fill.fileName)) {
    // A name that does not fit cannot be asked for later; "gone" then only
    // means the slot is refilled once the cache is full, which stays correct.
    snprintf(fill.fileName, sizeof fill.fileName, "%s", "?");
  }
}

// REQUIRES: record.lock held.
bool findLocked(tBindingRecord& record, const tModuleIdentity& module, void*& function) {
  for (const tBindingSlot& slot : record.slots) {
    if (holds(slot, module)) {
      function = slot.function;
      return true;
    }
  }
  return false;
}

bool find(tBindingRecord& record, const tModuleIdentity& module, void*& function) {
  std::lock_guard<std::mutex> hold(record.lock);
  return findLocked(record, module, function);
}

// Fills a free slot, or the slot of an object that had this handle before.
bool claim(tBindingRecord& record, const tBindingSlot& fill, void*& function) {
  std::lock_guard<std::mutex> hold(record.lock);
  if (findLocked(record, fill.module, function)) return true;
  tBindingSlot* target = nullptr;
  for (tBindingSlot& slot : record.slots) {
    if (slot.used && slot.module.handle == fill.module.handle) {
      target = &slot;
      break;
    }
    if (!slot.used && !target) target = &slot;
  }
  if (!target) return false;
  *target = fill;
  function = fill.function;
  return true;
}

// Takes over the slot of a module that has left the process.
bool reclaimGone(tBindingRecord& record, const tBindingSlot& fill, void*& function) {
  for (tBindingSlot& slot : record.slots) {
    tModuleIdentity seen;
    char name[kModuleNameMax];
    {
      std::lock_guard<std::mutex> hold(record.lock);
      if (!slot.used) continue;
      seen = slot.module;
      memcpy(name, slot.fileName, sizeof name);
    }
    if (!moduleGone(name, seen)) continue;
    std::lock_guard<std::mutex> hold(record.lock);
    if (slot.used && slot.module == seen) {
      slot = fill;
      function = fill.function;
      return true;
    }
    if (holds(slot, fill.module)) {
      function = slot.function;
      return true;
    }
  }
  return false;
}
}  // namespace

void* resolve(tBindingRecord& record) {
  void* handle = findHostModule();
  if (!handle) fatal(kFatalCaption, kNotFromKorvu);
  tModuleIdentity module;
  if (!identifyModule(handle, module)) fatalUnresolvable(record.name);
  void* function = nullptr;
  if (find(record, module, function)) return usable(function, record);
  tBindingSlot fill;
  describe(module, record.name, fill);
  if (claim(record, fill, function) || reclaimGone(record, fill, function) ||
      find(record, module, function)) {
    return usable(function, record);
  }
  fatalUnresolvable(record.name);
}

i32 Brolvane(i32 typeCode, i32 dimensions, tKvHandle* handleAddress, u64 count) {
  auto function = reinterpret_cast<tKvArrayResizeFunction>(resolve(gBrolvane));
  return function(typeCode, dimensions, handleAddress, count);
}

i32 Vintrasp(tKvCleanupProcedure procedure, u64 argument, i32 mode) {
  auto function = reinterpret_cast<tKvCleanupRegistrationFunction>(resolve(gVintrasp));
  return function(procedure, argument, mode);
}

tKvHandle Kestrip(u64 size) {
  auto function = reinterpret_cast<tKvNewHandleFunction>(resolve(gKestrip));
  return function(size);
}

}  // namespace korvuv
