/*
 * Implements the device session by sending records: a method typically fills a request for its
 * operation number, starts from a zeroed reply, passes both to exchange and unpacks what came
 * back. Arguments are checked while the record is built; a problem goes into status and the method
 * carries on, so exchange is entered with that error standing. Single values sit in fields of the
 * record, while buffers are described by blobs, with returned data described by the blob in the
 * reply. The zeroed reply makes results 0 when nothing was filled in.
 */
#include "TaVelSrv/remote/tFpgaSessionIndirect.h"

#include <cstring>

#include "tavelsrv/device/tSessionCodes.h"

namespace {

// The fields of each operation are named by the one wire description.
using namespace nWire;

// Bytes of count elements of size each; -52005 instead of wrapping.
u32 byteCount(u32 count, u32 size, tStatus& status) {
  // The product is formed in 64 bits so that the check can see an overflow: 0x40000000 elements of
  // 4 bytes make 2^32, which would wrap to 0 in 32 bits.
  return checkedSizeToU32(u64(count) * size, status);
}

u32 fifoBytes(u32 count, const tFifoElementType* type, tStatus& status) {
  // A null type and an unknown code both end up as size 0, so the one test below catches both and
  // 0 bytes are returned.
  const u32 size = type ? fifoElementSize(type->typeCode) : 0;
  if (!size) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return 0;
  }
  return byteCount(count, size, status);
}

// The element width is taken from flags. Flags that name no width give 0 bytes and an error, so
// the blob made from the result is empty.
u32 blockBytes(u32 count, u32 flags, tStatus& status) {
  const u32 width = blockElementWidth(flags);
  if (!width) {
    TAVEL_SET_STATUS(status, kStatusValueOutOfRange);
    return 0;
  }
  return byteCount(count, width, status);
}

// The comparison is made in 64 bits. The cast runs only when limit is not above value, so limit
// then fits 32 bits and loses nothing.
u32 atMost(u32 value, u64 limit) { return value < limit ? value : static_cast<u32>(limit); }

// Counts of a FIFO transfer reach the caller on success and on the FIFO time-out.
bool countsValid(const tStatus& status) {
  return !status.isError() || status.code == kStatusFifoTimedOut;
}

}  // namespace

// Takes transport over, even when status already holds an error. With a null transport the object
// still exists, but its exchanges do nothing.
tFpgaSessionIndirect::tFpgaSessionIndirect(tTransport* transport, tStatus& status)
    : transport_(transport) {
  if (!transport_) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
}

tFpgaSessionIndirect::~tFpgaSessionIndirect() { delete transport_; }

void tFpgaSessionIndirect::exchange(const tIndirectRequest& request, tIndirectReply& reply,
                                    tStatus& status) {
  // Without a transport reply and status stay as they are; the constructor has already reported
  // the null.
  if (transport_) exchangeRecords(*transport_, request, reply, status);
}

void tFpgaSessionIndirect::getString(u32 attribute, char* buffer, u32 bufferSize, u32* needed,
                                     tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::getString);
  rq.*tAttribute::attribute = attribute;
  tIndirectReply rp = {};
  // With a null buffer the reply blob stays empty and the call only asks for the needed size.
  if (buffer) rp.replyBlob = blobOf(buffer, bufferSize);
  exchange(rq, rp, status);
  if (needed) *needed = rp.*tAttribute::result;
  // Makes sure that the caller gets a terminated text, after a failed exchange too: four bytes
  // "abcd" without a zero become "abc". The test for bufferSize keeps bufferSize - 1 from
  // wrapping.
  if (buffer && bufferSize && !memchr(buffer, 0, bufferSize)) buffer[bufferSize - 1] = 0;
}

u32 tFpgaSessionIndirect::get32(u32 attribute, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::get32);
  rq.*tAttribute::attribute = attribute;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
  return rp.*tAttribute::result;
}

