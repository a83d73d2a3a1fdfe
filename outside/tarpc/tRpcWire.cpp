/*
 * Converts protocol frames to bytes and back, holding no state. decodeHeader bounds the body
 * length by frame type, then the decoder for that type reads the body; parseFrame runs this
 * sequence over one buffer. The order matters, because the request and response decoders subtract
 * their fixed size from a length that decodeHeader has already checked. Apart from parseFrame, the
 * codecs are not told the buffer's size, so callers must supply the full header or fixed part.
 * Each encoder and its decoder share literal offsets and must change together.
 */
#include "outside/tarpc/tRpcWire.h"

#include <cstring>

// The codecs copy ids as a literal 16 bytes, so another size would break both the copies and the
// offsets after them.
static_assert(sizeof(tRpcContextHandle) == 16, "context ids are 16 bytes on the wire");

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

u32 fixedSizeOf(u8 type) {
  switch (type) {
    case kFrameBind:
      return kBindBodySize;
    case kFrameBindAck:
      return kBindAckBodySize;
    case kFrameRequest:
      return kRequestFixedSize;
    case kFrameResponse:
      return kResponseFixedSize;
    default:
      return 0;
  }
}

}  // namespace

bool parseUuid(const char* text, u64 length, u8 (&uuid)[16]) {
  if (length != 36) return false;
  u32 out = 0;
  for (u64 i = 0; i < length;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    // Dashes split the text into groups of 8, 4, 4, 4 and 12 digits. All are even, so a pair never
    // straddles a dash and i + 1 stops at 35. The pair "a7" gives 10 * 16 + 7 = 167.
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    uuid[out++] = static_cast<u8>(high * 16 + low);
    i += 2;
  }
  return out == 16;
}

void interfaceUuid(u8 (&uuid)[16]) {
  // sizeof counts the closing NUL, which the exact length test in parseUuid would reject.
  const bool parsed = parseUuid(TARPC_INTERFACE_UUID, sizeof(TARPC_INTERFACE_UUID) - 1, uuid);
  (void)parsed;
}

void encodeHeader(u8* out, const tFrameHeader& header) {
  storeU32(out, header.bodyLength);
  out[4] = header.type;
  // Bytes 5 to 7 must be zero, since decodeHeader refuses a frame where they are not.
  out[5] = 0;
  storeU16(out + 6, 0);
  storeU64(out + 8, header.callId);
}

tRpcCode decodeHeader(const u8* in, u32 maxBody, tFrameHeader& header) {
  header.bodyLength = loadU32(in);
  header.type = in[4];
  header.callId = loadU64(in + 8);
  if (in[5] != 0 || loadU16(in + 6) != 0) return kRpcProtocolError;
  switch (header.type) {
    case kFrameBind:
    case kFrameBindAck:
      return header.bodyLength == fixedSizeOf(header.type) ? kRpcOk : kRpcProtocolError;
    case kFrameKeepAlive:
      return header.bodyLength == 0 ? kRpcOk : kRpcProtocolError;
    case kFrameRequest:
    case kFrameResponse:
      // Without this lower bound a request body of 20 bytes would make 20 - 36 wrap to 4294967280
      // in decodeRequestFixed.
      if (header.bodyLength < fixedSizeOf(header.type)) return kRpcProtocolError;
      return header.bodyLength <= maxBody ? kRpcOk : kRpcProtocolError;
    default:
      return kRpcProtocolError;
  }
}

void encodeBind(u8* out, const tBindBody& body) {
  storeU32(out, kBindMagic);
  storeU16(out + 4, kWireVersion);
  storeU16(out + 6, 0);
  memcpy(out + 8, body.interfaceUuid, 16);
  storeU16(out + 24, body.major);
  storeU16(out + 26, body.minor);
}

tRpcCode decodeBind(const u8* in, tBindBody& body) {
  // Checked before anything is copied, so body is untouched on failure. The interface UUID and
  // version numbers are passed on without being judged here.
  if (loadU32(in) != kBindMagic || loadU16(in + 4) != kWireVersion || loadU16(in + 6) != 0) {
    return kRpcProtocolError;
  }
  memcpy(body.interfaceUuid, in + 8, 16);
  body.major = loadU16(in + 24);
  body.minor = loadU16(in + 26);
  return kRpcOk;
}

