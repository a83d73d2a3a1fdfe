// Lock at the head of every session-table entry: many readers or one writer.
// Readers that arrive during a write back off without holding a count, so a
// writer is never kept waiting by them.
#pragma once

#include <atomic>

#include "taorda/quarks/tEventObject.h"
#include "taorda/quarks/tMutex.h"

class tReaderWriterLock {
 public:
  // -52000 or -52008 when a part cannot be created; the object must then only
  // be destroyed.
  explicit tReaderWriterLock(tStatus& status);
  // Nobody may hold the lock or wait for it any more.
  ~tReaderWriterLock() = default;
  tReaderWriterLock(const tReaderWriterLock&) = delete;
  tReaderWriterLock& operator=(const tReaderWriterLock&) = delete;

  void acquireRead();
  void releaseRead();
  // Prefer tWriteLockGuard; these serve holders that outlive one scope.
  void acquireWrite();
  void releaseWrite();

 private:
  // Members are destroyed in reverse: the events first, then the mutexes.
  tMutex writerMutex_;  // held by a writer for the whole of its write
  tMutex countMutex_;   // orders a backing-off reader against a finishing writer
  tEventObject noReaders_;
  tEventObject writerDone_;
  std::atomic<i32> count_;  // baseline 1 plus readers; the writer gives up the baseline
  std::atomic<u32> writerActive_;
};

class tWriteLockGuard {
 public:
  explicit tWriteLockGuard(tReaderWriterLock& lock) : lock_(&lock), locked_(1) {
    lock_->acquireWrite();
  }
  ~tWriteLockGuard() { release(); }
  tWriteLockGuard(const tWriteLockGuard&) = delete;
  tWriteLockGuard& operator=(const tWriteLockGuard&) = delete;

  // Ends the write before the scope does.
  void release() {
    if (!locked_) return;
    locked_ = 0;
    lock_->releaseWrite();
  }

 private:
  tReaderWriterLock* lock_;
  u8 locked_;
};

class tReadLockGuard {
 public:
  explicit tReadLockGuard(tReaderWriterLock& lock) : lock_(&lock), locked_(1) {
    lock_->acquireRead();
  }
  ~tReadLockGuard() { release(); }
  tReadLockGuard(const tReadLockGuard&) = delete;
  tReadLockGuard& operator=(const tReadLockGuard&) = delete;

  void release() {
    if (!locked_) return;
    locked_ = 0;
    lock_->releaseRead();
  }

 private:
  tReaderWriterLock* lock_;
  u8 locked_;
};
