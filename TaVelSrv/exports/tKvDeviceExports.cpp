// The host-environment variants of the device family by session handle: each
// runs the plain function on a word that starts at 0 (or at the caller's
// statusIn) and returns it.
#include "TaVelSrv/conversions/tKvBoundMemory.h"
#include "TaVelSrv/exports/tKvCleanup.h"
#include "TaVelSrv/exports/tKvDeviceCalls.h"
#include "TaVelSrv/library/tLibrary.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/tavelsrvkv.h"

namespace {

constexpr u32 kAtomicBlockFlags = 4;

// The plain peek's result stored through a value pointer that must be there.
template <class T, class Peek>
i32 peekInto(T* value, Peek peek) {
  if (!value) return kStatusInvalidArgument;
  return onWord([&](i32* word) { *value = peek(word); });
}

}  // namespace

extern "C" {

int32_t TaVelSrvKV_device_open(TaVelSrvKV_handle resource, uint32_t* session) {
  return kvOpen(resource, session);
}

int32_t TaVelSrvKV_getDeviceByRsrcString(TaVelSrvKV_handle resource, uint32_t* session) {
  if (!session) return kStatusInvalidArgument;
  *session = 0;
  i32 word = 0;
  tHostText text(resource, word);
  *session = TaVelSrv_device_open(text.cStr(), &word);
  return word;
}

int32_t TaVelSrvKV_device_close(uint32_t session) {
  return closeHostEnvironmentSession(kvBoundRuntime().cleanup, session);
}

int32_t TaVelSrvKV_releaseDevice(uint32_t session) { return TaVelSrvKV_device_close(session); }

int32_t TaVelSrvKV_device_get32(uint32_t session, uint32_t attribute, uint32_t* value) {
  return peekInto(value,
                  [&](i32* word) { return TaVelSrv_device_get32(session, attribute, word); });
}

int32_t TaVelSrvKV_device_getString(uint32_t session, uint32_t attribute, TaVelSrvKV_handle out) {
  tKvBoundMemory bound;
  return kvGetString(bound, session, attribute, out);
}

int32_t TaVelSrvKV_device_set32(uint32_t session, uint32_t attribute, uint32_t value) {
  return onWord([&](i32* word) { TaVelSrv_device_set32(session, attribute, value, word); });
}

int32_t TaVelSrvKV_device_setString(uint32_t session, uint32_t attribute, TaVelSrvKV_handle value) {
  return onWord([&](i32* word) {
    tHostText text(value, *word);
    TaVelSrv_device_setString(session, attribute, text.cStr(), word);
  });
}

int32_t TaVelSrvKV_device_eventEnable(uint32_t session, uint32_t event) {
  i32 word = 0;
  TaVelSrv_device_eventEnable(session, event, &word);
  if (word < 0 || renewSessionCleanup(kvBoundRuntime().cleanup, session)) return word;
  TaVelSrv_device_eventDisable(session, event, &word);
  return word < 0 ? word : kStatusInternal;
}

int32_t TaVelSrvKV_device_eventDisable(uint32_t session, uint32_t event) {
  return onWord([&](i32* word) { TaVelSrv_device_eventDisable(session, event, word); });
}

int32_t TaVelSrvKV_device_eventWait(uint32_t session, uint32_t event, uint32_t timeout) {
  return onWord([&](i32* word) { TaVelSrv_device_eventWait(session, event, timeout, word); });
}

int32_t TaVelSrvKV_device_configSet(uint32_t session, uint32_t configuration) {
  return onWord([&](i32* word) { TaVelSrv_device_configSet(session, configuration, word); });
}

int32_t TaVelSrvKV_device_configAddFifoInput(uint32_t session, uint32_t channel, uint32_t address,
                                             uint32_t depth) {
  return onWord([&](i32* word) {
    TaVelSrv_device_configAddFifoInput(session, channel, address, depth, word);
  });
}

int32_t TaVelSrvKV_device_configAddFifoOutput(uint32_t session, uint32_t channel, uint32_t address,
                                              uint32_t depth) {
  return onWord([&](i32* word) {
    TaVelSrv_device_configAddFifoOutput(session, channel, address, depth, word);
  });
}

int32_t TaVelSrvKV_device_configAddFifoInputEx(uint32_t session, uint32_t channel,
                                               uint32_t baseAddress, uint32_t depth,
                                               uint32_t bitstreamVersion) {
  return onWord([&](i32* word) {
    TaVelSrv_device_configAddFifoInputEx(session, channel, baseAddress, depth, bitstreamVersion,
                                         word);
  });
}

int32_t TaVelSrvKV_device_configAddFifoOutputEx(uint32_t session, uint32_t channel,
                                                uint32_t baseAddress, uint32_t depth,
                                                uint32_t bitstreamVersion) {
  return onWord([&](i32* word) {
    TaVelSrv_device_configAddFifoOutputEx(session, channel, baseAddress, depth, bitstreamVersion,
                                          word);
  });
}

int32_t TaVelSrvKV_device_fifoConfig(uint32_t session, uint32_t channel, uint32_t depth) {
  return onWord([&](i32* word) { TaVelSrv_device_fifoConfig(session, channel, depth, word); });
}

int32_t TaVelSrvKV_device_fifoStart(uint32_t session, uint32_t channel) {
  return onWord([&](i32* word) { TaVelSrv_device_fifoStart(session, channel, word); });
}

int32_t TaVelSrvKV_device_fifoStop(uint32_t session, uint32_t channel) {
  return onWord([&](i32* word) { TaVelSrv_device_fifoStop(session, channel, word); });
}

int32_t TaVelSrvKV_device_fifoStopAll(uint32_t session) {
  return onWord([&](i32* word) { TaVelSrv_device_fifoStopAll(session, word); });
}

int32_t TaVelSrvKV_device_fifoRead(uint32_t session, uint32_t channel, uint32_t timeout,
                                   int32_t statusIn, uint32_t count, TaVelSrvKV_handle data,
                                   uint32_t* remaining) {
  tKvBoundMemory bound;
  return kvFifoRead(bound, session, channel, timeout, statusIn, count, data, remaining);
}

int32_t TaVelSrvKV_device_fifoWrite(uint32_t session, uint32_t channel, uint32_t timeout,
                                    int32_t statusIn, TaVelSrvKV_handle data, uint32_t* remaining) {
  return kvFifoWrite(session, channel, timeout, statusIn, data, remaining);
}

int32_t TaVelSrvKV_device_readBlock(uint32_t session, uint32_t offset, uint32_t count,
                                    TaVelSrvKV_handle data, uint32_t flags) {
  tKvBoundMemory bound;
  return kvReadBlock(bound, session, offset, count, data, flags);
}

int32_t TaVelSrvKV_device_writeBlock(uint32_t session, uint32_t offset, TaVelSrvKV_handle data,
                                     uint32_t flags) {
  return kvWriteBlock(session, offset, data, flags);
}

int32_t TaVelSrvKV_device_atomicRead32(uint32_t session, uint32_t offset, uint32_t, uint32_t count,
                                       TaVelSrvKV_handle data) {
  return TaVelSrvKV_device_readBlock(session, offset, count, data, kAtomicBlockFlags);
}

int32_t TaVelSrvKV_device_atomicWrite32(uint32_t session, uint32_t offset, uint32_t,
                                        TaVelSrvKV_handle data) {
  return TaVelSrvKV_device_writeBlock(session, offset, data, kAtomicBlockFlags);
}

int32_t TaVelSrvKV_device_peek64(uint32_t session, uint32_t offset, uint64_t* value) {
  return peekInto(value, [&](i32* word) { return TaVelSrv_device_peek64(session, offset, word); });
}

int32_t TaVelSrvKV_device_peek32(uint32_t session, uint32_t offset, uint32_t* value) {
  return peekInto(value, [&](i32* word) { return TaVelSrv_device_peek32(session, offset, word); });
}

int32_t TaVelSrvKV_device_peek16(uint32_t session, uint32_t offset, uint16_t* value) {
  return peekInto(value, [&](i32* word) { return TaVelSrv_device_peek16(session, offset, word); });
}

int32_t TaVelSrvKV_device_peek8(uint32_t session, uint32_t offset, uint8_t* value) {
  return peekInto(value, [&](i32* word) { return TaVelSrv_device_peek8(session, offset, word); });
}

int32_t TaVelSrvKV_device_poke64(uint32_t session, uint32_t offset, uint64_t value) {
  return onWord([&](i32* word) { TaVelSrv_device_poke64(session, offset, value, word); });
}

int32_t TaVelSrvKV_device_poke32(uint32_t session, uint32_t offset, uint32_t value) {
  return onWord([&](i32* word) { TaVelSrv_device_poke32(session, offset, value, word); });
}

int32_t TaVelSrvKV_device_poke16(uint32_t session, uint32_t offset, uint16_t value) {
  return onWord([&](i32* word) { TaVelSrv_device_poke16(session, offset, value, word); });
}

int32_t TaVelSrvKV_device_poke8(uint32_t session, uint32_t offset, uint8_t value) {
  return onWord([&](i32* word) { TaVelSrv_device_poke8(session, offset, value, word); });
}

int32_t TaVelSrvKV_device_downloadBegin(uint32_t session) {
  i32 word = 0;
  TaVelSrv_device_downloadBegin(session, &word);
  if (word < 0 || renewSessionCleanup(kvBoundRuntime().cleanup, session)) return word;
  i32 aborting = 0;
  TaVelSrv_device_set32(session, tDeviceAttribute::tNumeric::kDownloadPhase,
                        tDeviceAttribute::kDownloadPhaseAbort, &aborting);
  return kStatusInternal;
}

int32_t TaVelSrvKV_device_downloadEnd(uint32_t session) {
  return onWord([&](i32* word) { TaVelSrv_device_downloadEnd(session, word); });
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