void encodeBindAck(u8* out, const tBindAckBody& body) {
  storeU32(out, body.result);
  storeU32(out + 4, body.maxFrameBytes);
}

void decodeBindAck(const u8* in, tBindAckBody& body) {
  body.result = loadU32(in);
  body.maxFrameBytes = loadU32(in + 4);
}

void encodeRequestFixed(u8* out, const tRequestFixed& fixed) {
  storeU32(out, fixed.procedure);
  storeU32(out + 4, fixed.status);
  storeU32(out + 8, fixed.silenceMs);
  storeU32(out + 12, fixed.replyCapacity);
  memcpy(out + 16, fixed.context.id, 16);
  storeU32(out + 32, fixed.requestLength);
}

tRpcCode decodeRequestFixed(const u8* in, u32 bodyLength, u32 maxBody, tRequestFixed& fixed) {
  fixed.procedure = loadU32(in);
  fixed.status = loadU32(in + 4);
  fixed.silenceMs = loadU32(in + 8);
  fixed.replyCapacity = loadU32(in + 12);
  memcpy(fixed.context.id, in + 16, 16);
  fixed.requestLength = loadU32(in + 32);
  // The two lengths must agree exactly: a body of 100 bytes requires a requestLength of 64.
  if (fixed.requestLength != bodyLength - kRequestFixedSize) return kRpcProtocolError;
  // maxBody is compared first so that the subtraction cannot wrap. With maxBody 1000 the largest
  // accepted replyCapacity is 972.
  if (maxBody < kResponseFixedSize || fixed.replyCapacity > maxBody - kResponseFixedSize) {
    return kRpcProtocolError;
  }
  return kRpcOk;
}

void encodeResponseFixed(u8* out, const tResponseFixed& fixed) {
  storeU32(out, fixed.result);
  storeU32(out + 4, fixed.status);
  memcpy(out + 8, fixed.context.id, 16);
  storeU32(out + 24, fixed.replyLength);
}

tRpcCode decodeResponseFixed(const u8* in, u32 bodyLength, tResponseFixed& fixed) {
  fixed.result = loadU32(in);
  fixed.status = loadU32(in + 4);
  memcpy(fixed.context.id, in + 8, 16);
  fixed.replyLength = loadU32(in + 24);
  return fixed.replyLength == bodyLength - kResponseFixedSize ? kRpcOk : kRpcProtocolError;
}

tRpcCode parseFrame(const u8* data, u64 size, u32 maxBody, tParsedFrame& frame, u64* consumed) {
  memset(&frame, 0, sizeof(frame));
  *consumed = 0;
  if (size < kFrameHeaderSize) return kRpcConnectionLost;
  tRpcCode code = decodeHeader(data, maxBody, frame.header);
  if (code != kRpcOk) return code;
  const u32 bodyLength = frame.header.bodyLength;
  // The earlier size test keeps this subtraction from wrapping. A bad header is reported before a
  // short body, so more bytes are awaited only for a header that passed.
  if (size - kFrameHeaderSize < bodyLength) return kRpcConnectionLost;
  const u8* body = data + kFrameHeaderSize;
  switch (frame.header.type) {
    case kFrameBind:
      code = decodeBind(body, frame.bind);
      break;
    case kFrameBindAck:
      decodeBindAck(body, frame.bindAck);
      break;
    case kFrameRequest:
      code = decodeRequestFixed(body, bodyLength, maxBody, frame.request);
      // Points into the caller's buffer and lives only as long as it does. It is set even when the
      // decoder failed, so use it only after kRpcOk.
      frame.payload = body + kRequestFixedSize;
      frame.payloadLength = frame.request.requestLength;
      break;
    case kFrameResponse:
      code = decodeResponseFixed(body, bodyLength, frame.response);
      frame.payload = body + kResponseFixedSize;
      frame.payloadLength = frame.response.replyLength;
      break;
    default:
      break;
  }
  // For a body of 100 bytes this is 116, the offset where the next frame starts. On failure it
  // stays 0.
  if (code == kRpcOk) *consumed = kFrameHeaderSize + static_cast<u64>(bodyLength);
  return code;
}
