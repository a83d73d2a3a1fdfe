#include "TaVelSrv/calls/tDeviceCalls.h"
#include "TaVelSrv/session/tTargetCheck.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tafpga/tBitfileInformation.h"
#include "tafpga/tBitfileParts.h"
#include "taorda/quarks/tOwned.h"
#include "tavelshared/tXmlParser.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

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

void tDeviceCalls::downloadBitfile(u32 session, const char* xml, tStatus& status) {
  tSessionReadAccess access(table_, session, status);
  // Asked before anything else; only whether it answers counts.
  (void)access.session()->get32(tNumeric::kDownloadCheck, status);
  if (status.isError()) return;
  if (!xml) {
    access.session()->download(nullptr, 0, nullptr, 0, kBitfileDownloadFlags, status);
    return;
  }
  downloadBitfileText(access.session(), xml, status);
}

void tDeviceCalls::download(u32 session, const void* bitstream, u32 length, u32 flags,
                            tStatus& status) {
  if (!bitstream && length) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tSessionReadAccess access(table_, session, status);
  access.session()->download(static_cast<const u8*>(bitstream), length, nullptr, 0, flags, status);
}

void tDeviceCalls::downloadBegin(u32 session, tStatus& status) {
  {
    tSessionReadAccess access(table_, session, status);
    access.session()->set32(tNumeric::kDownloadPhase, tDeviceAttribute::kDownloadPhaseBegin,
                            status);
    access.session()->set32(tNumeric::kDownloadPermitted, 0, status);
  }
  // Older servers cannot take these writes; their download needs no framing.
  if (status.code == kStatusPeerTooOld) tStatus::clear(status);
}

void tDeviceCalls::downloadEnd(u32 session, tStatus& status) {
  tSessionReadAccess access(table_, session, status);
  access.session()->setString(tDeviceAttribute::tText::kPersonality, kDownloadEndPersonality,
                              status);
  access.session()->set32(tNumeric::kDownloadPhase, tDeviceAttribute::kDownloadPhaseEnd, status);
}
