/*
 * Converts request and reply records between structs and their fixed wire layout, and performs the
 * client's round trip with them. Every encoder has a decoder using the same offsets, so a field
 * moved in one must move in the other. Payload bytes are not copied here: a descriptor carries
 * only their size and address, so the caller's memory must stay valid until the round trip ends.
 */
#include "TaVelSrv/remote/tIndirectRecords.h"

#include <cstring>

void tBlobDescriptor::encode(u8* out) const {
  putField(out, 0, size);
  putField(out, 4, reserved);
  putField(out, 8, pointer);
}

tBlobDescriptor tBlobDescriptor::decode(const u8* in) {
  tBlobDescriptor d;
  d.size = takeField<u32>(in, 0);
  d.reserved = takeField<u32>(in, 4);
  d.pointer = takeField<u64>(in, 8);
  return d;
}

void tIndirectRequest::encode(u8* out) const {
  putField(out, 0, function);
  putField(out, 4, subFunction);
  putField(out, 8, arg1);
  putField(out, 12, arg2);
  putField(out, 16, arg3);
  putField(out, 20, arg4);
  putField(out, 24, arg5);
  putField(out, 28, arg6);
  // The eight u32 fields fill bytes 0 to 31, and the two 16-byte descriptors follow at 32 and 48,
  // which makes 64 in all.
  blob1.encode(out + kRequestBlob1Offset);
  blob2.encode(out + kRequestBlob2Offset);
}

tIndirectRequest tIndirectRequest::decode(const u8* in) {
  tIndirectRequest r;
  r.function = takeField<u32>(in, 0);
  r.subFunction = takeField<u32>(in, 4);
  r.arg1 = takeField<u32>(in, 8);
  r.arg2 = takeField<u32>(in, 12);
  r.arg3 = takeField<u32>(in, 16);
  r.arg4 = takeField<u32>(in, 20);
  r.arg5 = takeField<u32>(in, 24);
  r.arg6 = takeField<u32>(in, 28);
  r.blob1 = tBlobDescriptor::decode(in + kRequestBlob1Offset);
  r.blob2 = tBlobDescriptor::decode(in + kRequestBlob2Offset);
  return r;
}

void tIndirectReply::encode(u8* out) const {
  putField(out, 0, result);
  putField(out, 4, result2);
  replyBlob.encode(out + kReplyBlobOffset);
}

tIndirectReply tIndirectReply::decode(const u8* in) {
  tIndirectReply r;
  r.result = takeField<u32>(in, 0);
  r.result2 = takeField<u32>(in, 4);
  r.replyBlob = tBlobDescriptor::decode(in + kReplyBlobOffset);
  return r;
}

tBlobDescriptor blobOf(const void* bytes, u32 size) {
  tBlobDescriptor blob = {};
  blob.size = size;
  // The address stays 0 for an empty payload, even when bytes is not null.
  if (size && bytes) blob.pointer = addressOf(bytes);
  return blob;
}

tBlobDescriptor textBlob(const char* text, tStatus& status) {
  static const char kEmpty[] = "";
  if (!text) text = kEmpty;
  // The NUL is counted, so "abc" has size 4. Adding in 64 bits keeps a text of 4294967295
  // characters from wrapping to size 0 before the check.
  const u32 size = checkedSizeToU32(u64(strlen(text)) + 1, status);
  return blobOf(text, size);
}

void exchangeRecords(tTransport& transport, const tIndirectRequest& request, tIndirectReply& reply,
                     tStatus& status) {
  if (status.isError()) return;
  u8 requestBytes[kIndirectRequestSize];
  u8 replyBytes[kIndirectReplySize];
  request.encode(requestBytes);
  // The reply is encoded before the call too, because its descriptor tells the chain the address
  // and capacity of the receiving buffer.
  reply.encode(replyBytes);
  transport.transact(requestBytes, sizeof requestBytes, replyBytes, sizeof replyBytes, status);
  // Decoded even when transact reports an error, so the caller's reply then holds whatever the
  // chain left in these bytes.
  reply = tIndirectReply::decode(replyBytes);
}
