// The data half of the fpga family and its cfpga twin: DMA FIFOs, register
// blocks, the 16- and 32-bit register fast path and interrupts.
#include "TaVelSrv/exports/tExportCalls.h"
#include "TaVelSrv/exports/tFpgaExportCalls.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

// The register fast path: the entry's access table takes the lock itself.
template <class T>
i32 readFast(u32 handle, u32 offset, T* value) {
  if (!value) return kStatusInvalidArgument;
  return onFpgaCall(
      [&](tStatus& status) { *value = deviceCalls().peek<T>(handle, offset, status); });
}

template <class T>
i32 writeFast(u32 handle, u32 offset, T value) {
  return onFpgaCall([&](tStatus& status) { deviceCalls().poke<T>(handle, offset, value, status); });
}

}  // namespace

extern "C" {

// ---- DMA FIFOs ----

i32 TaVelSrv_cfpga_DMAConfigure2(u32 session, u32 channel, u64 depth, u64* actualDepth) {
  return onFpgaCall([&](tStatus& status) {
    fpgaDataCalls().dmaConfigure(session, channel, depth, actualDepth, status);
  });
}

i32 TaVelSrv_fpga_DMAConfigure(u32 session, u32 channel, u32 depth) {
  return onFpgaCall([&](tStatus& status) {
    fpgaDataCalls().dmaConfigure(session, channel, depth, nullptr, status);
  });
}

i32 TaVelSrv_fpga_DMAStart(u32 session, u32 channel) {
  return onFpgaCall([&](tStatus& status) { fpgaDataCalls().dmaStart(session, channel, status); });
}

i32 TaVelSrv_fpga_DMAStop(u32 session, u32 channel) {
  return onFpgaCall([&](tStatus& status) { fpgaDataCalls().dmaStop(session, channel, status); });
}

i32 TaVelSrv_fpga_DMAStopAll(u32 session) {
  return onFpgaCall([&](tStatus& status) { fpgaDataCalls().dmaStopAll(session, status); });
}

i32 TaVelSrv_cfpga_DMAWriteWithScalarType(u32 session, u32 channel, u32 count, const void* data,
                                          u32 typeCode, u32 bits, u32 timeout, u32* remaining) {
  return onFpgaCall([&](tStatus& status) {
    fpgaDataCalls().dmaWrite(session, channel, count, data, typeCode, bits, timeout, remaining,
                             status);
  });
}

i32 TaVelSrv_fpga_DMAWriteWithScalarType(u32 session, u32 channel, TaVelSrvKV_handle data,
                                         u32 typeCode, u32 bits, u32 timeout, u32* remaining) {
  return onFpgaCall([&](tStatus& status) {
    fpgaDataCalls().dmaWriteHostArray(session, channel, data, typeCode, bits, timeout, remaining,
                                      status);
  });
}

i32 TaVelSrv_cfpga_DMAReadWithScalarType(u32 session, u32 channel, u32 count, u32 typeCode,
                                         u32 bits, u32 timeout, void* data, u32* remaining) {
  return onFpgaCall([&](tStatus& status) {
    fpgaDataCalls().dmaRead(session, channel, count, typeCode, bits, timeout, data, remaining,
                            status);
  });
}

i32 TaVelSrv_fpga_DMAReadWithScalarType(u32 session, u32 channel, u32 count, u32 typeCode, u32 bits,
                                        u32 timeout, TaVelSrvKV_handle data, u32* remaining) {
  return onFpgaCall([&](tStatus& status) {
    fpgaDataCalls().dmaReadHostArray(session, channel, count, typeCode, bits, timeout, data,
                                     remaining, status);
  });
}

i32 TaVelSrv_cfpga_AcquireFifoElementsScalar(u32 session, u32 channel, void** elements, u64 count,
                                             u32 typeCode, u8 forWrite, u32 bits, u32 timeout,
                                             u32* acquired, u32* remaining) {
  return onFpgaCall([&](tStatus& status) {
    fpgaDataCalls().acquireFifoElements(session, channel, elements, count, typeCode, forWrite, bits,
                                        timeout, acquired, remaining, status);
  });
}

i32 TaVelSrv_cfpga_ReleaseFifoElements(u32 session, u32 channel, u64 count) {
  return onFpgaCall([&](tStatus& status) {
    fpgaDataCalls().releaseFifoElements(session, channel, count, status);
  });
}

i32 TaVelSrv_fpga_GetP2PEndpoint(u32 session, u32 channel, u32* endpoint) {
  return onFpgaCall(
      [&](tStatus& status) { fpgaDataCalls().p2pEndpoint(session, channel, endpoint, status); });
}

// ---- register blocks ----

i32 TaVelSrv_cfpga_WriteBig(u32 session, u32 offset, u32 count, const u32* data) {
  return onFpgaCall(
      [&](tStatus& status) { fpgaDataCalls().writeBlock(session, offset, count, data, status); });
}

i32 TaVelSrv_fpga_WriteBig(u32 session, u32 offset, TaVelSrvKV_handle data) {
  return onFpgaCall(
      [&](tStatus& status) { fpgaDataCalls().writeBlockHostArray(session, offset, data, status); });
}

i32 TaVelSrv_cfpga_ReadBig(u32 session, u32 offset, u32 count, u32* data) {
  return onFpgaCall(
      [&](tStatus& status) { fpgaDataCalls().readBlock(session, offset, count, data, status); });
}

i32 TaVelSrv_fpga_ReadBig(u32 session, u32 offset, u32 count, TaVelSrvKV_handle data) {
  return onFpgaCall([&](tStatus& status) {
    fpgaDataCalls().readBlockHostArray(session, offset, count, data, status);
  });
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
  return onFpgaCall(
      [&](tStatus& status) { fpgaDataCalls().enableInterrupts(session, value, status); });
}

i32 TaVelSrv_fpga_DisableInterrupts(u32 session) {
  return onFpgaCall([&](tStatus& status) { fpgaDataCalls().disableInterrupts(session, status); });
}

i32 TaVelSrv_fpga_IrqReserve(void) {
  return onFpgaCall([&](tStatus& status) { fpgaDataCalls().reserveForOpens(status); });
}

i32 TaVelSrv_fpga_IrqUnreserve(void) {
  return onFpgaCall([&](tStatus& status) { fpgaDataCalls().unreserveForOpens(status); });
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
  return onFpgaCall([&](tStatus& status) {
    fpgaDataCalls().waitOnIrq(session, irqs, timeout, ok, asserted, timedOut, status);
  });
}

}  // extern "C"
