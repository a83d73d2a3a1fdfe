/*
 * Lets a current client talk to an older server, one version step per layer. Each transact checks
 * the record, then refuses what the peer cannot do, answers it locally, rewrites it, or hands it
 * to inner_. The record sizes fix the order of the chain: tTransport1500ToPre1500 takes 64 bytes
 * and passes 48 on, the two 300To240 layers turn the 48-byte form into the 56-byte one, and the
 * layers for still older peers expect 56. The layers keep no state between calls, and rewriting is
 * done in local copies, never in the caller's request.
 */
#include "TaVelSrv/remote/tVersionLayersClient.h"

#include <cstring>

#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tFifoElementType.h"
#include "tavelsrv/device/tSessionCodes.h"

// Defines one factory per layer. With below at 0x04000000, a peer at 0x03600000 gets the layer and
// one at 0x04000000 does not. Each factory wraps the chain built so far, so the layer added last
// sees a request first.
#define TAVEL_CLIENT_LAYER_FACTORY(layer, factory, below)            \
  void factory(u32 peerVersion, tTransport*& top, tStatus& status) { \
    wrapIfBelow<layer>(below, peerVersion, top, status);             \
  }
TAVEL_CLIENT_VERSION_LAYERS(TAVEL_CLIENT_LAYER_FACTORY)
#undef TAVEL_CLIENT_LAYER_FACTORY

namespace {

typedef tDeviceAttribute::tNumeric tNumber;
typedef tDeviceAttribute::tText tText;

const u8* bytesOf(const void* p) { return static_cast<const u8*>(p); }

template <class R>
bool isGet32(const R& r, u32 attribute) {
  return isOperation(r, nIndirect::get32) && r.arg1 == attribute;
}
template <class R>
bool isSet32(const R& r, u32 attribute, u32 value) {
  // The value must match as well, so other writes to the same attribute are not caught.
  return isOperation(r, nIndirect::set32) && r.arg1 == attribute && r.arg2 == value;
}
template <class R>
bool isGetString(const R& r, u32 attribute) {
  return isOperation(r, nIndirect::getString) && r.arg1 == attribute;
}
// The only FIFO element type that servers before 3.0 know.
constexpr bool isU32(u32 code, u32 width) { return code == kFifoTypeU32 && width == 32; }

constexpr u32 kAttributeAnswered0Before15 = 81;   // child devices' status: none
constexpr u32 kAttributeAnswered1Before131 = 79;  // child devices ready
constexpr u32 kTextViaAttribute0 = tText::kSecondTargetIdentifiers;
// Servers before 3.2 give attribute 6 as the tail of attribute 0.
constexpr u32 kAttribute0Prefix = 3;

// Every TAB in the leading run of TABs of a line becomes a space.
void untabLineStarts(const u8* in, u64 size, u8* out) {
  // Starts true so that the first line counts as a line start too. The output is exactly as long
  // as the input.
  bool leading = true;
  for (u64 i = 0; i < size; ++i) {
    const u8 c = in[i];
    if (c == '\n') {
      leading = true;
      out[i] = c;
    } else if (c == '\t' && leading) {
      // The run goes on after a replaced TAB but ends at any other character, a space included:
      // TAB TAB A TAB B becomes two spaces, A, TAB, B, while a TAB after a leading space stays.
      out[i] = ' ';
    } else {
      leading = false;
      out[i] = c;
    }
  }
}

}  // namespace

void tTransport1500ToPre1500::transact(const void* request, u32 requestSize, void* reply,
                                       u32 replySize, tStatus& status) {
  // The minimum passed here is also the upper limit in accept, so only a full 64-byte record gets
  // through.
  if (!accept(request, requestSize, kIndirectRequestSize, reply, replySize, status)) return;
  const tIndirectRequest r = tIndirectRequest::decode(bytesOf(request));
  // Only the read is answered here; a write to the attribute would go on to the peer.
  if (isGet32(r, kAttributeAnswered0Before15)) {
    answer(reply, 0);
    return;
  }
  // Cut to 48 bytes: the download's bitfile text (blob2) does not go along.
  inner_->transact(request, kRequestSize48, reply, replySize, status);
}

