// The plain device family: each export is one call on the session table or
// on the device session behind a handle.
#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tHandleRegisters.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tavelsrv/device/tFifoElementType.h"
#include "tavelsrv/tavelsrv.h"

namespace {

// Every FIFO of this family moves unsigned 32-bit words.
const tFifoElementType kWordElements = {7, 32, 32};

// The one call of a common-shape export, with the entry's read lock held.
template <class Call>
auto onSession(u32 handle, i32* word, Call call) {
  tEntryStatus status(word);
  tSessionReadAccess access(handle, status.status());
  return call(access.session(), status.status());
}

// Registers go through the entry's access table, not the session.
template <class T>
T peek(u32 handle, u32 offset, i32* word) {
  tEntryStatus status(word);
  return readRegister<T>(handle, offset, status.status());
}

template <class T>
void poke(u32 handle, u32 offset, T value, i32* word) {
  tEntryStatus status(word);
  writeRegister<T>(handle, offset, value, status.status());
}

u32 openSession(const char* resource, u8 resolveAliases, i32* word) {
  tEntryStatus status(word);
  tString text(resource ? resource : "");
  if (text.allocFailed) TAVEL_SET_STATUS(status.status(), kStatusOutOfMemory);
  tFpgaSessionTable* table = tFpgaSessionTable::instance();
  if (!table) TAVEL_SET_STATUS(status.status(), kStatusInternal);
  if (status.status().isError()) return 0;
  return table->open(text, resolveAliases, 0, status.status());
}

}  // namespace

extern "C" {

TAVELSRV_API i32 TaVelSrv_test32(void) { return 0; }

u32 TaVelSrv_device_open(const char* resource, i32* status) {
  return openSession(resource, 1, status);
}

u32 TaVelSrv_getDeviceByRsrcString(const char* resource, i32* status) {
  return openSession(resource, 1, status);
}

u32 TaVelSrv_device_openNoAliases(const char* resource, i32* status) {
  return openSession(resource, 0, status);
}

void TaVelSrv_device_close(u32 session, i32* status) {
  tEntryStatus outer(status);
  // Closed even when the caller's word already holds an error.
  tStatus closing;
  if (libraryAttachCode() >= 0) {
    tFpgaSessionTable* table = tFpgaSessionTable::instance();
    if (table) table->close(session, closing);
  }
  tStatus::merge(outer.status(), closing);
}

void TaVelSrv_releaseDevice(u32 session, i32* status) { TaVelSrv_device_close(session, status); }

char* TaVelSrv_device_getString(u32 session, u32 attribute, i32* status) {
  tEntryStatus outer(status);
  return fetchGrowingText(
      kDeviceStringCapacity,
      [session, attribute](char* buffer, u32 size, u32* needed, tStatus& status) {
        tSessionReadAccess access(session, status);
        access.session()->getString(attribute, buffer, size, needed, status);
      },
      outer.status());
}

u32 TaVelSrv_device_get32(u32 session, u32 attribute, i32* status) {
  return onSession(session, status,
                   [&](tFpgaSession* s, tStatus& st) { return s->get32(attribute, st); });
}

void TaVelSrv_device_setString(u32 session, u32 attribute, const char* value, i32* status) {
  onSession(session, status,
            [&](tFpgaSession* s, tStatus& st) { s->setString(attribute, value ? value : "", st); });
}

void TaVelSrv_device_set32(u32 session, u32 attribute, u32 value, i32* status) {
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) { s->set32(attribute, value, st); });
}

void TaVelSrv_device_eventEnable(u32 session, u32 event, i32* status) {
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) { s->eventEnable(event, st); });
}

void TaVelSrv_device_eventDisable(u32 session, u32 event, i32* status) {
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) { s->eventDisable(event, st); });
}

void TaVelSrv_device_eventWait(u32 session, u32 event, u32 timeout, i32* status) {
  onSession(session, status,
            [&](tFpgaSession* s, tStatus& st) { s->eventWait(event, timeout, st); });
}

void TaVelSrv_device_configSet(u32 session, u32 configuration, i32* status) {
  onSession(session, status,
            [&](tFpgaSession* s, tStatus& st) { s->configSet(configuration, st); });
}

void TaVelSrv_device_configAddFifoInputEx(u32 session, u32 channel, u32 baseAddress, u32 depth,
                                          u32 bitstreamVersion, i32* status) {
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) {
    s->configAddFifoInputEx(channel, baseAddress, depth, &kWordElements, bitstreamVersion, st);
  });
}

void TaVelSrv_device_configAddFifoOutputEx(u32 session, u32 channel, u32 baseAddress, u32 depth,
                                           u32 bitstreamVersion, i32* status) {
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) {
    s->configAddFifoOutputEx(channel, baseAddress, depth, &kWordElements, bitstreamVersion, st);
  });
}

void TaVelSrv_device_configAddFifoInput(u32 session, u32 channel, u32 address, u32 depth,
                                        i32* status) {
  TaVelSrv_device_configAddFifoInputEx(session, channel, address - kLegacyFifoAddressOffset, depth,
                                       0, status);
}

