// The request forms of older peers: 48 bytes (3.0 up to 15.0) and 56 bytes
// (before 3.0). The reply is the same 24 bytes for every version.
#pragma once

#include "TaVelSrv/remote/tIndirectRecords.h"

constexpr u32 kRequestSize48 = 48;
constexpr u32 kRequestSize56 = 56;
// The one descriptor of the 56-byte form: u32 size, u32 unused, u64 pointer.
constexpr u32 kRequest56BlobOffset = 40;

constexpr u32 kVersion2_0 = 0x02000000u;

// The first 48 bytes of the 64-byte form; blob2 comes back empty.
tIndirectRequest decodeRequest48(const u8* in);
void encodeRequest48(const tIndirectRequest& request, u8* out);

// 56 bytes: arg1 to arg4 travel twice, then the one payload descriptor.
struct tIndirectRequest56 {
  u32 function;
  u32 subFunction;
  u32 arg1;
  u32 arg2;
  u32 arg3;
  u32 arg4;
  u32 copy1;  // the second copy of arg1 to arg4
  u32 copy2;
  u32 copy3;
  u32 copy4;
  u32 blobSize;
  u32 unused;
  u64 blobPointer;

  void encode(u8* out) const;  // kRequestSize56 bytes
  static tIndirectRequest56 decode(const u8* in);
};
static_assert(sizeof(tIndirectRequest56) == kRequestSize56, "old request is 56 bytes");

// 48 to 56: header and arg1 to arg4 kept, copied again, blob1 moved to the end;
// arg5 and arg6 have no place there and are lost.
tIndirectRequest56 relayTo56(const tIndirectRequest& request);
// 56 to 48: arg5 and arg6 are the bytes at +24..+31 (the copies of arg1 and
// arg2); every field not taken from the old record is 0.
tIndirectRequest relayTo48(const tIndirectRequest56& request);
