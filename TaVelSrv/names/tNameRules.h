// What may be an alias, which names are reserved, which server port may be set
// and what counts as a resource name in the host settings; with the byte-string
// searches those checks share.
#pragma once

#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"

enum : i32 {
  kStatusInvalidAliasName = -63180,    // empty where not allowed, a byte outside the set, reserved
  kStatusNoSuchAlias = -63181,         // the name is no alias of that host
  kStatusInvalidPort = -63183,         // above 65535, or reserved
  kStatusFilterNotSupported = -63189,  // device-name filters are not supported
  kStatusInvalidResource = -63192,     // not a valid resource, or not of the kind asked for
};

constexpr const char kAliasCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr u32 kReservedServerPorts[] = {3580};
constexpr u32 kMaxServerPort = 65535;

// "HOST" or "NULL", any case, exactly four bytes.
bool isReservedName(const tString& name);
// Each reports by the merge rule, also over a code already set.
void validateAliasName(const tString& name, u8 allowEmpty, tStatus& status);
void validatePort(u32 port, tStatus& status);
// A numbered device, local or remote, becomes its canonical resource string;
// anything else reports -63192 and leaves name as it was.
void normalizeResourceName(tString& name, u8 allowEmpty, tStatus& status);
void toDecimalString(u64 value, tString& out, tStatus& status);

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
