/*
 * Scans byte ranges with plain loops; the tString helpers turn a text into such a range and the
 * pointer found back into an index. A miss is the range's end, which findFirstNotOf and findNoCase
 * turn into -1. Sets are measured with strlen, so a NUL in the text counts as outside every set.
 */
#include "tamur/tByteSearch.h"

#include <cctype>
#include <cstring>

namespace {

tString lowerCopy(const tString& text) {
  tString copy(text);
  // The cast to u8 keeps bytes from 0x80 up from reaching tolower as negative values, where its
  // behaviour is undefined.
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
  // length is at least 1 here, so the loop stops before at can pass last1.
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
  // i stays one above the index, so the unsigned count can end at 0: for "ab  " and a set of one
  // space, 4 and 3 are skipped and 2 answers index 1.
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
