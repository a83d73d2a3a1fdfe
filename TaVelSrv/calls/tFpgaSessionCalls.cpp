#include "TaVelSrv/calls/tFpgaSessionCalls.h"

#include <cstring>

#include "TaVelSrv/calls/tFpgaCall.h"
#include "TaVelSrv/calls/tHostArrays.h"
#include "TaVelSrv/calls/tKvRuntime.h"
#include "TaVelSrv/calls/tReservationCounter.h"
#include "TaVelSrv/calls/tRetiredHostLibraries.h"
#include "TaVelSrv/conversions/tHostData.h"
#include "TaVelSrv/session/getStringAttribute.h"
#include "TaVelSrv/session/tFpgaOperations.h"
#include "TaVelSrv/session/tTargetCheck.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "taorda/quarks/tOwned.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

typedef tDeviceAttribute::tNumeric tNum;

constexpr u32 kHighestOpenMode = 2;
constexpr u32 kHostFunctionNames = 3;

// What an open is handed besides its arguments.
struct tOpenParts {
  tFpgaSessionTable* table;
  const tReservationCounter* reservations;
  tKvCleanupProcedure cleanup;
};

// Loads the caller's library and finds its three functions; nothing (and
// -52005) when either fails, with nothing left loaded.
void loadHostLibrary(const char* path, const char* const names[], tKvRuntime& found,
                     tOwned<tLibrary>& library, tStatus& status) {
  library = tOwned<tLibrary>::make(status);
  if (!library.get()) return;
  library.get()->loadPath(path, status);
  found.cleanup = reinterpret_cast<tKvCleanupRegistrationFunction>(
      tLibrary::getSymbol(*library.get(), names[0], status));
  found.resize = reinterpret_cast<tKvArrayResizeFunction>(
      tLibrary::getSymbol(*library.get(), names[1], status));
  found.newHandle =
      reinterpret_cast<tKvNewHandleFunction>(tLibrary::getSymbol(*library.get(), names[2], status));
  if (status.isError()) library.reset(nullptr);
}

// REQUIRES: the write access holds the new session.
void storeHostFunctions(tSessionWriteAccess& access, const tKvRuntime& functions, tStatus& status) {
  if (status.isError()) return;
  if (!access.entry()) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  if (!functions.cleanup || !functions.resize || !functions.newHandle) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  access.storeEnvironment(functions.cleanup, functions.resize, functions.newHandle);
}

void openWithHostFunctions(const tOpenParts& parts, tKvHandle resource, tKvHandle target, u32 mode,
                           u32* session, const tKvRuntime& functions, tOwned<tLibrary>& library,
                           tStatus& status) {
  tFpgaSessionTable* table = parts.table;
  tString resourceText;
  hostStringToString(resource, resourceText, status);
  if (!table) TAVEL_SET_STATUS(status, kStatusInternal);
  u32 handle = status.isError() ? 0 : table->open(resourceText, 1, mode, status);
  if (status.isError()) return;
  {
    tSessionWriteAccess access(table, handle, status);
    tString targetText;
    hostStringToString(target, targetText, status);
    TargetSpecificStringCheck(access.session(), targetText, status);
    reserveForOpen(parts.reservations, access.session(), status);
    storeHostFunctions(access, functions, status);
    // From here the entry owns the library; the close releases it.
    if (!status.isError()) access.adoptHostLibrary(library.release());
  }
  // Never with an entry lock held: the environment's clean-up may be running
  // on another thread and waiting for that lock.
  if (!status.isError() &&
      functions.cleanup(parts.cleanup, handle, kKvCleanupRegister) != kKvCleanupDone) {
    TAVEL_SET_STATUS(status, kStatusInternal);
  }
  if (status.isError()) {
    tStatus closing;
    table->close(handle, closing);
    return;
  }
  *session = handle;
}

// Each line that ends with a line feed becomes one string of the array,
// without the line feed; an empty text or an error leaves the count 0.
void splitLinesToKorvuStringArray(iKvMemory& memory, const char* text, tKvHandle* lines,
                                  tStatus& status) {
  u32 count = 0;
  for (const char* p = text; p && *p; ++p) count += *p == '\n';
  if (status.isError() || count == 0) {
    if (*lines && **lines) memset(**lines, 0, sizeof(i32));
    if (!status.isError()) resizeHostHandleArray(memory, lines, 0, status);
    return;
  }
  resizeHostHandleArray(memory, lines, count, status);
  const char* start = text;
  for (u32 i = 0; i < count && !status.isError(); ++i) {
    const char* end = strchr(start, '\n');
    tString line(start, end);
    if (line.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    putHostStringElement(memory, line, lines, i, status);
    start = end + 1;
  }
}

// The personality text of string attribute 1 into lines, the caller's own
// handle slot. REQUIRES: the access.
void personalityLines(tSessionAccess& access, tKvHandle& lines, tStatus& status) {
  char* text = getStringAttribute(access.session(), tDeviceAttribute::tText::kPersonality, status);
  splitLinesToKorvuStringArray(access, text, &lines, status);
  TaVelSrv_freeString(text);
}

}  // namespace

