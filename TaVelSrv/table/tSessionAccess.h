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
  tNamedItem* findNamedItem(u32 index, tStatus& status);
  // A named-register number to its offset or FIFO number (bit 14 of handle).
  u32 translate(u32 handle, u32 value, u8* flag, tStatus& status);

  // Register accessors of the entry for code that holds this access: they
  // assume the lock is held, so it is never taken twice.
  const tRegisterAccessTable& registers() const;

 protected:
  tSessionAccess(tFpgaSessionTable* table, u32 handle, bool exclusive, tStatus& status);

 private:
  bool usable() const { return entry_ && session_ != staticNullSession(); }

  tFpgaSession* session_;
  tTableEntry* entry_;
  tReaderWriterLock::tReaderSlot* readerSlot_;
  u8 locked_;
  u8 exclusive_;
};

class tSessionReadAccess : public tSessionAccess {
 public:
  tSessionReadAccess(tFpgaSessionTable* table, u32 handle, tStatus& status)
      : tSessionAccess(table, handle, false, status) {}
};

class tSessionWriteAccess : public tSessionAccess {
 public:
  tSessionWriteAccess(tFpgaSessionTable* table, u32 handle, tStatus& status)
      : tSessionAccess(table, handle, true, status) {}
};
