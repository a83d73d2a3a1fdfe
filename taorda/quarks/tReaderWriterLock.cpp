#include "taorda/quarks/tReaderWriterLock.h"

tReaderWriterLock::tReaderWriterLock(tStatus& status) : count_(1), writerActive_(0) {
  writerMutex_.initialize(status);
  countMutex_.initialize(status);
  noReaders_.create(tEventReset::kManual, false, status);
  writerDone_.create(tEventReset::kManual, true, status);
}

void tReaderWriterLock::acquireRead() {
  count_.fetch_add(1);
  while (writerActive_.load() != 0) {
    {
      tMutexLock hold(countMutex_);
      if (count_.fetch_sub(1) == 1) noReaders_.signal();
    }
    (void)writerDone_.wait(kWaitInfinite);
    count_.fetch_add(1);
  }
}

void tReaderWriterLock::releaseRead() {
  if (count_.fetch_sub(1) == 1) noReaders_.signal();
}

void tReaderWriterLock::acquireWrite() {
  writerMutex_.lock();
  writerDone_.reset();
  writerActive_.store(1);
  if (count_.fetch_sub(1) == 1) {
    noReaders_.signal();
    return;
  }
  // A last reader's signal can come late, after the write it was meant for,
  // and wake this writer while readers are inside: only the count decides.
  while (count_.load() != 0) {
    (void)noReaders_.wait(kWaitInfinite);
    noReaders_.reset();
  }
}

void tReaderWriterLock::releaseWrite() {
  {
    tMutexLock hold(countMutex_);
    count_.fetch_add(1);
    noReaders_.reset();
    writerActive_.store(0);
    writerDone_.signal();
  }
  writerMutex_.unlock();
}
