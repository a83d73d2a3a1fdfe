#include "TaVelSrv/calls/tDeviceCalls.h"

#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tavelsrv/device/tFifoElementType.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// Every FIFO of these calls moves unsigned 32-bit words.
const tFifoElementType kWordElements = {7, 32, 32};

// The one call on the device session, with the entry's read lock held.
template <class Call>
auto onSession(tFpgaSessionTable* table, u32 handle, tStatus& status, Call call) {
  tSessionReadAccess access(table, handle, status);
  return call(access.session(), status);
}

}  // namespace

u32 tDeviceCalls::open(const char* resource, u8 resolveAliases, tStatus& status) {
  tString text(resource ? resource : "");
  if (text.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  if (!table_) TAVEL_SET_STATUS(status, kStatusInternal);
  if (status.isError()) return 0;
  return table_->open(text, resolveAliases, 0, status);
}

void tDeviceCalls::close(u32 session, tStatus& status) {
  tStatus closing;
  if (table_) table_->close(session, closing);
  tStatus::merge(status, closing);
}

char* tDeviceCalls::getString(u32 session, u32 attribute, tStatus& status) {
  tFpgaSessionTable* table = table_;
  return fetchGrowingText(
      kDeviceStringCapacity,
      [table, session, attribute](char* buffer, u32 size, u32* needed, tStatus& attempt) {
        tSessionReadAccess access(table, session, attempt);
        access.session()->getString(attribute, buffer, size, needed, attempt);
      },
      status);
}

u32 tDeviceCalls::get32(u32 session, u32 attribute, tStatus& status) {
  return onSession(table_, session, status,
                   [&](tFpgaSession* s, tStatus& st) { return s->get32(attribute, st); });
}

void tDeviceCalls::setString(u32 session, u32 attribute, const char* value, tStatus& status) {
  onSession(table_, session, status,
            [&](tFpgaSession* s, tStatus& st) { s->setString(attribute, value ? value : "", st); });
}

void tDeviceCalls::set32(u32 session, u32 attribute, u32 value, tStatus& status) {
  onSession(table_, session, status,
            [&](tFpgaSession* s, tStatus& st) { s->set32(attribute, value, st); });
}

void tDeviceCalls::eventEnable(u32 session, u32 event, tStatus& status) {
  onSession(table_, session, status,
            [&](tFpgaSession* s, tStatus& st) { s->eventEnable(event, st); });
}

void tDeviceCalls::eventDisable(u32 session, u32 event, tStatus& status) {
  onSession(table_, session, status,
            [&](tFpgaSession* s, tStatus& st) { s->eventDisable(event, st); });
}

void tDeviceCalls::eventWait(u32 session, u32 event, u32 timeout, tStatus& status) {
  onSession(table_, session, status,
            [&](tFpgaSession* s, tStatus& st) { s->eventWait(event, timeout, st); });
}

void tDeviceCalls::configSet(u32 session, u32 configuration, tStatus& status) {
  onSession(table_, session, status,
            [&](tFpgaSession* s, tStatus& st) { s->configSet(configuration, st); });
}

void tDeviceCalls::configAddFifoInputEx(u32 session, u32 channel, u32 baseAddress, u32 depth,
                                        u32 bitstreamVersion, tStatus& status) {
  onSession(table_, session, status, [&](tFpgaSession* s, tStatus& st) {
    s->configAddFifoInputEx(channel, baseAddress, depth, &kWordElements, bitstreamVersion, st);
  });
}

void tDeviceCalls::configAddFifoOutputEx(u32 session, u32 channel, u32 baseAddress, u32 depth,
                                         u32 bitstreamVersion, tStatus& status) {
  onSession(table_, session, status, [&](tFpgaSession* s, tStatus& st) {
    s->configAddFifoOutputEx(channel, baseAddress, depth, &kWordElements, bitstreamVersion, st);
  });
}

void tDeviceCalls::configAddFifoInput(u32 session, u32 channel, u32 address, u32 depth,
                                      tStatus& status) {
  configAddFifoInputEx(session, channel, address - kLegacyFifoAddressOffset, depth, 0, status);
}

void tDeviceCalls::configAddFifoOutput(u32 session, u32 channel, u32 address, u32 depth,
                                       tStatus& status) {
  configAddFifoOutputEx(session, channel, address - kLegacyFifoAddressOffset, depth, 0, status);
}

void tDeviceCalls::fifoConfig(u32 session, u32 channel, u32 depth, tStatus& status) {
  onSession(table_, session, status, [&](tFpgaSession* s, tStatus& st) {
    s->fifoConfig(channel, depth, nullptr, nullptr, st);
  });
}

void tDeviceCalls::fifoStart(u32 session, u32 channel, tStatus& status) {
  onSession(table_, session, status,
            [&](tFpgaSession* s, tStatus& st) { s->fifoStart(channel, st); });
}

void tDeviceCalls::fifoStop(u32 session, u32 channel, tStatus& status) {
  onSession(table_, session, status,
            [&](tFpgaSession* s, tStatus& st) { s->fifoStop(channel, st); });
}

void tDeviceCalls::fifoStopAll(u32 session, tStatus& status) {
  onSession(table_, session, status, [&](tFpgaSession* s, tStatus& st) { s->fifoStopAll(st); });
}

void tDeviceCalls::fifoRead(u32 session, u32 channel, u32* data, u32 count, u32 timeout,
                            u32* elementsRead, u32* remaining, tStatus& status) {
  if (!data && count) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  // The session always gets somewhere to put the counts.
  u32 readHere = 0, remainingHere = 0;
  tSessionReadAccess access(table_, session, status);
  access.session()->fifoRead(channel, data, count, &kWordElements, timeout,
                             elementsRead ? elementsRead : &readHere,
                             remaining ? remaining : &remainingHere, status);
}

void tDeviceCalls::fifoWrite(u32 session, u32 channel, const u32* data, u32 count, u32 timeout,
                             u32* remaining, tStatus& status) {
  if (!data && count) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  u32 remainingHere = 0;
  tSessionReadAccess access(table_, session, status);
  access.session()->fifoWrite(channel, data, count, &kWordElements, timeout,
                              remaining ? remaining : &remainingHere, status);
}

void tDeviceCalls::readBlock(u32 session, u32 offset, u32 count, void* data, u32 flags,
                             tStatus& status) {
  if (!data && count) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tSessionReadAccess access(table_, session, status);
  access.session()->readBlock(offset, count, data, flags, status);
}

void tDeviceCalls::writeBlock(u32 session, u32 offset, u32 count, const void* data, u32 flags,
                              tStatus& status) {
  if (!data && count) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tSessionReadAccess access(table_, session, status);
  access.session()->writeBlock(offset, count, data, flags, status);
}

void tDeviceCalls::irqReserve(u32 session, u64* context, tStatus& status) {
  if (!context) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  onSession(table_, session, status, [&](tFpgaSession* s, tStatus& st) {
    s->irqReserve(st);
    *context = st.isError() ? 0 : 1;
  });
}

void tDeviceCalls::irqUnreserve(u32 session, tStatus& status) {
  onSession(table_, session, status, [&](tFpgaSession* s, tStatus& st) { s->irqUnreserve(st); });
}

u32 tDeviceCalls::irqWait(u32 session, u64 context, u32 irqs, u32 timeout, tStatus& status) {
  if (context == 0) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return 0;
  }
  return onSession(table_, session, status,
                   [&](tFpgaSession* s, tStatus& st) { return s->irqWait(irqs, timeout, st); });
}