void tTransport1310To1300::transact(const void* request, u32 requestSize, void* reply,
                                    u32 replySize, tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  if (isGet32(decodeRequest48(bytesOf(request)), kAttributeAnswered1Before131)) {
    answer(reply, 1);
    return;
  }
  inner_->transact(request, requestSize, reply, replySize, status);
}

void tTransport1200To410::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                   tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  const tIndirectRequest r = decodeRequest48(bytesOf(request));
  // Only a write of this one text needs rewriting; everything else goes on untouched.
  if (!(isOperation(r, nIndirect::setString) && r.arg1 == tText::kCompilationResults)) {
    inner_->transact(request, requestSize, reply, replySize, status);
    return;
  }
  // The text is read through this pointer below. An empty text may come with a null one.
  if (r.blob1.size && !r.blob1.pointer) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  // Older servers take a TAB at a line's start for the start of a new element.
  tByteBuffer text;
  if (!text.reset(r.blob1.size, status)) return;
  untabLineStarts(pointerAt<const u8>(r.blob1.pointer), r.blob1.size, text.data);
  // The new record takes only arg1 and the text from the caller; the caller's other arguments do
  // not go along. It holds the address of the local copy, which therefore has to live until inner_
  // returns.
  tIndirectRequest made = requestFor(nIndirect::setString);
  made.arg1 = tText::kCompilationResults;
  made.blob1.size = r.blob1.size;
  made.blob1.pointer = addressOf(text.data);
  u8 record[kIndirectRequestSize];
  made.encode(record);
  // The caller's size is kept. accept has held it to 48 to 64 bytes, so it stays inside the
  // 64-byte record.
  inner_->transact(record, requestSize, reply, replySize, status);
  mapCode(status, kStatusCreatedTwice, kStatusPeerTooOld);
}

void tTransport400To360::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  const tIndirectRequest r = decodeRequest48(bytesOf(request));
  // Only the low byte of arg3 decides: 0x100 goes on, 0x101 is refused.
  if (isOperation(r, nIndirect::fifoConfig) && (r.arg3 & 0xFFu) != 0) return refuse(status);
  inner_->transact(request, requestSize, reply, replySize, status);
}

void tTransport360To350::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  const tIndirectRequest r = decodeRequest48(bytesOf(request));
  if (isGet32(r, tNumber::kAnsweredOneBefore36)) {
    answer(reply, 1);
    return;
  }
  // Text 7 is refused for reading only, numeric attribute 5 for reading and writing.
  if (isGetString(r, 7) || (isNumeric(r) && r.arg1 == 5)) return refuse(status);
  inner_->transact(request, requestSize, reply, replySize, status);
}

void tTransport350To340::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  // Compares the function alone, so every subfunction under it is refused.
  if (decodeRequest48(bytesOf(request)).function == nIndirect::irqWait.function) {
    return refuse(status);
  }
  inner_->transact(request, requestSize, reply, replySize, status);
  // This code from an older peer means to the caller that the peer lacks the operation, so it is
  // reported the same way as a local refusal.
  mapCode(status, kStatusNotAccepted, kStatusPeerTooOld);
}

void tTransport330To320::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  const tIndirectRequest r = decodeRequest48(bytesOf(request));
  if (isNumeric(r)) {
    // For 69 and 70 the upper half of the attribute word is ignored, so 0x00020045 is refused like
    // 69. The numbers compared with the whole word below match only with an upper half of zero.
    const u32 low = r.arg1 & 0xFFFFu;
    if (low == 69 || low == 70) return refuse(status);
    // Here it is the value that is cut to its low half: 0x00010003 counts as 3.
    if (r.arg1 == tNumber::kReselectAccessPath && (r.arg2 & 0xFFFFu) == 3) return refuse(status);
    if (r.arg1 == 67 || r.arg1 == 68 || r.arg1 == 71 || r.arg1 == 72) return refuse(status);
  }
  // Passes exactly 48 bytes on, whatever longer size came in.
  inner_->transact(request, kRequestSize48, reply, replySize, status);
}

