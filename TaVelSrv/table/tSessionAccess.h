// Stack holders that take an entry's lock for a handle and hand out its
// session, or the static null session when anything is wrong.
#pragma once

#include "TaVelSrv/conversions/tHostData.h"
#include "TaVelSrv/session/tFpgaSessionNull.h"
#include "TaVelSrv/table/tTableEntry.h"

class tFpgaSessionTable;

// A null table (the library not attached) is an invalid session.
class tSessionAccess : public iKvMemory {
 public:
  ~tSessionAccess() override;
  tSessionAccess(const tSessionAccess&) = delete;
  tSessionAccess& operator=(const tSessionAccess&) = delete;

  i32 resizeArray(u32 typeCode, u32 dimensions, tKvHandle* array, u64 count) override;
  tKvHandle newHandle(u64 size) override;
  tFpgaSession* session() const { return session_; }
  tTableEntry* entry() const { return entry_; }
  u32 mode() const;
  // 42 when there is nothing to call.
  i32 registerCleanup(tKvCleanupProcedure procedure, u64 argument, u32 mode);
  void namesToHostArray(tKvHandle* array, tStatus& status);
  tKvCleanupRegistrationFunction cleanupFunction() const;
  tKvArrayResizeFunction resizeFunction() const;
  // Whether the environment holds a clean-up registration for the session.
  bool cleanupRegistered() const;
  bool hasNamedItems() const;
  const tNamedItem* findNamedItem(u32 index, tStatus& status);
  // A named-register number to its offset or FIFO number (bit 14 of handle).
  u32 translate(u32 handle, u32 value, u8* flag, tStatus& status);

  // Register accessors of the entry for code that holds this access: they
  // assume the lock is held, so it is never taken twice.
  const tRegisterAccessTable& registers() const;

 protected:
  tSessionAccess(tFpgaSessionTable* table, u32 handle, bool exclusive, tStatus& status);

  // The entry when its lock is held, else null: a holder made with an error
  // standing takes no lock and must read nothing of the entry.
  tTableEntry* lockedEntry() const { return locked_ ? entry_ : nullptr; }

 private:
  bool usable() const { return entry_ && session_ != staticNullSession(); }

  tFpgaSession* session_;
  tTableEntry* entry_;
  tIndexBroker* broker_;  // the table's: null without a library
  tReaderWriterLock::tReaderSlot* readerSlot_;
  u8 locked_;
  u8 exclusive_;
};

class tSessionReadAccess : public tSessionAccess {
 public:
  tSessionReadAccess(tFpgaSessionTable* table, u32 handle, tStatus& status)
      : tSessionAccess(table, handle, false, status) {}
};

// The entry's changes that need the exclusive lock; each does nothing when
// the handle's entry was not found.
class tSessionWriteAccess : public tSessionAccess {
 public:
  tSessionWriteAccess(tFpgaSessionTable* table, u32 handle, tStatus& status)
      : tSessionAccess(table, handle, true, status) {}

  void storeEnvironment(tKvCleanupRegistrationFunction cleanupRegistration,
                        tKvArrayResizeFunction arrayResize, tKvNewHandleFunction newHandle);
  // From here the entry owns the library; close hands it back.
  void adoptHostLibrary(tLibrary* library);
  // Null when the entry holds none (or was not found).
  [[nodiscard]] tLibrary* takeHostLibrary();
  void recordCleanupRegistered(u8 registered);
  // From here the typed session, not the entry, owns the session.
  void bindOwner(FpgaSession* owner);
  // Chooses the register path again; an internal error without an entry.
  void selectAccessPath(tStatus& status);
  // Runs call with the register window set aside: nothing reaches the window
  // while the device reloads or resets.
  template <class Call>
  void withWindowAside(Call call) {
    tTableEntry* entry = lockedEntry();
    if (!entry) return call();
    entry->assertHeldExclusively();
    tRegisterWindowAside aside(entry);
    call();
  }
};
