// The data operations of the fpga and cfpga families by session handle: DMA
// FIFOs, register blocks and interrupts. The cfpga forms take C pointers and
// counts where the fpga forms take host arrays; an fpga form finds its
// elements in the host array and runs the same body. Each takes the entry's
// read lock for its call. The single registers are tDeviceCalls' peek and
// poke, which need no lock of their own.
#pragma once

#include "taorda/protons/tStatus.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

class tFpgaSessionTable;
class tReservationCounter;

class tFpgaDataCalls {
 public:
  // A null table (no library) makes every call an invalid session; without a
  // counter a reservation counts nothing.
  tFpgaDataCalls(tFpgaSessionTable* table, tReservationCounter* reservations)
      : table_(table), reservations_(reservations) {}

  // The channels are named numbers of the session (translated first).
  void dmaConfigure(u32 session, u32 channel, u64 depth, u64* actualDepth, tStatus& status);
  void dmaStart(u32 session, u32 channel, tStatus& status);
  void dmaStop(u32 session, u32 channel, tStatus& status);
  void dmaStopAll(u32 session, tStatus& status);

  // The scalar transfers check both pointers and the element type before the
  // read access is taken; a read never reports more elements than asked for.
  void dmaWrite(u32 session, u32 channel, u32 count, const void* data, u32 typeCode, u32 bits,
                u32 timeout, u32* remaining, tStatus& status);
  void dmaWriteHostArray(u32 session, u32 channel, tKvHandle data, u32 typeCode, u32 bits,
                         u32 timeout, u32* remaining, tStatus& status);
  void dmaRead(u32 session, u32 channel, u32 count, u32 typeCode, u32 bits, u32 timeout, void* data,
               u32* remaining, tStatus& status);
  // The array resized to count holds what was read, and is left empty on an
  // error.
  void dmaReadHostArray(u32 session, u32 channel, u32 count, u32 typeCode, u32 bits, u32 timeout,
                        tKvHandle data, u32* remaining, tStatus& status);
  void acquireFifoElements(u32 session, u32 channel, void** elements, u64 count, u32 typeCode,
                           u8 forWrite, u32 bits, u32 timeout, u32* acquired, u32* remaining,
                           tStatus& status);
  void releaseFifoElements(u32 session, u32 channel, u64 count, tStatus& status);
  // *endpoint is written whatever the session answered.
  void p2pEndpoint(u32 session, u32 channel, u32* endpoint, tStatus& status);

  // Register blocks of four-byte words at a named offset; a flagged name is a
  // warning after the transfer.
  void writeBlock(u32 session, u32 offset, u32 count, const u32* data, tStatus& status);
  void writeBlockHostArray(u32 session, u32 offset, tKvHandle data, tStatus& status);
  void readBlock(u32 session, u32 offset, u32 count, u32* data, tStatus& status);
  // The array resized to count, and left empty on an error.
  void readBlockHostArray(u32 session, u32 offset, u32 count, tKvHandle data, tStatus& status);

  void enableInterrupts(u32 session, u32 value, tStatus& status);
  void disableInterrupts(u32 session, tStatus& status);
  // One reservation more or less for every later fpga open; nothing on an
  // error.
  void reserveForOpens(tStatus& status);
  void unreserveForOpens(tStatus& status);
  // *ok and *timedOut tell how the wait ended; a time-out is not an error.
  void waitOnIrq(u32 session, u32 irqs, u32 timeout, u32* ok, u32* asserted, u32* timedOut,
                 tStatus& status);

 private:
  tFpgaSessionTable* table_;
  tReservationCounter* reservations_;
};
