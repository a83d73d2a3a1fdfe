// The fixed records of the remote protocol and the numbers every side shares.
// They travel little-endian and are read and written field by field.
#pragma once

#include <cstring>
#include "tavelsrv/tStatusCodes.h"

#include "TaVelSrv/remote/tTransport.h"
#include "tavelsrv/device/tFpgaSessionOperations.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the wire is little-endian and fields are copied as they lie in memory");

// Version words: major in bits 31-24, minor 23-20, update 19-16.
constexpr u32 kVersionThisLibrary = 0x1100C000u;
// Peers below this need version-translation layers.
constexpr u32 kVersionCurrentRecords = 0x0F000000u;
// The version query: one u32 function 0 in, one u32 version word back.
constexpr u32 kVersionQueryFunction = 0;
constexpr u32 kVersionQuerySize = 4;

constexpr u32 kBlobDescriptorSize = 16;
constexpr u32 kIndirectRequestSize = 64;
constexpr u32 kIndirectReplySize = 24;
constexpr u32 kRequestBlob1Offset = 32;
constexpr u32 kRequestBlob2Offset = 48;
constexpr u32 kReplyBlobOffset = 8;
// Offset of the pointer inside a descriptor.
constexpr u32 kBlobPointerOffset = 8;

// A field of a record at its offset, as it lies on the wire.
template <class T>
void putField(u8* out, u32 offset, T value) {
  memcpy(out + offset, &value, sizeof value);
}
template <class T>
T takeField(const u8* in, u32 offset) {
  T value;
  memcpy(&value, in + offset, sizeof value);
  return value;
}

inline u64 addressOf(const void* p) { return reinterpret_cast<u64>(p); }
template <class T>
T* pointerAt(u64 address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// A payload of variable length that travels after a fixed record.
struct tBlobDescriptor {
  u32 size;      // in a reply: the capacity of the receiving buffer
  u32 reserved;  // 0
  u64 pointer;   // meaningful only in the process that filled it

  void encode(u8* out) const;
  static tBlobDescriptor decode(const u8* in);
};
static_assert(sizeof(tBlobDescriptor) == kBlobDescriptorSize, "descriptor is 16 bytes");

struct tIndirectRequest {
  u32 function;
  u32 subFunction;
  u32 arg1;
  u32 arg2;
  u32 arg3;  // pokes: the value, a u64 spanning arg3 and arg4
  u32 arg4;
  u32 arg5;
  u32 arg6;
  tBlobDescriptor blob1;
  tBlobDescriptor blob2;  // only the download's bitfile text

  u64 value64() const { return u64(arg3) | u64(arg4) << 32; }
  void setValue64(u64 value) {
    arg3 = static_cast<u32>(value);
    arg4 = static_cast<u32>(value >> 32);
  }
  void encode(u8* out) const;  // kIndirectRequestSize bytes
  static tIndirectRequest decode(const u8* in);
};
static_assert(sizeof(tIndirectRequest) == kIndirectRequestSize, "request is 64 bytes");

struct tIndirectReply {
  u32 result;  // a u64 with result2 for peek64, mapRegisterWindow, fifoAcquireElements
  u32 result2;
  tBlobDescriptor replyBlob;

  u64 result64() const { return u64(result) | u64(result2) << 32; }
  void setResult64(u64 value) {
    result = static_cast<u32>(value);
    result2 = static_cast<u32>(value >> 32);
  }
  void encode(u8* out) const;  // kIndirectReplySize bytes
  static tIndirectReply decode(const u8* in);
};
static_assert(sizeof(tIndirectReply) == kIndirectReplySize, "reply is 24 bytes");

// Function and sub-function of one operation, taken from the one list of them.
struct tOperationNumber {
  u32 function;
  u32 subFunction;
};

namespace nIndirect {
#define TAVEL_OPERATION_NUMBER(slot, name, result, access, function, subFunction, parameters, \
                               arguments)                                                     \
  constexpr tOperationNumber name = {function, subFunction};
TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_OPERATION_NUMBER)
#undef TAVEL_OPERATION_NUMBER
}  // namespace nIndirect

// Where each operation's arguments and results travel: which request field,
// which blob, which reply field. The remote session fills the records and the
// device transport end reads them through these names only, so the two ends
// cannot drift apart. A 64-bit value spans two fields (value64, result64).
typedef u32 tIndirectRequest::*tRequestField;
typedef tBlobDescriptor tIndirectRequest::*tRequestBlob;
typedef u32 tIndirectReply::*tReplyField;

