/*
 * Maps session handles to table entries that hold a session, its access path and its named items.
 * A handle splits into an index, which picks a segment and a slot in it, and a tag, which tells a
 * stale handle from the present one. Segments are allocated on demand, in order, after a first use
 * that also initialises the session library. Sessions enter through open, bindOwned or
 * populateTraditionalSession and leave through close or unpopulateTraditionalSession. Entry fields
 * change under the entry's exclusive lock; where the segment lock is needed too, it is taken
 * first. Named items take their slots from indexes that the broker counts by name.
 */
#include "TaVelSrv/table/tFpgaSessionTable.h"

#include <new>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/conversions/tHostData.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "taorda/quarks/tMemory.h"
#include "taorda/quarks/tOwned.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsession.h"

namespace {

// The handle bits from the shift upwards form the index, so a shift of 20, for example, would give
// 2^12 = 4096 indexes.
constexpr u32 kTableIndexes = 1u << (32 - TAVELSESSION_INDEX_SHIFT);

u32 indexOf(u32 handle) { return handle >> TAVELSESSION_INDEX_SHIFT; }
u32 tagOf(u32 handle) { return handle & TAVELSESSION_TAG_MASK; }

// A stored 0 would divide by zero; the setting is bounded above by 65535.
u32 boundedSegmentSize(u32 value) {
  if (value == 0) return kDefaultTableSegmentSize;
  return value > kMaxTableSegmentSize ? kMaxTableSegmentSize : value;
}

// The result is dropped because open calls this with an error already set, and that error is the
// one to report.
void giveHandleBack(u32 handle) { (void)tavelsession_ReleaseSessionHandle(handle); }

// Accepts null and a segment whose entries were never allocated. size must be the count the
// segment was built with, since the entries were constructed in place and are destroyed one by
// one.
void destroySegment(tTableSegment* segment, u32 size) {
  if (!segment) return;
  if (segment->entries) {
    for (u32 i = 0; i < size; ++i) segment->entries[i].~tTableEntry();
    void* entries = segment->entries;
    freeOwnedBuffer(&entries);
  }
  segment->~tTableSegment();
  void* memory = segment;
  freeOwnedBuffer(&memory);
}

}  // namespace

// Makes just the lock that initializeOnFirstUse takes; the segments and the session library wait
// for the first use.
void tFpgaSessionTable::initialize(tStatus& status) { lock_.initialize(status); }

// Both interfaces may be null: without an opener, open fails with kStatusNotImplemented, and
// without a segment size source the default size applies.
tFpgaSessionTable::tFpgaSessionTable(iSessionOpener* opener, iSegmentSize* segmentSize,
                                     tIndexBroker& broker)
    : opener_(opener),
      segmentSizeSource_(segmentSize),
      broker_(broker),
      segments_(nullptr),
      sessionLibraryInitialised_(0),
      segmentSize_(kDefaultTableSegmentSize),
      segmentCount_(0),
      reciprocal_(0) {}

tFpgaSessionTable::~tFpgaSessionTable() {
  std::atomic<tTableSegment*>* segments = segments_.load();
  if (segments) {
    // Slots of segments that were never grown hold null, which destroySegment skips.
    for (u32 n = segmentCount_; n > 0; --n) destroySegment(segments[n - 1].load(), segmentSize_);
    void* memory = segments;
    freeOwnedBuffer(&memory);
  }
  // Finalised after the entries are gone, and only if the initialisation succeeded.
  if (sessionLibraryInitialised_) tavelsession_finalize();
  lock_.destroy();
}

