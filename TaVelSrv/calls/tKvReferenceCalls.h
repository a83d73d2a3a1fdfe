// The device functions by reference block, over the table they are handed. A
// reference is checked against the library's live blocks before anything is
// read through it; an invalid one is -63195, or session 0 for the plain
// function where that function's own answer is wanted.
#pragma once

#include "TaVelSrv/calls/tKvDeviceCalls.h"
#include "TaVelSrv/calls/tKvReferences.h"
#include "TaVelSrv/table/tHandleRegisters.h"

class tKvReferenceCalls {
 public:
  tKvReferenceCalls(tFpgaSessionTable* table, tKvDeviceCalls sessions)
      : table_(table), sessions_(sessions) {}

  // A session opened as the KV family opens one, its entry given the
  // binding's functions, and a new block naming it in *out, registered for
  // the environment's clean-up; *out must be null. All undone on a failure.
  void open(tKvHandle resource, tKvReference** out, tStatus& status);
  // Frees the block (*ref null afterwards) and closes its session, each as
  // far as the environment's stored clean-up function lets go of it.
  void close(tKvReference** ref, tStatus& status);
  // Choosing the access path again also re-selects the entry's accessors.
  void set32(tKvReference* const* ref, u32 attribute, u32 value, tStatus& status);

  // These size host handles with the entry's stored resize function, read
  // under the entry's lock and called after it is released. An output array
  // is emptied when that fails.
  void getString(tKvReference* const* ref, u32 attribute, tKvHandle out, tStatus& status);
  // An error the caller passes in comes back with the array as it was.
  void fifoRead(tKvReference* const* ref, u32 channel, u32 timeout, i32 statusIn, u32 count,
                tKvHandle data, u32* remaining, tStatus& status);
  void readBlock(tKvReference* const* ref, u32 offset, u32 count, tKvHandle data, u32 flags,
                 tStatus& status);

 private:
  // call with the session and the memory of the entry's stored resize
  // function; without them output is emptied and call not made.
  template <class Call>
  void withStoredResize(tKvReference* const* ref, i32 statusIn, tKvHandle output, Call call,
                        tStatus& status);

  tFpgaSessionTable* table_;
  tKvDeviceCalls sessions_;
};

// The register functions by reference: the entry's accessor, which checks
// the tag. Inline, as they are the whole of the exported functions. A
// reference this thread found valid before is checked again under the
// entry's lock, which the access holds anyway, instead of being looked up;
// any other is looked up first. The table is asked for only once the
// reference is checked, so the check runs with nothing else held in
// registers.
template <class FindTable>
class tKvReferenceRegisters {
 public:
  explicit tKvReferenceRegisters(FindTable findTable) : findTable_(findTable) {}

  template <class T>
  i32 peek(tKvReference* const* ref, u32 offset, T* value) {
    if (!value) return kStatusInvalidArgument;
    return onRegisters(
        ref, [&](const tRegisterAccessTable& table, tTableEntry* entry, u32 session) {
          T read = 0;
          const i32 code = (table.*tRegisterWidth<T>::read)(entry, session, offset, &read);
          *value = read;
          return code;
        });
  }

  template <class T>
  i32 poke(tKvReference* const* ref, u32 offset, T value) {
    return onRegisters(ref,
                       [&](const tRegisterAccessTable& table, tTableEntry* entry, u32 session) {
                         return (table.*tRegisterWidth<T>::write)(entry, session, offset, value);
                       });
  }

 private:
  template <class Access>
  i32 onRegisters(tKvReference* const* ref, Access access) {
    tKvReferenceCheck check;
    if (tKvReferences::recentCheck(ref, &check)) {
      tStatus status;
      tTableEntry* entry = registerEntry(findTable_(), check.session, status);
      if (!entry) return status.code;
      tReadLockGuard hold(entry->entryLock());
      if (tKvReferences::stillValid(check))
        return access(entry->registersHeld(), entry, check.session);
    }
    u32 session;
    if (!tKvReferences::sessionOf(ref, &session)) return kStatusInvalidSession;
    tStatus status;
    tTableEntry* entry = registerEntry(findTable_(), session, status);
    if (!entry) return status.code;
    return access(entry->registers(), entry, session);
  }

  FindTable findTable_;
};
