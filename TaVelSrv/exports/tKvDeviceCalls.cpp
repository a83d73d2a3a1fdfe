#include "TaVelSrv/exports/tKvDeviceCalls.h"

#include "TaVelSrv/calls/tHostArrays.h"
#include "TaVelSrv/calls/tKvCleanup.h"
#include "TaVelSrv/conversions/tHostData.h"
#include "TaVelSrv/exports/tExportCalls.h"
#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/table/tSessionAccess.h"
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

// The elements a plain function reads; an unusable array leaves -52005 in the
// word, so the plain function does nothing.
tHostArrayInput arrayFor(const tKvHandle data, u32 typeCode, i32& word) {
  tStatusInt32Writeback status(&word);
  tHostArrayInput input;
  (void)readHostArray(data, typeCode, input, status.status());
  return input;
}

}  // namespace

tHostText::tHostText(const tKvHandle handle, i32& word) {
  tStatusInt32Writeback status(&word);
  hostStringToString(handle, text_, status.status());
}

void putOutputString(iKvMemory& memory, tKvHandle out, char* text, i32& word) {
  tStatusInt32Writeback status(&word);
  if (!text) {
    setHostArrayCount(out, 0);
    return;
  }
  tStatus putting;
  tString copy(text);
  TaVelSrv_freeString(text);
  if (copy.allocFailed) TAVEL_SET_STATUS(putting, kStatusOutOfMemory);
  textToHostString(memory, copy, &out, putting);
  tStatus::merge(status.status(), putting);
}

i32 kvGetString(iKvMemory& memory, u32 session, u32 attribute, tKvHandle out) {
  if (!out) return kStatusInvalidArgument;
  char* text = nullptr;
  i32 word =
      onCall([&](tStatus& status) { text = deviceCalls().getString(session, attribute, status); });
  putOutputString(memory, out, text, word);
  return word;
}

i32 kvSetString(u32 session, u32 attribute, const tKvHandle value) {
  i32 word = 0;
  tHostText text(value, word);
  return onCall(
      [&](tStatus& status) { deviceCalls().setString(session, attribute, text.cStr(), status); },
      word);
}

i32 kvFifoRead(iKvMemory& memory, u32 session, u32 channel, u32 timeout, i32 statusIn, u32 count,
               tKvHandle data, u32* remaining) {
  if (!data || !remaining) return emptiedOnError(data, kStatusInvalidArgument);
  i32 resized = resizeData(memory, kKvTypeU32, data, count);
  if (resized < 0) return resized;
  if (statusIn != 0) {
    setHostArrayCount(data, 0);
    return statusIn;
  }
  u32 elementsRead = 0;
  u32* elements = static_cast<u32*>(hostArrayElements(data, kKvTypeU32));
  i32 word = onCall([&](tStatus& status) {
    deviceCalls().fifoRead(session, channel, elements, count, timeout, &elementsRead, remaining,
                           status);
  });
  // A session, a remote peer among them, may report more than it was asked for.
  setHostArrayCount(data, elementsRead < count ? elementsRead : count);
  return emptiedOnError(data, word);
}

i32 kvFifoWrite(u32 session, u32 channel, u32 timeout, i32 statusIn, tKvHandle data,
                u32* remaining) {
  if (!remaining) return kStatusInvalidArgument;
  i32 word = statusIn;
  const tHostArrayInput words = arrayFor(data, kKvTypeU32, word);
  return onCall(
      [&](tStatus& status) {
        deviceCalls().fifoWrite(session, channel, static_cast<const u32*>(words.elements),
                                words.count, timeout, remaining, status);
      },
      word);
}

i32 kvReadBlock(iKvMemory& memory, u32 session, u32 offset, u32 count, tKvHandle data, u32 flags) {
  // The device writes elements of the width in flags: the array must be sized
  // for exactly that width, or nothing is done.
  const u32 typeCode = kvTypeForWidth(flags & 15u);
  if (typeCode == 0) return kStatusValueOutOfRange;
  if (!usableHostHandle(data)) return kStatusInvalidArgument;
  i32 resized = resizeData(memory, typeCode, data, count);
  if (resized < 0) return resized;
  void* elements = hostArrayElements(data, typeCode);
  i32 word = onCall([&](tStatus& status) {
    deviceCalls().readBlock(session, offset, count, elements, flags, status);
  });
  return emptiedOnError(data, word);
}

i32 kvWriteBlock(u32 session, u32 offset, tKvHandle data, u32 flags) {
  const u32 typeCode = kvTypeForWidth(flags & 15u);
  if (typeCode == 0) return kStatusValueOutOfRange;
  i32 word = 0;
  const tHostArrayInput elements = arrayFor(data, typeCode, word);
  return onCall(
      [&](tStatus& status) {
        deviceCalls().writeBlock(session, offset, elements.count, elements.elements, flags, status);
      },
      word);
}

i32 kvOpen(tKvHandle resource, u32* session) {
  if (!session) return kStatusInvalidArgument;
  *session = 0;
  i32 word = 0;
  u32 handle;
  {
    tHostText text(resource, word);
    word =
        onCall([&](tStatus& status) { handle = deviceCalls().open(text.cStr(), 1, status); }, word);
  }
  if (word < 0) return word;
  {
    tStatusInt32Writeback status(&word);
    tSessionReadAccess access(currentSessionTable(), handle, status.status());
    tLibraryRoot* library = tLibraryRoot::current();
    const u32 reservations = library ? library->kvReservations().reservationsPerOpen() : 0;
    for (u32 i = 0; i < reservations; ++i) access.session()->irqReserve(status.status());
  }
  if (registerSessionCleanup(kvBoundRuntime().cleanup, handle)) {
    *session = handle;
    return word;
  }
  word = onCall([&](tStatus& status) { deviceCalls().close(handle, status); }, word);
  return word < 0 ? word : kStatusInternal;
}

tKvArrayResizeFunction storedArrayResize(u32 session, tStatus& status) {
  tSessionReadAccess access(currentSessionTable(), session, status);
  tKvArrayResizeFunction resize = status.isError() ? nullptr : access.resizeFunction();
  if (!resize) TAVEL_SET_STATUS(status, kStatusInternal);
  return resize;
}
