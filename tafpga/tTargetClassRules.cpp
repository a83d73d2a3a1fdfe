/*
 * Answers hardware questions from a target class name by looking it up in fixed lists. A class in
 * no list gets the general default, so an unknown name is not an error. The session uses the
 * address rules only where the bitfile gives no usable value of its own.
 */
#include "tafpga/tTargetClassRules.h"

#include <cstring>

namespace {

struct tClassList {
  const char* const* names;
  u32 count;
};

// Register space at 0 on the device.
constexpr const char* kBaseZeroClasses[] = {"Quarlen-210", "Quarlen-220", "Quarlen-230",
                                            "Sobrek-310", "Sobrek-320"};
constexpr const char* kInterruptEnable7FE4Classes[] = {"Hestrum-410", "Hestrum-420", "Gammet-510",
                                                       "Gammet-520",  "Gammet-530",  "Gammet-540"};
constexpr const char* kSixteenBitBusClasses[] = {"Drosk-110"};

// N comes from the array itself, so a name added to a list needs no count changed.
template <u32 N>
constexpr tClassList listOf(const char* const (&names)[N]) {
  return tClassList{names, N};
}

// The name comes with a length, so lengths are compared before memcmp. Only an exact match counts.
bool isIn(const tClassList& list, const char* targetClass, u64 length) {
  if (!targetClass) return false;
  for (u32 i = 0; i < list.count; ++i)
    if (strlen(list.names[i]) == length && memcmp(list.names[i], targetClass, length) == 0)
      return true;
  return false;
}

}  // namespace

u32 targetDefaultBaseAddress(const char* targetClass, u64 length) {
  return isIn(listOf(kBaseZeroClasses), targetClass, length) ? 0 : kDefaultBaseAddress;
}

u32 targetDefaultInterruptEnableOffset(const char* targetClass, u64 length) {
  if (isIn(listOf(kInterruptEnable7FE4Classes), targetClass, length)) return 0x7FE4;
  // "Quarlen-210" has base 0, so its default InterruptEnable address is 0x1FFE4 itself.
  if (isIn(listOf(kBaseZeroClasses), targetClass, length)) return 0x1FFE4;
  return 0;
}

bool targetHas16BitBus(const char* targetClass, u64 length) {
  return isIn(listOf(kSixteenBitBusClasses), targetClass, length);
}
