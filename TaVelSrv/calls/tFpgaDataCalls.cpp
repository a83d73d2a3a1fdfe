#include "TaVelSrv/calls/tFpgaDataCalls.h"

#include "TaVelSrv/calls/tFpgaCall.h"
#include "TaVelSrv/calls/tHostArrays.h"
#include "TaVelSrv/calls/tReservationCounter.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

typedef tDeviceAttribute::tNumeric tNum;

// Register blocks of the family move four-byte words, and are resized as such.
constexpr u32 kBlockWordFlags = 4;
constexpr u32 kBlockWordType = kKvTypeU32;

void writeElements(tSessionAccess& access, u32 handle, u32 channel, const void* data, u32 count,
                   const tFifoElementType& type, u32 timeout, u32* remaining, tStatus& status) {
  channel = access.translate(handle, channel, nullptr, status);
  access.session()->fifoWrite(channel, data, count, &type, timeout, remaining, status);
}

// The count read, never more than asked: a remote peer's answer is not trusted.
u32 readElements(tSessionAccess& access, u32 handle, u32 channel, void* data, u32 count,
                 const tFifoElementType& type, u32 timeout, u32* remaining, tStatus& status) {
  channel = access.translate(handle, channel, nullptr, status);
  u32 read = 0;
  access.session()->fifoRead(channel, data, count, &type, timeout, &read, remaining, status);
  return read < count ? read : count;
}

void flagWarning(u8 flag, tStatus& status) {
  if (flag && !status.isError()) TAVEL_SET_STATUS(status, kWarningFlaggedItem);
}

void readWords(tSessionAccess& access, u32 handle, u32 offset, u32 count, u32* data,
               tStatus& status) {
  u8 flag = 0;
  offset = access.translate(handle, offset, &flag, status);
  access.session()->readBlock(offset, count, data, kBlockWordFlags, status);
  flagWarning(flag, status);
}

void writeWords(tSessionAccess& access, u32 handle, u32 offset, u32 count, const u32* data,
                tStatus& status) {
  u8 flag = 0;
  offset = access.translate(handle, offset, &flag, status);
  access.session()->writeBlock(offset, count, data, kBlockWordFlags, status);
  flagWarning(flag, status);
}

// What every scalar transfer checks first: both pointers and the element
// type, before the read access for the call is taken.
template <class Call>
void onScalarTransfer(tFpgaSessionTable* table, u32 session, const void* data, const u32* remaining,
                      u32 typeCode, u32 bits, tStatus& status, Call call) {
  if (!data || !remaining) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tFifoElementType type;
  if (!scalarFifoType(typeCode, bits, type, status)) return;
  tSessionReadAccess access(table, session, status);
  call(access, type, status);
}

}  // namespace

// ---- DMA FIFOs ----

void tFpgaDataCalls::dmaConfigure(u32 session, u32 channel, u64 depth, u64* actualDepth,
                                  tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    channel = access.translate(session, channel, nullptr, st);
    access.session()->fifoConfig(channel, depth, actualDepth, nullptr, st);
  });
}

void tFpgaDataCalls::dmaStart(u32 session, u32 channel, tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    access.session()->fifoStart(access.translate(session, channel, nullptr, st), st);
  });
}

void tFpgaDataCalls::dmaStop(u32 session, u32 channel, tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    access.session()->fifoStop(access.translate(session, channel, nullptr, st), st);
  });
}

void tFpgaDataCalls::dmaStopAll(u32 session, tStatus& status) {
  onFpgaSession(table_, session, status,
                [&](tSessionAccess& access, tStatus& st) { access.session()->fifoStopAll(st); });
}

void tFpgaDataCalls::dmaWrite(u32 session, u32 channel, u32 count, const void* data, u32 typeCode,
                              u32 bits, u32 timeout, u32* remaining, tStatus& status) {
  onScalarTransfer(table_, session, data, remaining, typeCode, bits, status,
                   [&](tSessionAccess& access, const tFifoElementType& type, tStatus& st) {
                     writeElements(access, session, channel, data, count, type, timeout, remaining,
                                   st);
                   });
}

void tFpgaDataCalls::dmaWriteHostArray(u32 session, u32 channel, tKvHandle data, u32 typeCode,
                                       u32 bits, u32 timeout, u32* remaining, tStatus& status) {
  onScalarTransfer(table_, session, data, remaining, typeCode, bits, status,
                   [&](tSessionAccess& access, const tFifoElementType& type, tStatus& st) {
                     tHostArrayInput input;
                     if (!readHostArray(data, hostTypeForFifo(typeCode), input, st)) return;
                     writeElements(access, session, channel, input.elements, input.count, type,
                                   timeout, remaining, st);
                   });
}

void tFpgaDataCalls::dmaRead(u32 session, u32 channel, u32 count, u32 typeCode, u32 bits,
                             u32 timeout, void* data, u32* remaining, tStatus& status) {
  onScalarTransfer(table_, session, data, remaining, typeCode, bits, status,
                   [&](tSessionAccess& access, const tFifoElementType& type, tStatus& st) {
                     (void)readElements(access, session, channel, data, count, type, timeout,
                                        remaining, st);
                   });
}

