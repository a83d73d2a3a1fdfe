// Frames of the runtime's wire form: little-endian fields at fixed offsets,
// read and written byte by byte so no received bytes are ever cast to a struct.
#pragma once

#include "outside/tarpc/tarpc.h"

enum tRpcFrameType : u8 {
  kFrameBind = 1,
  kFrameBindAck = 2,
  kFrameRequest = 3,
  kFrameResponse = 4,
  kFrameKeepAlive = 5,
};

// Header: u32 body length, u8 type, u8 and u16 zero, u64 call id.
constexpr u32 kFrameHeaderSize = 16;
// Bind: u32 magic, u16 wire version, u16 zero, interface UUID, u16 major, u16 minor.
constexpr u32 kBindBodySize = 28;
// Bind answer: u32 result, u32 the server's frame bound.
constexpr u32 kBindAckBodySize = 8;
// Request: u32 procedure, u32 status, u32 silence bound in ms, u32 reply
// capacity, context, u32 request length, then the request bytes.
constexpr u32 kRequestFixedSize = 36;
// Response: u32 result, u32 status, context, u32 reply length, then the reply.
constexpr u32 kResponseFixedSize = 28;

constexpr u32 kBindMagic = 0x43505254;  // "TRPC"
constexpr u16 kWireVersion = 1;

struct tFrameHeader {
  u32 bodyLength;
  u8 type;
  u64 callId;
};

struct tBindBody {
  u8 interfaceUuid[16];
  u16 major;
  u16 minor;
};

struct tBindAckBody {
  tRpcCode result;
  u32 maxFrameBytes;
};

struct tRequestFixed {
  u32 procedure;
  u32 status;
  u32 silenceMs;
  u32 replyCapacity;
  tRpcContextHandle context;
  u32 requestLength;
};

struct tResponseFixed {
  tRpcCode result;
  u32 status;
  tRpcContextHandle context;
  u32 replyLength;
};

inline u16 loadU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline u32 loadU32(const u8* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}
inline u64 loadU64(const u8* p) {
  return static_cast<u64>(loadU32(p)) | (static_cast<u64>(loadU32(p + 4)) << 32);
}
inline void storeU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
inline void storeU32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
inline void storeU64(u8* p, u64 v) {
  storeU32(p, static_cast<u32>(v));
  storeU32(p + 4, static_cast<u32>(v >> 32));
}

// The 16 bytes of a UUID text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", in the
// order they are written; false for anything else.
[[nodiscard]] bool parseUuid(const char* text, u64 length, u8 (&uuid)[16]);
// The interface's identity in that form.
void interfaceUuid(u8 (&uuid)[16]);

void encodeHeader(u8* out, const tFrameHeader& header);
// Checks the type, the zero bytes and the body length against the type's
// fixed size and against maxBody, so nothing is allocated for a length that
// is out of bounds. kRpcProtocolError for any breach.
[[nodiscard]] tRpcCode decodeHeader(const u8* in, u32 maxBody, tFrameHeader& header);

void encodeBind(u8* out, const tBindBody& body);
// kRpcProtocolError for a wrong magic or wire version.
[[nodiscard]] tRpcCode decodeBind(const u8* in, tBindBody& body);
void encodeBindAck(u8* out, const tBindAckBody& body);
void decodeBindAck(const u8* in, tBindAckBody& body);

void encodeRequestFixed(u8* out, const tRequestFixed& fixed);
// The request length must fill the rest of the body, and the reply capacity
// stay within maxBody less the response's fixed part.
[[nodiscard]] tRpcCode decodeRequestFixed(const u8* in, u32 bodyLength, u32 maxBody,
                                          tRequestFixed& fixed);
void encodeResponseFixed(u8* out, const tResponseFixed& fixed);
// The reply length must fill the rest of the body.
[[nodiscard]] tRpcCode decodeResponseFixed(const u8* in, u32 bodyLength, tResponseFixed& fixed);

// One whole frame at the start of a buffer, checked as the stream readers
// check it; for the fuzz target and tests. kRpcOk with *consumed set,
// kRpcProtocolError, or kRpcConnectionLost when the buffer ends inside it.
struct tParsedFrame {
  tFrameHeader header;
  tBindBody bind;
  tBindAckBody bindAck;
  tRequestFixed request;
  tResponseFixed response;
  const u8* payload;
  u32 payloadLength;
};
[[nodiscard]] tRpcCode parseFrame(const u8* data, u64 size, u32 maxBody, tParsedFrame& frame,
                                  u64* consumed);
