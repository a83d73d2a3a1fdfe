// The host-environment variants of the device family by reference block. A
// reference is checked against the library's live blocks before anything is
// read through it; an invalid one is -63195, or session 0 for the plain
// function where that function's own answer is wanted.
#include "TaVelSrv/calls/tHostArrays.h"
#include "TaVelSrv/calls/tKvCleanup.h"
#include "TaVelSrv/calls/tKvReferences.h"
#include "TaVelSrv/exports/tExportCalls.h"
#include "TaVelSrv/exports/tKvDeviceCalls.h"
#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/table/tHandleRegisters.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsrvkv.h"

namespace {

u32 sessionOrZero(tKvReference* const* ref) {
  u32 session;
  return tKvReferences::sessionOf(ref, &session) ? session : 0;
}

i32 open(tKvHandle resource, tKvReference** out) {
  if (!out || *out) return kStatusInvalidArgument;
  u32 session = 0;
  i32 word = kvOpen(resource, &session);
  if (word < 0) return word;
  const tKvRuntime& runtime = kvBoundRuntime();
  {
    tStatusInt32Writeback status(&word);
    {
      tSessionWriteAccess access(currentSessionTable(), session, status.status());
      if (status.status().isError()) {
        TAVEL_SET_STATUS(status.status(), kStatusInternal);
      } else {
        access.storeEnvironment(runtime.cleanup, runtime.resize, nullptr);
      }
    }
    *out = tKvReferences::create(session, status.status());
    if (*out && runtime.cleanup(kvCleanupFreeReference, reinterpret_cast<u64>(*out),
                                kKvCleanupRegister) != kKvCleanupDone)
      TAVEL_SET_STATUS(status.status(), kStatusInternal);
  }
  if (word >= 0) return word;
  (void)tKvReferences::destroy(*out);
  *out = nullptr;
  // Withdrawn first: the environment must not close a later session that
  // happens to get the same handle.
  (void)withdrawSessionCleanup(runtime.cleanup, session);
  return onCall([&](tStatus& status) { deviceCalls().close(session, status); }, word);
}

// The fast path of the register functions: the entry's accessor, which
// checks the tag. A reference this thread found valid before is checked again
// under the entry's lock, which the access holds anyway, instead of being
// looked up; any other is looked up first.
template <class Access>
i32 onReferencedRegisters(tKvReference* const* ref, Access access) {
  tKvReferenceCheck check;
  if (tKvReferences::recentCheck(ref, &check)) {
    tStatus status;
    tTableEntry* entry = registerEntry(currentSessionTable(), check.session, status);
    if (!entry) return status.code;
    tReadLockGuard hold(entry->entryLock());
    if (tKvReferences::stillValid(check))
      return access(entry->registersHeld(), entry, check.session);
  }
  u32 session;
  if (!tKvReferences::sessionOf(ref, &session)) return kStatusInvalidSession;
  tStatus status;
  tTableEntry* entry = registerEntry(currentSessionTable(), session, status);
  if (!entry) return status.code;
  return access(entry->registers(), entry, session);
}

template <class T>
i32 peekThrough(tKvReference* const* ref, u32 offset, T* value) {
  if (!value) return kStatusInvalidArgument;
  return onReferencedRegisters(
      ref, [&](const tRegisterAccessTable& table, tTableEntry* entry, u32 session) {
        T read = 0;
        const i32 code = (table.*tRegisterWidth<T>::read)(entry, session, offset, &read);
        *value = read;
        return code;
      });
}

template <class T>
i32 pokeThrough(tKvReference* const* ref, u32 offset, T value) {
  return onReferencedRegisters(
      ref, [&](const tRegisterAccessTable& table, tTableEntry* entry, u32 session) {
        return (table.*tRegisterWidth<T>::write)(entry, session, offset, value);
      });
}

// The functions that size host handles take the entry's stored resize
// function, read under the entry's lock and called after it is released. An
// output array (none for a string) is emptied when that fails; an error the
// caller passed in comes back with the array as it was.
template <class Call>
i32 withStoredResize(tKvReference* const* ref, i32 statusIn, tKvHandle output, Call call) {
  u32 session;
  if (!tKvReferences::sessionOf(ref, &session))
    return emptiedOnError(output, kStatusInvalidSession);
  if (statusIn < 0) return statusIn;
  tStatus status;
  tKvFunctionMemory stored(storedArrayResize(session, status), nullptr);
  if (status.isError()) return emptiedOnError(output, status.code);
  return call(stored, session);
}

}  // namespace