void tFpgaDataCalls::dmaReadHostArray(u32 session, u32 channel, u32 count, u32 typeCode, u32 bits,
                                      u32 timeout, tKvHandle data, u32* remaining,
                                      tStatus& status) {
  onScalarTransfer(table_, session, data, remaining, typeCode, bits, status,
                   [&](tSessionAccess& access, const tFifoElementType& type, tStatus& st) {
                     if (!st.isError() && !usableHostHandle(data))
                       TAVEL_SET_STATUS(st, kStatusInvalidArgument);
                     // The resize may hand out a new handle; everything after it uses that
                     // one.
                     u8* elements =
                         resizeHostArray(access, hostTypeForFifo(typeCode), &data, count, st);
                     if (!elements) return;
                     u32 read = readElements(access, session, channel, elements, count, type,
                                             timeout, remaining, st);
                     setHostArrayCount(data, read);
                   });
  (void)emptiedOnError(data, status.code);
}

void tFpgaDataCalls::acquireFifoElements(u32 session, u32 channel, void** elements, u64 count,
                                         u32 typeCode, u8 forWrite, u32 bits, u32 timeout,
                                         u32* acquired, u32* remaining, tStatus& status) {
  const void* outputs = elements && acquired ? elements : nullptr;
  onScalarTransfer(table_, session, outputs, remaining, typeCode, bits, status,
                   [&](tSessionAccess& access, const tFifoElementType& type, tStatus& st) {
                     channel = access.translate(session, channel, nullptr, st);
                     access.session()->fifoAcquireElements(channel, elements, count, &type,
                                                           forWrite != 0, timeout, acquired,
                                                           remaining, st);
                     if (*acquired > count) *acquired = static_cast<u32>(count);
                   });
}

void tFpgaDataCalls::releaseFifoElements(u32 session, u32 channel, u64 count, tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    channel = access.translate(session, channel, nullptr, st);
    access.session()->fifoReleaseElements(channel, count, st);
  });
}

void tFpgaDataCalls::p2pEndpoint(u32 session, u32 channel, u32* endpoint, tStatus& status) {
  if (!endpoint) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return;
  tSessionReadAccess access(table_, session, status);
  channel = access.translate(session, channel, nullptr, status);
  if (channel >= tNum::kP2PEndpointFifos) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  // Written whatever the session answered, as the family always has.
  *endpoint = access.session()->get32(tNum::p2pEndpoint(channel), status);
}

// ---- register blocks ----

void tFpgaDataCalls::writeBlock(u32 session, u32 offset, u32 count, const u32* data,
                                tStatus& status) {
  if (!data) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tSessionReadAccess access(table_, session, status);
  writeWords(access, session, offset, count, data, status);
}

void tFpgaDataCalls::writeBlockHostArray(u32 session, u32 offset, tKvHandle data, tStatus& status) {
  tHostArrayInput words;
  if (!readHostArray(data, kBlockWordType, words, status)) return;
  tSessionReadAccess access(table_, session, status);
  writeWords(access, session, offset, words.count, static_cast<const u32*>(words.elements), status);
}

void tFpgaDataCalls::readBlock(u32 session, u32 offset, u32 count, u32* data, tStatus& status) {
  if (!data) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tSessionReadAccess access(table_, session, status);
  readWords(access, session, offset, count, data, status);
}

void tFpgaDataCalls::readBlockHostArray(u32 session, u32 offset, u32 count, tKvHandle data,
                                        tStatus& status) {
  if (!data) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tSessionReadAccess access(table_, session, status);
  u8* words = resizeHostArray(access, kBlockWordType, &data, count, status);
  if (words) readWords(access, session, offset, count, reinterpret_cast<u32*>(words), status);
  (void)emptiedOnError(data, status.code);
}

// ---- interrupts ----

void tFpgaDataCalls::enableInterrupts(u32 session, u32 value, tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    access.session()->set32(tNum::kInterruptEnableAddress, value, st);
    access.session()->set32(tNum::kInterruptsEnabled, 1, st);
  });
}

void tFpgaDataCalls::disableInterrupts(u32 session, tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    access.session()->set32(tNum::kInterruptsEnabled, 0, st);
  });
}

void tFpgaDataCalls::reserveForOpens(tStatus& status) {
  if (!status.isError() && reservations_) reservations_->reserve();
}

void tFpgaDataCalls::unreserveForOpens(tStatus& status) {
  if (!status.isError() && reservations_) reservations_->unreserve();
}

void tFpgaDataCalls::waitOnIrq(u32 session, u32 irqs, u32 timeout, u32* ok, u32* asserted,
                               u32* timedOut, tStatus& status) {
  if (!ok || !asserted || !timedOut) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  {
    tSessionReadAccess access(table_, session, status);
    *asserted = access.session()->irqWait(irqs, timeout, status);
  }
  *ok = status.code == 0;
  *timedOut = status.code == kWarningIrqTimedOut;
  if (*timedOut) tStatus::clear(status);
}
