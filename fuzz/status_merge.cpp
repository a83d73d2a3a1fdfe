// Status records handed in by outside callers: any bytes, any size word.
#include <cstring>

#include "taorda/protons/tStatus.h"

// Lays the input over a zeroed full record and merges that into a full and then a compact
// destination. Short input leaves the tail zero, long input is cut.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tStatusFull outside;
  memset(&outside, 0, sizeof outside);
  memcpy(&outside, data, size < sizeof outside ? size : sizeof outside);
  const tStatus& src = *reinterpret_cast<const tStatus*>(&outside);

  tStatusFull full;
  memset(&full, 0, sizeof full);
  full.size = tStatus::kFullSize;
  tStatus& dest = *reinterpret_cast<tStatus*>(&full);
  tStatus::merge(dest, src);
  if (full.component[sizeof full.component - 1] != 0 || full.file[sizeof full.file - 1] != 0) {
    __builtin_trap();
  }
  // The last-byte checks above guarantee that strlen stops inside each array.
  if (strlen(full.file) > 100 || strlen(full.component) > 9) __builtin_trap();

  tStatus compact;
  tStatus::merge(compact, src);
  if (compact.size != tStatus::kCompactSize) __builtin_trap();
  // The strings passed lie in dest's own record, so source and destination overlap.
  tStatus::set(dest, compact.code, full.component, full.file, full.line);
  return 0;
}
