// The life-cycle half of the fpga family: open with the environment's
// functions, close, the downloads in steps, configuration and reset.
#include "TaVelSrv/calls/tHostArrays.h"
#include "TaVelSrv/exports/tFpgaExportCalls.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

// One open with the caller's library of environment functions, or the
// binding's when it names none.
i32 fpgaOpen(tKvHandle resource, tKvHandle target, u32 mode, u32* session, const char* library,
             u32 nameCount, const char* const names[]) {
  return onFpgaCall([&](tStatus& status) {
    fpgaSessionCalls().open(resource, target, mode, session, library, nameCount, names, status);
  });
}

}  // namespace

// The environment calls it from outside, as it calls an export, so it finds
// the current library itself.
i32 fpgaSessionCleanupProc(u64 session) {
  tStatus ignored;
  fpgaSessionCalls().cleanUp(static_cast<u32>(session), ignored);
  return 0;
}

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

i32 TaVelSrv_fpga_Close(u32 session, u32 resetFlag) {
  return onFpgaCall([&](tStatus& status) { fpgaSessionCalls().close(session, resetFlag, status); });
}

i32 TaVelSrv_fpga_Download(u32 session, tKvHandle bitstream) {
  return onFpgaCall([&](tStatus& status) {
    fpgaSessionCalls().downloadStep(session, bitstream, nullptr, status);
  });
}

i32 TaVelSrv_Private_Download(u32 session, tKvHandle bitstream, tKvHandle document) {
  if (!document) return kStatusInvalidArgument;
  return onFpgaCall([&](tStatus& status) {
    fpgaSessionCalls().downloadStep(session, bitstream, document, status);
  });
}

i32 TaVelSrv_fpga_GetCompilationResults(u32 session, tKvHandle text) {
  return onFpgaCall(
      [&](tStatus& status) { fpgaSessionCalls().getCompilationResults(session, text, status); });
}

i32 TaVelSrv_fpga_DMAReconfigureDriverWithScalarType(u32 session, tKvHandle channels) {
  return onFpgaCall([&](tStatus& status) {
    fpgaSessionCalls().reconfigureDmaChannels(session, channels, status);
  });
}

i32 TaVelSrv_fpga_CleanUpAfterDownload(u32 session, u32 keepOpen, tKvHandle personality) {
  return onFpgaCall([&](tStatus& status) {
    fpgaSessionCalls().cleanUpAfterDownload(session, keepOpen, personality, status);
  });
}

i32 TaVelSrv_fpga_ConfigureRegisterAddresses(u32 session, u32 a, u32 b, u32 c) {
  return onFpgaCall([&](tStatus& status) {
    fpgaSessionCalls().configureRegisterAddresses(session, a, b, c, status);
  });
}

i32 TaVelSrv_fpga_ConfigureBitstreamVersion(u32 session, u32 version) {
  return onFpgaCall([&](tStatus& status) {
    fpgaSessionCalls().configureBitstreamVersion(session, version, status);
  });
}

i32 TaVelSrv_fpga_IsItOKToDownload(u32 session, u32* ok, tKvHandle lines) {
  if (!ok || !lines) return emptiedOnError(lines, kStatusInvalidArgument);
  return onFpgaCall(
      [&](tStatus& status) { fpgaSessionCalls().downloadPermission(session, ok, lines, status); });
}

i32 TaVelSrv_fpga_PrepareForDownload(u32 session, u32* value, tKvHandle lines) {
  if (!value || !lines) return emptiedOnError(lines, kStatusInvalidArgument);
  return onFpgaCall([&](tStatus& status) {
    fpgaSessionCalls().prepareForDownload(session, value, lines, status);
  });
}

i32 TaVelSrv_fpga_Reset(u32 session) {
  return onFpgaCall([&](tStatus& status) { fpgaSessionCalls().reset(session, status); });
}

}  // extern "C"
