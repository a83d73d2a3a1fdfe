// Texts across the library's edge: list entries, caller buffers, malloc'd
// copies, counted strings, and the one grow-and-retry loop for texts whose
// length is only known after asking.
#pragma once

#include <type_traits>

#include "tamur/tKvString.h"
#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"
#include "tavelsrv/device/tSessionCodes.h"

// Entry index of a ';'-separated list; -52012 past the end or on an empty list.
bool getListField(const tString& list, u32 index, tString& out, tStatus& status);
// Stores the length in *required; copies the text with its NUL when it is
// shorter than bufferSize, else -63080.
bool copyStringToCallerBuffer(const tString& text, char* buffer, u32 bufferSize, u32* required,
                              tStatus& status);
// Consumes text; the copy is released with TaVelSrv_freeString.
char* toMallocCString(tString& text, tStatus& status);

// fetch(char* buffer, u32 bufferSize, u32* needed, tStatus&) is one attempt:
// fill buffer or answer -63080 with the needed length (without the NUL).
// Asks fetch with capacity + 1 bytes, growing to the reported length while it
// answers -63080. Every attempt starts on a fresh status, merged into status at
// the end. At most 8 rounds and 16 MiB; past either bound -52003. Returns the
// malloc'd text, or null on any error.
template <class Fetch>
char* fetchGrowingText(u32 initialCapacity, Fetch&& fetch, tStatus& status);

// The loop itself, out of line; callers use the template above.
typedef void (*tTextFetch)(void* context, char* buffer, u32 bufferSize, u32* needed,
                           tStatus& status);
char* fetchGrowingTextThrough(u32 initialCapacity, tTextFetch fetch, void* context,
                              tStatus& status);

template <class Fetch>
char* fetchGrowingText(u32 initialCapacity, Fetch&& fetch, tStatus& status) {
  typedef std::remove_reference_t<Fetch> tCallable;
  tTextFetch attempt = [](void* context, char* buffer, u32 bufferSize, u32* needed,
                          tStatus& attemptStatus) {
    (*static_cast<tCallable*>(context))(buffer, bufferSize, needed, attemptStatus);
  };
  void* context = const_cast<void*>(static_cast<const void*>(&fetch));
  return fetchGrowingTextThrough(initialCapacity, attempt, context, status);
}

// Device string attributes are first asked for with room for this many characters.
constexpr u32 kDeviceStringCapacity = 32;
constexpr u32 kGrowingTextMaxRounds = 8;
constexpr u64 kGrowingTextMaxBytes = 16ull << 20;
