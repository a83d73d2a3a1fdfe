// The plain device family: each export is one device call, with the caller's
// word converted once in and once out.
#include "TaVelSrv/exports/tExportCalls.h"
#include "tavelsrv/tavelsrv.h"

extern "C" {

// Answers 0 without looking at the attach code or at a session.
TAVELSRV_API i32 TaVelSrv_test32(void) { return 0; }

u32 TaVelSrv_device_open(const char* resource, i32* status) {
  tEntryStatus entry(status);
  return deviceCalls().open(resource, 1, entry.status());
}

u32 TaVelSrv_getDeviceByRsrcString(const char* resource, i32* status) {
  tEntryStatus entry(status);
  return deviceCalls().open(resource, 1, entry.status());
}

u32 TaVelSrv_device_openNoAliases(const char* resource, i32* status) {
  tEntryStatus entry(status);
  return deviceCalls().open(resource, 0, entry.status());
}

void TaVelSrv_device_close(u32 session, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().close(session, entry.status());
}

void TaVelSrv_releaseDevice(u32 session, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().close(session, entry.status());
}

char* TaVelSrv_device_getString(u32 session, u32 attribute, i32* status) {
  tEntryStatus entry(status);
  return deviceCalls().getString(session, attribute, entry.status());
}

u32 TaVelSrv_device_get32(u32 session, u32 attribute, i32* status) {
  tEntryStatus entry(status);
  return deviceCalls().get32(session, attribute, entry.status());
}

void TaVelSrv_device_setString(u32 session, u32 attribute, const char* value, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().setString(session, attribute, value, entry.status());
}

void TaVelSrv_device_set32(u32 session, u32 attribute, u32 value, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().set32(session, attribute, value, entry.status());
}

void TaVelSrv_device_eventEnable(u32 session, u32 event, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().eventEnable(session, event, entry.status());
}

void TaVelSrv_device_eventDisable(u32 session, u32 event, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().eventDisable(session, event, entry.status());
}

void TaVelSrv_device_eventWait(u32 session, u32 event, u32 timeout, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().eventWait(session, event, timeout, entry.status());
}

void TaVelSrv_device_configSet(u32 session, u32 configuration, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().configSet(session, configuration, entry.status());
}

void TaVelSrv_device_configAddFifoInputEx(u32 session, u32 channel, u32 baseAddress, u32 depth,
                                          u32 bitstreamVersion, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().configAddFifoInputEx(session, channel, baseAddress, depth, bitstreamVersion,
                                     entry.status());
}

void TaVelSrv_device_configAddFifoOutputEx(u32 session, u32 channel, u32 baseAddress, u32 depth,
                                           u32 bitstreamVersion, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().configAddFifoOutputEx(session, channel, baseAddress, depth, bitstreamVersion,
                                      entry.status());
}

void TaVelSrv_device_configAddFifoInput(u32 session, u32 channel, u32 address, u32 depth,
                                        i32* status) {
  tEntryStatus entry(status);
  deviceCalls().configAddFifoInput(session, channel, address, depth, entry.status());
}

void TaVelSrv_device_configAddFifoOutput(u32 session, u32 channel, u32 address, u32 depth,
                                         i32* status) {
  tEntryStatus entry(status);
  deviceCalls().configAddFifoOutput(session, channel, address, depth, entry.status());
}

void TaVelSrv_device_fifoConfig(u32 session, u32 channel, u32 depth, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().fifoConfig(session, channel, depth, entry.status());
}

void TaVelSrv_device_fifoStart(u32 session, u32 channel, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().fifoStart(session, channel, entry.status());
}

void TaVelSrv_device_fifoStop(u32 session, u32 channel, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().fifoStop(session, channel, entry.status());
}

void TaVelSrv_device_fifoStopAll(u32 session, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().fifoStopAll(session, entry.status());
}

void TaVelSrv_device_fifoRead(u32 session, u32 channel, u32* data, u32 count, u32 timeout,
                              u32* elementsRead, u32* remaining, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().fifoRead(session, channel, data, count, timeout, elementsRead, remaining,
                         entry.status());
}

void TaVelSrv_device_fifoWrite(u32 session, u32 channel, const u32* data, u32 count, u32 timeout,
                               u32* remaining, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().fifoWrite(session, channel, data, count, timeout, remaining, entry.status());
}

void TaVelSrv_device_readBlock(u32 session, u32 offset, u32 count, void* data, u32 flags,
                               i32* status) {
  tEntryStatus entry(status);
  deviceCalls().readBlock(session, offset, count, data, flags, entry.status());
}

void TaVelSrv_device_writeBlock(u32 session, u32 offset, u32 count, const void* data, u32 flags,
                                i32* status) {
  tEntryStatus entry(status);
  deviceCalls().writeBlock(session, offset, count, data, flags, entry.status());
}

u64 TaVelSrv_device_peek64(u32 session, u32 offset, i32* status) {
  tEntryStatus entry(status);
  return deviceCalls().peek<u64>(session, offset, entry.status());
}

u32 TaVelSrv_device_peek32(u32 session, u32 offset, i32* status) {
  tEntryStatus entry(status);
  return deviceCalls().peek<u32>(session, offset, entry.status());
}

u16 TaVelSrv_device_peek16(u32 session, u32 offset, i32* status) {
  tEntryStatus entry(status);
  return deviceCalls().peek<u16>(session, offset, entry.status());
}

u8 TaVelSrv_device_peek8(u32 session, u32 offset, i32* status) {
  tEntryStatus entry(status);
  return deviceCalls().peek<u8>(session, offset, entry.status());
}

void TaVelSrv_device_poke64(u32 session, u32 offset, u64 value, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().poke<u64>(session, offset, value, entry.status());
}

void TaVelSrv_device_poke32(u32 session, u32 offset, u32 value, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().poke<u32>(session, offset, value, entry.status());
}

void TaVelSrv_device_poke16(u32 session, u32 offset, u16 value, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().poke<u16>(session, offset, value, entry.status());
}

void TaVelSrv_device_poke8(u32 session, u32 offset, u8 value, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().poke<u8>(session, offset, value, entry.status());
}

void TaVelSrv_device_irqReserve(u32 session, u64* context, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().irqReserve(session, context, entry.status());
}

void TaVelSrv_device_irqUnreserve(u32 session, u64, i32* status) {
  tEntryStatus entry(status);
  deviceCalls().irqUnreserve(session, entry.status());
}

u32 TaVelSrv_device_irqWait(u32 session, u64 context, u32 irqs, u32 timeout, i32* status) {
  tEntryStatus entry(status);
  return deviceCalls().irqWait(session, context, irqs, timeout, entry.status());
}

}  // extern "C"
