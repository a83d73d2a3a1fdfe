// The life-cycle half of the fpga family: open with the environment's
// functions, close, the downloads in steps, configuration and reset.
#include "TaVelSrv/calls/tFpgaCall.h"
#include "TaVelSrv/calls/tFpgaSessionCalls.h"
#include "TaVelSrv/calls/tHostArrays.h"
#include "TaVelSrv/conversions/tHostData.h"
#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/session/tFpgaOperations.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

typedef tDeviceAttribute::tNumeric tNum;

// One open with the caller's library of environment functions, or the
// binding's when it names none.
i32 fpgaOpen(tKvHandle resource, tKvHandle target, u32 mode, u32* session, const char* library,
             u32 nameCount, const char* const names[]) {
  return onFpgaCall([&](tStatus& status) {
    openFpgaSession(currentSessionTable(), resource, target, mode, session, library, nameCount,
                    names, status);
  });
}

i32 closeFpgaSession(u32 session, u32 resetFlag) {
  tLibraryRoot* root = tLibraryRoot::current();
  return onFpgaCall([&](tStatus& status) {
    ::closeFpgaSession(currentSessionTable(), root ? &root->retiredHostLibraries() : nullptr,
                       session, resetFlag, status);
  });
}

}  // namespace

extern "C" {

i32 TaVelSrv_fpga_Open(tKvHandle resource, tKvHandle target, u32* session) {
  return fpgaOpen(resource, target, 0, session, nullptr, 0, nullptr);
}

i32 TaVelSrv_fpga_OpenEx(tKvHandle resource, tKvHandle target, u32 mode, u32* session) {
  return fpgaOpen(resource, target, mode, session, nullptr, 0, nullptr);
}

i32 TaVelSrv_fpga_Open_myCall(tKvHandle resource, tKvHandle target, u32* session,
                              const char* library, u32 nameCount, const char* const names[]) {
  if (!library) return kStatusInvalidArgument;
  return fpgaOpen(resource, target, 0, session, library, nameCount, names);
}

i32 TaVelSrv_fpga_Open_myCallEx(tKvHandle resource, tKvHandle target, u32 mode, u32* session,
                                const char* library, u32 nameCount, const char* const names[]) {
  if (!library) return kStatusInvalidArgument;
  return fpgaOpen(resource, target, mode, session, library, nameCount, names);
}

i32 TaVelSrv_fpga_Close(u32 session, u32 resetFlag) { return closeFpgaSession(session, resetFlag); }

i32 TaVelSrv_fpga_Download(u32 session, tKvHandle bitstream) {
  return onFpgaCall([&](tStatus& status) {
    downloadFpgaStep(currentSessionTable(), session, bitstream, nullptr, status);
  });
}

i32 TaVelSrv_Private_Download(u32 session, tKvHandle bitstream, tKvHandle document) {
  if (!document) return kStatusInvalidArgument;
  return onFpgaCall([&](tStatus& status) {
    downloadFpgaStep(currentSessionTable(), session, bitstream, document, status);
  });
}

i32 TaVelSrv_fpga_GetCompilationResults(u32 session, tKvHandle text) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    fpgaGetCompilationResultsImpl(access.session(), text, status);
  });
}

i32 TaVelSrv_fpga_DMAReconfigureDriverWithScalarType(u32 session, tKvHandle channels) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    fpgaReconfigureDmaChannels(access.session(), channels, status);
  });
}

i32 TaVelSrv_fpga_CleanUpAfterDownload(u32 session, u32 keepOpen, tKvHandle personality) {
  if (keepOpen == 0) return closeFpgaSession(session, 0);
  return onFpgaCall([&](tStatus& status) {
    finishFpgaDownload(currentSessionTable(), session, personality, status);
  });
}

i32 TaVelSrv_fpga_ConfigureRegisterAddresses(u32 session, u32 a, u32 b, u32 c) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    access.session()->set32(tNum::kDiagramResetAddress, a, status);
    access.session()->set32(tNum::kRegisterBusWidth, b, status);
    access.session()->set32(tNum::kViControlAddress, c, status);
  });
}

i32 TaVelSrv_fpga_ConfigureBitstreamVersion(u32 session, u32 version) {
  return onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    access.session()->set32(tNum::kBitstreamVersion, version, status);
  });
}

i32 TaVelSrv_fpga_IsItOKToDownload(u32 session, u32* ok, tKvHandle lines) {
  if (!ok || !lines) return emptiedOnError(lines, kStatusInvalidArgument);
  const i32 code = onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    downloadPermission(access, ok, lines, status);
  });
  return emptiedOnError(lines, code);
}

i32 TaVelSrv_fpga_PrepareForDownload(u32 session, u32* value, tKvHandle lines) {
  if (!value || !lines) return emptiedOnError(lines, kStatusInvalidArgument);
  const i32 code = onFpgaSession(session, [&](tSessionAccess& access, tStatus& status) {
    prepareForDownload(access, value, lines, status);
  });
  return emptiedOnError(lines, code);
}

i32 TaVelSrv_fpga_Reset(u32 session) {
  return onFpgaCall(
      [&](tStatus& status) { resetFpgaSession(currentSessionTable(), session, status); });
}

}  // extern "C"
