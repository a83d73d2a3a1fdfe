#include "TaVelSrv/remote/tDeviceTransportEnd.h"

#include <cstring>

#include "TaVelSrv/remote/tTransportEnd.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

struct tCall {
  tFpgaSession& session;
  tServedRequest& served;
  const tIndirectRequest& rq;
  tIndirectReply& rp;
  tStatus& status;
};

void reverseBytes(u8* element, u32 size) {
  for (u32 i = 0; i < size / 2; ++i) {
    u8 b = element[i];
    element[i] = element[size - 1 - i];
    element[size - 1 - i] = b;
  }
}

// The type of a FIFO request: code and width travel, the third word never does.
bool fifoType(u32 code, u32 width, tFifoElementType& type, u32& elementSize, tStatus& status) {
  type = {code, width, 0};
  elementSize = fifoElementSize(code);
  if (!elementSize) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  return elementSize != 0;
}

bool blockWidth(u32 flags, u32& width, tStatus& status) {
  width = blockElementWidth(flags);
  if (width) return true;
  TAVEL_SET_STATUS(status, kStatusValueOutOfRange);
  return false;
}

void serveNothing(tCall& c) { TAVEL_SET_STATUS(c.status, kStatusUnknownOperation); }

void serve_getString(tCall& c) {
  c.session.getString(c.rq.arg1, reinterpret_cast<char*>(c.served.area()), c.served.capacity(),
                      &c.rp.result, c.status);
}
void serve_get32(tCall& c) { c.rp.result = c.session.get32(c.rq.arg1, c.status); }
void serve_setString(tCall& c) {
  const char* text = c.served.text(c.rq.blob1, c.status);
  if (text) c.session.setString(c.rq.arg1, text, c.status);
}
void serve_set32(tCall& c) { c.session.set32(c.rq.arg1, c.rq.arg2, c.status); }
void serve_download(tCall& c) {
  const u8* bits = c.served.payload(c.rq.blob1, c.status);
  const u8* xml = c.served.payload(c.rq.blob2, c.status);
  if (c.status.isError()) return;
  c.session.download(bits, c.rq.blob1.size, reinterpret_cast<const char*>(xml), c.rq.blob2.size,
                     c.rq.arg1, c.status);
}
void serve_reset(tCall& c) { c.session.reset(c.status); }
void serve_configAddFifoInputEx(tCall& c) {
  const tFifoElementType type = {c.rq.arg5, c.rq.arg6, 0};
  c.session.configAddFifoInputEx(c.rq.arg1, c.rq.arg2, c.rq.arg3, &type, c.rq.arg4, c.status);
}
void serve_configAddFifoOutputEx(tCall& c) {
  const tFifoElementType type = {c.rq.arg5, c.rq.arg6, 0};
  c.session.configAddFifoOutputEx(c.rq.arg1, c.rq.arg2, c.rq.arg3, &type, c.rq.arg4, c.status);
}
void serve_configSet(tCall& c) { c.session.configSet(c.rq.subFunction, c.status); }
void serve_eventEnable(tCall& c) { c.session.eventEnable(c.rq.arg1, c.status); }
void serve_eventDisable(tCall& c) { c.session.eventDisable(c.rq.arg1, c.status); }
void serve_eventWait(tCall& c) { c.session.eventWait(c.rq.arg1, c.rq.arg2, c.status); }
void serve_fifoConfig(tCall& c) {
  u64 actual = 0, second = 0;
  c.session.fifoConfig(c.rq.arg1, c.rq.arg2, &actual, &second, c.status);
  c.rp.result = static_cast<u32>(actual);
  c.rp.result2 = static_cast<u32>(second);
}
void serve_fifoStart(tCall& c) { c.session.fifoStart(c.rq.arg1, c.status); }
void serve_fifoStop(tCall& c) { c.session.fifoStop(c.rq.arg1, c.status); }
void serve_fifoRead(tCall& c) {
  tFifoElementType type;
  u32 size;
  if (!fifoType(c.rq.arg3, c.rq.arg4, type, size, c.status)) return;
  const u32 count = c.served.capacity() / size;
  c.session.fifoRead(c.rq.arg1, c.served.area(), count, &type, c.rq.arg2, &c.rp.result,
                     &c.rp.result2, c.status);
  if (c.status.code == kStatusFifoTimedOut) {
    // The peer takes the counts of a timed-out read, so its elements count too.
    tStatus swap;
    swapFifoElements(c.session, c.served.area(), count, type.typeCode, swap);
    tStatus::merge(c.status, swap);
  } else {
    swapFifoElements(c.session, c.served.area(), count, type.typeCode, c.status);
  }
}
void serve_fifoWrite(tCall& c) {
  tFifoElementType type;
  u32 size;
  if (!fifoType(c.rq.arg3, c.rq.arg4, type, size, c.status)) return;
  const u8* received = c.served.payload(c.rq.blob1, c.status);
  if (c.status.isError()) return;
  const u32 count = c.rq.blob1.size / size;
  // The received bytes stay untouched: swapped elements go to a copy.
  tByteBuffer swapped;
  const void* elements = received;
  if (size > 1 && count &&
      c.session.get32(tDeviceAttribute::tNumeric::kPeerByteOrderSwapped, c.status) != 0) {
    if (!swapped.reset(u64(count) * size, c.status)) return;
    memcpy(swapped.data, received, swapped.size);
    for (u32 i = 0; i < count; ++i) reverseBytes(swapped.data + u64(i) * size, size);
    elements = swapped.data;
  }
  c.session.fifoWrite(c.rq.arg1, elements, count, &type, c.rq.arg2, &c.rp.result, c.status);
}
void serve_fifoAcquireElements(tCall& c) {
  tFifoElementType type;
  u32 size;
  if (!fifoType(c.rq.arg3, c.rq.arg4, type, size, c.status)) return;
  if (c.served.capacity() < 2 * sizeof(u32)) {
    TAVEL_SET_STATUS(c.status, kStatusInvalidArgument);
    return;
  }
  TAVEL_SET_STATUS(c.status, kStatusNotAvailable);
}
void serve_fifoReleaseElements(tCall& c) { TAVEL_SET_STATUS(c.status, kStatusNotAvailable); }
void serve_fifoStopAll(tCall& c) { c.session.fifoStopAll(c.status); }
void serve_readBlock(tCall& c) {
  u32 width;
  if (!blockWidth(c.rq.arg2, width, c.status)) return;
  c.session.readBlock(c.rq.arg1, c.served.capacity() / width, c.served.area(), c.rq.arg2, c.status);
}
void serve_writeBlock(tCall& c) {
  u32 width;
  if (!blockWidth(c.rq.arg2, width, c.status)) return;
  const u8* data = c.served.payload(c.rq.blob1, c.status);
  if (c.status.isError()) return;
  c.session.writeBlock(c.rq.arg1, c.rq.blob1.size / width, data, c.rq.arg2, c.status);
}
void serve_peek64(tCall& c) { c.rp.setResult64(c.session.peek64(c.rq.arg1, c.status)); }
void serve_peek32(tCall& c) { c.rp.result = c.session.peek32(c.rq.arg1, c.status); }
void serve_peek16(tCall& c) { c.rp.result = c.session.peek16(c.rq.arg1, c.status); }
void serve_peek8(tCall& c) { c.rp.result = c.session.peek8(c.rq.arg1, c.status); }
void serve_poke64(tCall& c) { c.session.poke64(c.rq.arg1, c.rq.value64(), c.status); }
void serve_poke32(tCall& c) { c.session.poke32(c.rq.arg1, c.rq.arg3, c.status); }
void serve_poke16(tCall& c) { c.session.poke16(c.rq.arg1, static_cast<u16>(c.rq.arg3), c.status); }
void serve_poke8(tCall& c) { c.session.poke8(c.rq.arg1, static_cast<u8>(c.rq.arg3), c.status); }
void serve_getRegisterWindowSize(tCall& c) {
  c.rp.result = c.session.getRegisterWindowSize(c.status);
}
// A window of this process means nothing to the peer; the request is accepted
// and answered with the reply as it came.
void serve_mapRegisterWindow(tCall&) {}
void serve_irqReserve(tCall& c) { c.session.irqReserve(c.status); }
void serve_irqUnreserve(tCall& c) { c.session.irqUnreserve(c.status); }
void serve_irqWait(tCall& c) { c.rp.result = c.session.irqWait(c.rq.arg1, c.rq.arg2, c.status); }
// Never matched: these have no numbers.
void serve_reserved20(tCall& c) { serveNothing(c); }
void serve_invoke0(tCall& c) { serveNothing(c); }
void serve_invoke1(tCall& c) { serveNothing(c); }

