// The bitfile download functions of the plain device family.
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/session/tDeviceAttribute.h"
#include "TaVelSrv/session/tSessionCodes.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tavelsrv/tavelsrv.h"

namespace {

using tNumeric = tDeviceAttribute::tNumeric;

// The personality that the end of a caller's own download announces.
constexpr char kDownloadEndPersonality[] = "oldVersionOfKorvu";

}  // namespace

extern "C" {

void TaVelSrv_device_download(uint32_t session, const void* bitstream, uint32_t length,
                              uint32_t flags, int32_t* status) {
  tEntryStatus outer(status);
  if (!bitstream && length) TAVEL_SET_STATUS(outer.status(), kStatusInvalidArgument);
  tSessionReadAccess access(session, outer.status());
  access.session()->download(static_cast<const u8*>(bitstream), length, nullptr, 0, flags,
                             outer.status());
}

void TaVelSrv_device_downloadBegin(uint32_t session, int32_t* status) {
  tEntryStatus outer(status);
  tStatus& st = outer.status();
  {
    tSessionReadAccess access(session, st);
    access.session()->set32(tNumeric::kDownloadPhase, tDeviceAttribute::kDownloadPhaseBegin, st);
    access.session()->set32(tNumeric::kDownloadPermitted, 0, st);
  }
  // Older servers cannot take these writes; their download needs no framing.
  if (st.code == kStatusPeerTooOld) tStatus::clear(st);
}

void TaVelSrv_device_downloadEnd(uint32_t session, int32_t* status) {
  tEntryStatus outer(status);
  tSessionReadAccess access(session, outer.status());
  access.session()->setString(tDeviceAttribute::tText::kPersonality, kDownloadEndPersonality,
                              outer.status());
  access.session()->set32(tNumeric::kDownloadPhase, tDeviceAttribute::kDownloadPhaseEnd,
                          outer.status());
}

}  // extern "C"
