#include "TaVelSrv/calls/tFpgaSessionCalls.h"

#include "TaVelSrv/calls/tFpgaHostFunctions.h"
#include "TaVelSrv/calls/tRetiredHostLibraries.h"
#include "TaVelSrv/conversions/tHostData.h"
#include "TaVelSrv/fpga/tFpgaOperations.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "taorda/quarks/tOwned.h"
#include "tavelsrv/device/tDeviceAttribute.h"

void closeFpgaSession(tFpgaSessionTable* table, tRetiredHostLibraries* retired, u32 session,
                      u32 resetFlag, tStatus& status) {
  tKvCleanupRegistrationFunction withdraw = nullptr;
  // Ours until the session is closed, so that nobody unloads it while we call
  // into it; unloaded after the session.
  tOwned<tLibrary> library;
  {
    tSessionWriteAccess access(table, session, status);
    // A handle the environment's clean-up closed already is left alone: its
    // entry may hold another session by now.
    if (status.isError()) return;
    access.session()->set32(tDeviceAttribute::tNumeric::kResetOnLastClose, resetFlag != 0, status);
    withdraw = access.cleanupFunction();
    library.reset(access.takeHostLibrary());
  }
  if (!withdraw ||
      withdraw(fpgaSessionCleanupProc, session, kKvCleanupWithdraw) != kKvCleanupDone) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    // The environment no longer holds the registration: its clean-up may be
    // running the procedure inside the library on another thread right now.
    if (retired) retired->retire(library.release());
  }
  tStatus closing;
  if (table) table->close(session, closing);
  tStatus::merge(status, closing);
}

void resetFpgaSession(tFpgaSessionTable* table, u32 session, tStatus& status) {
  tSessionWriteAccess access(table, session, status);
  if (status.isError()) return;
  access.withWindowAside([&] { access.session()->reset(status); });
}

void downloadFpgaStep(tFpgaSessionTable* table, u32 session, tKvHandle bitstream,
                      tKvHandle document, tStatus& status) {
  i32 noText = 0;
  void* noTextBlock = &noText;
  if (status.isError()) return;
  tSessionWriteAccess access(table, session, status);
  if (status.isError()) return;
  access.withWindowAside([&] {
    fpgaDownloadImpl(access.session(), bitstream, document ? document : &noTextBlock, status);
  });
}

void finishFpgaDownload(tFpgaSessionTable* table, u32 session, tKvHandle personality,
                        tStatus& status) {
  tSessionWriteAccess access(table, session, status);
  tString text;
  hostStringToString(personality, text, status);
  access.session()->setString(tDeviceAttribute::tText::kPersonality, text.cStr(), status);
  access.session()->set32(tDeviceAttribute::tNumeric::kDownloadPhase,
                          tDeviceAttribute::kDownloadPhaseCleanedUp, status);
  access.selectAccessPath(status);
}
