/*
 * Turns one request record into one call on the real device session and puts the outcome into the
 * reply record. transact wraps both records in a tServedRequest and bundles them into a tCall;
 * dispatch finds the operation by function and sub-function and runs its serve_ function, which
 * reads the request fields, calls the session and fills the reply words or the served area.
 * Element counts of block and FIFO transfers are worked out here from byte sizes, because the
 * records used for them carry no count. FIFO elements may also pass through a byte swap.
 */
#include "TaVelSrv/remote/tDeviceTransportEnd.h"

#include <cstring>

#include "TaVelSrv/remote/tTransportEnd.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// The fields of each operation are named by the one wire description.
using namespace nWire;

// What a serve_ function works with. It holds references only, so it owns nothing and must not
// outlive the transact call that built it. status is the one of transact's caller, so session
// errors land there directly.
struct tCall {
  tFpgaSession& session;
  tServedRequest& served;
  const tIndirectRequest& rq;
  tIndirectReply& rp;
  tStatus& status;
};

// Swaps from both ends towards the middle: with size 4 bytes 0 and 3 change places, then 1 and 2.
// A size of 1 makes no swap.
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
  // A size of 0 marks an unknown code. Callers divide by elementSize, so they must stop when this
  // returns false.
  elementSize = fifoElementSize(code);
  if (!elementSize) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  return elementSize != 0;
}

// On false width is 0 and must not be used as a divisor.
bool blockWidth(u32 flags, u32& width, tStatus& status) {
  width = blockElementWidth(flags);
  if (width) return true;
  TAVEL_SET_STATUS(status, kStatusValueOutOfRange);
  return false;
}

void serveNothing(tCall& c) { TAVEL_SET_STATUS(c.status, kStatusUnknownOperation); }

void serve_getString(tCall& c) {
  c.session.getString(c.rq.*tAttribute::attribute, reinterpret_cast<char*>(c.served.area()),
                      c.served.capacity(), &(c.rp.*tAttribute::result), c.status);
}
void serve_get32(tCall& c) {
  c.rp.*tAttribute::result = c.session.get32(c.rq.*tAttribute::attribute, c.status);
}
void serve_setString(tCall& c) {
  // Without a text the session is not called.
  const char* text = c.served.text(c.rq.*tAttribute::text, c.status);
  if (text) c.session.setString(c.rq.*tAttribute::attribute, text, c.status);
}
void serve_set32(tCall& c) {
  c.session.set32(c.rq.*tAttribute::attribute, c.rq.*tAttribute::value, c.status);
}
void serve_download(tCall& c) {
  const tBlobDescriptor& bitstream = c.rq.*tDownload::bitstream;
  const tBlobDescriptor& xmlBlob = c.rq.*tDownload::xml;
  const u8* bits = c.served.payload(bitstream, c.status);
  const u8* xml = c.served.payload(xmlBlob, c.status);
  // One check covers both blobs, so the session sees a download only when bitstream and XML were
  // both resolved.
  if (c.status.isError()) return;
  c.session.download(bits, bitstream.size, reinterpret_cast<const char*>(xml), xmlBlob.size,
                     c.rq.*tDownload::flags, c.status);
}
void serve_reset(tCall& c) { c.session.reset(c.status); }
typedef void (tFpgaSession::*tFifoDeclare)(u32 number, u32 baseAddress, u32 depth,
                                           const tFifoElementType* type, u32 bitstreamVersion,
                                           tStatus& status);
