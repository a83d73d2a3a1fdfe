// Process-wide map from resource names to small reference-counted indexes.
#pragma once

#include "tamur/tMap.h"
#include "tamur/tString.h"
#include "tamur/tVector.h"
#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMutex.h"
#include "taorda/quarks/tThreadSafety.h"

#include "tavelsrv/device/tSessionCodes.h"

// Names order byte-wise, a prefix before the longer name; case matters.
struct tByteWiseLess {
  bool operator()(const tString& a, const tString& b) const;
};

struct tBrokerSlot {
  u32 index;
  u32 references;
};

// One name as it held one index, kept for callers that hold its text.
struct tKeptName {
  u32 index;
  tString name;
};

struct tKeptNameLess {
  bool operator()(const tKeptName& a, const tKeptName& b) const;
};

struct tIndexRange {
  u32 low;
  u32 high;  // included
};

class tIndexBroker {
 public:
  static constexpr u32 kHighestIndex = 500000;

  tIndexBroker() = default;
  ~tIndexBroker();
  // Before the broker is shared, so without its lock.
  void initialize(tStatus& status) TAVEL_NO_THREAD_SAFETY_ANALYSIS;

  // The innermost lock of the library.
  tMutex& lock() TAVEL_RETURN_CAPABILITY(lock_) { return lock_; }

  u32 getResourceIndex(const tString& name, tStatus& status) TAVEL_REQUIRES(lock_);
  void releaseResourceIndex(const tString& name, tStatus& status) TAVEL_REQUIRES(lock_);
  // Copies the name that holds index into out, so the text stays valid after
  // the lock is dropped.
  void getResourceName(i32 index, tString& out, tStatus& status) TAVEL_REQUIRES(lock_);
  // The name that holds index as a text that stays valid until the broker is
  // destroyed, whoever releases the name meanwhile: one text per index and
  // name it held, so a caller's pointer never dangles. -52003 and null when
  // no name holds index.
  const char* keptResourceName(i32 index, tStatus& status) TAVEL_REQUIRES(lock_);
  // Why index is not a named register of a session; never 0.
  [[nodiscard]] i32 checkParent(u32 index) TAVEL_REQUIRES(lock_);

  // For tests: the free ranges in ascending order.
  const tVector<tIndexRange>& freeRanges() const TAVEL_REQUIRES(lock_) { return freeRanges_; }

 private:
  typedef tMap<tString, tBrokerSlot, tByteWiseLess> tNameMap;
  typedef tMap<tKeptName, u8, tKeptNameLess> tKeptNames;

  void giveBack(u32 index, tStatus& status) TAVEL_REQUIRES(lock_);
  const tString* nameOf(u32 index) const TAVEL_REQUIRES(lock_);

  tMutex lock_;
  tNameMap names_ TAVEL_GUARDED_BY(lock_);
  tVector<tIndexRange> freeRanges_ TAVEL_GUARDED_BY(lock_);
  tKeptNames keptNames_ TAVEL_GUARDED_BY(lock_);
};

// Holds the broker's lock for one block.
class TAVEL_SCOPED_CAPABILITY tIndexBrokerLock {
 public:
  explicit tIndexBrokerLock(tIndexBroker& broker) TAVEL_ACQUIRE(broker.lock())
      : lock_(broker.lock()) {}
  ~tIndexBrokerLock() TAVEL_RELEASE() {}
  tIndexBrokerLock(const tIndexBrokerLock&) = delete;
  tIndexBrokerLock& operator=(const tIndexBrokerLock&) = delete;

 private:
  tMutexLock lock_;
};
