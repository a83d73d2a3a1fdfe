// One slot of the session table: the session behind a handle and what the
// exported functions need beside it.
#pragma once

#include <atomic>

#include "TaVelSrv/table/tRegisterAccessTable.h"
#include "tamur/tString.h"
#include "tamur/tVector.h"
#include "taorda/quarks/tLibrary.h"
#include "taorda/quarks/tReaderWriterLock.h"
#include "taorda/quarks/tThreadSafety.h"
#include "tavelsrv/device/tFpgaSession.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

class FpgaSession;
class tIndexBroker;

struct tNamedItem {
  u32 value;  // register offset or FIFO number
  u8 used;
  u8 flag;  // accesses end with +63185
  tString name;
};

inline bool elementAllocFailed(const tNamedItem& item) { return item.name.allocFailed != 0; }

// The fields are the table's own: other rooms reach them through the named
// operations below, each checked against the entry's lock.
class tTableEntry {
 public:
  // numbers gives the named items their numbers, and outlives the entry.
  tTableEntry(tIndexBroker& numbers, tStatus& status);
  ~tTableEntry() { delete hostLibrary_; }
  tTableEntry(const tTableEntry&) = delete;
  tTableEntry& operator=(const tTableEntry&) = delete;

  // Shared for calls, exclusive for close, binding and unbinding.
  tReaderWriterLock& entryLock() const TAVEL_RETURN_CAPABILITY(lock_) { return lock_; }

  u32 tag() const TAVEL_REQUIRES_SHARED(lock_) { return tag_; }
  tFpgaSession* session() const TAVEL_REQUIRES_SHARED(lock_) { return session_; }
  bool holdsHandle(u32 handle) const TAVEL_REQUIRES_SHARED(lock_) {
    return session_ && tag_ == (handle & TAVELSESSION_TAG_MASK);
  }
  // The accessors that take the lock themselves; read without it, since the
  // accessor checks the tag under it.
  tIndexBroker& broker() const { return *broker_; }
  const tRegisterAccessTable& registers() const {
    return *accessTable_.load(std::memory_order_acquire);
  }
  // Their twins for a holder of the lock, which must not take it twice.
  const tRegisterAccessTable& registersHeld() const TAVEL_REQUIRES_SHARED(lock_) {
    return *accessTable_.load(std::memory_order_acquire)->lockHeld;
  }
  // What the direct accessors touch: null unless a T at offset lies wholly
  // inside the window.
  template <class T>
  u8* windowSlot(u32 offset) const TAVEL_REQUIRES_SHARED(lock_) {
    u64 base = registerWindow_.load(std::memory_order_acquire);
    u64 size = registerWindowSize_.load(std::memory_order_relaxed);
    if (base == 0 || static_cast<u64>(offset) + sizeof(T) > size) return nullptr;
    return reinterpret_cast<u8*>(base) + offset;
  }
  bool usesDirectAccess() const TAVEL_REQUIRES_SHARED(lock_) {
    return accessTable_.load(std::memory_order_relaxed) == &kDirectAccess;
  }
  bool hasNamedItems() const TAVEL_REQUIRES_SHARED(lock_) { return !namedItems_.empty(); }
  // The item of a named-register number, or null.
  const tNamedItem* namedItem(u32 number) const TAVEL_REQUIRES_SHARED(lock_) {
    u64 slot = static_cast<u64>(number) - namedBase_;
    if (number < namedBase_ || slot >= namedItems_.size() || !namedItems_[slot].used) {
      return nullptr;
    }
    return &namedItems_[slot];
  }
  u32 mode() const TAVEL_REQUIRES_SHARED(lock_) { return mode_; }

  void installThroughSession() TAVEL_REQUIRES(lock_);
  // Forgets the register window and goes through the session until the path
  // is chosen again.
  void clearRegisterWindow() TAVEL_REQUIRES(lock_);
  bool isOwnedBy(const FpgaSession* who, u32 ownTag, const tFpgaSession* ownSession) const
      TAVEL_REQUIRES_SHARED(lock_) {
    return owner_ == who && tag_ == ownTag && session_ == ownSession && session_ != nullptr;
  }
  // The typed session that from now on owns the bound session.
  void bindOwner(FpgaSession* owner) TAVEL_REQUIRES(lock_) { owner_ = owner; }
  // Unbinds the owner's session without releasing it, when the entry is still
  // the owner's; false when close or unbinding came first.
  bool detachOwner(const FpgaSession* who, u32 ownTag, const tFpgaSession* ownSession)
      TAVEL_REQUIRES(lock_);

