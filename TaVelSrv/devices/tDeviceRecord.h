// What one local device says about itself, copied out of the device library.
#pragma once

#include "tamur/tString.h"

class iDevice;

struct tDeviceRecord {
  tDeviceRecord() : present(1), device(nullptr) {}

  tString name;   // "VEL" and the device number
  tString text2;  // the persistent token kept with aliases
  tString text1;
  u8 present;
  tString secondaryName;
  // Valid only while the device list's lock is held: a refresh may free it.
  iDevice* device;
};

inline bool elementAllocFailed(const tDeviceRecord& record) {
  return record.name.allocFailed || record.text2.allocFailed || record.text1.allocFailed ||
         record.secondaryName.allocFailed;
}