void tFpgaSessionIndirect::setString(u32 attribute, const char* text, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::setString);
  rq.*tAttribute::attribute = attribute;
  // textBlob is given status, so an error it reports stands before the exchange.
  rq.*tAttribute::text = textBlob(text, status);
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::set32(u32 attribute, u32 value, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::set32);
  rq.*tAttribute::attribute = attribute;
  rq.*tAttribute::value = value;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::download(const u8* bitstream, u32 bitstreamLength, const char* xml,
                                    u32 xmlLength, u32 flags, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::download);
  rq.*tDownload::flags = flags;
  // Bitstream and XML travel as two blobs with their own lengths, so the XML needs no closing
  // zero; the serving end passes on the blob sizes.
  rq.*tDownload::bitstream = blobOf(bitstream, bitstreamLength);
  rq.*tDownload::xml = blobOf(xml, xmlLength);
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::reset(tStatus& status) {
  tIndirectReply rp = {};
  exchange(requestFor(nIndirect::reset), rp, status);
}

namespace {

// Builds the record that input and output declarations share; they differ only in the operation
// number.
tIndirectRequest fifoDeclaration(tOperationNumber number, u32 fifo, u32 baseAddress, u32 depth,
                                 const tFifoElementType* type, u32 bitstreamVersion,
                                 tStatus& status) {
  tIndirectRequest rq = requestFor(number);
  // The record then carries nothing but its operation number, and the error in status goes on to
  // exchange.
  if (!type) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return rq;
  }
  rq.*tFifoDeclaration::number = fifo;
  rq.*tFifoDeclaration::baseAddress = baseAddress;
  rq.*tFifoDeclaration::depth = depth;
  rq.*tFifoDeclaration::bitstreamVersion = bitstreamVersion;
  rq.*tFifoDeclaration::typeCode = type->typeCode;
  rq.*tFifoDeclaration::widthBits = type->widthBits;
  return rq;
}

}  // namespace

void tFpgaSessionIndirect::configAddFifoInputEx(u32 number, u32 baseAddress, u32 depth,
                                                const tFifoElementType* type, u32 bitstreamVersion,
                                                tStatus& status) {
  tIndirectReply rp = {};
  // The record is an argument of exchange, so it is complete, and any error from building it is in
  // status, before exchange runs.
  exchange(fifoDeclaration(nIndirect::configAddFifoInputEx, number, baseAddress, depth, type,
                           bitstreamVersion, status),
           rp, status);
}

void tFpgaSessionIndirect::configAddFifoOutputEx(u32 number, u32 baseAddress, u32 depth,
                                                 const tFifoElementType* type, u32 bitstreamVersion,
                                                 tStatus& status) {
  tIndirectReply rp = {};
  exchange(fifoDeclaration(nIndirect::configAddFifoOutputEx, number, baseAddress, depth, type,
                           bitstreamVersion, status),
           rp, status);
}

void tFpgaSessionIndirect::configSet(u32 value, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::configSet);
  rq.*tConfigSet::value = value;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::eventEnable(u32 event, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::eventEnable);
  rq.*tEvent::event = event;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::eventDisable(u32 event, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::eventDisable);
  rq.*tEvent::event = event;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::eventWait(u32 event, u32 timeout, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::eventWait);
  rq.*tEvent::event = event;
  rq.*tEvent::timeout = timeout;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::fifoConfig(u32 channel, u64 depth, u64* actualDepth, u64* second,
                                      tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::fifoConfig);
  rq.*tFifo::channel = channel;
  // The record has a 32-bit depth. A depth of 2^32 or more is reported instead of being cut to its
  // low half.
  rq.*tFifo::depth = checkedSizeToU32(depth, status);
  rq.*tFifo::wantsDepth = (actualDepth || second) ? 1 : 0;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
  // Written whatever status says, unlike the counts of fifoRead; after an exchange that filled
  // nothing in, both read 0.
  if (actualDepth) *actualDepth = rp.*tFifo::first;
  if (second) *second = rp.*tFifo::second;
}

void tFpgaSessionIndirect::fifoStart(u32 channel, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::fifoStart);
  rq.*tFifo::channel = channel;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::fifoStop(u32 channel, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::fifoStop);
  rq.*tFifo::channel = channel;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::fifoRead(u32 channel, void* buffer, u32 count,
                                    const tFifoElementType* type, u32 timeout, u32* elementsRead,
                                    u32* elementsRemaining, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::fifoRead);
  // Worked out before the record is filled, so that a null type is already reported when the block
  // below is skipped.
  const u32 bytes = fifoBytes(count, type, status);
  tIndirectReply rp = {};
  if (type) {
    rq.*tFifo::channel = channel;
    rq.*tFifo::timeout = timeout;
    rq.*tFifo::typeCode = type->typeCode;
    rq.*tFifo::widthBits = type->widthBits;
    // The count itself is not sent. 100 elements of 4 bytes give a blob of 400 bytes, and the
    // serving end divides by the element size to get 100 back.
    rp.replyBlob = blobOf(buffer, bytes);
  }
  exchange(rq, rp, status);
  // After any other error the caller's counters keep their old values.
  if (!countsValid(status)) return;
  // Limited to count, so the caller is never told of more elements than it made room for: a reply
  // of 150 to a request for 100 gives 100.
  if (elementsRead) *elementsRead = atMost(rp.*tFifo::first, count);
  if (elementsRemaining) *elementsRemaining = rp.*tFifo::second;
}

