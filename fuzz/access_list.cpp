// Any byte string as a device access list. Whatever parses must split into
// entries of a known class and sign, and each entry must parse alone again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TaVelSrv/settings/tDeviceAccessList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  tStatus status;
  tDeviceAccessList list(tString(text, text + size), status);
  if (status.isError()) {
    if (status.code != kStatusInvalidAccessEntry && status.code != kStatusInternal) abort();
    return 0;
  }
  u64 bytes = 0;
  u64 count = 0;
  for (const tDeviceAccessEntry& entry : list.entries()) {
    if (entry.entryClass < 1 || entry.entryClass > kAccessClassCount) abort();
    if (entry.sign != '+' && entry.sign != '-') abort();
    if (memchr(entry.pattern.cStr(), ';', entry.pattern.size())) abort();
    tString token;
    token.pushBack(static_cast<char>(entry.sign));
    token.append(entry.pattern.cStr(), entry.pattern.cStr() + entry.pattern.size());
    tDeviceAccessEntry again;
    tStatus second;
    tDeviceAccessList::parseEntry(token, again, second);
    if (second.code != 0 || again.entryClass != entry.entryClass) abort();
    bytes += 1 + entry.pattern.size();
    ++count;
  }
  // Entries and their separators give back the whole text.
  if (count ? bytes + count - 1 != size : size != 0) abort();
  return 0;
}
