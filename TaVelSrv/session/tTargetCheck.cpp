#include "TaVelSrv/session/tTargetCheck.h"

#include <cstring>

#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/session/getStringAttribute.h"
#include "tamur/tByteSearch.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/device/tDeviceAttribute.h"

namespace {

constexpr char kTrimmedSet[] = " \t\f\r\n";

// A failed read counts as the empty text; its code stays in status.
tString readIdentifiers(tFpgaSession* session, u32 attribute, tStatus& status) {
  char* text = getStringAttribute(session, attribute, status);
  tString copy(text ? text : "");
  TaVelSrv_freeString(text);
  return copy;
}

bool sameText(const tString& a, const tString& b) {
  return a.size() == b.size() && memcmp(a.cStr(), b.cStr(), a.size()) == 0;
}

bool namesDevice(const tString& item, const tString& identifiers, tStatus& status) {
  tString candidate;
  for (u32 j = 0;; ++j) {
    tStatus own;
    if (!getListField(identifiers, j, candidate, own)) {
      if (own.code == kStatusOutOfMemory) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      return false;
    }
    const tString trimmed = trimWhitespace(candidate);
    if (trimmed.allocFailed) {
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      return false;
    }
    if (sameText(trimmed, item)) return true;
  }
}

}  // namespace

tString trimWhitespace(const tString& in) {
  const char* begin = in.cStr();
  const char* end = begin + in.size();
  const char* first = findFirstNotInSet(begin, end, kTrimmedSet, kTrimmedSet + strlen(kTrimmedSet));
  if (first == end) return tString("");
  const u64 last = findLastNotOf(in, kTrimmedSet);
  return in.substr(static_cast<u64>(first - begin), last + 1 - static_cast<u64>(first - begin));
}

void TargetSpecificStringCheck(tFpgaSession* session, const tString& target, tStatus& status) {
  if (status.isError() || target.empty()) return;
  const tString second =
      readIdentifiers(session, tDeviceAttribute::tText::kTargetIdentifiers, status);
  const tString first =
      readIdentifiers(session, tDeviceAttribute::tText::kSecondTargetIdentifiers, status);
  const tString identifiers =
      tString::concat(first + "; ", second.cStr(), second.cStr() + second.size());
  if (identifiers.allocFailed || first.allocFailed || second.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  tString item;
  for (u32 i = 0;; ++i) {
    tStatus own;
    if (!getListField(target, i, item, own)) {
      TAVEL_SET_STATUS(status, own.code == kStatusPastEnd ? kStatusWrongTarget : own.code);
      return;
    }
    if (status.isError()) return;
    const tString trimmed = trimWhitespace(item);
    if (trimmed.allocFailed) {
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      return;
    }
    if (trimmed.empty()) continue;
    if (namesDevice(trimmed, identifiers, status)) return;
    if (status.isError()) return;
  }
}
