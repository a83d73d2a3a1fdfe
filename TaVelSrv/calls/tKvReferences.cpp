#include "TaVelSrv/calls/tKvReferences.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "tamur/tVector.h"
#include "taorda/quarks/tMemory.h"
#include "taorda/quarks/tReaderWriterLock.h"

namespace {

constexpr u64 kDeadMarker = 0xDEADu;

// Addresses of the live blocks, sorted. Reference calls look here from any
// number of threads (a register access only when its thread has not checked
// the block before); their reads of the lock do not meet. Never destroyed:
// an export called while the process exits must still find a set to look in.
struct tLiveSet {
  tLiveSet() : lock(initialStatus), version(0) {}

  tStatus initialStatus;  // the lock's; it is built before the lock
  tReaderWriterLock lock;
  tVector<u64> blocks;
  // Changes whenever a block leaves the set, so an address that a new block
  // takes over is never taken for the old one.
  std::atomic<u64> version;

  // The position of address, or of the first larger one.
  u64 lowerBound(u64 address) const {
    u64 low = 0, high = blocks.size();
    while (low < high) {
      u64 middle = low + (high - low) / 2;
      if (blocks[middle] < address) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }
  bool holds(u64 address, u64 at) const { return at < blocks.size() && blocks[at] == address; }
};

tLiveSet& liveSet() {
  alignas(tLiveSet) static unsigned char storage[sizeof(tLiveSet)];
  static tLiveSet* set = new (storage) tLiveSet();
  return *set;
}

u64 addressOf(const tKvReference* block) { return reinterpret_cast<u64>(block); }

// The blocks this thread looked up last, a few, by address.
constexpr u32 kRecentChecks = 4;
thread_local tKvReferenceCheck gRecentChecks[kRecentChecks]
    __attribute__((tls_model("initial-exec")));

tKvReferenceCheck& recentCheckOf(u64 address) {
  return gRecentChecks[(address / alignof(std::max_align_t)) % kRecentChecks];
}

// Returns once no register access that found the block before holds the
// lock of its session's entry.
void waitForRegisterAccesses(tFpgaSessionTable* table, u32 session) {
  tStatus ignored;
  tTableEntry* entry = table ? table->lookup(session, ignored) : nullptr;
  if (entry) tWriteLockGuard wait(entry->entryLock());
}

}  // namespace

tKvReference* tKvReferences::create(u32 session, tStatus& status) {
  if (status.isError()) return nullptr;
  tKvReference* block =
      static_cast<tKvReference*>(allocateWithStatus(sizeof(tKvReference), status));
  if (!block) return nullptr;
  memset(block, 0, sizeof *block);
  block->session = session;
  tLiveSet& set = liveSet();
  tWriteLockGuard hold(set.lock);
  u64 before = set.blocks.size();
  set.blocks.insert(set.lowerBound(addressOf(block)), addressOf(block));
  if (set.blocks.size() == before) {
    set.blocks.allocFailed = 0;
    void* memory = block;
    freeOwnedBuffer(&memory);
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  return block;
}

bool tKvReferences::sessionOf(tKvReference* const* ref, u32* session) {
  *session = 0;
  if (!ref) return false;
  const tKvReference* block = *ref;
  if (!block) return false;
  const u64 address = addressOf(block);
  tLiveSet& set = liveSet();
  tReadLockGuard hold(set.lock);
  if (!set.holds(address, set.lowerBound(address)) || block->marker != 0) return false;
  *session = block->session;
  recentCheckOf(address) = {address, set.version.load(), block->session};
  return true;
}

bool tKvReferences::recentCheck(tKvReference* const* ref, tKvReferenceCheck* check) {
  if (!ref || !*ref) return false;
  const u64 address = addressOf(*ref);
  *check = recentCheckOf(address);
  return check->address == address;
}

bool tKvReferences::stillValid(const tKvReferenceCheck& check) {
  return liveSet().version.load() == check.version &&
         reinterpret_cast<const tKvReference*>(check.address)->marker == 0;
}

bool tKvReferences::destroy(tKvReference* block, tFpgaSessionTable* table) {
  if (!block) return false;
  const u64 address = addressOf(block);
  tLiveSet& set = liveSet();
  {
    tWriteLockGuard hold(set.lock);
    u64 at = set.lowerBound(address);
    if (!set.holds(address, at)) return false;
    set.blocks.erase(at);
    set.version.fetch_add(1);
  }
  // Out of the set no new reader finds it, and the last to have found it
  // before are gone once the entry has been held.
  waitForRegisterAccesses(table, block->session);
  memset(block, 0, sizeof *block);
  block->marker = kDeadMarker;
  void* memory = block;
  freeOwnedBuffer(&memory);
  return true;
}
