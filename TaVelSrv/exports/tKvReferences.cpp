#include "TaVelSrv/exports/tKvReferences.h"

#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>

#include "tamur/tVector.h"
#include "taorda/quarks/tMemory.h"
#include "taorda/quarks/tReaderWriterLock.h"

namespace {

constexpr u64 kDeadMarker = 0xDEADu;

// Addresses of the live blocks, sorted. Every reference call looks here, from
// any number of threads: a lookup shares one of several locks, chosen by the
// calling thread, so lookups on different threads do not contend for one
// lock's count; a change takes them all. Never destroyed: an export called
// while the process exits must still find a set to look in.
constexpr u32 kLockShards = 16;

struct alignas(64) tLockShard {
  explicit tLockShard(tStatus& status) : lock(status) {}
  tReaderWriterLock lock;
};

u32 threadShard() {
  static std::atomic<u32> next{0};
  thread_local const u32 shard = next.fetch_add(1) % kLockShards;
  return shard;
}

struct tLiveSet {
  // The locks take a status to be built, which an array initialiser cannot
  // hand them; they are built in place and, like the set, never destroyed.
  tLiveSet() {
    for (auto& slot : shardSlots) new (&slot) tLockShard(initialStatus);
  }
  tLockShard& shard(u32 index) {
    return *std::launder(reinterpret_cast<tLockShard*>(&shardSlots[index]));
  }
  tReaderWriterLock& readLock() { return shard(threadShard()).lock; }

  tStatus initialStatus;
  std::aligned_storage_t<sizeof(tLockShard), alignof(tLockShard)> shardSlots[kLockShards];
  tVector<u64> blocks;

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

// Every shard taken exclusively, always in the same order.
class tLiveSetChange {
 public:
  explicit tLiveSetChange(tLiveSet& set) : set_(set) {
    for (u32 i = 0; i < kLockShards; ++i) set_.shard(i).lock.acquireWrite();
  }
  ~tLiveSetChange() {
    for (u32 i = kLockShards; i > 0; --i) set_.shard(i - 1).lock.releaseWrite();
  }
  tLiveSetChange(const tLiveSetChange&) = delete;
  tLiveSetChange& operator=(const tLiveSetChange&) = delete;

 private:
  tLiveSet& set_;
};

tLiveSet& liveSet() {
  alignas(tLiveSet) static unsigned char storage[sizeof(tLiveSet)];
  static tLiveSet* set = new (storage) tLiveSet();
  return *set;
}

u64 addressOf(const tKvReference* block) { return reinterpret_cast<u64>(block); }

}  // namespace

tKvReference* tKvReferences::create(u32 session, tStatus& status) {
  if (status.isError()) return nullptr;
  tKvReference* block =
      static_cast<tKvReference*>(allocateWithStatus(sizeof(tKvReference), status));
  if (!block) return nullptr;
  memset(block, 0, sizeof *block);
  block->session = session;
  tLiveSet& set = liveSet();
  tLiveSetChange hold(set);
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
  tReadLockGuard hold(set.readLock());
  if (!set.holds(address, set.lowerBound(address)) || block->marker != 0) return false;
  *session = block->session;
  return true;
}

bool tKvReferences::destroy(tKvReference* block) {
  if (!block) return false;
  const u64 address = addressOf(block);
  tLiveSet& set = liveSet();
  {
    tLiveSetChange hold(set);
    u64 at = set.lowerBound(address);
    if (!set.holds(address, at)) return false;
    set.blocks.erase(at);
  }
  // Out of the set, no other thread reads it any more.
  memset(block, 0, sizeof *block);
  block->marker = kDeadMarker;
  void* memory = block;
  freeOwnedBuffer(&memory);
  return true;
}

i32 kvCleanupFreeReference(u64 block) {
  (void)tKvReferences::destroy(reinterpret_cast<tKvReference*>(block));
  return 0;
}
