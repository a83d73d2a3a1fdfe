// The device operations by session handle, under every exported family: each
// takes the entry's lock for its one call on the device session, or goes
// through the entry's access table for the registers. The families only
// convert their status and arguments around these.
#pragma once

#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tHandleRegisters.h"
#include "taorda/protons/tStatus.h"

class tDeviceCalls {
 public:
  // A null table (no library) makes every call an invalid session.
  explicit tDeviceCalls(tFpgaSessionTable* table) : table_(table) {}

  u32 open(const char* resource, u8 resolveAliases, tStatus& status);
  // Closes even when status already holds an error.
  void close(u32 session, tStatus& status);
  // The text malloc'd, released with TaVelSrv_freeString.
  char* getString(u32 session, u32 attribute, tStatus& status);
  u32 get32(u32 session, u32 attribute, tStatus& status);
  // A null value is "".
  void setString(u32 session, u32 attribute, const char* value, tStatus& status);
  void set32(u32 session, u32 attribute, u32 value, tStatus& status);
  void eventEnable(u32 session, u32 event, tStatus& status);
  void eventDisable(u32 session, u32 event, tStatus& status);
  void eventWait(u32 session, u32 event, u32 timeout, tStatus& status);
  void configSet(u32 session, u32 configuration, tStatus& status);
  // FIFOs of unsigned 32-bit words.
  void configAddFifoInputEx(u32 session, u32 channel, u32 baseAddress, u32 depth,
                            u32 bitstreamVersion, tStatus& status);
  void configAddFifoOutputEx(u32 session, u32 channel, u32 baseAddress, u32 depth,
                             u32 bitstreamVersion, tStatus& status);
  // At the legacy address, bitstream version 0.
  void configAddFifoInput(u32 session, u32 channel, u32 address, u32 depth, tStatus& status);
  void configAddFifoOutput(u32 session, u32 channel, u32 address, u32 depth, tStatus& status);
  void fifoConfig(u32 session, u32 channel, u32 depth, tStatus& status);
  void fifoStart(u32 session, u32 channel, tStatus& status);
  void fifoStop(u32 session, u32 channel, tStatus& status);
  void fifoStopAll(u32 session, tStatus& status);
  // The counts are optional; data may be null only for a count of 0.
  void fifoRead(u32 session, u32 channel, u32* data, u32 count, u32 timeout, u32* elementsRead,
                u32* remaining, tStatus& status);
  void fifoWrite(u32 session, u32 channel, const u32* data, u32 count, u32 timeout, u32* remaining,
                 tStatus& status);
  void readBlock(u32 session, u32 offset, u32 count, void* data, u32 flags, tStatus& status);
  void writeBlock(u32 session, u32 offset, u32 count, const void* data, u32 flags, tStatus& status);
  // *context 1 after a reservation, 0 after a failed one; no context is -52005.
  void irqReserve(u32 session, u64* context, tStatus& status);
  void irqUnreserve(u32 session, tStatus& status);
  // A context of 0 makes no wait: -52005.
  u32 irqWait(u32 session, u64 context, u32 irqs, u32 timeout, tStatus& status);

  // The checks of a bitfile text, then its download; a null text downloads
  // nothing but still asks the session.
  void downloadBitfile(u32 session, const char* xml, tStatus& status);
  void download(u32 session, const void* bitstream, u32 length, u32 flags, tStatus& status);
  // A server too old for the framing writes needs none: its -63194 is dropped.
  void downloadBegin(u32 session, tStatus& status);
  void downloadEnd(u32 session, tStatus& status);

  // Through the entry's access table; inline, as they are the whole of the
  // exported register functions.
  template <class T>
  T peek(u32 session, u32 offset, tStatus& status) {
    return readRegister<T>(table_, session, offset, status);
  }
  template <class T>
  void poke(u32 session, u32 offset, T value, tStatus& status) {
    writeRegister<T>(table_, session, offset, value, status);
  }

 private:
  tFpgaSessionTable* table_;
};