extern "C" {

int32_t TaVelSrvKVRef_device_open(TaVelSrvKV_handle resource, tKvReference** out) {
  return open(resource, out);
}

int32_t TaVelSrvKVRef_device_open_mycall(TaVelSrvKV_handle resource, tKvReference** out) {
  return open(resource, out);
}

int32_t TaVelSrvKVRef_device_close(tKvReference** ref) {
  u32 session;
  if (!tKvReferences::sessionOf(ref, &session)) return kStatusInvalidSession;
  tKvReference* block = *ref;
  tKvCleanupRegistrationFunction registration;
  {
    tStatus status;
    tSessionReadAccess access(currentSessionTable(), session, status);
    if (status.isError()) return status.code;
    registration = access.cleanupFunction();
  }
  if (!registration) return kStatusInternal;
  if (registration(kvCleanupFreeReference, reinterpret_cast<u64>(block), kKvCleanupWithdraw) ==
          kKvCleanupDone &&
      tKvReferences::destroy(block))
    *ref = nullptr;
  return onCall(
      [&](tStatus& status) { closeHostEnvironmentSession(registration, session, status); });
}

int32_t TaVelSrvKVRef_device_get32(tKvReference** ref, uint32_t attribute, uint32_t* value) {
  const u32 session = sessionOrZero(ref);
  return readInto(value,
                  [&](tStatus& status) { return deviceCalls().get32(session, attribute, status); });
}

int32_t TaVelSrvKVRef_device_getString(tKvReference** ref, uint32_t attribute,
                                       TaVelSrvKV_handle out) {
  if (!out) return kStatusInvalidArgument;
  return withStoredResize(ref, 0, nullptr, [&](iKvMemory& memory, u32 session) {
    return kvGetString(memory, session, attribute, out);
  });
}

int32_t TaVelSrvKVRef_device_set32(tKvReference** ref, uint32_t attribute, uint32_t value) {
  u32 session;
  if (!tKvReferences::sessionOf(ref, &session)) return kStatusInvalidSession;
  i32 word =
      onCall([&](tStatus& status) { deviceCalls().set32(session, attribute, value, status); });
  if (attribute != tDeviceAttribute::tNumeric::kReselectAccessPath) return word;
  tStatusInt32Writeback status(&word);
  tSessionWriteAccess access(currentSessionTable(), session, status.status());
  access.selectAccessPath(status.status());
  return status.status().code;
}

int32_t TaVelSrvKVRef_device_setString(tKvReference** ref, uint32_t attribute,
                                       TaVelSrvKV_handle value) {
  return kvSetString(sessionOrZero(ref), attribute, value);
}

int32_t TaVelSrvKVRef_device_configSet(tKvReference** ref, uint32_t configuration) {
  const u32 session = sessionOrZero(ref);
  return onCall([&](tStatus& status) { deviceCalls().configSet(session, configuration, status); });
}

int32_t TaVelSrvKVRef_device_configAddFifoInputEx(tKvReference** ref, uint32_t channel,
                                                  uint32_t baseAddress, uint32_t depth,
                                                  uint32_t bitstreamVersion) {
  const u32 session = sessionOrZero(ref);
  return onCall([&](tStatus& status) {
    deviceCalls().configAddFifoInputEx(session, channel, baseAddress, depth, bitstreamVersion,
                                       status);
  });
}

int32_t TaVelSrvKVRef_device_configAddFifoOutputEx(tKvReference** ref, uint32_t channel,
                                                   uint32_t baseAddress, uint32_t depth,
                                                   uint32_t bitstreamVersion) {
  const u32 session = sessionOrZero(ref);
  return onCall([&](tStatus& status) {
    deviceCalls().configAddFifoOutputEx(session, channel, baseAddress, depth, bitstreamVersion,
                                        status);
  });
}

int32_t TaVelSrvKVRef_device_fifoConfig(tKvReference** ref, uint32_t channel, uint32_t depth) {
  const u32 session = sessionOrZero(ref);
  return onCall(
      [&](tStatus& status) { deviceCalls().fifoConfig(session, channel, depth, status); });
}

int32_t TaVelSrvKVRef_device_fifoStart(tKvReference** ref, uint32_t channel) {
  const u32 session = sessionOrZero(ref);
  return onCall([&](tStatus& status) { deviceCalls().fifoStart(session, channel, status); });
}

int32_t TaVelSrvKVRef_device_fifoStop(tKvReference** ref, uint32_t channel) {
  const u32 session = sessionOrZero(ref);
  return onCall([&](tStatus& status) { deviceCalls().fifoStop(session, channel, status); });
}

int32_t TaVelSrvKVRef_device_fifoStopAll(tKvReference** ref) {
  const u32 session = sessionOrZero(ref);
  return onCall([&](tStatus& status) { deviceCalls().fifoStopAll(session, status); });
}

int32_t TaVelSrvKVRef_device_fifoRead(tKvReference** ref, uint32_t channel, uint32_t timeout,
                                      int32_t statusIn, uint32_t count, TaVelSrvKV_handle data,
                                      uint32_t* remaining) {
  // As everywhere in the family, before the reference and statusIn.
  if (!remaining) return emptiedOnError(data, kStatusInvalidArgument);
  return withStoredResize(ref, statusIn, data, [&](iKvMemory& memory, u32 session) {
    return kvFifoRead(memory, session, channel, timeout, statusIn, count, data, remaining);
  });
}

int32_t TaVelSrvKVRef_device_fifoWrite(tKvReference** ref, uint32_t channel, uint32_t timeout,
                                       int32_t statusIn, TaVelSrvKV_handle data,
                                       uint32_t* remaining) {
  return kvFifoWrite(sessionOrZero(ref), channel, timeout, statusIn, data, remaining);
}

int32_t TaVelSrvKVRef_device_readBlock(tKvReference** ref, uint32_t offset, uint32_t count,
                                       TaVelSrvKV_handle data, uint32_t flags) {
  return withStoredResize(ref, 0, data, [&](iKvMemory& memory, u32 session) {
    return kvReadBlock(memory, session, offset, count, data, flags);
  });
}

int32_t TaVelSrvKVRef_device_writeBlock(tKvReference** ref, uint32_t offset, TaVelSrvKV_handle data,
                                        uint32_t flags) {
  return kvWriteBlock(sessionOrZero(ref), offset, data, flags);
}

int32_t TaVelSrvKVRef_device_peek64(tKvReference** ref, uint32_t offset, uint64_t* value) {
  return peekThrough(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_peek32(tKvReference** ref, uint32_t offset, uint32_t* value) {
  return peekThrough(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_peek16(tKvReference** ref, uint32_t offset, uint16_t* value) {
  return peekThrough(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_peek8(tKvReference** ref, uint32_t offset, uint8_t* value) {
  return peekThrough(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_poke64(tKvReference** ref, uint32_t offset, uint64_t value) {
  return pokeThrough(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_poke32(tKvReference** ref, uint32_t offset, uint32_t value) {
  return pokeThrough(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_poke16(tKvReference** ref, uint32_t offset, uint16_t value) {
  return pokeThrough(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_poke8(tKvReference** ref, uint32_t offset, uint8_t value) {
  return pokeThrough(ref, offset, value);
}

int32_t TaVelSrvKVRef_device_irqWait(tKvReference** ref, uint64_t context, uint32_t irqs,
                                     uint32_t timeout, uint32_t* asserted) {
  if (!asserted) return kStatusInvalidArgument;
  const u32 session = sessionOrZero(ref);
  return onCall([&](tStatus& status) {
    *asserted = deviceCalls().irqWait(session, context, irqs, timeout, status);
  });
}

}  // extern "C"
