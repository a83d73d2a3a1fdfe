// The device-enumeration library "taveldevenum": its entry points and the
// enumerator object it hands out, which lives as long as the process.
#pragma once

#include "tavelsrv/device/iChangeListener.h"
#include "tavelsrv/device/iDevice.h"
#include "tavelsrv/tStatus.h"

class iDeviceEnumerator {
 public:
  // Keeps its slot; not called.
  virtual void reserved0() {}
  // Devices came or went since the last refresh.
  virtual bool hasChanged() = 0;
  virtual void refresh(tStatus& status) = 0;
  virtual u32 count() = 0;
  // The enumerator keeps the device.
  virtual iDevice* device(u32 index, u32 reserved, tStatus& status) = 0;
  // Keeps its slot; not called.
  virtual void reserved5() {}
  // onChange is called from a thread of the library whenever devices come or go.
  virtual void addChangeListener(iChangeListener* listener, tStatus& status) = 0;
  // No call of the listener follows once this returns.
  virtual void removeChangeListener(iChangeListener* listener) = 0;

 protected:
  ~iDeviceEnumerator() = default;
};

extern "C" {
// 0 on success, else a status code (the caller then unloads the library).
typedef u32 (*tDevEnumInitializeFunction)();
// 0 on success, else a status code (the caller then finalizes and unloads).
typedef u32 (*tDevEnumGetAllVelDevicesFunction)(u32 reserved, iDeviceEnumerator** enumerator);
typedef void (*tDevEnumFinalizeFunction)();
}

constexpr const char kDevEnumLibraryName[] = "taveldevenum";
constexpr const char kDevEnumInitializeName[] = "taveldevenum_initialize";
constexpr const char kDevEnumGetAllVelDevicesName[] = "taveldevenum_getAllVelDevices";
constexpr const char kDevEnumFinalizeName[] = "taveldevenum_finalize";