// Input and output declarations differ only in the member function passed as declare. The third
// word of the type is set to 0, as in fifoType.
void serveFifoDeclaration(tCall& c, tFifoDeclare declare) {
  const tFifoElementType type = {c.rq.*tFifoDeclaration::typeCode,
                                 c.rq.*tFifoDeclaration::widthBits, 0};
  (c.session.*declare)(c.rq.*tFifoDeclaration::number, c.rq.*tFifoDeclaration::baseAddress,
                       c.rq.*tFifoDeclaration::depth, &type,
                       c.rq.*tFifoDeclaration::bitstreamVersion, c.status);
}
void serve_configAddFifoInputEx(tCall& c) {
  serveFifoDeclaration(c, &tFpgaSession::configAddFifoInputEx);
}
void serve_configAddFifoOutputEx(tCall& c) {
  serveFifoDeclaration(c, &tFpgaSession::configAddFifoOutputEx);
}
void serve_configSet(tCall& c) { c.session.configSet(c.rq.*tConfigSet::value, c.status); }
void serve_eventEnable(tCall& c) { c.session.eventEnable(c.rq.*tEvent::event, c.status); }
void serve_eventDisable(tCall& c) { c.session.eventDisable(c.rq.*tEvent::event, c.status); }
void serve_eventWait(tCall& c) {
  c.session.eventWait(c.rq.*tEvent::event, c.rq.*tEvent::timeout, c.status);
}
void serve_fifoConfig(tCall& c) {
  // Starting at 0 gives the reply defined words even if the session fails before it writes them.
  u64 actual = 0, second = 0;
  c.session.fifoConfig(c.rq.*tFifo::channel, c.rq.*tFifo::depth, &actual, &second, c.status);
  c.rp.*tFifo::first = static_cast<u32>(actual);
  c.rp.*tFifo::second = static_cast<u32>(second);
}
void serve_fifoStart(tCall& c) { c.session.fifoStart(c.rq.*tFifo::channel, c.status); }
void serve_fifoStop(tCall& c) { c.session.fifoStop(c.rq.*tFifo::channel, c.status); }
void serve_fifoRead(tCall& c) {
  tFifoElementType type;
  u32 size;
  if (!fifoType(c.rq.*tFifo::typeCode, c.rq.*tFifo::widthBits, type, size, c.status)) return;
  // The request names no count: the reply area sets it. An area of 20 bytes with 8-byte elements
  // asks for 2 elements and leaves 4 bytes unused.
  const u32 count = c.served.capacity() / size;
  c.session.fifoRead(c.rq.*tFifo::channel, c.served.area(), count, &type, c.rq.*tFifo::timeout,
                     &(c.rp.*tFifo::first), &(c.rp.*tFifo::second), c.status);
  if (c.status.code == kStatusFifoTimedOut) {
    // The peer takes the counts of a timed-out read, so its elements count too.
    tStatus swap;
    // swapFifoElements returns at once on a standing error, so the time-out is kept out of its
    // sight by a separate status and merged afterwards. The swap covers the whole area of count
    // elements, not just those that were read.
    swapFifoElements(c.session, c.served.area(), count, type.typeCode, swap);
    tStatus::merge(c.status, swap);
  } else {
    // With any other error standing this does nothing.
    swapFifoElements(c.session, c.served.area(), count, type.typeCode, c.status);
  }
}
void serve_fifoWrite(tCall& c) {
  tFifoElementType type;
  u32 size;
  if (!fifoType(c.rq.*tFifo::typeCode, c.rq.*tFifo::widthBits, type, size, c.status)) return;
  const tBlobDescriptor& blob = c.rq.*tFifo::elements;
  const u8* received = c.served.payload(blob, c.status);
  if (c.status.isError()) return;
  // Rounds down: 10 bytes of 4-byte elements make 2 elements, and the last 2 bytes are not written
  // to the FIFO.
  const u32 count = blob.size / size;
  // The received bytes stay untouched: swapped elements go to a copy.
  tByteBuffer swapped;
  const void* elements = received;
  // One-byte elements have no byte order and an empty write has nothing to turn, so neither costs
  // a query to the session.
  if (size > 1 && count &&
      c.session.get32(tDeviceAttribute::tNumeric::kPeerByteOrderSwapped, c.status) != 0) {
    // The copy has exactly count times size bytes, which is never more than the blob holds, so the
    // memcpy below stays inside the received payload.
    if (!swapped.reset(u64(count) * size, c.status)) return;
    memcpy(swapped.data, received, swapped.size);
    for (u32 i = 0; i < count; ++i) reverseBytes(swapped.data + u64(i) * size, size);
    elements = swapped.data;
  }
  c.session.fifoWrite(c.rq.*tFifo::channel, elements, count, &type, c.rq.*tFifo::timeout,
                      &(c.rp.*tFifo::first), c.status);
}
void serve_fifoAcquireElements(tCall& c) {
  tFifoElementType type;
  u32 size;
  if (!fifoType(c.rq.*tFifoAcquire::typeCode, c.rq.*tFifoAcquire::widthBits, type, size, c.status))
    return;
  // The sending side expects two u32 counts in the reply area. A bad type or too small an area is
  // reported as such before the general refusal below.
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
  if (!blockWidth(c.rq.*tRegister::flags, width, c.status)) return;
  // As with FIFO reads, the count comes from the reply area: 40 bytes at width 4 read 10 elements.
  c.session.readBlock(c.rq.*tRegister::offset, c.served.capacity() / width, c.served.area(),
                      c.rq.*tRegister::flags, c.status);
}
void serve_writeBlock(tCall& c) {
  u32 width;
  if (!blockWidth(c.rq.*tRegister::flags, width, c.status)) return;
  const tBlobDescriptor& blob = c.rq.*tRegister::data;
  const u8* data = c.served.payload(blob, c.status);
  if (c.status.isError()) return;
  // Whole elements only: a tail shorter than width is dropped by the division.
  c.session.writeBlock(c.rq.*tRegister::offset, blob.size / width, data, c.rq.*tRegister::flags,
                       c.status);
}
void serve_peek64(tCall& c) {
  c.rp.setResult64(c.session.peek64(c.rq.*tRegister::offset, c.status));
}
void serve_peek32(tCall& c) {
  c.rp.*tRegister::result = c.session.peek32(c.rq.*tRegister::offset, c.status);
}
void serve_peek16(tCall& c) {
  c.rp.*tRegister::result = c.session.peek16(c.rq.*tRegister::offset, c.status);
}
void serve_peek8(tCall& c) {
  c.rp.*tRegister::result = c.session.peek8(c.rq.*tRegister::offset, c.status);
}
void serve_poke64(tCall& c) { c.session.poke64(c.rq.*tRegister::offset, c.rq.value64(), c.status); }
void serve_poke32(tCall& c) {
  c.session.poke32(c.rq.*tRegister::offset, c.rq.*tRegister::value, c.status);
}
void serve_poke16(tCall& c) {
  // The value travels in a wider word and only its low 16 bits are written: 0x12345 writes 0x2345.
  c.session.poke16(c.rq.*tRegister::offset, static_cast<u16>(c.rq.*tRegister::value), c.status);
}
void serve_poke8(tCall& c) {
  // Only the low 8 bits of the word reach the register.
  c.session.poke8(c.rq.*tRegister::offset, static_cast<u8>(c.rq.*tRegister::value), c.status);
}
void serve_getRegisterWindowSize(tCall& c) {
  c.rp.*tRegister::result = c.session.getRegisterWindowSize(c.status);
}
// A window of this process means nothing to the peer; the request is accepted
// and answered with the reply as it came.
void serve_mapRegisterWindow(tCall&) {}
void serve_irqReserve(tCall& c) { c.session.irqReserve(c.status); }
void serve_irqUnreserve(tCall& c) { c.session.irqUnreserve(c.status); }
void serve_irqWait(tCall& c) {
  c.rp.*tEvent::result = c.session.irqWait(c.rq.*tEvent::event, c.rq.*tEvent::timeout, c.status);
}
// Never matched: these have no numbers.
void serve_reserved20(tCall& c) { serveNothing(c); }
void serve_invoke0(tCall& c) { serveNothing(c); }
void serve_invoke1(tCall& c) { serveNothing(c); }