void TaVelSrv_device_configAddFifoOutput(u32 session, u32 channel, u32 address, u32 depth,
                                         i32* status) {
  TaVelSrv_device_configAddFifoOutputEx(session, channel, address - kLegacyFifoAddressOffset, depth,
                                        0, status);
}

void TaVelSrv_device_fifoConfig(u32 session, u32 channel, u32 depth, i32* status) {
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) {
    s->fifoConfig(channel, depth, nullptr, nullptr, st);
  });
}

void TaVelSrv_device_fifoStart(u32 session, u32 channel, i32* status) {
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) { s->fifoStart(channel, st); });
}

void TaVelSrv_device_fifoStop(u32 session, u32 channel, i32* status) {
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) { s->fifoStop(channel, st); });
}

void TaVelSrv_device_fifoStopAll(u32 session, i32* status) {
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) { s->fifoStopAll(st); });
}

void TaVelSrv_device_fifoRead(u32 session, u32 channel, u32* data, u32 count, u32 timeout,
                              u32* elementsRead, u32* remaining, i32* status) {
  tEntryStatus outer(status);
  if (!data && count) TAVEL_SET_STATUS(outer.status(), kStatusInvalidArgument);
  // The counts are optional for the caller; the session always gets somewhere to put them.
  u32 readHere = 0, remainingHere = 0;
  tSessionReadAccess access(session, outer.status());
  access.session()->fifoRead(channel, data, count, &kWordElements, timeout,
                             elementsRead ? elementsRead : &readHere,
                             remaining ? remaining : &remainingHere, outer.status());
}

void TaVelSrv_device_fifoWrite(u32 session, u32 channel, const u32* data, u32 count, u32 timeout,
                               u32* remaining, i32* status) {
  tEntryStatus outer(status);
  if (!data && count) TAVEL_SET_STATUS(outer.status(), kStatusInvalidArgument);
  u32 remainingHere = 0;
  tSessionReadAccess access(session, outer.status());
  access.session()->fifoWrite(channel, data, count, &kWordElements, timeout,
                              remaining ? remaining : &remainingHere, outer.status());
}

void TaVelSrv_device_readBlock(u32 session, u32 offset, u32 count, void* data, u32 flags,
                               i32* status) {
  tEntryStatus outer(status);
  if (!data && count) TAVEL_SET_STATUS(outer.status(), kStatusInvalidArgument);
  tSessionReadAccess access(session, outer.status());
  access.session()->readBlock(offset, count, data, flags, outer.status());
}

void TaVelSrv_device_writeBlock(u32 session, u32 offset, u32 count, const void* data, u32 flags,
                                i32* status) {
  tEntryStatus outer(status);
  if (!data && count) TAVEL_SET_STATUS(outer.status(), kStatusInvalidArgument);
  tSessionReadAccess access(session, outer.status());
  access.session()->writeBlock(offset, count, data, flags, outer.status());
}

u64 TaVelSrv_device_peek64(u32 session, u32 offset, i32* status) {
  return peek<u64>(session, offset, status);
}

u32 TaVelSrv_device_peek32(u32 session, u32 offset, i32* status) {
  return peek<u32>(session, offset, status);
}

u16 TaVelSrv_device_peek16(u32 session, u32 offset, i32* status) {
  return peek<u16>(session, offset, status);
}

u8 TaVelSrv_device_peek8(u32 session, u32 offset, i32* status) {
  return peek<u8>(session, offset, status);
}

void TaVelSrv_device_poke64(u32 session, u32 offset, u64 value, i32* status) {
  poke<u64>(session, offset, value, status);
}

void TaVelSrv_device_poke32(u32 session, u32 offset, u32 value, i32* status) {
  poke<u32>(session, offset, value, status);
}

void TaVelSrv_device_poke16(u32 session, u32 offset, u16 value, i32* status) {
  poke<u16>(session, offset, value, status);
}

void TaVelSrv_device_poke8(u32 session, u32 offset, u8 value, i32* status) {
  poke<u8>(session, offset, value, status);
}

void TaVelSrv_device_irqReserve(u32 session, u64* context, i32* status) {
  if (!context) {
    tEntryStatus outer(status);
    TAVEL_SET_STATUS(outer.status(), kStatusInvalidArgument);
    return;
  }
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) {
    s->irqReserve(st);
    *context = st.isError() ? 0 : 1;
  });
}

void TaVelSrv_device_irqUnreserve(u32 session, u64, i32* status) {
  onSession(session, status, [&](tFpgaSession* s, tStatus& st) { s->irqUnreserve(st); });
}

u32 TaVelSrv_device_irqWait(u32 session, u64 context, u32 irqs, u32 timeout, i32* status) {
  // Without a context the wait is not made, whatever the handle.
  if (context == 0) {
    tEntryStatus outer(status);
    TAVEL_SET_STATUS(outer.status(), kStatusInvalidArgument);
    return 0;
  }
  return onSession(session, status,
                   [&](tFpgaSession* s, tStatus& st) { return s->irqWait(irqs, timeout, st); });
}

}  // extern "C"
