// How an export reaches the call layer: the operations over the current
// library's table, and a caller's status word around one of them.
#pragma once

#include "TaVelSrv/calls/tDeviceCalls.h"
#include "TaVelSrv/calls/tHostCalls.h"
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/library/tLibrary.h"

inline tDeviceCalls deviceCalls() { return tDeviceCalls(currentSessionTable()); }

// One call on a word that starts at start, converted as the plain family
// converts its caller's word; returns the word.
template <class Call>
i32 onCall(Call call, i32 start = 0) {
  i32 word = start;
  {
    tEntryStatus status(&word);
    call(status.status());
  }
  return word;
}

// A read's result stored through a value pointer that must be there.
template <class T, class Read>
i32 readInto(T* value, Read read) {
  if (!value) return kStatusInvalidArgument;
  return onCall([&](tStatus& status) { *value = read(status); });
}

inline tHostCalls hostCalls() {
  tLibraryRoot* library = tLibraryRoot::current();
  if (!library) return tHostCalls(nullptr, nullptr, deviceCalls());
  return tHostCalls(&library->clientManager(), &library->listCaches(), deviceCalls());
}