void tFpgaSessionIndirect::fifoWrite(u32 channel, const void* buffer, u32 count,
                                     const tFifoElementType* type, u32 timeout,
                                     u32* emptyElementsRemaining, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::fifoWrite);
  const u32 bytes = fifoBytes(count, type, status);
  if (type) {
    rq.*tFifo::channel = channel;
    rq.*tFifo::timeout = timeout;
    rq.*tFifo::typeCode = type->typeCode;
    rq.*tFifo::widthBits = type->widthBits;
    // The size of this blob stands for the count, as in fifoRead. With a null type no blob is set
    // and the error from fifoBytes stands.
    rq.*tFifo::elements = blobOf(buffer, bytes);
  }
  tIndirectReply rp = {};
  exchange(rq, rp, status);
  // On a time-out the caller still learns how much room was left.
  if (countsValid(status) && emptyElementsRemaining) *emptyElementsRemaining = rp.*tFifo::first;
}

void tFpgaSessionIndirect::fifoAcquireElements(u32 channel, void** elements, u64 count,
                                               const tFifoElementType* type, bool forWrite,
                                               u32 timeout, u32* acquired, u32* remaining,
                                               tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::fifoAcquireElements);
  // Does not return: the record is still completed, and the later test of type keeps the null from
  // being dereferenced.
  if (!type) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  rq.*tFifoAcquire::channel = channel;
  rq.*tFifoAcquire::count = checkedSizeToU32(count, status);
  if (type) {
    rq.*tFifoAcquire::typeCode = type->typeCode;
    rq.*tFifoAcquire::widthBits = type->widthBits;
  }
  rq.*tFifoAcquire::timeout = timeout;
  rq.*tFifoAcquire::forWrite = forWrite ? 1 : 0;
  // The result words of the reply carry the address of the elements, so the two counts come back
  // through the reply blob. They start at 0 in case it is never filled.
  u8 counts[2 * sizeof(u32)] = {};
  tIndirectReply rp = {};
  rp.replyBlob = blobOf(counts, sizeof counts);
  exchange(rq, rp, status);
  u32 first, second;
  // Copied bytewise because a u8 array need not be aligned for u32.
  memcpy(&first, counts, sizeof first);
  memcpy(&second, counts + sizeof first, sizeof second);
  // The address is used as received, so it only has a meaning when the far end works in the same
  // address space. tDeviceTransportEnd refuses the operation for that reason.
  if (elements) *elements = pointerAt<void>(rp.result64());
  // Limited to the request in the same way as in fifoRead.
  if (acquired) *acquired = atMost(first, count);
  if (remaining) *remaining = second;
}

void tFpgaSessionIndirect::fifoReleaseElements(u32 channel, u64 count, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::fifoReleaseElements);
  rq.*tFifo::channel = channel;
  // A count that does not fit 32 bits is reported; a shortened one would release the wrong number
  // of elements.
  rq.*tFifo::count = checkedSizeToU32(count, status);
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::fifoStopAll(tStatus& status) {
  tIndirectReply rp = {};
  exchange(requestFor(nIndirect::fifoStopAll), rp, status);
}

void tFpgaSessionIndirect::reserved20(u64, u64, u64, tStatus& status) {
  // Refused on this side without sending a record.
  TAVEL_SET_STATUS(status, kStatusNotAvailable);
}

void tFpgaSessionIndirect::readBlock(u32 offset, u32 count, void* buffer, u32 flags,
                                     tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::readBlock);
  rq.*tRegister::offset = offset;
  rq.*tRegister::flags = flags;
  tIndirectReply rp = {};
  // Only the byte size tells the far end how much to read: 10 elements of width 4 give 40 bytes,
  // which serve_readBlock divides by the width again. flags must therefore reach it unchanged.
  rp.replyBlob = blobOf(buffer, blockBytes(count, flags, status));
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::writeBlock(u32 offset, u32 count, const void* buffer, u32 flags,
                                      tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::writeBlock);
  rq.*tRegister::offset = offset;
  rq.*tRegister::flags = flags;
  // The byte size stands for the count here as well.
  rq.*tRegister::data = blobOf(buffer, blockBytes(count, flags, status));
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

