#include "TaVelSrv/names/tNameRules.h"

#include <cctype>
#include <cstring>

#include "tamur/tByteSearch.h"

bool isReservedName(const tString& name) {
  if (name.size() != 4) return false;
  // Both sides have four bytes, so a match at 0 covers the whole name.
  return findNoCase(name, tString("HOST")) == 0 || findNoCase(name, tString("NULL")) == 0;
}

void validateAliasName(const tString& name, u8 allowEmpty, tStatus& status) {
  if (name.empty()) {
    if (!allowEmpty) TAVEL_SET_STATUS(status, kStatusInvalidAliasName);
    return;
  }
  const char* begin = name.cStr();
  const char* end = begin + name.size();
  const char* set = kAliasCharacters;
  // A result equal to end means that no byte fell outside the set; strlen keeps the closing zero
  // out of it.
  if (findFirstNotInSet(begin, end, set, set + strlen(set)) != end || isReservedName(name))
    TAVEL_SET_STATUS(status, kStatusInvalidAliasName);
}

void validatePort(u32 port, tStatus& status) {
  if (port > kMaxServerPort) {
    TAVEL_SET_STATUS(status, kStatusInvalidPort);
    return;
  }
  for (u32 reserved : kReservedServerPorts)
    if (port == reserved) TAVEL_SET_STATUS(status, kStatusInvalidPort);
}

void toDecimalString(u64 value, tString& out, tStatus& status) {
  // The largest u64 has 20 digits, which leaves one byte spare.
  char digits[21];
  const char* end = formatDecimal(digits, value);
  out.assign(digits, end);
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}
