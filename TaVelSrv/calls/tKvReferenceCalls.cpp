#include "TaVelSrv/calls/tKvReferenceCalls.h"

#include "TaVelSrv/calls/tHostArrays.h"
#include "TaVelSrv/calls/tKvCleanup.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tavelsrv/device/tDeviceAttribute.h"

void tKvReferenceCalls::open(tKvHandle resource, tKvReference** out, tStatus& status) {
  if (!out || *out) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  u32 session = 0;
  sessions_.open(resource, &session, status);
  if (status.isError()) return;
  const tKvRuntime& runtime = kvBoundRuntime();
  {
    tSessionWriteAccess access(table_, session, status);
    if (!status.isError()) access.storeEnvironment(runtime.cleanup, runtime.resize, nullptr);
  }
  *out = tKvReferences::create(session, status);
  if (*out && runtime.cleanup(kvCleanupFreeReference, reinterpret_cast<u64>(*out),
                              kKvCleanupRegister) != kKvCleanupDone)
    TAVEL_SET_STATUS(status, kStatusInternal);
  if (!status.isError()) return;
  (void)tKvReferences::destroy(*out, table_);
  *out = nullptr;
  // Withdrawn first: the environment must not close a later session that
  // happens to get the same handle.
  (void)tKvCleanup(table_, runtime.cleanup).withdraw(session);
  sessions_.devices(status).close(session, status);
}

void tKvReferenceCalls::close(tKvReference** ref, tStatus& status) {
  u32 session;
  if (!tKvReferences::sessionOf(ref, &session)) {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
    return;
  }
  tKvReference* block = *ref;
  tKvCleanupRegistrationFunction registration;
  {
    tSessionReadAccess access(table_, session, status);
    if (status.isError()) return;
    registration = access.cleanupFunction();
  }
  if (!registration) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  if (registration(kvCleanupFreeReference, reinterpret_cast<u64>(block), kKvCleanupWithdraw) ==
          kKvCleanupDone &&
      tKvReferences::destroy(block, table_))
    *ref = nullptr;
  tKvCleanup(table_, registration).closeSession(session, status);
}

void tKvReferenceCalls::set32(tKvReference* const* ref, u32 attribute, u32 value, tStatus& status) {
  u32 session;
  if (!tKvReferences::sessionOf(ref, &session)) {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
    return;
  }
  sessions_.devices(status).set32(session, attribute, value, status);
  if (attribute != tDeviceAttribute::tNumeric::kReselectAccessPath) return;
  tSessionWriteAccess access(table_, session, status);
  access.selectAccessPath(status);
}

template <class Call>
void tKvReferenceCalls::withStoredResize(tKvReference* const* ref, i32 statusIn, tKvHandle output,
                                         Call call, tStatus& status) {
  u32 session;
  if (!tKvReferences::sessionOf(ref, &session)) {
    TAVEL_SET_STATUS(status, emptiedOnError(output, kStatusInvalidSession));
    return;
  }
  if (statusIn < 0) {
    TAVEL_SET_STATUS(status, statusIn);
    return;
  }
  tStatus looking;
  tKvFunctionMemory stored(sessions_.storedArrayResize(session, looking), nullptr);
  if (looking.isError()) {
    TAVEL_SET_STATUS(status, emptiedOnError(output, looking.code));
    return;
  }
  call(stored, session);
}

void tKvReferenceCalls::getString(tKvReference* const* ref, u32 attribute, tKvHandle out,
                                  tStatus& status) {
  if (!out) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  withStoredResize(
      ref, 0, nullptr,
      [&](iKvMemory& memory, u32 session) {
        sessions_.getString(memory, session, attribute, out, status);
      },
      status);
}

void tKvReferenceCalls::fifoRead(tKvReference* const* ref, u32 channel, u32 timeout, i32 statusIn,
                                 u32 count, tKvHandle data, u32* remaining, tStatus& status) {
  // As everywhere in the family, before the reference and statusIn.
  if (!remaining) {
    TAVEL_SET_STATUS(status, emptiedOnError(data, kStatusInvalidArgument));
    return;
  }
  withStoredResize(
      ref, statusIn, data,
      [&](iKvMemory& memory, u32 session) {
        sessions_.fifoRead(memory, session, channel, timeout, statusIn, count, data, remaining,
                           status);
      },
      status);
}

void tKvReferenceCalls::readBlock(tKvReference* const* ref, u32 offset, u32 count, tKvHandle data,
                                  u32 flags, tStatus& status) {
  withStoredResize(
      ref, 0, data,
      [&](iKvMemory& memory, u32 session) {
        sessions_.readBlock(memory, session, offset, count, data, flags, status);
      },
      status);
}
