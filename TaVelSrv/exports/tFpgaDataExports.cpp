// The data half of the fpga family and its cfpga twin: DMA FIFOs, register
// blocks, the 16- and 32-bit register fast path and interrupts. The cfpga
// forms take C pointers and counts where the fpga forms take host arrays; an
// fpga form finds its elements in the host array and calls the same body.
#include "TaVelSrv/calls/tFpgaCall.h"
#include "TaVelSrv/calls/tHostArrays.h"
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/exports/tExportCalls.h"
#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/table/tHandleRegisters.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrv_fpga.h"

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
i32 onScalarTransfer(u32 session, const void* data, const u32* remaining, u32 typeCode, u32 bits,
                     Call call) {
  tStatus status = fpgaCallStatus();
  if (!data || !remaining) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tFifoElementType type;
  if (!scalarFifoType(typeCode, bits, type, status)) return status.code;
  tSessionReadAccess access(currentSessionTable(), session, status);
  call(access, type, status);
  return status.code;
}

// The register fast path: the entry's access table takes the lock itself.
template <class T>
i32 readFast(u32 handle, u32 offset, T* value) {
  if (!value) return kStatusInvalidArgument;
  tStatus status = fpgaCallStatus();
  *value = readRegister<T>(currentSessionTable(), handle, offset, status);
  return status.code;
}

template <class T>
i32 writeFast(u32 handle, u32 offset, T value) {
  tStatus status = fpgaCallStatus();
  writeRegister<T>(currentSessionTable(), handle, offset, value, status);
  return status.code;
}

i32 configureDma(u32 session, u32 channel, u64 depth, u64* actualDepth) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    channel = access.translate(session, channel, nullptr, status);
    access.session()->fifoConfig(channel, depth, actualDepth, nullptr, status);
  });
}

}  // namespace

extern "C" {

// ---- DMA FIFOs ----

i32 TaVelSrv_cfpga_DMAConfigure2(u32 session, u32 channel, u64 depth, u64* actualDepth) {
  return configureDma(session, channel, depth, actualDepth);
}

i32 TaVelSrv_fpga_DMAConfigure(u32 session, u32 channel, u32 depth) {
  return configureDma(session, channel, depth, nullptr);
}

i32 TaVelSrv_fpga_DMAStart(u32 session, u32 channel) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    access.session()->fifoStart(access.translate(session, channel, nullptr, status), status);
  });
}

i32 TaVelSrv_fpga_DMAStop(u32 session, u32 channel) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    access.session()->fifoStop(access.translate(session, channel, nullptr, status), status);
  });
}

i32 TaVelSrv_fpga_DMAStopAll(u32 session) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    access.session()->fifoStopAll(status);
  });
}

i32 TaVelSrv_cfpga_DMAWriteWithScalarType(u32 session, u32 channel, u32 count, const void* data,
                                          u32 typeCode, u32 bits, u32 timeout, u32* remaining) {
  return onScalarTransfer(session, data, remaining, typeCode, bits,
                          [&](tSessionAccess& access, const tFifoElementType& type, tStatus& st) {
                            writeElements(access, session, channel, data, count, type, timeout,
                                          remaining, st);
                          });
}

i32 TaVelSrv_fpga_DMAWriteWithScalarType(u32 session, u32 channel, TaVelSrvKV_handle data,
                                         u32 typeCode, u32 bits, u32 timeout, u32* remaining) {
  return onScalarTransfer(session, data, remaining, typeCode, bits,
                          [&](tSessionAccess& access, const tFifoElementType& type, tStatus& st) {
                            tHostArrayInput input;
                            if (!readHostArray(data, hostTypeForFifo(typeCode), input, st)) return;
                            writeElements(access, session, channel, input.elements, input.count,
                                          type, timeout, remaining, st);
                          });
}

i32 TaVelSrv_cfpga_DMAReadWithScalarType(u32 session, u32 channel, u32 count, u32 typeCode,
                                         u32 bits, u32 timeout, void* data, u32* remaining) {
  return onScalarTransfer(session, data, remaining, typeCode, bits,
                          [&](tSessionAccess& access, const tFifoElementType& type, tStatus& st) {
                            (void)readElements(access, session, channel, data, count, type, timeout,
                                               remaining, st);
                          });
}

i32 TaVelSrv_fpga_DMAReadWithScalarType(u32 session, u32 channel, u32 count, u32 typeCode, u32 bits,
                                        u32 timeout, TaVelSrvKV_handle data, u32* remaining) {
  const i32 code = onScalarTransfer(
      session, data, remaining, typeCode, bits,
      [&](tSessionAccess& access, const tFifoElementType& type, tStatus& st) {
        if (!st.isError() && !usableHostHandle(data)) TAVEL_SET_STATUS(st, kStatusInvalidArgument);
        // The resize may hand out a new handle; everything after it
        // uses that one.
        u8* elements = resizeHostArray(access, hostTypeForFifo(typeCode), &data, count, st);
        if (!elements) return;
        u32 read =
            readElements(access, session, channel, elements, count, type, timeout, remaining, st);
        setHostArrayCount(data, read);
      });
  return emptiedOnError(data, code);
}

