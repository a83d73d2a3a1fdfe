#include "taorda/quarks/tReaderWriterLock.h"

#include <pthread.h>

namespace {

// Threads that get a block of slots to themselves; later ones share blocks,
// which stays correct (a slot is taken by compare-and-swap) but lets them
// meet on a cache line. A block goes back when its thread ends.
constexpr u32 kReaderBlocks = 64;
static_assert(kReaderBlocks <= 64, "one bit of gBlocksTaken per block");

struct alignas(64) tReaderBlock {
  tReaderSlot slots[kReaderSlotsPerThread];
};
static_assert(sizeof(tReaderBlock) == 64, "a thread's slots fill one cache line");

// Plain atomics, zero before any code runs and never torn down, so locks may
// be used during start-up and exit.
tReaderBlock gReaderBlocks[kReaderBlocks];
std::atomic<u64> gBlocksTaken{0};
std::atomic<u32> gNextSharedBlock{0};
std::atomic<u32> gNextSlotIndex{0};

pthread_once_t gBlockKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t gBlockKey;
std::atomic<bool> gBlockKeyCreated{false};

// Runs when a thread that owns a block ends; it holds no read any more.
void giveBlockBack(void* block) {
  gThreadReaderSlots = nullptr;
  const u64 index = static_cast<tReaderBlock*>(block) - gReaderBlocks;
  gBlocksTaken.fetch_and(~(1ull << index));
}

void createBlockKey() {
  gBlockKeyCreated.store(pthread_key_create(&gBlockKey, giveBlockBack) == 0);
}

// The key's destructor is code of this binary: a thread that outlives an
// unload (dlclose) would call it at its end, unmapped by then. Blocks claimed
// afterwards, as in a late destructor at exit, are shared ones.
__attribute__((destructor)) void deleteBlockKey() {
  if (gBlockKeyCreated.exchange(false)) (void)pthread_key_delete(gBlockKey);
}

tReaderBlock* claimBlock() {
  pthread_once(&gBlockKeyOnce, createBlockKey);
  u64 taken = gBlocksTaken.load();
  while (gBlockKeyCreated.load() && ~taken != 0) {
    const u32 index = static_cast<u32>(__builtin_ctzll(~taken));
    const u64 bit = 1ull << index;
    if (!gBlocksTaken.compare_exchange_weak(taken, taken | bit)) continue;
    if (pthread_setspecific(gBlockKey, &gReaderBlocks[index]) == 0) return &gReaderBlocks[index];
    gBlocksTaken.fetch_and(~bit);
    break;
  }
  return &gReaderBlocks[gNextSharedBlock.fetch_add(1) % kReaderBlocks];
}

}  // namespace

tReaderSlot* claimThreadReaderSlots() {
  gThreadReaderSlots = claimBlock()->slots;
  return gThreadReaderSlots;
}

tReaderWriterLock::tReaderWriterLock(tStatus& status)
    : count_(1),
      writerActive_(0),
      slotIndex_(static_cast<u8>(gNextSlotIndex.fetch_add(1, std::memory_order_relaxed) %
                                 kReaderSlotsPerThread)) {
  writerMutex_.initialize(status);
  countMutex_.initialize(status);
  noReaders_.create(tEventReset::kManual, false, status);
  writerDone_.create(tEventReset::kManual, true, status);
}

tReaderSlot* tReaderWriterLock::backOff(tReaderSlot* slot) TAVEL_NO_THREAD_SAFETY_ANALYSIS {
  releaseRead(slot);
  return acquireCounted();
}

bool tReaderWriterLock::markedInAnySlot() const {
  for (const tReaderBlock& block : gReaderBlocks) {
    if (block.slots[slotIndex_].load() == this) return true;
  }
  return false;
}

tReaderSlot* tReaderWriterLock::acquireCounted() {
  count_.fetch_add(1);
  while (writerActive_.load() != 0) {
    {
      tMutexLock hold(countMutex_);
      if (count_.fetch_sub(1) == 1) noReaders_.signal();
    }
    (void)writerDone_.wait(kWaitInfinite);
    count_.fetch_add(1);
  }
  return nullptr;
}

void tReaderWriterLock::releaseCounted() {
  if (count_.fetch_sub(1) == 1) noReaders_.signal();
}

// The lock's own halves: the analysis checks their callers, not them.
void tReaderWriterLock::acquireWrite() TAVEL_NO_THREAD_SAFETY_ANALYSIS {
  writerMutex_.lock();
  writerDone_.reset();
  writerActive_.store(1);
  if (count_.fetch_sub(1) == 1) noReaders_.signal();
  // A last reader's signal can come late, after the write it was meant for,
  // and wake this writer while readers are inside: only the count and the
  // slots decide.
  while (count_.load() != 0 || markedInAnySlot()) {
    (void)noReaders_.wait(kWaitInfinite);
    noReaders_.reset();
  }
}

void tReaderWriterLock::releaseWrite() TAVEL_NO_THREAD_SAFETY_ANALYSIS {
  {
    tMutexLock hold(countMutex_);
    count_.fetch_add(1);
    noReaders_.reset();
    writerActive_.store(0);
    writerDone_.signal();
  }
  writerMutex_.unlock();
}