void tHostTransport330To320::transact(const void* request, u32 requestSize, void* reply,
                                      u32 replySize, tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  const tIndirectRequest r = decodeRequest48(bytesOf(request));
  // Covers reading and writing alike.
  if (isNumeric(r) && r.arg1 == 9) return refuse(status);
  inner_->transact(request, kRequestSize48, reply, replySize, status);
}

namespace {

// Attribute 6 of a server before 3.2: attribute 0 read into capacity + 3 bytes,
// the first three characters dropped, delivered as a getString would be.
void getStringThroughAttribute0(tTransport& inner, void* reply, tStatus& status) {
  // The caller's reply record is input here: its descriptor says where the text goes and how much
  // fits.
  const tIndirectReply caller = tIndirectReply::decode(static_cast<const u8*>(reply));
  const u32 capacity = caller.replyBlob.size;
  if (capacity && !caller.replyBlob.pointer) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  // In 64 bits: a capacity near 4 GiB must not wrap to a tiny scratch buffer.
  const u64 scratchSize = u64(capacity) + kAttribute0Prefix;
  // The largest capacity that passes is 0xFFFFFFFC, which makes a scratch size of 0xFFFFFFFF.
  if (scratchSize > 0xFFFFFFFFull) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  tByteBuffer scratch;
  if (!scratch.reset(scratchSize, status)) return;
  // The length is measured in this buffer later, so bytes the peer did not fill must read as zero.
  memset(scratch.data, 0, scratchSize);

  tIndirectRequest asked = requestFor(nIndirect::getString);
  asked.arg1 = 0;
  u8 record[kIndirectRequestSize];
  asked.encode(record);
  tIndirectReply whole = {};
  whole.replyBlob.size = static_cast<u32>(scratchSize);
  whole.replyBlob.pointer = addressOf(scratch.data);
  u8 answer[kIndirectReplySize];
  // The inner call gets a reply record of its own, so the caller's descriptor is not replaced by
  // the scratch buffer's address.
  whole.encode(answer);
  inner.transact(record, kRequestSize48, answer, sizeof answer, status);
  // Used as a length only when the peer reports the buffer too small; otherwise the text itself is
  // measured.
  const u32 peerNeeded = tIndirectReply::decode(answer).result;

  if (status.code == kStatusBufferTooSmall) {
    // The peer's length counts the prefix; never ask the caller for less than
    // it already has, so every retry grows and the loop ends.
    const u32 tail = peerNeeded > kAttribute0Prefix ? peerNeeded - kAttribute0Prefix : 0;
    // With a capacity of 4, a peer length of 10 reports 7, while a peer length of 5 leaves 2 and
    // is raised to 4. The status keeps the peer's too-small code.
    const u32 words[2] = {tail > capacity ? tail : capacity, 0};
    memcpy(reply, words, sizeof words);
    return;
  }
  if (status.isError()) return;
  // The answer need not be terminated: measure it inside the scratch buffer.
  const u8* end = static_cast<const u8*>(memchr(scratch.data, 0, scratchSize));
  // With a capacity of 4 the scratch buffer has 7 bytes: "abcdef" measures 6 and leaves the tail
  // "def"; seven characters without a NUL measure 7 and leave a tail of 4.
  const u64 length = end ? u64(end - scratch.data) : scratchSize;
  const u64 tailLength = length > kAttribute0Prefix ? length - kAttribute0Prefix : 0;
  // Written before the size check, so the caller learns the length of the tail, without its NUL,
  // even when it does not fit.
  const u32 words[2] = {static_cast<u32>(tailLength), 0};
  memcpy(reply, words, sizeof words);
  // Equal is already too much, because the NUL needs a byte: a capacity of 4 holds a tail of 3. A
  // capacity of 0 always ends here, so a null pointer that came with it is never written through.
  if (tailLength >= capacity) {
    TAVEL_SET_STATUS(status, kStatusBufferTooSmall);
    return;
  }
  u8* out = pointerAt<u8>(caller.replyBlob.pointer);
  if (tailLength) memcpy(out, scratch.data + kAttribute0Prefix, tailLength);
  out[tailLength] = 0;
}

}  // namespace

