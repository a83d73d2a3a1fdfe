// The host-environment variants of the device family by session handle: each
// runs the device call on a word that starts at 0 (or at the caller's
// statusIn) and returns it.
#include "TaVelSrv/conversions/tKvBoundMemory.h"
#include "TaVelSrv/exports/tKvExportCalls.h"
#include "tavelsrv/tavelsrvkv.h"

namespace {

// The low four bits of the flags give the element width that the block functions look up: 4 & 15 =
// 4, and no other bit is set.
constexpr u32 kAtomicBlockFlags = 4;

}  // namespace

extern "C" {

int32_t TaVelSrvKV_device_open(TaVelSrvKV_handle resource, uint32_t* session) {
  return onKvCall([&](tStatus& status) { kvDeviceCalls().open(resource, session, status); });
}

int32_t TaVelSrvKV_getDeviceByRsrcString(TaVelSrvKV_handle resource, uint32_t* session) {
  return onKvCall(
      [&](tStatus& status) { kvDeviceCalls().openUnregistered(resource, session, status); });
}

int32_t TaVelSrvKV_device_close(uint32_t session) {
  return onKvCall([&](tStatus& status) { kvDeviceCalls().close(session, status); });
}

int32_t TaVelSrvKV_releaseDevice(uint32_t session) {
  return onKvCall([&](tStatus& status) { kvDeviceCalls().close(session, status); });
}

int32_t TaVelSrvKV_device_get32(uint32_t session, uint32_t attribute, uint32_t* value) {
  return readInto(value,
                  [&](tStatus& status) { return deviceCalls().get32(session, attribute, status); });
}

int32_t TaVelSrvKV_device_getString(uint32_t session, uint32_t attribute, TaVelSrvKV_handle out) {
  return onKvCall([&](tStatus& status) {
    tKvBoundMemory bound;
    kvDeviceCalls().getString(bound, session, attribute, out, status);
  });
}

int32_t TaVelSrvKV_device_set32(uint32_t session, uint32_t attribute, uint32_t value) {
  return onCall([&](tStatus& status) { deviceCalls().set32(session, attribute, value, status); });
}

int32_t TaVelSrvKV_device_setString(uint32_t session, uint32_t attribute, TaVelSrvKV_handle value) {
  return onKvCall(
      [&](tStatus& status) { kvDeviceCalls().setString(session, attribute, value, status); });
}

int32_t TaVelSrvKV_device_eventEnable(uint32_t session, uint32_t event) {
  return onKvCall([&](tStatus& status) { kvDeviceCalls().eventEnable(session, event, status); });
}

int32_t TaVelSrvKV_device_eventDisable(uint32_t session, uint32_t event) {
  return onCall([&](tStatus& status) { deviceCalls().eventDisable(session, event, status); });
}

int32_t TaVelSrvKV_device_eventWait(uint32_t session, uint32_t event, uint32_t timeout) {
  return onCall([&](tStatus& status) { deviceCalls().eventWait(session, event, timeout, status); });
}

int32_t TaVelSrvKV_device_configSet(uint32_t session, uint32_t configuration) {
  return onCall([&](tStatus& status) { deviceCalls().configSet(session, configuration, status); });
}

int32_t TaVelSrvKV_device_configAddFifoInput(uint32_t session, uint32_t channel, uint32_t address,
                                             uint32_t depth) {
  return onCall([&](tStatus& status) {
    deviceCalls().configAddFifoInput(session, channel, address, depth, status);
  });
}

int32_t TaVelSrvKV_device_configAddFifoOutput(uint32_t session, uint32_t channel, uint32_t address,
                                              uint32_t depth) {
  return onCall([&](tStatus& status) {
    deviceCalls().configAddFifoOutput(session, channel, address, depth, status);
  });
}

int32_t TaVelSrvKV_device_configAddFifoInputEx(uint32_t session, uint32_t channel,
                                               uint32_t baseAddress, uint32_t depth,
                                               uint32_t bitstreamVersion) {
  return onCall([&](tStatus& status) {
    deviceCalls().configAddFifoInputEx(session, channel, baseAddress, depth, bitstreamVersion,
                                       status);
  });
}

int32_t TaVelSrvKV_device_configAddFifoOutputEx(uint32_t session, uint32_t channel,
                                                uint32_t baseAddress, uint32_t depth,
                                                uint32_t bitstreamVersion) {
  return onCall([&](tStatus& status) {
    deviceCalls().configAddFifoOutputEx(session, channel, baseAddress, depth, bitstreamVersion,
                                        status);
  });
}

int32_t TaVelSrvKV_device_fifoConfig(uint32_t session, uint32_t channel, uint32_t depth) {
  return onCall(
      [&](tStatus& status) { deviceCalls().fifoConfig(session, channel, depth, status); });
}

int32_t TaVelSrvKV_device_fifoStart(uint32_t session, uint32_t channel) {
  return onCall([&](tStatus& status) { deviceCalls().fifoStart(session, channel, status); });
}

int32_t TaVelSrvKV_device_fifoStop(uint32_t session, uint32_t channel) {
  return onCall([&](tStatus& status) { deviceCalls().fifoStop(session, channel, status); });
}

int32_t TaVelSrvKV_device_fifoStopAll(uint32_t session) {
  return onCall([&](tStatus& status) { deviceCalls().fifoStopAll(session, status); });
}

int32_t TaVelSrvKV_device_fifoRead(uint32_t session, uint32_t channel, uint32_t timeout,
                                   int32_t statusIn, uint32_t count, TaVelSrvKV_handle data,
                                   uint32_t* remaining) {
  return onKvCall([&](tStatus& status) {
    tKvBoundMemory bound;
    kvDeviceCalls().fifoRead(bound, session, channel, timeout, statusIn, count, data, remaining,
                             status);
  });
}

int32_t TaVelSrvKV_device_fifoWrite(uint32_t session, uint32_t channel, uint32_t timeout,
                                    int32_t statusIn, TaVelSrvKV_handle data, uint32_t* remaining) {
  return onKvCall([&](tStatus& status) {
    kvDeviceCalls().fifoWrite(session, channel, timeout, statusIn, data, remaining, status);
  });
}

int32_t TaVelSrvKV_device_readBlock(uint32_t session, uint32_t offset, uint32_t count,
                                    TaVelSrvKV_handle data, uint32_t flags) {
  return onKvCall([&](tStatus& status) {
    tKvBoundMemory bound;
    kvDeviceCalls().readBlock(bound, session, offset, count, data, flags, status);
  });
}

int32_t TaVelSrvKV_device_writeBlock(uint32_t session, uint32_t offset, TaVelSrvKV_handle data,
                                     uint32_t flags) {
  return onKvCall(
      [&](tStatus& status) { kvDeviceCalls().writeBlock(session, offset, data, flags, status); });
}

int32_t TaVelSrvKV_device_atomicRead32(uint32_t session, uint32_t offset, uint32_t, uint32_t count,
                                       TaVelSrvKV_handle data) {
  return onKvCall([&](tStatus& status) {
    tKvBoundMemory bound;
    kvDeviceCalls().readBlock(bound, session, offset, count, data, kAtomicBlockFlags, status);
  });
}

int32_t TaVelSrvKV_device_atomicWrite32(uint32_t session, uint32_t offset, uint32_t,
                                        TaVelSrvKV_handle data) {
  return onKvCall([&](tStatus& status) {
    kvDeviceCalls().writeBlock(session, offset, data, kAtomicBlockFlags, status);
  });
}

int32_t TaVelSrvKV_device_peek64(uint32_t session, uint32_t offset, uint64_t* value) {
  return readInto(
      value, [&](tStatus& status) { return deviceCalls().peek<u64>(session, offset, status); });
}

int32_t TaVelSrvKV_device_peek32(uint32_t session, uint32_t offset, uint32_t* value) {
  return readInto(
      value, [&](tStatus& status) { return deviceCalls().peek<u32>(session, offset, status); });
}

int32_t TaVelSrvKV_device_peek16(uint32_t session, uint32_t offset, uint16_t* value) {
  return readInto(
      value, [&](tStatus& status) { return deviceCalls().peek<u16>(session, offset, status); });
}

int32_t TaVelSrvKV_device_peek8(uint32_t session, uint32_t offset, uint8_t* value) {
  return readInto(value,
                  [&](tStatus& status) { return deviceCalls().peek<u8>(session, offset, status); });
}

int32_t TaVelSrvKV_device_poke64(uint32_t session, uint32_t offset, uint64_t value) {
  return onCall([&](tStatus& status) { deviceCalls().poke<u64>(session, offset, value, status); });
}

int32_t TaVelSrvKV_device_poke32(uint32_t session, uint32_t offset, uint32_t value) {
  return onCall([&](tStatus& status) { deviceCalls().poke<u32>(session, offset, value, status); });
}

int32_t TaVelSrvKV_device_poke16(uint32_t session, uint32_t offset, uint16_t value) {
  return onCall([&](tStatus& status) { deviceCalls().poke<u16>(session, offset, value, status); });
}

int32_t TaVelSrvKV_device_poke8(uint32_t session, uint32_t offset, uint8_t value) {
  return onCall([&](tStatus& status) { deviceCalls().poke<u8>(session, offset, value, status); });
}

int32_t TaVelSrvKV_device_downloadBegin(uint32_t session) {
  return onKvCall([&](tStatus& status) { kvDeviceCalls().downloadBegin(session, status); });
}

int32_t TaVelSrvKV_device_downloadEnd(uint32_t session) {
  return onCall([&](tStatus& status) { deviceCalls().downloadEnd(session, status); });
}

int32_t TaVelSrvKV_irqReserve(void) {
  if (tLibraryRoot* library = tLibraryRoot::current()) library->kvReservations().reserve();
  return 0;
}

int32_t TaVelSrvKV_irqUnreserve(void) {
  if (tLibraryRoot* library = tLibraryRoot::current()) library->kvReservations().unreserve();
  return 0;
}

}  // extern "C"