i32 TaVelSrv_cfpga_AcquireFifoElementsScalar(u32 session, u32 channel, void** elements, u64 count,
                                             u32 typeCode, u8 forWrite, u32 bits, u32 timeout,
                                             u32* acquired, u32* remaining) {
  const void* outputs = elements && acquired ? elements : nullptr;
  return onScalarTransfer(session, outputs, remaining, typeCode, bits,
                          [&](tSessionAccess& access, const tFifoElementType& type, tStatus& st) {
                            channel = access.translate(session, channel, nullptr, st);
                            access.session()->fifoAcquireElements(channel, elements, count, &type,
                                                                  forWrite != 0, timeout, acquired,
                                                                  remaining, st);
                            if (*acquired > count) *acquired = static_cast<u32>(count);
                          });
}

i32 TaVelSrv_cfpga_ReleaseFifoElements(u32 session, u32 channel, u64 count) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    channel = access.translate(session, channel, nullptr, status);
    access.session()->fifoReleaseElements(channel, count, status);
  });
}

i32 TaVelSrv_fpga_GetP2PEndpoint(u32 session, u32 channel, u32* endpoint) {
  tStatus status = fpgaCallStatus();
  if (!endpoint) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return status.code;
  tSessionReadAccess access(currentSessionTable(), session, status);
  channel = access.translate(session, channel, nullptr, status);
  if (channel >= tNum::kP2PEndpointFifos) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  // Written whatever the session answered, as the family always has.
  *endpoint = access.session()->get32(tNum::p2pEndpoint(channel), status);
  return status.code;
}

// ---- register blocks ----

i32 TaVelSrv_cfpga_WriteBig(u32 session, u32 offset, u32 count, const u32* data) {
  tStatus status = fpgaCallStatus();
  if (!data) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tSessionReadAccess access(currentSessionTable(), session, status);
  writeWords(access, session, offset, count, data, status);
  return status.code;
}

i32 TaVelSrv_fpga_WriteBig(u32 session, u32 offset, TaVelSrvKV_handle data) {
  tStatus status = fpgaCallStatus();
  tHostArrayInput words;
  if (!readHostArray(data, kBlockWordType, words, status)) return status.code;
  tSessionReadAccess access(currentSessionTable(), session, status);
  writeWords(access, session, offset, words.count, static_cast<const u32*>(words.elements), status);
  return status.code;
}

i32 TaVelSrv_cfpga_ReadBig(u32 session, u32 offset, u32 count, u32* data) {
  tStatus status = fpgaCallStatus();
  if (!data) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tSessionReadAccess access(currentSessionTable(), session, status);
  readWords(access, session, offset, count, data, status);
  return status.code;
}

i32 TaVelSrv_fpga_ReadBig(u32 session, u32 offset, u32 count, TaVelSrvKV_handle data) {
  tStatus status = fpgaCallStatus();
  if (!data) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tSessionReadAccess access(currentSessionTable(), session, status);
  u8* words = resizeHostArray(access, kBlockWordType, &data, count, status);
  if (words) readWords(access, session, offset, count, reinterpret_cast<u32*>(words), status);
  return emptiedOnError(data, status.code);
}

// ---- single registers ----

i32 TaVelSrv_fpga_Read16(u32 session, u32 offset, u16* value) {
  return readFast(session, offset, value);
}

i32 TaVelSrv_fpga_Read32(u32 session, u32 offset, u32* value) {
  return readFast(session, offset, value);
}

i32 TaVelSrv_fpga_Write16(u32 session, u32 offset, u16 value) {
  return writeFast(session, offset, value);
}

i32 TaVelSrv_fpga_Write32(u32 session, u32 offset, u32 value) {
  return writeFast(session, offset, value);
}

// ---- interrupts ----

i32 TaVelSrv_fpga_EnableInterrupts(u32 session, u32 value) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    access.session()->set32(tNum::kInterruptEnableAddress, value, status);
    access.session()->set32(tNum::kInterruptsEnabled, 1, status);
  });
}

i32 TaVelSrv_fpga_DisableInterrupts(u32 session) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    access.session()->set32(tNum::kInterruptsEnabled, 0, status);
  });
}

i32 TaVelSrv_fpga_IrqReserve(void) {
  tStatus status = fpgaCallStatus();
  tLibraryRoot* library = tLibraryRoot::current();
  if (!status.isError() && library) library->fpgaReservations().reserve();
  return status.code;
}

i32 TaVelSrv_fpga_IrqUnreserve(void) {
  tStatus status = fpgaCallStatus();
  tLibraryRoot* library = tLibraryRoot::current();
  if (!status.isError() && library) library->fpgaReservations().unreserve();
  return status.code;
}

i32 TaVelSrv_cfpga_IrqReserve(u32 session, u64* context) {
  if (!context) return kStatusInvalidArgument;
  return onCall([&](tStatus& status) { deviceCalls().irqReserve(session, context, status); });
}

i32 TaVelSrv_cfpga_IrqUnreserve(u32 session, u64) {
  return onCall([&](tStatus& status) { deviceCalls().irqUnreserve(session, status); });
}

i32 TaVelSrv_fpga_WaitOnIRQ(u32 session, u64, u32 irqs, u32 timeout, u32* ok, u32* asserted,
                            u32* timedOut) {
  tStatus status = fpgaCallStatus();
  if (!ok || !asserted || !timedOut) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return status.code;
  }
  {
    tSessionReadAccess access(currentSessionTable(), session, status);
    *asserted = access.session()->irqWait(irqs, timeout, status);
  }
  *ok = status.code == 0;
  *timedOut = status.code == kWarningIrqTimedOut;
  if (*timedOut) tStatus::clear(status);
  return status.code;
}

}  // extern "C"
