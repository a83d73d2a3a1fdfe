// The host-environment forms of the device functions that write into host
// handles, shared by the session and the reference families: they differ
// only in which memory functions size the handles (the binding's, or those
// stored in the entry).
#pragma once

#include "TaVelSrv/calls/tKvRuntime.h"
#include "TaVelSrv/conversions/tHostData.h"
#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"

// A host text for a plain function; an unusable handle leaves -52005 in the
// word, so the plain function does nothing.
class tHostText {
 public:
  tHostText(const tKvHandle handle, i32& word);
  const char* cStr() const { return text_.cStr(); }

 private:
  tString text_;
};

// Runs one plain function on a word that starts at start and returns it.
template <class Call>
i32 onWord(Call call, i32 start = 0) {
  i32 word = start;
  call(&word);
  return word;
}

// Stores a plain function's malloc'd text (or none) in the output handle and
// frees it; resize failures are merged into word.
void putOutputString(iKvMemory& memory, tKvHandle out, char* text, i32& word);

i32 kvGetString(iKvMemory& memory, u32 session, u32 attribute, tKvHandle out);
i32 kvSetString(u32 session, u32 attribute, const tKvHandle value);
i32 kvFifoRead(iKvMemory& memory, u32 session, u32 channel, u32 timeout, i32 statusIn, u32 count,
               tKvHandle data, u32* remaining);
i32 kvFifoWrite(u32 session, u32 channel, u32 timeout, i32 statusIn, tKvHandle data,
                u32* remaining);
i32 kvReadBlock(iKvMemory& memory, u32 session, u32 offset, u32 count, tKvHandle data, u32 flags);
i32 kvWriteBlock(u32 session, u32 offset, tKvHandle data, u32 flags);
// Opens a session, makes the counted IRQ reservations and registers its
// clean-up; the handle in *session, 0 on failure.
i32 kvOpen(tKvHandle resource, u32* session);
// The array-resize function stored in session's entry; -52003 when none is.
tKvArrayResizeFunction storedArrayResize(u32 session, tStatus& status);
