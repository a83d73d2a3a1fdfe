// One slot of the session table: the session behind a handle and what the
// exported functions need beside it.
#pragma once

#include <atomic>

#include "TaVelSrv/table/tRegisterAccessTable.h"
#include "tamur/tString.h"
#include "tamur/tVector.h"
#include "taorda/quarks/tLibrary.h"
#include "taorda/quarks/tReaderWriterLock.h"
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

struct tTableEntry {
  tTableEntry(tIndexBroker& numbers, tStatus& status);
  ~tTableEntry() { delete hostLibrary; }
  tTableEntry(const tTableEntry&) = delete;
  tTableEntry& operator=(const tTableEntry&) = delete;

  // Shared for calls, exclusive for close, binding and unbinding.
  tReaderWriterLock lock;
  // The fields below change only under the exclusive lock.
  u32 tag;
  tFpgaSession* session;
  // Read by the direct accessors while the window may be cleared elsewhere,
  // so both words are atomic; a base of 0 means no window.
  std::atomic<u64> registerWindow;
  std::atomic<u64> registerWindowSize;
  u32 mode;
  tKvCleanupRegistrationFunction cleanupRegistration;
  tKvArrayResizeFunction arrayResize;
  tKvNewHandleFunction newHandle;
  // The library an fpga open took the three functions from, kept loaded as
  // long as they are stored here; null when they came from the host module.
  tLibrary* hostLibrary;
  // The environment holds a clean-up registration that closes this session.
  u8 cleanupRegistered;
  // Read without the lock by the exported register functions to find the
  // accessor, which then checks the tag under the lock.
  std::atomic<const tRegisterAccessTable*> accessTable;
  // Numbers the named items; set once, and outlives the entry.
  tIndexBroker* const broker;
  u32 namedBase;
  tVector<tNamedItem> namedItems;
  // The typed session bound to this entry, if any. An entry with an owner only
  // lends its session: the owner releases it, and close or unbinding just
  // detach the owner, so the session has one owner at any time.
  FpgaSession* owner;

  // REQUIRES: lock held.
  bool holdsHandle(u32 handle) const { return session && tag == (handle & TAVELSESSION_TAG_MASK); }
  // REQUIRES: lock held exclusively.
  void installThroughSession();
  // Forgets the register window and goes through the session until the path
  // is chosen again. REQUIRES: lock held exclusively.
  void clearRegisterWindow();
  // REQUIRES: lock held.
  bool isOwnedBy(const FpgaSession* who, u32 ownTag, const tFpgaSession* ownSession) const {
    return owner == who && tag == ownTag && session == ownSession && session != nullptr;
  }
  // Unbinds the owner's session without releasing it, when the entry is still
  // the owner's; false when close or unbinding came first.
  // REQUIRES: lock held exclusively.
  bool detachOwner(const FpgaSession* who, u32 ownTag, const tFpgaSession* ownSession);
  // Forgets the environment's functions and registration of a closed session,
  // so the next session of this entry starts without them, and hands back the
  // library the functions came from, for the caller to unload once it holds
  // no lock.
  // REQUIRES: lock held exclusively.
  [[nodiscard]] tLibrary* forgetEnvironment();
  // Chooses the direct table when the session maps a window, else the
  // through-session table; a failure leaves the table as it was.
  // REQUIRES: lock held exclusively, or the entry not reachable by others.
  static void selectAccessPath(tFpgaSession* session, tTableEntry* entry, tStatus& status);
};
