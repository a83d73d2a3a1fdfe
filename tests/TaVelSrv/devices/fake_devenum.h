// Control of the small fake device library the device-list tests load: a
// listing with the shapes the simulated boards cannot take (two devices with
// one number, texts without an end), and entry points that fail on demand.
#pragma once

#include <stdint.h>

extern "C" {
struct fake_devenum_device {
  uint32_t number;
  uint8_t present;
  const char* string1;  // null: the device answers null
  const char* string2;
  const char* secondaryName;
  uint32_t unterminated;  // nonzero: getString(2) answers this many bytes without a NUL
};

typedef void (*fake_devenum_configure_function)(const fake_devenum_device* devices, uint32_t count);
typedef void (*fake_devenum_fail_function)(uint32_t initializeCode, uint32_t listingCode);
typedef uint32_t (*fake_devenum_counter_function)();
}

constexpr const char kFakeConfigure[] = "fake_devenum_configure";
constexpr const char kFakeFail[] = "fake_devenum_fail";
constexpr const char kFakeRefreshes[] = "fake_devenum_refreshes";
constexpr const char kFakeFinalizes[] = "fake_devenum_finalizes";
