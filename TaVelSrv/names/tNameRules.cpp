#include "TaVelSrv/names/tNameRules.h"

#include <cctype>
#include <cstring>

#include "TaVelSrv/resource/tResourceStringParser.h"

namespace {

tString lowerCopy(const tString& text) {
  tString copy(text);
  for (u64 i = 0; i < copy.size(); ++i)
    copy.data()[i] = static_cast<char>(tolower(static_cast<u8>(copy.data()[i])));
  return copy;
}

}  // namespace

const char* findByte(const char* first, const char* last, u8 c) {
  for (; first != last; ++first)
    if (static_cast<u8>(*first) == c) return first;
  return last;
}

const char* searchBytes(const char* first1, const char* last1, const char* first2,
                        const char* last2) {
  if (first1 == last1 || first2 == last2) return first1;
  const u64 length = static_cast<u64>(last2 - first2);
  for (const char* at = first1; static_cast<u64>(last1 - at) >= length; ++at)
    if (memcmp(at, first2, length) == 0) return at;
  return last1;
}

const char* findFirstNotInSet(const char* first, const char* last, const char* setFirst,
                              const char* setLast) {
  for (; first != last; ++first)
    if (findByte(setFirst, setLast, static_cast<u8>(*first)) == setLast) return first;
  return last;
}

i64 findFirstNotOf(const tString& text, const char* set) {
  const char* begin = text.cStr();
  const char* end = begin + text.size();
  const char* at = findFirstNotInSet(begin, end, set, set + strlen(set));
  return at == end ? -1 : static_cast<i64>(at - begin);
}

u64 findLastNotOf(const tString& text, const char* set) {
  const char* setEnd = set + strlen(set);
  for (u64 i = text.size(); i > 0; --i)
    if (findByte(set, setEnd, static_cast<u8>(text.cStr()[i - 1])) == setEnd) return i - 1;
  return kNotFound;
}

i64 findNoCase(const tString& text, const tString& pattern) {
  if (text.empty() || pattern.size() > text.size()) return -1;
  const tString folded = lowerCopy(text);
  const tString foldedPattern = lowerCopy(pattern);
  const char* begin = folded.cStr();
  const char* end = begin + folded.size();
  const char* at =
      searchBytes(begin, end, foldedPattern.cStr(), foldedPattern.cStr() + foldedPattern.size());
  return at == end ? -1 : static_cast<i64>(at - begin);
}

bool isReservedName(const tString& name) {
  if (name.size() != 4) return false;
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

void normalizeResourceName(tString& name, u8 allowEmpty, tStatus& status) {
  if (name.empty() && !allowEmpty) {
    TAVEL_SET_STATUS(status, kStatusInvalidResource);
    return;
  }
  tStatus own;
  tResourceStringParser parsed;
  parsed.parse(name, 0, own);
  if (!own.isError() && parsed.getKind() != tResourceStringParser::kNumberedDevice)
    TAVEL_SET_STATUS(own, kStatusInvalidResource);
  tString canonical;
  if (!own.isError()) {
    canonical = parsed.getCanonicalResourceString();
    if (canonical.allocFailed) TAVEL_SET_STATUS(own, kStatusOutOfMemory);
  }
  tStatus::merge(status, own);
  if (!status.isError()) name = static_cast<tString&&>(canonical);
}

void toDecimalString(u64 value, tString& out, tStatus& status) {
  char digits[21];
  const char* end = formatDecimal(digits, value);
  out.assign(digits, end);
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}