// The cheap checks come before anything is loaded or opened.
void tFpgaSessionCalls::open(tKvHandle resource, tKvHandle target, u32 mode, u32* session,
                             const char* library, u32 nameCount, const char* const names[],
                             tStatus& status) {
  if (session) *session = 0;
  if (!session || mode > kHighestOpenMode) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (library && (!names || nameCount < kHostFunctionNames))
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return;
  tKvRuntime functions = {nullptr, nullptr, nullptr};
  tOwned<tLibrary> loaded;
  if (library) {
    loadHostLibrary(library, names, functions, loaded, status);
    if (status.isError()) return;
  } else {
    functions = kvBoundRuntime();
  }
  tStatus opening;
  openWithHostFunctions({table_, reservations_, cleanup_}, resource, target, mode, session,
                        functions, loaded, opening);
  // A warning on the way, such as a session beyond the first table segment,
  // is not the open's result.
  status = opening.isError() ? opening : tStatus();
}

void tFpgaSessionCalls::close(u32 session, u32 resetFlag, tStatus& status) {
  tKvCleanupRegistrationFunction withdraw = nullptr;
  // Ours until the session is closed, so that nobody unloads it while we call
  // into it; unloaded after the session.
  tOwned<tLibrary> library;
  {
    tSessionWriteAccess access(table_, session, status);
    // A handle the environment's clean-up closed already is left alone: its
    // entry may hold another session by now.
    if (status.isError()) return;
    access.session()->set32(tDeviceAttribute::tNumeric::kResetOnLastClose, resetFlag != 0, status);
    withdraw = access.cleanupFunction();
    library.reset(access.takeHostLibrary());
  }
  if (!withdraw || withdraw(cleanup_, session, kKvCleanupWithdraw) != kKvCleanupDone) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    // The environment no longer holds the registration: its clean-up may be
    // running the procedure inside the library on another thread right now.
    if (retired_) retired_->retire(library.release());
  }
  tStatus closing;
  if (table_) table_->close(session, closing);
  tStatus::merge(status, closing);
}

void tFpgaSessionCalls::cleanUp(u32 session, tStatus& status) {
  if (!table_) return;
  tLibrary* library = nullptr;
  {
    tStatus taking;
    tSessionWriteAccess access(table_, session, taking);
    if (!taking.isError()) library = access.takeHostLibrary();
  }
  if (retired_) retired_->retire(library);
  tStatus closing;
  table_->close(session, closing);
  tStatus::merge(status, closing);
}

void tFpgaSessionCalls::reset(u32 session, tStatus& status) {
  tSessionWriteAccess access(table_, session, status);
  if (status.isError()) return;
  access.withWindowAside([&] { access.session()->reset(status); });
}

void tFpgaSessionCalls::downloadStep(u32 session, tKvHandle bitstream, tKvHandle document,
                                     tStatus& status) {
  i32 noText = 0;
  void* noTextBlock = &noText;
  if (status.isError()) return;
  tSessionWriteAccess access(table_, session, status);
  if (status.isError()) return;
  access.withWindowAside([&] {
    fpgaDownloadImpl(access.session(), bitstream, document ? document : &noTextBlock, status);
  });
}

void tFpgaSessionCalls::cleanUpAfterDownload(u32 session, u32 keepOpen, tKvHandle personality,
                                             tStatus& status) {
  if (keepOpen == 0) return close(session, 0, status);
  finishDownload(session, personality, status);
}

void tFpgaSessionCalls::finishDownload(u32 session, tKvHandle personality, tStatus& status) {
  tSessionWriteAccess access(table_, session, status);
  tString text;
  hostStringToString(personality, text, status);
  access.session()->setString(tDeviceAttribute::tText::kPersonality, text.cStr(), status);
  access.session()->set32(tDeviceAttribute::tNumeric::kDownloadPhase,
                          tDeviceAttribute::kDownloadPhaseCleanedUp, status);
  access.selectAccessPath(status);
}

void tFpgaSessionCalls::downloadPermission(u32 session, u32* ok, tKvHandle& lines,
                                           tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    *ok = access.session()->get32(tNum::kDownloadPermitted, st) != 0;
    personalityLines(access, lines, st);
  });
  (void)emptiedOnError(lines, status.code);
}

void tFpgaSessionCalls::prepareForDownload(u32 session, u32* value, tKvHandle& lines,
                                           tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    access.session()->set32(tNum::kDownloadPhase, tDeviceAttribute::kDownloadPhaseBegin, st);
    personalityLines(access, lines, st);
    *value = access.session()->get32(tNum::kDownloadPreparation, st);
  });
  (void)emptiedOnError(lines, status.code);
}

void tFpgaSessionCalls::getCompilationResults(u32 session, tKvHandle text, tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    fpgaGetCompilationResultsImpl(access.session(), text, st);
  });
}

void tFpgaSessionCalls::reconfigureDmaChannels(u32 session, tKvHandle channels, tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    fpgaReconfigureDmaChannels(access.session(), channels, st);
  });
}

void tFpgaSessionCalls::configureRegisterAddresses(u32 session, u32 diagramReset, u32 busWidth,
                                                   u32 viControl, tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    access.session()->set32(tNum::kDiagramResetAddress, diagramReset, st);
    access.session()->set32(tNum::kRegisterBusWidth, busWidth, st);
    access.session()->set32(tNum::kViControlAddress, viControl, st);
  });
}

void tFpgaSessionCalls::configureBitstreamVersion(u32 session, u32 version, tStatus& status) {
  onFpgaSession(table_, session, status, [&](tSessionAccess& access, tStatus& st) {
    access.session()->set32(tNum::kBitstreamVersion, version, st);
  });
}
