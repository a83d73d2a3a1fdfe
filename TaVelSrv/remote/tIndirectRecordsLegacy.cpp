/*
 * Converts request records between the current form and the two shorter ones of older peers. The
 * 48-byte form is a prefix copied through a full-size buffer, while the 56-byte form has its own
 * struct, read and written field by field. The relay functions only move values between the
 * structs; byte offsets stay in encode and decode.
 */
#include "TaVelSrv/remote/tIndirectRecordsLegacy.h"

#include <cstring>

tIndirectRequest decodeRequest48(const u8* in) {
  // Zeroed first, so the bytes past 48 decode as an empty blob2.
  u8 whole[kIndirectRequestSize] = {};
  memcpy(whole, in, kRequestSize48);
  return tIndirectRequest::decode(whole);
}

void encodeRequest48(const tIndirectRequest& request, u8* out) {
  // encode fills the full record, which is longer than out has to be.
  u8 whole[kIndirectRequestSize];
  request.encode(whole);
  memcpy(out, whole, kRequestSize48);
}

void tIndirectRequest56::encode(u8* out) const {
  // Array order is wire order: blobSize is word 10 and lands at byte 40.
  const u32 words[] = {function, subFunction, arg1,  arg2,  arg3,     arg4,
                       copy1,    copy2,       copy3, copy4, blobSize, unused};
  for (u32 i = 0; i < 12; ++i) putField(out, i * 4, words[i]);
  putField(out, 48, blobPointer);
}

tIndirectRequest56 tIndirectRequest56::decode(const u8* in) {
  tIndirectRequest56 r;
  r.function = takeField<u32>(in, 0);
  r.subFunction = takeField<u32>(in, 4);
  r.arg1 = takeField<u32>(in, 8);
  r.arg2 = takeField<u32>(in, 12);
  r.arg3 = takeField<u32>(in, 16);
  r.arg4 = takeField<u32>(in, 20);
  r.copy1 = takeField<u32>(in, 24);
  r.copy2 = takeField<u32>(in, 28);
  r.copy3 = takeField<u32>(in, 32);
  r.copy4 = takeField<u32>(in, 36);
  r.blobSize = takeField<u32>(in, 40);
  r.unused = takeField<u32>(in, 44);
  r.blobPointer = takeField<u64>(in, 48);
  return r;
}

tIndirectRequest56 relayTo56(const tIndirectRequest& request) {
  tIndirectRequest56 r = {};
  r.function = request.function;
  r.subFunction = request.subFunction;
  r.arg1 = r.copy1 = request.arg1;
  r.arg2 = r.copy2 = request.arg2;
  r.arg3 = r.copy3 = request.arg3;
  r.arg4 = r.copy4 = request.arg4;
  r.blobSize = request.blob1.size;
  r.blobPointer = request.blob1.pointer;
  return r;
}

tIndirectRequest relayTo48(const tIndirectRequest56& request) {
  tIndirectRequest r = {};
  r.function = request.function;
  r.subFunction = request.subFunction;
  r.arg1 = request.arg1;
  r.arg2 = request.arg2;
  r.arg3 = request.arg3;
  r.arg4 = request.arg4;
  // A round trip is not exact: arg1 7 and arg5 9 sent through relayTo56 come back here with arg5
  // 7.
  r.arg5 = request.copy1;
  r.arg6 = request.copy2;
  r.blob1.size = request.blobSize;
  r.blob1.pointer = request.blobPointer;
  return r;
}
