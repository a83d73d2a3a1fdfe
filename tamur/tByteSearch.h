// Searches in byte strings that stop at the ends of their ranges, never at a
// NUL.
#pragma once

#include "tamur/tString.h"

// Ranges are [first, last).
const char* findByte(const char* first, const char* last, u8 c);
// first1 when either range is empty; last1 when there is no occurrence.
const char* searchBytes(const char* first1, const char* last1, const char* first2,
                        const char* last2);
const char* findFirstNotInSet(const char* first, const char* last, const char* setFirst,
                              const char* setLast);
// -1 when every byte of text is in set.
i64 findFirstNotOf(const tString& text, const char* set);
// The index of the last byte outside set, kNotFound when there is none.
constexpr u64 kNotFound = ~0ull;
u64 findLastNotOf(const tString& text, const char* set);
// Both folded with tolower; -1 when absent or longer than text; an empty
// pattern in a non-empty text is at 0.
i64 findNoCase(const tString& text, const tString& pattern);
