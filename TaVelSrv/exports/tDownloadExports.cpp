// The bitfile download functions of the plain device family.
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/fpga/tTargetCheck.h"
#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tafpga/tBitfileInformation.h"
#include "tafpga/tBitfileParts.h"
#include "taorda/quarks/tOwned.h"
#include "tavelshared/tXmlParser.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsrv.h"

namespace {

using tNumeric = tDeviceAttribute::tNumeric;

// The personality that the end of a caller's own download announces.
constexpr char kDownloadEndPersonality[] = "oldVersionOfKorvu";
constexpr u32 kBitfileDownloadFlags = 2;

// The checks and the two parts of a bitfile text, then the one download.
void downloadBitfileText(tFpgaSession* session, const char* xml, tStatus& status) {
  tOwned<tBitfileDocument> holder = tOwned<tBitfileDocument>::make(status);
  if (status.isError()) return;
  tBitfileDocument& document = *holder.get();
  {
    tXmlParser parser(xml);
    if (!document.parse(parser, status) && !status.isError())
      TAVEL_SET_STATUS(status, kStatusBitfileInvalid);
  }
  if (status.isError()) return;
  const tXmlText& targetText = document.root.content.Project.content.TargetClass.value;
  tString target(targetText.text, targetText.text + targetText.length);
  if (target.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  if (!status.isError() && target.empty()) TAVEL_SET_STATUS(status, kStatusBitfileInvalid);
  TargetSpecificStringCheck(session, target, status);
  if (status.isError()) return;
  tKvString bits = decodeBitfileBitstream(document, status);
  tKvString text = bitfileXml(document, status);
  if (status.isError()) return;
  session->download(bits.bytes(), bits.length(), reinterpret_cast<const char*>(text.bytes()),
                    text.length(), kBitfileDownloadFlags, status);
}

}  // namespace

extern "C" {

void TaVelSrv_device_downloadBitfile(uint32_t session, const char* xml, void*, int32_t* status) {
  tEntryStatus outer(status);
  tStatus& st = outer.status();
  tSessionReadAccess access(currentSessionTable(), session, st);
  // Asked before anything else; only whether it answers counts.
  (void)access.session()->get32(tNumeric::kDownloadCheck, st);
  if (st.isError()) return;
  if (!xml) {
    access.session()->download(nullptr, 0, nullptr, 0, kBitfileDownloadFlags, st);
    return;
  }
  downloadBitfileText(access.session(), xml, st);
}

void TaVelSrv_device_download(uint32_t session, const void* bitstream, uint32_t length,
                              uint32_t flags, int32_t* status) {
  tEntryStatus outer(status);
  if (!bitstream && length) TAVEL_SET_STATUS(outer.status(), kStatusInvalidArgument);
  tSessionReadAccess access(currentSessionTable(), session, outer.status());
  access.session()->download(static_cast<const u8*>(bitstream), length, nullptr, 0, flags,
                             outer.status());
}

void TaVelSrv_device_downloadBegin(uint32_t session, int32_t* status) {
  tEntryStatus outer(status);
  tStatus& st = outer.status();
  {
    tSessionReadAccess access(currentSessionTable(), session, st);
    access.session()->set32(tNumeric::kDownloadPhase, tDeviceAttribute::kDownloadPhaseBegin, st);
    access.session()->set32(tNumeric::kDownloadPermitted, 0, st);
  }
  // Older servers cannot take these writes; their download needs no framing.
  if (st.code == kStatusPeerTooOld) tStatus::clear(st);
}

void TaVelSrv_device_downloadEnd(uint32_t session, int32_t* status) {
  tEntryStatus outer(status);
  tSessionReadAccess access(currentSessionTable(), session, outer.status());
  access.session()->setString(tDeviceAttribute::tText::kPersonality, kDownloadEndPersonality,
                              outer.status());
  access.session()->set32(tNumeric::kDownloadPhase, tDeviceAttribute::kDownloadPhaseEnd,
                          outer.status());
}

}  // extern "C"
