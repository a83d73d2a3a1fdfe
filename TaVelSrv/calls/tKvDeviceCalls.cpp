#include "TaVelSrv/calls/tKvDeviceCalls.h"

#include "TaVelSrv/calls/tHostArrays.h"
#include "TaVelSrv/calls/tKvCleanup.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsrv.h"

namespace {

// The code of a resize of data to count elements of typeCode; the count is
// 0 after any failure, a count no host array can hold included. The handle is
// the caller's by value: a resize that moves the block leaves the new handle
// in this copy, which the caller never sees, so everything after it writes
// through the copy.
i32 resizeData(iKvMemory& memory, u32 typeCode, tKvHandle& data, u32 count) {
  tStatus status;
  (void)resizeHostArray(memory, typeCode, &data, count, status);
  return emptiedOnError(data, status.code);
}

// The code a call stops with.
void stopWith(tStatus& status, i32 code) { TAVEL_SET_STATUS(status, code); }

}  // namespace

tHostText::tHostText(const tKvHandle handle, tStatus& status) {
  hostStringToString(handle, text_, status);
}

void putOutputString(iKvMemory& memory, tKvHandle out, char* text, tStatus& status) {
  if (!text) {
    setHostArrayCount(out, 0);
    return;
  }
  tStatus putting;
  tString copy(text);
  TaVelSrv_freeString(text);
  if (copy.allocFailed) TAVEL_SET_STATUS(putting, kStatusOutOfMemory);
  textToHostString(memory, copy, &out, putting);
  tStatus::merge(status, putting);
}

tDeviceCalls tKvDeviceCalls::devices(tStatus& status) const {
  reportFailedAttach(attachCode_, status);
  return tDeviceCalls(table_);
}

u32 tKvDeviceCalls::openSession(tKvHandle resource, tStatus& status) {
  tHostText text(resource, status);
  return devices(status).open(text.cStr(), 1, status);
}

void tKvDeviceCalls::reserveInterrupts(u32 session, tStatus& status) {
  tSessionReadAccess access(table_, session, status);
  reserveForOpen(reservations_, access.session(), status);
}

void tKvDeviceCalls::open(tKvHandle resource, u32* session, tStatus& status) {
  if (!session) return stopWith(status, kStatusInvalidArgument);
  *session = 0;
  const u32 handle = openSession(resource, status);
  if (status.isError()) return;
  reserveInterrupts(handle, status);
  if (tKvCleanup(table_, kvBoundRuntime().cleanup).registerSession(handle)) {
    *session = handle;
    return;
  }
  devices(status).close(handle, status);
  stopWith(status, kStatusInternal);
}

void tKvDeviceCalls::openUnregistered(tKvHandle resource, u32* session, tStatus& status) {
  if (!session) return stopWith(status, kStatusInvalidArgument);
  *session = 0;
  *session = openSession(resource, status);
}

void tKvDeviceCalls::close(u32 session, tStatus& status) {
  reportFailedAttach(attachCode_, status);
  tKvCleanup(table_, kvBoundRuntime().cleanup).closeSession(session, status);
}

void tKvDeviceCalls::eventEnable(u32 session, u32 event, tStatus& status) {
  devices(status).eventEnable(session, event, status);
  if (status.isError() || tKvCleanup(table_, kvBoundRuntime().cleanup).renew(session)) return;
  devices(status).eventDisable(session, event, status);
  stopWith(status, kStatusInternal);
}

void tKvDeviceCalls::downloadBegin(u32 session, tStatus& status) {
  devices(status).downloadBegin(session, status);
  if (status.isError() || tKvCleanup(table_, kvBoundRuntime().cleanup).renew(session)) return;
  tStatus ignored;
  devices(ignored).set32(session, tDeviceAttribute::tNumeric::kDownloadPhase,
                         tDeviceAttribute::kDownloadPhaseAbort, ignored);
  stopWith(status, kStatusInternal);
}

void tKvDeviceCalls::getString(iKvMemory& memory, u32 session, u32 attribute, tKvHandle out,
                               tStatus& status) {
  if (!out) return stopWith(status, kStatusInvalidArgument);
  char* text = devices(status).getString(session, attribute, status);
  putOutputString(memory, out, text, status);
}

void tKvDeviceCalls::setString(u32 session, u32 attribute, const tKvHandle value, tStatus& status) {
  tHostText text(value, status);
  devices(status).setString(session, attribute, text.cStr(), status);
}

void tKvDeviceCalls::fifoRead(iKvMemory& memory, u32 session, u32 channel, u32 timeout,
                              i32 statusIn, u32 count, tKvHandle data, u32* remaining,
                              tStatus& status) {
  if (!data || !remaining) return stopWith(status, emptiedOnError(data, kStatusInvalidArgument));
  i32 resized = resizeData(memory, kKvTypeU32, data, count);
  if (resized < 0) return stopWith(status, resized);
  if (statusIn != 0) {
    setHostArrayCount(data, 0);
    return stopWith(status, statusIn);
  }
  u32 elementsRead = 0;
  u32* elements = static_cast<u32*>(hostArrayElements(data, kKvTypeU32));
  devices(status).fifoRead(session, channel, elements, count, timeout, &elementsRead, remaining,
                           status);
  // A session, a remote peer among them, may report more than it was asked for.
  setHostArrayCount(data, elementsRead < count ? elementsRead : count);
  (void)emptiedOnError(data, status.code);
}

void tKvDeviceCalls::fifoWrite(u32 session, u32 channel, u32 timeout, i32 statusIn, tKvHandle data,
                               u32* remaining, tStatus& status) {
  if (!remaining) return stopWith(status, kStatusInvalidArgument);
  TAVEL_MERGE_CODE(status, statusIn);
  tHostArrayInput words;
  (void)readHostArray(data, kKvTypeU32, words, status);
  devices(status).fifoWrite(session, channel, static_cast<const u32*>(words.elements), words.count,
                            timeout, remaining, status);
}

void tKvDeviceCalls::readBlock(iKvMemory& memory, u32 session, u32 offset, u32 count,
                               tKvHandle data, u32 flags, tStatus& status) {
  // The device writes elements of the width in flags: the array must be sized
  // for exactly that width, or nothing is done.
  const u32 typeCode = kvTypeForWidth(flags & 15u);
  if (typeCode == 0) return stopWith(status, kStatusValueOutOfRange);
  if (!usableHostHandle(data)) return stopWith(status, kStatusInvalidArgument);
  i32 resized = resizeData(memory, typeCode, data, count);
  if (resized < 0) return stopWith(status, resized);
  void* elements = hostArrayElements(data, typeCode);
  devices(status).readBlock(session, offset, count, elements, flags, status);
  (void)emptiedOnError(data, status.code);
}

void tKvDeviceCalls::writeBlock(u32 session, u32 offset, tKvHandle data, u32 flags,
                                tStatus& status) {
  const u32 typeCode = kvTypeForWidth(flags & 15u);
  if (typeCode == 0) return stopWith(status, kStatusValueOutOfRange);
  tHostArrayInput elements;
  (void)readHostArray(data, typeCode, elements, status);
  devices(status).writeBlock(session, offset, elements.count, elements.elements, flags, status);
}

tKvArrayResizeFunction tKvDeviceCalls::storedArrayResize(u32 session, tStatus& status) {
  tSessionReadAccess access(table_, session, status);
  tKvArrayResizeFunction resize = status.isError() ? nullptr : access.resizeFunction();
  if (!resize) TAVEL_SET_STATUS(status, kStatusInternal);
  return resize;
}