namespace nWire {
struct tAttribute {  // getString, get32, setString, set32
  static constexpr tRequestField attribute = &tIndirectRequest::arg1;
  static constexpr tRequestField value = &tIndirectRequest::arg2;
  static constexpr tRequestBlob text = &tIndirectRequest::blob1;
  // getString: the length needed; get32: the value. The text comes back in
  // the reply blob.
  static constexpr tReplyField result = &tIndirectReply::result;
};
struct tDownload {
  static constexpr tRequestField flags = &tIndirectRequest::arg1;
  static constexpr tRequestBlob bitstream = &tIndirectRequest::blob1;
  static constexpr tRequestBlob xml = &tIndirectRequest::blob2;
};
struct tFifoDeclaration {  // configAddFifoInputEx, configAddFifoOutputEx
  static constexpr tRequestField number = &tIndirectRequest::arg1;
  static constexpr tRequestField baseAddress = &tIndirectRequest::arg2;
  static constexpr tRequestField depth = &tIndirectRequest::arg3;
  static constexpr tRequestField bitstreamVersion = &tIndirectRequest::arg4;
  static constexpr tRequestField typeCode = &tIndirectRequest::arg5;
  static constexpr tRequestField widthBits = &tIndirectRequest::arg6;
};
struct tConfigSet {
  static constexpr tRequestField value = &tIndirectRequest::subFunction;
};
struct tEvent {  // eventEnable, eventDisable, eventWait; irqWait
  static constexpr tRequestField event = &tIndirectRequest::arg1;
  static constexpr tRequestField timeout = &tIndirectRequest::arg2;
  static constexpr tReplyField result = &tIndirectReply::result;
};
struct tFifo {  // fifoConfig, fifoStart, fifoStop, fifoRead, fifoWrite, fifoReleaseElements
  static constexpr tRequestField channel = &tIndirectRequest::arg1;
  static constexpr tRequestField timeout = &tIndirectRequest::arg2;  // read, write
  static constexpr tRequestField typeCode = &tIndirectRequest::arg3;
  static constexpr tRequestField widthBits = &tIndirectRequest::arg4;
  static constexpr tRequestField depth = &tIndirectRequest::arg2;  // config
  static constexpr tRequestField wantsDepth = &tIndirectRequest::arg3;
  static constexpr tRequestField count = &tIndirectRequest::arg2;     // releaseElements
  static constexpr tRequestBlob elements = &tIndirectRequest::blob1;  // write
  // config: the depths; read: elements read and remaining; write: empty
  // elements remaining (first).
  static constexpr tReplyField first = &tIndirectReply::result;
  static constexpr tReplyField second = &tIndirectReply::result2;
};
struct tFifoAcquire {  // the counts come back in the reply blob, the address in result64
  static constexpr tRequestField channel = &tIndirectRequest::arg1;
  static constexpr tRequestField count = &tIndirectRequest::arg2;
  static constexpr tRequestField typeCode = &tIndirectRequest::arg3;
  static constexpr tRequestField widthBits = &tIndirectRequest::arg4;
  static constexpr tRequestField timeout = &tIndirectRequest::arg5;
  static constexpr tRequestField forWrite = &tIndirectRequest::arg6;
};
struct tRegister {  // blocks, peeks, pokes, the window
  static constexpr tRequestField offset = &tIndirectRequest::arg1;
  static constexpr tRequestField flags = &tIndirectRequest::arg2;  // blocks
  static constexpr tRequestBlob data = &tIndirectRequest::blob1;   // writeBlock
  static constexpr tRequestField value = &tIndirectRequest::arg3;  // pokes up to 32 bits
  static constexpr tRequestField windowSize = &tIndirectRequest::arg5;
  static constexpr tReplyField result = &tIndirectReply::result;  // peeks up to 32 bits
};
}  // namespace nWire

// A zeroed request carrying the numbers of one operation.
inline tIndirectRequest requestFor(tOperationNumber number) {
  tIndirectRequest request = {};
  request.function = number.function;
  request.subFunction = number.subFunction == kSubFunctionIsValue ? 0 : number.subFunction;
  return request;
}

// Whether a received request names this operation. Groups of one operation
// (sub-function 0 in the list) and configSet take any sub-function.
constexpr bool requestNames(tOperationNumber number, u32 function, u32 subFunction) {
  return number.function != kFunctionNotCarried && number.function == function &&
         (number.subFunction == 0 || number.subFunction == kSubFunctionIsValue ||
          number.subFunction == subFunction);
}

// A payload of size bytes at bytes. A size without bytes keeps its size, which
// the flatten filter then refuses.
tBlobDescriptor blobOf(const void* bytes, u32 size);
// A text and its NUL; null travels as the empty text. -52005 past 32 bits.
tBlobDescriptor textBlob(const char* text, tStatus& status);
// One round trip of the client side. The records live on the caller's stack,
// so concurrent callers share nothing here. Nothing when the status holds an
// error.
void exchangeRecords(tTransport& transport, const tIndirectRequest& request, tIndirectReply& reply,
                     tStatus& status);
