/*
 * Stores the command-line options that make a test server act like an older one, and answers the
 * requests such a server treats differently. takeArgument fills the three fields and consistent
 * judges them together; the remaining methods only read them. While version_ is 0, no version is
 * capped and no request is answered here.
 */
#include "tests/server/tLegacyServing.h"

#include <cstdlib>
#include <cstring>

#include "TaVelSrv/remote/tIndirectRecords.h"
#include "TaVelSrv/remote/tIndirectRecordsLegacy.h"
#include "tavelsrv/device/tDeviceAttribute.h"

namespace {

// Base 0 accepts decimal, hexadecimal and octal, so 5376 and 0x1500 give the same word. On failure
// out keeps its old value.
bool parseWord(const char* text, u32& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long long value = strtoull(text, &end, 0);
  // Overflow yields ULLONG_MAX, which the range test rejects.
  if (*end || text[0] == '-' || value > 0xFFFFFFFFull) return false;
  out = static_cast<u32>(value);
  return true;
}

}  // namespace

bool tLegacyServing::takeArgument(int argc, char** argv, int& i) {
  if (strcmp(argv[i], "--as-version") == 0 && i + 1 < argc) {
    return parseWord(argv[++i], version_) && version_ != 0;
  }
  if (strcmp(argv[i], "--without-version-query") == 0) {
    withoutVersionQuery_ = true;
    return true;
  }
  if (strcmp(argv[i], "--legacy-query-unknown") == 0) {
    legacyQueryUnknown_ = true;
    return true;
  }
  return false;
}

bool tLegacyServing::consistent() const {
  if (withoutVersionQuery_ && !version_) return false;
  return !legacyQueryUnknown_ || withoutVersionQuery_;
}

const char* tLegacyServing::usage() const {
  return " [--as-version WORD [--without-version-query [--legacy-query-unknown]]]";
}

u32 tLegacyServing::servedVersion(u32 clientVersion) const {
  // A cap only: with version_ 0x1400 a 0x1500 client is served as 0x1400, and a 0x1300 client
  // stays at 0x1300.
  return version_ && version_ < clientVersion ? version_ : clientVersion;
}

i32 tLegacyServing::refusal(tServedKind kind) const {
  return withoutVersionQuery_ && kind == tServedKind::kVersionQuery ? kStatusNoSuchService : 0;
}

bool tLegacyServing::answer(tServedKind kind, const u8* request, u32 requestLength, u8* reply,
                            u32 replyLength, u32* status) const {
  if (!version_) return false;
  if (kind == tServedKind::kVersionQuery) {
    if (requestLength != kVersionQuerySize || takeField<u32>(request, 0) != kVersionQueryFunction ||
        replyLength < kVersionQuerySize) {
      return false;
    }
    putField(reply, 0, version_);
    return true;
  }
  // The legacy version read: get32 of attribute 14, in whichever record form.
  if (kind != tServedKind::kDevice || !withoutVersionQuery_ || requestLength < 12 ||
      replyLength < kIndirectReplySize || takeField<u32>(request, 0) != nIndirect::get32.function ||
      takeField<u32>(request, 8) != tDeviceAttribute::tNumeric::kLegacyServerVersion) {
    return false;
  }
  // Both branches count as answered: one reports through status and leaves reply untouched, the
  // other writes the version.
  if (legacyQueryUnknown_) {
    *status = static_cast<u32>(kStatusLegacyVersionUnknown);
  } else {
    putField(reply, 0, version_);
  }
  return true;
}