void tTransport320To310::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  const tIndirectRequest r = decodeRequest48(bytesOf(request));
  // The ranges include both ends and hold for reading and writing.
  if (isNumeric(r) &&
      (inRange(r.arg1, 60, 66) || inRange(r.arg1, 1000, 1256) || inRange(r.arg1, 2000, 2256))) {
    return refuse(status);
  }
  if (isText(r) && r.arg1 == 5) return refuse(status);
  // Only reading is redirected to attribute 0; writing this text goes on to the peer like any
  // other request.
  if (isGetString(r, kTextViaAttribute0)) return getStringThroughAttribute0(*inner_, reply, status);
  inner_->transact(request, kRequestSize48, reply, replySize, status);
}

void tTransport310To300::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  // A write to 59 is not stopped here.
  if (isGet32(decodeRequest48(bytesOf(request)), 59)) return refuse(status);
  inner_->transact(request, kRequestSize48, reply, replySize, status);
}

void tHostTransport310To300::transact(const void* request, u32 requestSize, void* reply,
                                      u32 replySize, tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  const tIndirectRequest r = decodeRequest48(bytesOf(request));
  // All three are reads; writes to the same numbers go on.
  if (isGet32(r, 8) || isGetString(r, 4) || isGetString(r, 5)) return refuse(status);
  inner_->transact(request, kRequestSize48, reply, replySize, status);
}

namespace {

void forwardAs56(tTransport& inner, const tIndirectRequest& r, void* reply, u32 replySize,
                 tStatus& status) {
  // The request is rebuilt in the 56-byte form, so the size sent is fixed and no longer the
  // caller's. The reply area is handed through as it is.
  u8 record[kRequestSize56];
  relayTo56(r).encode(record);
  inner.transact(record, kRequestSize56, reply, replySize, status);
}

}  // namespace

void tTransport300To240::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  const tIndirectRequest r = decodeRequest48(bytesOf(request));
  // A declaration keeps its element type and width in arg5 and arg6, a transfer in arg3 and arg4,
  // so each needs its own test.
  if (isFifoDeclaration(r) && !isU32(r.arg5, r.arg6)) return refuse(status);
  if (isFifoTransfer(r) && !isU32(r.arg3, r.arg4)) return refuse(status);
  // Just phase 7 is unknown to these peers; the other phases go on.
  if (isSet32(r, tNumber::kDownloadPhase, 7)) return refuse(status);
  if (isNumeric(r) && inRange(r.arg1, 43, 58)) return refuse(status);
  // These two texts are refused for reading only.
  if (isGetString(r, tText::kCompilationResults) || isGetString(r, tText::kTargetIdentifiers)) {
    return refuse(status);
  }
  forwardAs56(*inner_, r, reply, replySize, status);
}

void tHostTransport300To240::transact(const void* request, u32 requestSize, void* reply,
                                      u32 replySize, tStatus& status) {
  if (!accept(request, requestSize, kRequestSize48, reply, replySize, status)) return;
  const tIndirectRequest r = decodeRequest48(bytesOf(request));
  if (isNumeric(r) && r.arg1 == 7) return refuse(status);
  forwardAs56(*inner_, r, reply, replySize, status);
}

