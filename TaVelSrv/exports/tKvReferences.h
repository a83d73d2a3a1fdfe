// The reference blocks of the TaVelSrvKVRef_ family and the set of blocks the
// library has handed out and still holds.
#pragma once

#include <cstddef>

#include "taorda/protons/tStatus.h"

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

// A block stays in the set from its creation until it is destroyed; a
// caller's pointer is looked up there before anything is read through it, so
// a block freed by the environment's clean-up is never read again.
class tKvReferences {
 public:
  // A zeroed live block naming session; null, with -52000, when out of memory.
  static tKvReference* create(u32 session, tStatus& status);
  // The session of a valid reference: ref and *ref not null, *ref a live
  // block of this library and its marker 0.
  [[nodiscard]] static bool sessionOf(tKvReference* const* ref, u32* session);
  // Takes the block out of the set, marks it dead and frees it; false (and
  // nothing touched) when it is not live.
  static bool destroy(tKvReference* block);
};

extern "C" {
// Handed to the environment with a block's address: destroys it. Returns 0.
i32 kvCleanupFreeReference(u64 block);
}
