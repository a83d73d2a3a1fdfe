/*
 * Holds the checks, local answers and code mapping that the version layers build their transact
 * on. None of it sends anything.
 */
#include "TaVelSrv/remote/tVersionLayer.h"

#include <cstring>

#include "tavelsrv/device/tSessionCodes.h"

bool tVersionLayer::accept(const void* request, u32 requestSize, u32 recordSize, const void* reply,
                           u32 replySize, tStatus& status) {
  if (status.isError()) return false;
  if (!request || !reply || requestSize < recordSize || requestSize > kIndirectRequestSize ||
      replySize < kIndirectReplySize) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return false;
  }
  return true;
}

void tVersionLayer::refuse(tStatus& status) { TAVEL_SET_STATUS(status, kStatusPeerTooOld); }

void tVersionLayer::answer(void* reply, u32 result) {
  // Covers just the first 8 bytes, so the blob descriptor behind them stays as the caller set it.
  const u32 words[2] = {result, 0};
  memcpy(reply, words, sizeof words);
}

u32 tVersionLayer::resultOf(const void* reply) {
  u32 result;
  memcpy(&result, reply, sizeof result);
  return result;
}

void tVersionLayer::mapCode(tStatus& status, i32 from, i32 to) {
  // Other codes, success included, pass unchanged.
  if (status.code != from) return;
  tStatus::clear(status);
  TAVEL_SET_STATUS(status, to);
}
