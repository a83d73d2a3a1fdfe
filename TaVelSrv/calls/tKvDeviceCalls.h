// The host-environment forms of the device functions that take or fill host
// handles, shared by the session and the reference families: they differ
// only in which memory functions size the handles (the binding's, or those
// stored in the entry).
#pragma once

#include "TaVelSrv/calls/tDeviceCalls.h"
#include "TaVelSrv/calls/tKvRuntime.h"
#include "TaVelSrv/calls/tReservationCounter.h"
#include "TaVelSrv/conversions/tHostData.h"
#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"

// The code of a failed attach, which these families report at their first
// step on the library, after the checks of their caller's arguments.
inline void reportFailedAttach(i32 attachCode, tStatus& status) {
  if (attachCode < 0) TAVEL_SET_STATUS(status, attachCode);
}

// A host text; an unusable handle is -52005, after which nothing is done.
class tHostText {
 public:
  tHostText(const tKvHandle handle, tStatus& status);
  const char* cStr() const { return text_.cStr(); }

 private:
  tString text_;
};

// Stores a malloc'd text (or none) in the output handle and frees it; resize
// failures are merged into status.
void putOutputString(iKvMemory& memory, tKvHandle out, char* text, tStatus& status);

class tKvDeviceCalls {
 public:
  // Null parts (no library) make every session invalid and reserve nothing.
  tKvDeviceCalls(tFpgaSessionTable* table, const tReservationCounter* reservations, i32 attachCode)
      : table_(table), reservations_(reservations), attachCode_(attachCode) {}

  // Opens a session, makes the counted IRQ reservations and registers its
  // clean-up with the binding; the handle in *session, 0 on failure.
  void open(tKvHandle resource, u32* session, tStatus& status);
  // Opens a session that the environment is never asked to clean up.
  void openUnregistered(tKvHandle resource, u32* session, tStatus& status);
  // Closes a session, withdrawing its registration with the binding first.
  void close(u32 session, tStatus& status);
  // Enables event and re-arms the session's clean-up; the event is disabled
  // again when that fails.
  void eventEnable(u32 session, u32 event, tStatus& status);
  // Begins a download and re-arms the session's clean-up; the download is
  // aborted when that fails.
  void downloadBegin(u32 session, tStatus& status);

  void getString(iKvMemory& memory, u32 session, u32 attribute, tKvHandle out, tStatus& status);
  void setString(u32 session, u32 attribute, const tKvHandle value, tStatus& status);
  // A statusIn other than 0 is returned after the array is sized, which is
  // then left empty; nothing is read.
  void fifoRead(iKvMemory& memory, u32 session, u32 channel, u32 timeout, i32 statusIn, u32 count,
                tKvHandle data, u32* remaining, tStatus& status);
  // The write starts at statusIn: an error there writes nothing, a warning
  // is kept.
  void fifoWrite(u32 session, u32 channel, u32 timeout, i32 statusIn, tKvHandle data,
                 u32* remaining, tStatus& status);
  void readBlock(iKvMemory& memory, u32 session, u32 offset, u32 count, tKvHandle data, u32 flags,
                 tStatus& status);
  void writeBlock(u32 session, u32 offset, tKvHandle data, u32 flags, tStatus& status);

  // The array-resize function stored in session's entry; -52003 when none is.
  tKvArrayResizeFunction storedArrayResize(u32 session, tStatus& status);

  // The device operations, after a failed attach is reported.
  tDeviceCalls devices(tStatus& status) const;

 private:
  u32 openSession(tKvHandle resource, tStatus& status);
  void reserveInterrupts(u32 session, tStatus& status);

  tFpgaSessionTable* table_;
  const tReservationCounter* reservations_;
  i32 attachCode_;
};
