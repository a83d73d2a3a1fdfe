// The device access list: ';'-separated entries, each a sign ('+' full access,
// '-' restricted) and a pattern, classified by regular expressions.
#pragma once

#include "tamur/tList.h"
#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"

enum : u32 {
  kAccessClassNone = 0,
  kAccessClassAnyPeer = 1,   // "*"
  kAccessClassAddress = 2,   // one dotted IPv4 address
  kAccessClassPrefix = 3,    // one to three octets with their dots, then "*"
  kAccessClassHostName = 4,  // dot-separated labels of word characters and '-'
  kAccessClassDomain = 5,    // "*" and one or more dot-labels
  kAccessClassCount = 5,
};

struct tDeviceAccessEntry {
  u32 entryClass = kAccessClassNone;
  u32 sign = 0;  // '+' or '-'
  tString pattern;
};

inline bool elementAllocFailed(const tDeviceAccessEntry& entry) {
  return entry.pattern.allocFailed != 0;
}

// True when the whole of text[0, length) matches the expression of the class.
// -52003 for an unknown class or a failed match, -52000 when matching runs out
// of memory; false then.
bool matchesAccessClass(u32 entryClass, const char* text, u64 length, tStatus& status);

// The first class (1 to 5) whose expression matches the whole pattern, or
// kAccessClassNone without a code.
u32 classifyAccessPattern(const char* pattern, u64 length, tStatus& status);

class tDeviceAccessList {
 public:
  // Parses the whole text; the first bad entry's code ends the parse and the
  // caller discards the object. The empty text is an empty list.
  tDeviceAccessList(const tString& text, tStatus& status);
  virtual ~tDeviceAccessList() = default;
  tDeviceAccessList(const tDeviceAccessList&) = delete;
  tDeviceAccessList& operator=(const tDeviceAccessList&) = delete;

  // One entry: sign and pattern, classified; -63182 when it is not an entry.
  static void parseEntry(const tString& token, tDeviceAccessEntry& out, tStatus& status);

  // In text order.
  const tList<tDeviceAccessEntry>& entries() const { return entries_; }

 private:
  tList<tDeviceAccessEntry> entries_;
};
