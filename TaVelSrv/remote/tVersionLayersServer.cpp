/*
 * Rewrites the records of older clients into newer request forms, as a chain of transports where
 * each one decodes a record, changes it and passes it to inner_. The client's record enters at the
 * layer wrapped last, so a 2.2 client on the device chain goes through tTransportPre230To230, then
 * tTransport240To300, then tTransportPre1500To1500. The wrap functions therefore have to run from
 * the newest threshold to the oldest. Replies are not converted; the caller's buffer goes down the
 * chain as it is.
 */
#include "TaVelSrv/remote/tVersionLayersServer.h"

#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tFifoElementType.h"

namespace {

typedef tDeviceAttribute::tNumeric tNumber;

const u8* bytesOf(const void* p) { return static_cast<const u8*>(p); }

// Old clients move 32-bit words only.
constexpr u32 kOldBlockFlags = 4;
// Marks a FIFO declaration that came without a bitstream version: tTransportPre230To230 stores it
// in arg4 and relayUp turns it into 0.
constexpr u32 kNoBitstreamVersion = 0xFFFFFFFFu;

void setAttribute(tIndirectRequest56& r, u32 attribute, u32 value) {
  r.function = nIndirect::set32.function;
  r.arg1 = attribute;
  r.arg2 = value;
}

void forward56(tTransport& inner, const tIndirectRequest56& r, void* reply, u32 replySize,
               tStatus& status) {
  u8 record[kRequestSize56];
  r.encode(record);
  inner.transact(record, kRequestSize56, reply, replySize, status);
}

// 56 to 48; withFifoRules for the device chain, where old clients knew U32 only.
void relayUp(tTransport& inner, const void* request, void* reply, u32 replySize, bool withFifoRules,
             tStatus& status) {
  tIndirectRequest r = relayTo48(tIndirectRequest56::decode(bytesOf(request)));
  if (withFifoRules && isFifoDeclaration(r)) {
    r.arg5 = kFifoTypeU32;
    r.arg6 = 32;
    if (r.arg4 == kNoBitstreamVersion) r.arg4 = 0;
  }
  // Transfers carry the type and the 32 in arg3 and arg4, declarations in arg5 and arg6, so the
  // two cases cannot share their assignments.
  if (withFifoRules && isFifoTransfer(r)) {
    r.arg3 = kFifoTypeU32;
    r.arg4 = 32;
  }
  u8 record[kRequestSize48];
  encodeRequest48(r, record);
  inner.transact(record, kRequestSize48, reply, replySize, status);
}

}  // namespace

void tTransportPre230To230::transact(const void* request, u32 requestSize, void* reply,
                                     u32 replySize, tStatus& status) {
  if (!accept(request, requestSize, kRequestSize56, reply, replySize, status)) return;
  tIndirectRequest56 r = tIndirectRequest56::decode(bytesOf(request));
  if (isNumeric(r) && (r.arg1 == 7 || r.arg1 == 9 || r.arg1 == 13)) return refuse(status);
  if (r.function == nIndirect::readBlock.function &&
      (r.subFunction == kOldReadBlock || r.subFunction == kOldWriteBlock)) {
    // Only the sub-function is renumbered and the function stays that of readBlock, so this relies
    // on readBlock and writeBlock sharing one function number.
    r.subFunction = r.subFunction == kOldReadBlock ? nIndirect::readBlock.subFunction
                                                   : nIndirect::writeBlock.subFunction;
    r.arg2 = kOldBlockFlags;
  } else if (r.function == kOldDownloadBegin) {
    // One old request becomes two: the phase is set to begin, then kDownloadPermitted to 0 by the
    // shared forward56 at the end. Both use the same reply buffer and status.
    setAttribute(r, tNumber::kDownloadPhase, tDeviceAttribute::kDownloadPhaseBegin);
    forward56(*inner_, r, reply, replySize, status);
    setAttribute(r, tNumber::kDownloadPermitted, 0);
  } else if (r.function == kOldDownloadEnd) {
    setAttribute(r, tNumber::kDownloadPhase, tDeviceAttribute::kDownloadPhaseEnd);
  } else if (isFifoDeclaration(r)) {
    // Takes the legacy offset off the address in arg2, so the layers further in see only the newer
    // numbering.
    r.arg2 -= kLegacyFifoAddressOffset;
    r.arg4 = kNoBitstreamVersion;
  }
  forward56(*inner_, r, reply, replySize, status);
}

void tTransport240To300::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!accept(request, requestSize, kRequestSize56, reply, replySize, status)) return;
  relayUp(*inner_, request, reply, replySize, true, status);
}

void tHostTransport240To300::transact(const void* request, u32 requestSize, void* reply,
                                      u32 replySize, tStatus& status) {
  if (!accept(request, requestSize, kRequestSize56, reply, replySize, status)) return;
  relayUp(*inner_, request, reply, replySize, false, status);
}

void tTransportPre1500To1500::transact(const void* request, u32 requestSize, void* reply,
                                       u32 replySize, tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  u8 record[kIndirectRequestSize];
  // Zero-extended: blob2 is empty.
  decodeRequest48(bytesOf(request)).encode(record);
  inner_->transact(record, kIndirectRequestSize, reply, replySize, status);
}

void serverWrapIfOlder_1500ToPre1500(u32 peerVersion, tTransport*& top, u32& requestSize,
                                     u32& replySize, tStatus& status) {
  if (status.isError() || peerVersion >= kVersion15_0) return;
  wrapIfBelow<tTransportPre1500To1500>(kVersion15_0, peerVersion, top, status);
  requestSize = kRequestSize48;
  replySize = kIndirectReplySize;
}

void serverWrapIfOlder_240To300(u32 peerVersion, tTransport*& top, u32& requestSize,
                                tStatus& status) {
  if (status.isError() || peerVersion >= kVersion3_0) return;
  wrapIfBelow<tTransport240To300>(kVersion3_0, peerVersion, top, status);
  // Replaces the 48 size that an earlier serverWrapIfOlder_1500ToPre1500 call stored, because the
  // outermost layer now expects the 56 form.
  requestSize = kRequestSize56;
}

void serverWrapHostIfOlder_240To300(u32 peerVersion, tTransport*& top, u32& requestSize,
                                    tStatus& status) {
  if (status.isError() || peerVersion >= kVersion3_0) return;
  wrapIfBelow<tHostTransport240To300>(kVersion3_0, peerVersion, top, status);
  requestSize = kRequestSize56;
}

// Sets no record size: this layer takes the 56 form and also hands it on, so the size stored for
// tTransport240To300 still holds.
void serverWrapIfOlder_Pre230To230(u32 peerVersion, tTransport*& top, tStatus& status) {
  wrapIfBelow<tTransportPre230To230>(kVersion2_3, peerVersion, top, status);
}
