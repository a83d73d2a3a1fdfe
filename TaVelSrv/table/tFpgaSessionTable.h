// Maps the u32 handles that callers hold to session-table entries.
#pragma once

#include <atomic>

#include "TaVelSrv/seams/iSegmentSize.h"
#include "TaVelSrv/seams/iSessionOpener.h"
#include "TaVelSrv/table/tTableEntry.h"
#include "taorda/quarks/tMutex.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

class tIndexBroker;
class tSessionWriteAccess;

enum : u32 {
  kDefaultTableSegmentSize = 128,
  kMaxTableSegmentSize = 65535,
};

// The open mode of sessions that a typed session binds, shared ones and
// traditional bindings included.
constexpr u32 kTypedSessionOpenMode = 2;

struct tTableSegment;

// index / size as a multiply and a shift, exact for every 16-bit index and
// every size from 1 to 65535: the error of the rounded-up reciprocal stays
// below one step of the quotient.
inline u64 segmentReciprocal(u32 size) { return (1ull << 32) / size + 1; }
inline u32 divideByReciprocal(u32 index, u64 reciprocal) {
  return static_cast<u32>((index * reciprocal) >> 32);
}

class tFpgaSessionTable {
 public:
  // Sessions are built by opener (null: opens are not implemented), the
  // segment size is read from segmentSize at first use (null: the default),
  // and named items take their numbers from broker.
  tFpgaSessionTable(iSessionOpener* opener, iSegmentSize* segmentSize, tIndexBroker& broker);
  // Sessions still bound are not released.
  ~tFpgaSessionTable();
  void initialize(tStatus& status);

  // 0 on failure; +63186 when the table grew past its first segment.
  u32 open(const tString& resource, u8 resolveAliases, u32 mode, tStatus& status);
  void close(u32 handle, tStatus& status);
  // Binds a session opened elsewhere without taking ownership of it.
  void populateTraditionalSession(u32 handle, tFpgaSession* session, tStatus& status);
  // Unbinds it again without releasing it.
  void unpopulateTraditionalSession(u32 handle, tStatus& status);
  // Binds a session to the free entry of a handle the caller holds, with owner
  // as the entry's owner (who then releases the session); -52003 when the
  // entry is taken. On failure nothing is bound and the session stays the
  // caller's.
  void bindOwned(u32 handle, tFpgaSession* session, FpgaSession* owner, u32 mode, tStatus& status);
  // A session for the resource from the client manager, bound to nothing.
  tFpgaSession* openDeviceSession(const tString& resource, u8 resolveAliases, u32 mode,
                                  tStatus& status);
  // Gives back to the handle library a handle that no entry holds.
  static void abandonHandle(u32 handle);
  void setNamedItems(tSessionWriteAccess& holder, tKvHandle names, const u32* values,
                     const u32* flags, tStatus& status);

  // The entry of a handle without creating anything: -63195 when it lies
  // beyond the existing segments.
  tTableEntry* lookup(u32 handle, tStatus& status) {
    tTableEntry* entry = find(handle >> TAVELSESSION_INDEX_SHIFT);
    if (!entry) TAVEL_SET_STATUS(status, kStatusInvalidSession);
    return entry;
  }
  // First-use initialisation, then the handle's segment, creating missing ones.
  void segmentFor(u32 handle, tTableSegment** segment, tStatus& status);
  // The same, down to the handle's entry.
  tTableEntry* entryFor(u32 handle, tStatus& status);
  static bool isFree(tTableEntry* entry);

  u32 segmentSize() const { return segmentSize_; }
  tIndexBroker& broker() const { return broker_; }

 private:
  void initializeOnFirstUse(tStatus& status);
  // Segment of an index: index / segmentSize_ without a division.
  u32 segmentNumber(u32 index) const { return divideByReciprocal(index, reciprocal_); }
  // The entry of a table index, or null when its segment does not exist.
  inline tTableEntry* find(u32 index) const;
  tTableEntry* entryIn(tTableSegment* segment, u32 index) const;
  tTableSegment* walkTo(u32 index, bool warnPastFirst, tStatus& status);
  tTableSegment* newSegment(tStatus& status);
  void bind(tTableEntry* entry, u32 handle, tFpgaSession* session, FpgaSession* owner, u32 mode,
            tStatus& status) TAVEL_EXCLUDES(entry->entryLock());

  // One pointer for every segment that a 16-bit index can reach, null until
  // first use; a segment is published into it only once it is fully built,
  // and neither the array nor a segment goes before the table does.
  iSessionOpener* opener_;
  iSegmentSize* segmentSizeSource_;
  tIndexBroker& broker_;
  std::atomic<std::atomic<tTableSegment*>*> segments_;
  tMutex lock_;
  u8 sessionLibraryInitialised_;
  u32 segmentSize_;
  u32 segmentCount_;
  u64 reciprocal_;
};

struct tTableSegment {
  tTableEntry* entries;
  tMutex lock;  // creation of the next segment, and close and unbinding of these entries
};

tTableEntry* tFpgaSessionTable::find(u32 index) const {
  std::atomic<tTableSegment*>* segments = segments_.load(std::memory_order_acquire);
  if (!segments) return nullptr;
  const u32 number = segmentNumber(index);
  tTableSegment* segment = segments[number].load(std::memory_order_acquire);
  return segment ? &segment->entries[index - number * segmentSize_] : nullptr;
}
