// The reference blocks of the TaVelSrvKVRef_ family and the set of blocks the
// library has handed out and still holds.
#pragma once

#include <cstddef>

#include "taorda/protons/tStatus.h"

class tFpgaSessionTable;

// 96 bytes the environment keeps a pointer to; it passes the address of its
// variable that holds that pointer.
struct tKvReference {
  u64 marker;  // 0 while live
  u8 zero[80];
  u32 session;
  u32 zero2;
};
static_assert(sizeof(tKvReference) == 96, "reference block is 96 bytes");
static_assert(offsetof(tKvReference, session) == 88, "session at offset 88");

// What a thread found when it last looked a block up: its session, and the
// version of the set it was found in.
struct tKvReferenceCheck {
  u64 address;
  u64 version;
  u32 session;
};

// A block stays in the set from its creation until it is destroyed; a
// caller's pointer is looked up there before anything is read through it, so
// a block freed by the environment's clean-up is never read again. A block
// that leaves the set changes the set's version, and its destruction waits
// for the readers of its session's entry before the block is freed: while
// the version is unchanged, a block checked before may be read again under
// that entry's lock without looking it up.
class tKvReferences {
 public:
  // A zeroed live block naming session; null, with -52000, when out of memory.
  static tKvReference* create(u32 session, tStatus& status);
  // The session of a valid reference: ref and *ref not null, *ref a live
  // block of this library and its marker 0. Remembered for this thread.
  [[nodiscard]] static bool sessionOf(tKvReference* const* ref, u32* session);
  // What this thread found when it last looked *ref up, without reading the
  // block; false when it has nothing for it.
  [[nodiscard]] static bool recentCheck(tKvReference* const* ref, tKvReferenceCheck* check);
  // The block of check is still valid: the set unchanged since, and its
  // marker still 0. REQUIRES: the lock of the entry of check.session held;
  // said here, not to the lock analysis, as that entry is found by handle at
  // run time and no argument names it.
  [[nodiscard]] static bool stillValid(const tKvReferenceCheck& check);
  // The session of *ref when it is a valid reference, else 0.
  static u32 sessionOrZero(tKvReference* const* ref) {
    u32 session;
    return sessionOf(ref, &session) ? session : 0;
  }
  // Takes the block out of the set, marks it dead and frees it once no
  // register access of table that found it before is still inside; false
  // (and nothing touched) when it is not live.
  static bool destroy(tKvReference* block, tFpgaSessionTable* table);
};

extern "C" {
// Handed to the environment with a block's address: destroys it. Returns 0.
// Defined with the exports, which find the current library's table.
i32 kvCleanupFreeReference(u64 block);
}