// Each row of the operation table expands to one comparison with an early return, so the first
// match wins and falling through means an unknown operation. Because the row name is pasted into
// serve_, a new row does not compile until a serve_ function of that name exists.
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
  // One-byte codes leave before the session is asked, so they cost no attribute read.
  if (status.isError() || typeCode == kFifoTypeI8 || typeCode == kFifoTypeU8) return;
  // A failed attribute read leaves its error in status and the elements as they were.
  if (session.get32(tDeviceAttribute::tNumeric::kPeerByteOrderSwapped, status) == 0 ||
      status.isError()) {
    return;
  }
  const u32 size = fifoElementSize(typeCode);
  // The code is judged only once a swap is due; while the attribute is 0 an unknown code passes
  // without an error.
  if (!size) {
    TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
    return;
  }
  // The offset is computed in 64 bits: element 536870912 of size 8 starts at 2^32, which would
  // wrap to 0 in 32 bits.
  for (u32 i = 0; i < count; ++i) reverseBytes(elements + u64(i) * size, size);
}

tDeviceTransportEnd::tDeviceTransportEnd(tFpgaSession* session, tStatus& status)
    : session_(session) {
  // The object exists even after this error, but transact must not be called on it, since it
  // dereferences the session.
  if (!session_) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
}

tDeviceTransportEnd::~tDeviceTransportEnd() { releaseSession(session_); }

void tDeviceTransportEnd::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                   tStatus& status) {
  if (!request || !reply) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  // Covers null records and an error that stood before the call; in both cases the session is not
  // touched and the reply is not written.
  if (status.isError()) return;
  tServedRequest served(request, requestSize, reply, replySize, status);
  if (status.isError()) return;
  tCall call = {*session_, served, served.request(), served.reply(), status};
  dispatch(call);
  // Reached after a failed operation as well, since the serve_ functions report through status and
  // simply return.
  served.finish();
}