void dispatch(tCall& c) {
#define TAVEL_DEVICE_END_ROW(slot, name, result, access, fn, sub, parameters, arguments) \
  if (requestNames(nIndirect::name, c.rq.function, c.rq.subFunction)) return serve_##name(c);
  TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_DEVICE_END_ROW)
#undef TAVEL_DEVICE_END_ROW
  serveNothing(c);
}

}  // namespace

void swapFifoElements(tFpgaSession& session, u8* elements, u32 count, u32 typeCode,
                      tStatus& status) {
  if (status.isError() || typeCode == kFifoTypeI8 || typeCode == kFifoTypeU8) return;
  if (session.get32(tDeviceAttribute::tNumeric::kPeerByteOrderSwapped, status) == 0 ||
      status.isError()) {
    return;
  }
  const u32 size = fifoElementSize(typeCode);
  if (!size) {
    TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
    return;
  }
  for (u32 i = 0; i < count; ++i) reverseBytes(elements + u64(i) * size, size);
}

tDeviceTransportEnd::tDeviceTransportEnd(tFpgaSession* session, tStatus& status)
    : session_(session) {
  if (!session_) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
}

tDeviceTransportEnd::~tDeviceTransportEnd() { releaseSession(session_); }

void tDeviceTransportEnd::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                   tStatus& status) {
  if (!request || !reply) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return;
  tServedRequest served(request, requestSize, reply, replySize, status);
  if (status.isError()) return;
  tCall call = {*session_, served, served.request(), served.reply(), status};
  dispatch(call);
  served.finish();
}