  // The environment's functions for the session bound now; close forgets them.
  void storeEnvironment(tKvCleanupRegistrationFunction cleanupRegistration,
                        tKvArrayResizeFunction arrayResize, tKvNewHandleFunction newHandle)
      TAVEL_REQUIRES(lock_);
  tKvCleanupRegistrationFunction cleanupRegistration() const TAVEL_REQUIRES_SHARED(lock_) {
    return cleanupRegistration_;
  }
  tKvArrayResizeFunction arrayResize() const TAVEL_REQUIRES_SHARED(lock_) { return arrayResize_; }
  tKvNewHandleFunction newHandle() const TAVEL_REQUIRES_SHARED(lock_) { return newHandle_; }
  // The library the environment's functions came from, owned by the entry
  // until it is taken back (for the caller to unload once it holds no lock).
  void adoptHostLibrary(tLibrary* library) TAVEL_REQUIRES(lock_) { hostLibrary_ = library; }
  [[nodiscard]] tLibrary* takeHostLibrary() TAVEL_REQUIRES(lock_);
  // Whether the environment holds a clean-up registration that closes this session.
  void recordCleanupRegistered(u8 registered) TAVEL_REQUIRES(lock_) {
    cleanupRegistered_ = registered;
  }
  bool cleanupRegistered() const TAVEL_REQUIRES_SHARED(lock_) { return cleanupRegistered_ != 0; }
  // Forgets the environment's functions and registration of a closed session,
  // so the next session of this entry starts without them, and hands back the
  // library the functions came from.
  [[nodiscard]] tLibrary* forgetEnvironment() TAVEL_REQUIRES(lock_);
  // Chooses the direct table when the session maps a window, else the
  // through-session table; a failure leaves the table as it was. Also for an
  // entry not reachable by others, which needs no lock.
  static void selectAccessPath(tFpgaSession* session, tTableEntry* entry, tStatus& status)
      TAVEL_REQUIRES(entry->lock_);

 private:
  friend class tFpgaSessionTable;
  friend class tRegisterWindowAside;
  friend class tSessionAccess;
  friend class tSessionWriteAccess;
  // tests/support: what a test sees beyond the operations.
  friend struct tTableEntryProbe;

  // For the access holders, which take the lock only when the handle's entry
  // was found, so the analysis cannot follow it: says the lock is held.
  void assertHeld() const TAVEL_ASSERT_SHARED_CAPABILITY(lock_) {}
  void assertHeldExclusively() const TAVEL_ASSERT_CAPABILITY(lock_) {}

  // Drops one broker reference per used named item.
  void releaseNamedItems() TAVEL_REQUIRES(lock_);

  mutable tReaderWriterLock lock_;
  u32 tag_ TAVEL_GUARDED_BY(lock_);
  tFpgaSession* session_ TAVEL_GUARDED_BY(lock_);
  // Read by the direct accessors while the window may be cleared elsewhere,
  // so both words are atomic; a base of 0 means no window.
  std::atomic<u64> registerWindow_;
  std::atomic<u64> registerWindowSize_;
  u32 mode_ TAVEL_GUARDED_BY(lock_);
  tKvCleanupRegistrationFunction cleanupRegistration_ TAVEL_GUARDED_BY(lock_);
  tKvArrayResizeFunction arrayResize_ TAVEL_GUARDED_BY(lock_);
  tKvNewHandleFunction newHandle_ TAVEL_GUARDED_BY(lock_);
  // The library an fpga open took the three functions from, kept loaded as
  // long as they are stored here; null when they came from the host module.
  tLibrary* hostLibrary_ TAVEL_GUARDED_BY(lock_);
  u8 cleanupRegistered_ TAVEL_GUARDED_BY(lock_);
  // Read without the lock by the exported register functions to find the
  // accessor, which then checks the tag under the lock.
  std::atomic<const tRegisterAccessTable*> accessTable_;
  tIndexBroker* const broker_;
  u32 namedBase_ TAVEL_GUARDED_BY(lock_);
  tVector<tNamedItem> namedItems_ TAVEL_GUARDED_BY(lock_);
  // The typed session bound to this entry, if any. An entry with an owner only
  // lends its session: the owner releases it, and close or unbinding just
  // detach the owner, so the session has one owner at any time.
  FpgaSession* owner_ TAVEL_GUARDED_BY(lock_);
};

// Sets the register window aside for a scope in which the device reloads or
// resets, so that no direct access reaches it; the window comes back after.
class tRegisterWindowAside {
 public:
  explicit tRegisterWindowAside(tTableEntry* entry) TAVEL_REQUIRES(entry->lock_)
      : entry_(entry), base_(entry->registerWindow_.exchange(0)) {}
  ~tRegisterWindowAside() {
    if (base_ != 0) entry_->registerWindow_.store(base_);
  }
  tRegisterWindowAside(const tRegisterWindowAside&) = delete;
  tRegisterWindowAside& operator=(const tRegisterWindowAside&) = delete;

 private:
  tTableEntry* entry_;
  u64 base_;
};
