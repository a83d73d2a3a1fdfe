// Process-wide map from resource names to small reference-counted indexes.
#pragma once

#include "tamur/tMap.h"
#include "tamur/tString.h"
#include "tamur/tVector.h"
#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMutex.h"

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
  void initialize(tStatus& status);

  // Every operation below expects the caller to hold this lock; it is the
  // innermost lock of the library.
  tMutex& lock() { return lock_; }

  // REQUIRES: lock() held.
  u32 getResourceIndex(const tString& name, tStatus& status);
  // REQUIRES: lock() held.
  void releaseResourceIndex(const tString& name, tStatus& status);
  // Copies the name that holds index into out, so the text stays valid after
  // the lock is dropped. REQUIRES: lock() held.
  void getResourceName(i32 index, tString& out, tStatus& status);
  // The name that holds index as a text that stays valid until the broker is
  // destroyed, whoever releases the name meanwhile: one text per index and
  // name it held, so a caller's pointer never dangles. -52003 and null when
  // no name holds index. REQUIRES: lock() held.
  const char* keptResourceName(i32 index, tStatus& status);
  // Why index is not a named register of a session; never 0. REQUIRES: lock() held.
  [[nodiscard]] i32 checkParent(u32 index);

  // For tests: the free ranges in ascending order.
  const tVector<tIndexRange>& freeRanges() const { return freeRanges_; }

 private:
  typedef tMap<tString, tBrokerSlot, tByteWiseLess> tNameMap;
  typedef tMap<tKeptName, u8, tKeptNameLess> tKeptNames;

  void giveBack(u32 index, tStatus& status);
  const tString* nameOf(u32 index) const;

  tMutex lock_;
  tNameMap names_;
  tVector<tIndexRange> freeRanges_;
  tKeptNames keptNames_;
};

// Holds the broker's lock for one block.
class tIndexBrokerLock {
 public:
  explicit tIndexBrokerLock(tIndexBroker& broker) : lock_(broker.lock()) {}

 private:
  tMutexLock lock_;
};
