#include "TaVelSrv/remote/tIndirectRecords.h"

#include <cstring>

namespace {

template <class T>
void put(u8* out, u32 offset, T value) {
  memcpy(out + offset, &value, sizeof value);
}

template <class T>
T take(const u8* in, u32 offset) {
  T value;
  memcpy(&value, in + offset, sizeof value);
  return value;
}

}  // namespace

void tBlobDescriptor::encode(u8* out) const {
  put(out, 0, size);
  put(out, 4, reserved);
  put(out, 8, pointer);
}

tBlobDescriptor tBlobDescriptor::decode(const u8* in) {
  tBlobDescriptor d;
  d.size = take<u32>(in, 0);
  d.reserved = take<u32>(in, 4);
  d.pointer = take<u64>(in, 8);
  return d;
}

void tIndirectRequest::encode(u8* out) const {
  put(out, 0, function);
  put(out, 4, subFunction);
  put(out, 8, arg1);
  put(out, 12, arg2);
  put(out, 16, arg3);
  put(out, 20, arg4);
  put(out, 24, arg5);
  put(out, 28, arg6);
  blob1.encode(out + kRequestBlob1Offset);
  blob2.encode(out + kRequestBlob2Offset);
}

tIndirectRequest tIndirectRequest::decode(const u8* in) {
  tIndirectRequest r;
  r.function = take<u32>(in, 0);
  r.subFunction = take<u32>(in, 4);
  r.arg1 = take<u32>(in, 8);
  r.arg2 = take<u32>(in, 12);
  r.arg3 = take<u32>(in, 16);
  r.arg4 = take<u32>(in, 20);
  r.arg5 = take<u32>(in, 24);
  r.arg6 = take<u32>(in, 28);
  r.blob1 = tBlobDescriptor::decode(in + kRequestBlob1Offset);
  r.blob2 = tBlobDescriptor::decode(in + kRequestBlob2Offset);
  return r;
}

void tIndirectReply::encode(u8* out) const {
  put(out, 0, result);
  put(out, 4, result2);
  replyBlob.encode(out + kReplyBlobOffset);
}

tIndirectReply tIndirectReply::decode(const u8* in) {
  tIndirectReply r;
  r.result = take<u32>(in, 0);
  r.result2 = take<u32>(in, 4);
  r.replyBlob = tBlobDescriptor::decode(in + kReplyBlobOffset);
  return r;
}

tBlobDescriptor blobOf(const void* bytes, u32 size) {
  tBlobDescriptor blob = {};
  blob.size = size;
  if (size && bytes) blob.pointer = addressOf(bytes);
  return blob;
}

tBlobDescriptor textBlob(const char* text, tStatus& status) {
  static const char kEmpty[] = "";
  if (!text) text = kEmpty;
  const u32 size = checkedSizeToU32(u64(strlen(text)) + 1, status);
  return blobOf(text, size);
}

void exchangeRecords(tTransport& transport, const tIndirectRequest& request, tIndirectReply& reply,
                     tStatus& status) {
  if (status.isError()) return;
  u8 requestBytes[kIndirectRequestSize];
  u8 replyBytes[kIndirectReplySize];
  request.encode(requestBytes);
  reply.encode(replyBytes);
  transport.transact(requestBytes, sizeof requestBytes, replyBytes, sizeof replyBytes, status);
  reply = tIndirectReply::decode(replyBytes);
}