void tTransport240To230::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  // From here down the 56-byte form is expected; a 48-byte record fails the check.
  if (!accept(request, requestSize, kRequestSize56, reply, replySize, status)) return;
  const tIndirectRequest56 r = tIndirectRequest56::decode(bytesOf(request));
  if (isNumeric(r) && r.arg1 == 42) return refuse(status);
  inner_->transact(request, requestSize, reply, replySize, status);
}

void tTransport230To220::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!accept(request, requestSize, kRequestSize56, reply, replySize, status)) return;
  // A copy that is changed step by step, so the later tests see what the earlier ones wrote.
  tIndirectRequest56 r = tIndirectRequest56::decode(bytesOf(request));
  if (isText(r)) return refuse(status);
  // The two phase writes become functions of their own in the old form. They are tested ahead of
  // the ranges below, so the range check cannot refuse them.
  if (isSet32(r, tNumber::kDownloadPhase, tDeviceAttribute::kDownloadPhaseBegin)) {
    r.function = kOldDownloadBegin;
  } else if (isSet32(r, tNumber::kDownloadPhase, tDeviceAttribute::kDownloadPhaseEnd)) {
    r.function = kOldDownloadEnd;
  } else if (isNumeric(r) && (inRange(r.arg1, 18, 25) || inRange(r.arg1, 27, 41))) {
    // Attribute 26 lies between the two ranges and is not refused by them.
    return refuse(status);
  }
  if (isBlockTransfer(r)) {
    const u32 flags = r.arg2;
    // The old form moves 32-bit words only, so another element width, or either of the bits in
    // 0x30, is refused.
    if ((flags & 0x30u) || blockElementWidth(flags) != 4) return refuse(status);
    // The operation is read from the old subFunction before the new one replaces it, so the flags
    // had to be tested and saved above.
    r.subFunction = isOperation(r, nIndirect::readBlock) ? kOldReadBlock : kOldWriteBlock;
    // The flags move from arg2 to arg4, which is why they were saved first: flags f end up as 0,
    // 0xFFFFFFFF, f in arg2 to arg4.
    r.arg2 = 0;
    r.arg3 = 0xFFFFFFFFu;
    r.arg4 = flags;
  }
  if (isFifoDeclaration(r)) r.arg2 += kLegacyFifoAddressOffset;
  // Noted now, because arg1 is replaced for the second question below.
  const bool classQuery = isGet32(r, tNumber::kDeviceClass);
  u8 record[kRequestSize56];
  r.encode(record);
  inner_->transact(record, kRequestSize56, reply, replySize, status);
  // Only a good answer of 2 to a class query needs the second question; any other reply is already
  // final.
  if (status.isError() || !classQuery || resultOf(reply) != 2) return;

  // Old servers answer 2 for a whole family; the board identifier tells it apart.
  r.arg1 = tNumber::kDeviceIdentifier;
  // Reuses the rewritten request with only the attribute changed, so this is again a get32.
  r.encode(record);
  u8 second[kIndirectReplySize] = {};
  // The second question has its own reply and status. If it fails, the caller keeps the first
  // answer, 2, and a status without an error.
  tStatus own;
  inner_->transact(record, kRequestSize56, second, sizeof second, own);
  if (own.isError()) return;
  const u32 identifier = resultOf(second);
  // For any other identifier the answer stays 2.
  if (identifier == 0x7042u || identifier == 0x7082u) {
    // Overwrites only the class at the start of the reply; the rest stays as the first call left
    // it.
    memcpy(reply, &kDeviceClassKubo, sizeof kDeviceClassKubo);
  }
}

void tTransport220To210::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                  tStatus& status) {
  if (!accept(request, requestSize, kRequestSize56, reply, replySize, status)) return;
  const tIndirectRequest56 r = tIndirectRequest56::decode(bytesOf(request));
  // Both ends are included, for reading and writing; other requests go on exactly as received.
  if (isNumeric(r) && inRange(r.arg1, 13, 17)) return refuse(status);
  inner_->transact(request, requestSize, reply, replySize, status);
}
