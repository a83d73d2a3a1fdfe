// Lock at the head of every session-table entry: many readers or one writer.
// Readers that arrive during a write back off without holding a count, so a
// writer is never kept waiting by them.
//
// A reader marks a slot of its own thread instead of counting itself, so
// readers of one lock on different threads write no common cache line; a
// writer looks at that slot of every thread. A reader whose slot is taken
// (another lock of the same slot, or a thread that shares its slots) is
// counted instead.
#pragma once

#include <atomic>

#include "taorda/quarks/tEventObject.h"
#include "taorda/quarks/tMutex.h"
#include "taorda/quarks/tThreadSafety.h"

class tReaderWriterLock;

// Where a reader marked itself: a slot of its thread, or null when it was
// counted. releaseRead takes it back.
typedef std::atomic<const tReaderWriterLock*> tReaderSlot;

constexpr u32 kReaderSlotsPerThread = 8;

// The slots of the calling thread, one cache line, given out at its first
// read. Initial-exec: this is on every register access, and the few bytes
// fit the static room that the loader keeps for libraries opened later.
// Hidden: every binary that links the platform layer has slots of its own,
// which its own writers look at, so no other binary's pointer may stand in.
inline thread_local tReaderSlot* gThreadReaderSlots
    __attribute__((tls_model("initial-exec"), visibility("hidden"))) = nullptr;
__attribute__((visibility("hidden"))) tReaderSlot* claimThreadReaderSlots();

class TAVEL_CAPABILITY("reader-writer lock") tReaderWriterLock {
 public:
  typedef ::tReaderSlot tReaderSlot;

  // -52000 or -52008 when a part cannot be created; the object must then only
  // be destroyed.
  explicit tReaderWriterLock(tStatus& status);
  // Nobody may hold the lock or wait for it any more.
  ~tReaderWriterLock() = default;
  tReaderWriterLock(const tReaderWriterLock&) = delete;
  tReaderWriterLock& operator=(const tReaderWriterLock&) = delete;

  // Prefer tReadLockGuard and tWriteLockGuard; these serve holders that
  // outlive one scope. Not re-entrant for readers: a second read on the same
  // thread could wait for a writer that waits for the first.
  // Marking the slot and then looking for a writer pairs with the writer
  // raising its flag and then looking at the slots (all sequentially
  // consistent): at least one of the two sees the other.
  [[nodiscard]] tReaderSlot* acquireRead() TAVEL_ACQUIRE_SHARED() TAVEL_NO_THREAD_SAFETY_ANALYSIS {
    tReaderSlot* slots = gThreadReaderSlots;
    if (__builtin_expect(slots == nullptr, 0)) slots = claimThreadReaderSlots();
    tReaderSlot* slot = &slots[slotIndex_];
    const tReaderWriterLock* empty = nullptr;
    if (__builtin_expect(!slot->compare_exchange_strong(empty, this), 0)) return acquireCounted();
    if (__builtin_expect(writerActive_.load() != 0, 0)) return backOff(slot);
    return slot;
  }
  void releaseRead(tReaderSlot* slot) TAVEL_RELEASE_SHARED() TAVEL_NO_THREAD_SAFETY_ANALYSIS {
    if (__builtin_expect(slot == nullptr, 0)) return releaseCounted();
    slot->store(nullptr);
    if (__builtin_expect(writerActive_.load() != 0, 0)) noReaders_.signal();
  }
  void acquireWrite() TAVEL_ACQUIRE();
  void releaseWrite() TAVEL_RELEASE();

 private:
  // Leaves the slot to a writer that came first and waits as a counted reader.
  tReaderSlot* backOff(tReaderSlot* slot);
  tReaderSlot* acquireCounted();
  void releaseCounted();
  bool markedInAnySlot() const;

  // Members are destroyed in reverse: the events first, then the mutexes.
  tMutex writerMutex_;  // held by a writer for the whole of its write
  tMutex countMutex_;   // orders a backing-off reader against a finishing writer
  tEventObject noReaders_;
  tEventObject writerDone_;
  std::atomic<i32> count_;  // baseline 1 plus counted readers; the writer gives up the baseline
  std::atomic<u32> writerActive_;
  u8 slotIndex_;  // which slot of a thread's block this lock marks
};

class TAVEL_SCOPED_CAPABILITY tWriteLockGuard {
 public:
  explicit tWriteLockGuard(tReaderWriterLock& lock) TAVEL_ACQUIRE(lock) : lock_(&lock), locked_(1) {
    lock_->acquireWrite();
  }
  ~tWriteLockGuard() TAVEL_RELEASE() { release(); }
  tWriteLockGuard(const tWriteLockGuard&) = delete;
  tWriteLockGuard& operator=(const tWriteLockGuard&) = delete;

  // Ends the write before the scope does.
  void release() TAVEL_RELEASE() TAVEL_NO_THREAD_SAFETY_ANALYSIS {
    if (!locked_) return;
    locked_ = 0;
    lock_->releaseWrite();
  }

 private:
  tReaderWriterLock* lock_;
  u8 locked_;
};

class TAVEL_SCOPED_CAPABILITY tReadLockGuard {
 public:
  explicit tReadLockGuard(tReaderWriterLock& lock) TAVEL_ACQUIRE_SHARED(lock)
      : lock_(&lock), slot_(lock.acquireRead()), locked_(1) {}
  ~tReadLockGuard() TAVEL_RELEASE() { release(); }
  tReadLockGuard(const tReadLockGuard&) = delete;
  tReadLockGuard& operator=(const tReadLockGuard&) = delete;

  void release() TAVEL_RELEASE() TAVEL_NO_THREAD_SAFETY_ANALYSIS {
    if (!locked_) return;
    locked_ = 0;
    lock_->releaseRead(slot_);
  }

 private:
  tReaderWriterLock* lock_;
  tReaderWriterLock::tReaderSlot* slot_;
  u8 locked_;
};