tTableSegment* tFpgaSessionTable::newSegment(tStatus& status) {
  void* memory = allocateWithStatus(sizeof(tTableSegment), status);
  if (!memory) return nullptr;
  tTableSegment* segment = new (memory) tTableSegment();
  segment->entries = nullptr;
  segment->lock.initialize(status);
  void* entries = allocateWithStatus(static_cast<u64>(segmentSize_) * sizeof(tTableEntry), status);
  if (entries) {
    segment->entries = static_cast<tTableEntry*>(entries);
    // The loop goes on after an entry reports an error, because destroySegment runs the destructor
    // of all segmentSize_ entries.
    for (u32 i = 0; i < segmentSize_; ++i) new (&segment->entries[i]) tTableEntry(broker_, status);
  }
  if (status.isError()) {
    if (!entries) segment->entries = nullptr;
    destroySegment(segment, segmentSize_);
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  return segment;
}

void tFpgaSessionTable::initializeOnFirstUse(tStatus& status) {
  if (status.isError() || segments_.load()) return;
  tMutexLock hold(lock_);
  // Another thread may have finished the set-up while this one waited for the lock.
  if (segments_.load()) return;
  if (!sessionLibraryInitialised_) {
    i32 code = tavelsession_initialize();
    TAVEL_SET_STATUS(status, code);
    // Remembered apart from segments_, so a retry after a later failure, such as a failed
    // allocation, does not initialise the library a second time.
    if (code >= 0) sessionLibraryInitialised_ = 1;
  }
  if (status.isError()) return;
  u32 size =
      segmentSizeSource_ ? segmentSizeSource_->tableSegmentSize(status) : kDefaultTableSegmentSize;
  if (status.isError()) return;
  segmentSize_ = boundedSegmentSize(size);
  // Rounds up so that the last index has a segment: 1024 indexes in segments of 300 give 1023 /
  // 300 + 1 = 4, and in segments of 256 also 4.
  segmentCount_ = (kTableIndexes - 1) / segmentSize_ + 1;
  reciprocal_ = segmentReciprocal(segmentSize_);
  void* memory = allocateWithStatus(segmentCount_ * sizeof(std::atomic<tTableSegment*>), status);
  if (!memory) return;
  auto* segments = static_cast<std::atomic<tTableSegment*>*>(memory);
  for (u32 n = 0; n < segmentCount_; ++n) new (&segments[n]) std::atomic<tTableSegment*>(nullptr);
  tTableSegment* first = newSegment(status);
  if (!first) {
    freeOwnedBuffer(&memory);
    return;
  }
  segments[0].store(first);
  // Published last: a thread that sees a non-null segments_ without taking the lock must also find
  // the size, the count, the reciprocal and the first segment ready.
  segments_.store(segments);
}

tTableEntry* tFpgaSessionTable::entryIn(tTableSegment* segment, u32 index) const {
  // The remainder within the segment: with segments of 256, index 600 lies in segment 2 at offset
  // 600 - 512 = 88.
  return &segment->entries[index - segmentNumber(index) * segmentSize_];
}

// Returns null without setting an error when the table is not set up, so callers run
// initializeOnFirstUse first.
tTableSegment* tFpgaSessionTable::walkTo(u32 index, bool warnPastFirst, tStatus& status) {
  std::atomic<tTableSegment*>* segments = segments_.load();
  if (!segments) return nullptr;
  const u32 target = segmentNumber(index);
  for (u32 n = 1; n <= target; ++n) {
    // The lock of segment n - 1 guards the creation of segment n, so two threads cannot both grow
    // it. Going one step at a time leaves no gaps, which is why the previous slot can be
    // dereferenced unchecked.
    tMutexLock hold(segments[n - 1].load()->lock);
    if (!segments[n].load()) {
      tTableSegment* grown = newSegment(status);
      if (!grown) return nullptr;
      segments[n].store(grown);
    }
    // Depends on the position, not on whether this call allocated: an index in segment 2 sets the
    // warning twice.
    if (warnPastFirst) TAVEL_SET_STATUS(status, kWarningSegmentGrown);
  }
  return segments[target].load();
}

void tFpgaSessionTable::segmentFor(u32 handle, tTableSegment** segment, tStatus& status) {
  *segment = nullptr;
  initializeOnFirstUse(status);
  if (status.isError()) return;
  *segment = walkTo(indexOf(handle), false, status);
}

u32 tFpgaSessionTable::open(const tString& resource, u8 resolveAliases, u32 mode, tStatus& status) {
  initializeOnFirstUse(status);
  if (status.isError()) return 0;
  u32 handle = 0;
  TAVEL_SET_STATUS(status, tavelsession_GetSessionHandle(&handle));
  if (status.isError()) return 0;
  tTableSegment* segment = walkTo(indexOf(handle), true, status);
  if (!segment) {
    giveHandleBack(handle);
    return 0;
  }
  tTableEntry* entry = entryIn(segment, indexOf(handle));
  // The library has just handed out this index, so its entry should be free. If not, the error
  // makes openDeviceSession and bind return at once, and the cleanup below gives the handle back.
  if (!isFree(entry)) TAVEL_SET_STATUS(status, kStatusInternal);
  tFpgaSession* session = openDeviceSession(resource, resolveAliases, mode, status);
  bind(entry, handle, session, nullptr, mode, status);
  if (status.isError()) {
    releaseSession(session);
    giveHandleBack(handle);
    return 0;
  }
  return handle;
}

tFpgaSession* tFpgaSessionTable::openDeviceSession(const tString& resource, u8 resolveAliases,
                                                   u32 mode, tStatus& status) {
  if (status.isError()) return nullptr;
  if (!opener_) {
    TAVEL_SET_STATUS(status, kStatusNotImplemented);
    return nullptr;
  }
  tFpgaSession* session = opener_->openTableSession(resource, resolveAliases, mode, status);
  if (status.isError()) {
    // A session that comes along with an error is released here, so the caller gets null on
    // failure and has nothing to release.
    releaseSession(session);
    return nullptr;
  }
  // Null without an error becomes an error, which keeps open from binding an entry to no session.
  if (!session) TAVEL_SET_STATUS(status, kStatusInternal);
  return session;
}

// The answer can be outdated once the lock is dropped; bind checks again under the exclusive lock.
bool tFpgaSessionTable::isFree(tTableEntry* entry) {
  tReadLockGuard hold(entry->lock_);
  return entry->session_ == nullptr;
}

void tFpgaSessionTable::bind(tTableEntry* entry, u32 handle, tFpgaSession* session,
                             FpgaSession* owner, u32 mode, tStatus& status) {
  if (status.isError()) return;
  // Under the exclusive lock: a holder of the previous tag may still be
  // reading this entry.
  tWriteLockGuard hold(entry->lock_);
  if (entry->session_) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  // Comes before the fields are written, so on failure session_ stays null and the entry still
  // counts as free.
  tTableEntry::selectAccessPath(session, entry, status);
  if (status.isError()) return;
  entry->tag_ = tagOf(handle);
  entry->mode_ = mode;
  entry->session_ = session;
  entry->owner_ = owner;
}

// Finds the slot by index alone and does not compare the tag; it may grow the table. Null means
// status holds an error.
tTableEntry* tFpgaSessionTable::entryFor(u32 handle, tStatus& status) {
  tTableSegment* segment;
  segmentFor(handle, &segment, status);
  return segment ? entryIn(segment, indexOf(handle)) : nullptr;
}

// With a non-null owner, close leaves the session to that owner. On failure the session is not
// released here and remains the caller's.
void tFpgaSessionTable::bindOwned(u32 handle, tFpgaSession* session, FpgaSession* owner, u32 mode,
                                  tStatus& status) {
  tTableEntry* entry = entryFor(handle, status);
  if (!entry) return;
  bind(entry, handle, session, owner, mode, status);
}

// Touches no entry, so it is for a handle that was not bound.
void tFpgaSessionTable::abandonHandle(u32 handle) { giveHandleBack(handle); }

void tFpgaSessionTable::close(u32 handle, tStatus& status) {
  tTableEntry* entry = lookup(handle, status);
  if (!entry) return;
  // The handle library never hands out tag 0, which every free entry holds.
  if (tagOf(handle) == 0) {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
    return;
  }
  tTableSegment* segment = segments_.load()[segmentNumber(indexOf(handle))].load();
  // Declared before the locks, so unloaded after them: a library's own
  // destructors may call back into this table.
  tOwned<tLibrary> unloadAfterLocks;
  // Segment lock before entry lock, as in unpopulateTraditionalSession; the opposite order in one
  // of them could deadlock.
  tMutexLock segmentHold(segment->lock);
  tWriteLockGuard entryHold(entry->lock_);
  // Compared under the exclusive lock: of two threads closing the same handle, the second finds
  // tag 0 here and gets kStatusInvalidSession.
  if (entry->tag_ != tagOf(handle)) {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
    return;
  }
  entry->installThroughSession();
  unloadAfterLocks.reset(entry->forgetEnvironment());
  tFpgaSession* session = entry->session_;
  entry->session_ = nullptr;
  // A second close of the same handle must meet a stale tag, not hand the
  // released handle back to the library again.
  entry->tag_ = 0;
  // A typed session that owns the session releases it when it goes.
  if (entry->owner_) {
    entry->owner_ = nullptr;
  } else {
    releaseSession(session);
  }
  // The library may now give this index to another open, but its isFree and bind wait for the
  // entry lock, held until the named items are released as well.
  TAVEL_SET_STATUS(status, tavelsession_ReleaseSessionHandle(handle));
  entry->releaseNamedItems();
}

void tFpgaSessionTable::populateTraditionalSession(u32 handle, tFpgaSession* session,
                                                   tStatus& status) {
  tTableEntry* entry = entryFor(handle, status);
  if (!entry) return;
  tWriteLockGuard hold(entry->lock_);
  if (entry->session_) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  entry->mode_ = kTypedSessionOpenMode;
  entry->tag_ = tagOf(handle);
  entry->installThroughSession();
  entry->session_ = session;
  // Without an owner, close would release this session; unpopulateTraditionalSession detaches it
  // without releasing it.
  entry->owner_ = nullptr;
}

// Detaches the session only: neither the session nor the handle is released here.
void tFpgaSessionTable::unpopulateTraditionalSession(u32 handle, tStatus& status) {
  tTableSegment* segment;
  segmentFor(handle, &segment, status);
  if (!segment) return;
  tTableEntry* entry = entryIn(segment, indexOf(handle));
  tMutexLock segmentHold(segment->lock);
  tWriteLockGuard entryHold(entry->lock_);
  if (!entry->session_) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  if (entry->tag_ != tagOf(handle)) {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
    return;
  }
  // A typed session's session stays with the typed session.
  entry->owner_ = nullptr;
  entry->session_ = nullptr;
  entry->installThroughSession();
}

namespace {

// Broker indexes taken for the names of one setNamedItems call.
struct tTakenIndexes {
  // Parallel to names: indexes[i] is the broker index of names[i].
  tVector<u32> indexes;
  tVector<tString> names;

  // Releases once per remembered name, duplicates included, since each lookup counted a reference.
  // Failures are ignored so that the caller's error stands.
  void releaseAll(tIndexBroker& broker) {
    tIndexBrokerLock hold(broker);
    for (const tString& name : names) {
      tStatus ignored;
      broker.releaseResourceIndex(name, ignored);
    }
  }
};

}  // namespace

// Replaces the whole set. The old items are released before the arguments are checked, so a later
// failure leaves the entry with fewer or no items, not with the old ones.
void tFpgaSessionTable::setNamedItems(tSessionWriteAccess& holder, tKvHandle names,
                                      const u32* values, const u32* flags, tStatus& status) {
  if (status.isError()) return;
  tTableEntry* entry = holder.entry();
  tIndexBroker* broker = &broker_;
  if (!entry) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  entry->assertHeldExclusively();
  // Items installed before would otherwise keep their references for ever.
  entry->releaseNamedItems();
  u32 count = hostArrayCount(names);
  if (count && (!values || !flags)) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  tTakenIndexes taken;
  // Opposite extremes, so the first index sets both bounds.
  u32 lowest = 0xFFFFFFFFu, highest = 0;
  for (u32 i = 0; i < count && !status.isError(); ++i) {
    tString name;
    hostStringToString(hostHandleElement(names, i), name, status);
    if (status.isError()) break;
    u32 index;
    {
      tIndexBrokerLock hold(*broker);
      index = broker->getResourceIndex(name, status);
    }
    if (status.isError()) break;
    u64 before = taken.names.size();
    taken.names.pushBack(name);
    if (taken.names.size() == before || taken.names[before].allocFailed) {
      // Not remembered, so releaseAll would miss it: give it back now.
      if (taken.names.size() != before) taken.names.erase(before);
      tIndexBrokerLock hold(*broker);
      tStatus ignored;
      broker->releaseResourceIndex(name, ignored);
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      break;
    }
    taken.indexes.pushBack(index);
    taken.indexes.checkAllocation(status);
    if (index < lowest) lowest = index;
    if (index > highest) highest = index;
  }
  if (status.isError()) {
    taken.releaseAll(*broker);
    return;
  }
  if (count == 0) return;
  // One slot for each index from lowest to highest, gaps included: indexes 7, 4 and 9 need 9 - 4 +
  // 1 = 6 slots. With base 4 they land in slots 3, 0 and 5, and the others stay unused. The 64-bit
  // count cannot wrap on a full range.
  for (u64 n = static_cast<u64>(highest) - lowest + 1; n > 0; --n) {
    entry->namedItems_.pushBack(tNamedItem{0, 0, 0, tString()});
  }
  entry->namedItems_.checkAllocation(status);
  if (status.isError()) {
    entry->namedItems_.clear();
    taken.releaseAll(*broker);
    return;
  }
  entry->namedBase_ = lowest;
  for (u32 i = 0; i < count; ++i) {
    tNamedItem& item = entry->namedItems_[taken.indexes[i] - lowest];
    if (item.used) {
      // A name given twice counted two references but owns one item.
      tIndexBrokerLock hold(*broker);
      tStatus ignored;
      broker->releaseResourceIndex(taken.names[i], ignored);
    }
    item.value = values[i];
    item.used = 1;
    item.flag = flags[i] != 0;
    item.name = taken.names[i];
  }
  entry->namedItems_.checkAllocation(status);
}
