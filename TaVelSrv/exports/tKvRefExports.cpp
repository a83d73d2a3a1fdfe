// The host-environment variants of the device family by reference block.
#include "TaVelSrv/exports/tKvExportCalls.h"
#include "tavelsrv/tavelsrvkv.h"

extern "C" {

int32_t TaVelSrvKVRef_device_open(TaVelSrvKV_handle resource, tKvReference** out) {
  return onKvCall([&](tStatus& status) { kvReferenceCalls().open(resource, out, status); });
}

int32_t TaVelSrvKVRef_device_open_mycall(TaVelSrvKV_handle resource, tKvReference** out) {
  return onKvCall([&](tStatus& status) { kvReferenceCalls().open(resource, out, status); });
}

int32_t TaVelSrvKVRef_device_close(tKvReference** ref) {
  return onKvCall([&](tStatus& status) { kvReferenceCalls().close(ref, status); });
}

int32_t TaVelSrvKVRef_device_get32(tKvReference** ref, uint32_t attribute, uint32_t* value) {
  return readInto(value, [&](tStatus& status) {
    return deviceCalls().get32(tKvReferences::sessionOrZero(ref), attribute, status);
  });
}

int32_t TaVelSrvKVRef_device_getString(tKvReference** ref, uint32_t attribute,
                                       TaVelSrvKV_handle out) {
  return onKvCall(
      [&](tStatus& status) { kvReferenceCalls().getString(ref, attribute, out, status); });
}

int32_t TaVelSrvKVRef_device_set32(tKvReference** ref, uint32_t attribute, uint32_t value) {
  return onKvCall(
      [&](tStatus& status) { kvReferenceCalls().set32(ref, attribute, value, status); });
}

int32_t TaVelSrvKVRef_device_setString(tKvReference** ref, uint32_t attribute,
                                       TaVelSrvKV_handle value) {
  return onKvCall([&](tStatus& status) {
    kvDeviceCalls().setString(tKvReferences::sessionOrZero(ref), attribute, value, status);
  });
}

int32_t TaVelSrvKVRef_device_configSet(tKvReference** ref, uint32_t configuration) {
  return onCall([&](tStatus& status) {
    deviceCalls().configSet(tKvReferences::sessionOrZero(ref), configuration, status);
  });
}

int32_t TaVelSrvKVRef_device_configAddFifoInputEx(tKvReference** ref, uint32_t channel,
                                                  uint32_t baseAddress, uint32_t depth,
                                                  uint32_t bitstreamVersion) {
  return onCall([&](tStatus& status) {
    deviceCalls().configAddFifoInputEx(tKvReferences::sessionOrZero(ref), channel, baseAddress,
                                       depth, bitstreamVersion, status);
  });
}

int32_t TaVelSrvKVRef_device_configAddFifoOutputEx(tKvReference** ref, uint32_t channel,
                                                   uint32_t baseAddress, uint32_t depth,
                                                   uint32_t bitstreamVersion) {
  return onCall([&](tStatus& status) {
    deviceCalls().configAddFifoOutputEx(tKvReferences::sessionOrZero(ref), channel, baseAddress,
                                        depth, bitstreamVersion, status);
  });
}

int32_t TaVelSrvKVRef_device_fifoConfig(tKvReference** ref, uint32_t channel, uint32_t depth) {
  return onCall([&](tStatus& status) {
    deviceCalls().fifoConfig(tKvReferences::sessionOrZero(ref), channel, depth, status);
  });
}

int32_t TaVelSrvKVRef_device_fifoStart(tKvReference** ref, uint32_t channel) {
  return onCall([&](tStatus& status) {
    deviceCalls().fifoStart(tKvReferences::sessionOrZero(ref), channel, status);
  });
}

int32_t TaVelSrvKVRef_device_fifoStop(tKvReference** ref, uint32_t channel) {
  return onCall([&](tStatus& status) {
    deviceCalls().fifoStop(tKvReferences::sessionOrZero(ref), channel, status);
  });
}

int32_t TaVelSrvKVRef_device_fifoStopAll(tKvReference** ref) {
  return onCall([&](tStatus& status) {
    deviceCalls().fifoStopAll(tKvReferences::sessionOrZero(ref), status);
  });
}

int32_t TaVelSrvKVRef_device_fifoRead(tKvReference** ref, uint32_t channel, uint32_t timeout,
                                      int32_t statusIn, uint32_t count, TaVelSrvKV_handle data,
                                      uint32_t* remaining) {
  return onKvCall([&](tStatus& status) {
    kvReferenceCalls().fifoRead(ref, channel, timeout, statusIn, count, data, remaining, status);
  });
}

int32_t TaVelSrvKVRef_device_fifoWrite(tKvReference** ref, uint32_t channel, uint32_t timeout,
                                       int32_t statusIn, TaVelSrvKV_handle data,
                                       uint32_t* remaining) {
  return onKvCall([&](tStatus& status) {
    kvDeviceCalls().fifoWrite(tKvReferences::sessionOrZero(ref), channel, timeout, statusIn, data,
                              remaining, status);
  });
}

int32_t TaVelSrvKVRef_device_readBlock(tKvReference** ref, uint32_t offset, uint32_t count,
                                       TaVelSrvKV_handle data, uint32_t flags) {
  return onKvCall([&](tStatus& status) {
    kvReferenceCalls().readBlock(ref, offset, count, data, flags, status);
  });
}

int32_t TaVelSrvKVRef_device_writeBlock(tKvReference** ref, uint32_t offset, TaVelSrvKV_handle data,
                                        uint32_t flags) {
  return onKvCall([&](tStatus& status) {
    kvDeviceCalls().writeBlock(tKvReferences::sessionOrZero(ref), offset, data, flags, status);
  });
}

int32_t TaVelSrvKVRef_device_peek64(tKvReference** ref, uint32_t offset, uint64_t* value) {
  return kvReferenceRegisters().peek(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_peek32(tKvReference** ref, uint32_t offset, uint32_t* value) {
  return kvReferenceRegisters().peek(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_peek16(tKvReference** ref, uint32_t offset, uint16_t* value) {
  return kvReferenceRegisters().peek(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_peek8(tKvReference** ref, uint32_t offset, uint8_t* value) {
  return kvReferenceRegisters().peek(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_poke64(tKvReference** ref, uint32_t offset, uint64_t value) {
  return kvReferenceRegisters().poke(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_poke32(tKvReference** ref, uint32_t offset, uint32_t value) {
  return kvReferenceRegisters().poke(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_poke16(tKvReference** ref, uint32_t offset, uint16_t value) {
  return kvReferenceRegisters().poke(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_poke8(tKvReference** ref, uint32_t offset, uint8_t value) {
  return kvReferenceRegisters().poke(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_irqWait(tKvReference** ref, uint64_t context, uint32_t irqs,
                                     uint32_t timeout, uint32_t* asserted) {
  if (!asserted) return kStatusInvalidArgument;
  return onCall([&](tStatus& status) {
    *asserted =
        deviceCalls().irqWait(tKvReferences::sessionOrZero(ref), context, irqs, timeout, status);
  });
}

}  // extern "C"
