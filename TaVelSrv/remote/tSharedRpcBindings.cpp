#include "TaVelSrv/remote/tSharedRpcBindings.h"

#include <cstring>
#include <new>

#include "tamur/tVector.h"
#include "taorda/quarks/tMemory.h"
#include "taorda/quarks/tMutex.h"

namespace {

struct tSharedBinding {
  char* text;
  tRpcBinding* binding;
  u32 uses;
};

class tRegistry {
 public:
  tRegistry() {
    tStatus status;
    mutex.initialize(status);
  }
  tMutex mutex;
  tVector<tSharedBinding*> entries TAVEL_GUARDED_BY(mutex);
};

tRegistry& registry() {
  static tRegistry instance;
  return instance;
}

void destroyEntry(tSharedBinding* entry) {
  // Also runs for entries makeEntry gave up on, whose binding or text may still be null.
  tarpcBindingFree(&entry->binding);
  void* text = entry->text;
  freeOwnedBuffer(&text);
  void* memory = entry;
  freeOwnedBuffer(&memory);
}

tSharedBinding* makeEntry(tRegistry& shared, const char* text, tStatus& status)
    TAVEL_REQUIRES(shared.mutex) {
  const u64 length = strlen(text);
  auto* entry = static_cast<tSharedBinding*>(allocateWithStatus(sizeof(tSharedBinding), status));
  if (!entry) return nullptr;
  entry->binding = nullptr;
  entry->uses = 0;
  entry->text = static_cast<char*>(allocateWithStatus(length + 1, status));
  if (entry->text) memcpy(entry->text, text, length + 1);
  if (entry->text && tarpcBindingFromStringBinding(text, &entry->binding) != kRpcOk) {
    TAVEL_SET_STATUS(status, kStatusInternal);
  }
  if (!status.isError()) {
    shared.entries.pushBack(entry);
    if (shared.entries.allocFailed) {
      shared.entries.allocFailed = 0;
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    }
  }
  if (status.isError()) {
    destroyEntry(entry);
    return nullptr;
  }
  return entry;
}

}  // namespace

tRpcBinding* tSharedRpcBindings::acquire(const char* text, tStatus& status) {
  if (status.isError()) return nullptr;
  tRegistry& shared = registry();
  if (!shared.mutex.isInitialized()) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  tMutexLock hold(shared.mutex);
  tSharedBinding* found = nullptr;
  for (tSharedBinding* entry : shared.entries) {
    // A broken binding is passed over but stays listed, so two entries can share one text.
    if (strcmp(entry->text, text) == 0 && !tarpcBindingBroken(entry->binding)) {
      found = entry;
      break;
    }
  }
  // Made under the lock, so two threads asking for the same text cannot both create an entry.
  if (!found) found = makeEntry(shared, text, status);
  if (!found) return nullptr;
  ++found->uses;
  return found->binding;
}

void tSharedRpcBindings::release(tRpcBinding* binding) {
  if (!binding) return;
  tRegistry& shared = registry();
  tSharedBinding* last = nullptr;
  {
    tMutexLock hold(shared.mutex);
    for (u64 i = 0; i < shared.entries.size(); ++i) {
      tSharedBinding* entry = shared.entries[i];
      // Compared by pointer, since text may match both a broken entry and its replacement.
      if (entry->binding != binding) continue;
      if (--entry->uses == 0) {
        // Unlisted while locked, so acquire cannot hand out a binding about to be freed.
        shared.entries.erase(i);
        last = entry;
      }
      break;
    }
  }
  // Outside the lock: freeing joins the binding's reader thread.
  if (last) destroyEntry(last);
}