namespace {

// The part that the peeks and pokes have in common; a poke adds its value to the returned record.
tIndirectRequest registerRequest(tOperationNumber number, u32 offset) {
  tIndirectRequest rq = requestFor(number);
  rq.*tRegister::offset = offset;
  return rq;
}

}  // namespace

u64 tFpgaSessionIndirect::peek64(u32 offset, tStatus& status) {
  tIndirectReply rp = {};
  exchange(registerRequest(nIndirect::peek64, offset), rp, status);
  return rp.result64();
}

u32 tFpgaSessionIndirect::peek32(u32 offset, tStatus& status) {
  tIndirectReply rp = {};
  exchange(registerRequest(nIndirect::peek32, offset), rp, status);
  return rp.*tRegister::result;
}

u16 tFpgaSessionIndirect::peek16(u32 offset, tStatus& status) {
  tIndirectReply rp = {};
  exchange(registerRequest(nIndirect::peek16, offset), rp, status);
  // The reply word is wider than the register, so only its low 16 bits are returned.
  return static_cast<u16>(rp.*tRegister::result);
}

u8 tFpgaSessionIndirect::peek8(u32 offset, tStatus& status) {
  tIndirectReply rp = {};
  exchange(registerRequest(nIndirect::peek8, offset), rp, status);
  return static_cast<u8>(rp.*tRegister::result);
}

void tFpgaSessionIndirect::poke64(u32 offset, u64 value, tStatus& status) {
  tIndirectRequest rq = registerRequest(nIndirect::poke64, offset);
  // A 64-bit value does not fit the value field that the narrower pokes use, so it has its own
  // setter, read back with value64 on the serving end.
  rq.setValue64(value);
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::poke32(u32 offset, u32 value, tStatus& status) {
  tIndirectRequest rq = registerRequest(nIndirect::poke32, offset);
  rq.*tRegister::value = value;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::poke16(u32 offset, u16 value, tStatus& status) {
  tIndirectRequest rq = registerRequest(nIndirect::poke16, offset);
  // Widened with zeros to fill the 32-bit field; serve_poke16 narrows it again.
  rq.*tRegister::value = value;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tFpgaSessionIndirect::poke8(u32 offset, u8 value, tStatus& status) {
  tIndirectRequest rq = registerRequest(nIndirect::poke8, offset);
  rq.*tRegister::value = value;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

u32 tFpgaSessionIndirect::getRegisterWindowSize(tStatus& status) {
  tIndirectReply rp = {};
  exchange(requestFor(nIndirect::getRegisterWindowSize), rp, status);
  return rp.*tRegister::result;
}

u64 tFpgaSessionIndirect::mapRegisterWindow(u32 size, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::mapRegisterWindow);
  rq.*tRegister::windowSize = size;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
  // tDeviceTransportEnd accepts this request without filling in an address, so the absence of an
  // error does not prove that there is a window.
  return rp.result64();
}

void tFpgaSessionIndirect::irqReserve(tStatus& status) {
  tIndirectReply rp = {};
  exchange(requestFor(nIndirect::irqReserve), rp, status);
}

void tFpgaSessionIndirect::irqUnreserve(tStatus& status) {
  tIndirectReply rp = {};
  exchange(requestFor(nIndirect::irqUnreserve), rp, status);
}

u32 tFpgaSessionIndirect::irqWait(u32 irqs, u32 timeout, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::irqWait);
  // The interrupt mask travels in the event field, and serve_irqWait passes that field on as the
  // first argument of irqWait.
  rq.*tEvent::event = irqs;
  rq.*tEvent::timeout = timeout;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
  return rp.*tEvent::result;
}

// Neither invoke0 nor invoke1 sends anything, and unlike reserved20 they set no error and leave
// status and the output pointers untouched.
void tFpgaSessionIndirect::invoke0(u64, u64, u64*, u64*, tStatus&) {}

void tFpgaSessionIndirect::invoke1(u32, tStatus&) {}
