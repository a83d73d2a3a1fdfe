// The host settings of one machine: aliases, the device access list, recent
// devices, the numeric settings and change notifications.
#pragma once

#include <cstddef>

#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/tavelsrv_attributes.h"

// Attribute numbers of the string and numeric operations.
enum tHostAttribute : u32 {
  kHostStringAllAliases = TAVELSRV_HOST_STRING_ALL_ALIASES,
  kHostStringOneAlias = TAVELSRV_HOST_STRING_ONE_ALIAS,
  kHostStringDeviceAccess = TAVELSRV_HOST_STRING_DEVICE_ACCESS,
  kHostStringRecentDevices = TAVELSRV_HOST_STRING_RECENT_DEVICES,
  kHostStringUnsupported4 = 4,
  kHostStringUnsupported5 = 5,

  kHostNumberVersion = TAVELSRV_HOST_U32_VERSION,
  kHostNumberOldestCompatibleVersion = TAVELSRV_HOST_U32_OLDEST_COMPATIBLE_VERSION,
  kHostNumberServerPort = TAVELSRV_HOST_U32_SERVER_PORT,
  kHostNumberRpcTimeout = TAVELSRV_HOST_U32_RPC_TIMEOUT,
  kHostNumberDeviceDiscoveryTimeout = TAVELSRV_HOST_U32_DEVICE_DISCOVERY_TIMEOUT,
  kHostNumberFullAccess = TAVELSRV_HOST_U32_FULL_ACCESS,
  kHostNumberRpcSessionTimeout = TAVELSRV_HOST_U32_RPC_SESSION_TIMEOUT,
  kHostNumberTableSegmentSize = TAVELSRV_HOST_U32_TABLE_SEGMENT_SIZE,
  kHostNumberUnsupported8 = 8,
  kHostNumberDriverInitializeTimeout = TAVELSRV_HOST_U32_DRIVER_INITIALIZE_TIMEOUT,
};

// The version attribute answers kVersionThisLibrary of the remote records.
constexpr u32 kHostOldestCompatibleVersionWord = 0x0200C000;
constexpr u32 kHostNoValue = 0xFFFFFFFF;
// The kind every handler call carries.
constexpr u32 kHostNotificationAliasesChanged = 3;

// kind is kHostNotificationAliasesChanged; text lists the changed resource
// names, each followed by ';'.
typedef void (*tHostNotificationHandler)(u32 kind, const char* text, void* context);

class iHost {
 public:
  iHost() = default;
  iHost(const iHost&) = delete;
  iHost& operator=(const iHost&) = delete;
  virtual ~iHost() = default;

  // The three text operations: with a null buffer only *required is stored; a
  // buffer not longer than the text reports -63080 and stays untouched.
  virtual void getString(u32 attribute, char* buffer, u32 bufferSize, u32* required,
                         tStatus& status) = 0;
  // 0xFFFFFFFF when refused.
  virtual u32 get32(u32 attribute, tStatus& status) = 0;
  // A null text is "".
  virtual void setString(u32 attribute, const char* text, tStatus& status) = 0;
  virtual void set32(u32 attribute, u32 value, tStatus& status) = 0;
  // The local resource names joined by ';'; filter is not used.
  virtual void getResourceString(const char* filter, char* buffer, u32 bufferSize, u32* required,
                                 tStatus& status) = 0;
  // reverse 0: alias to resource; else resource to alias.
  virtual void resolveAlias(const char* text, char* buffer, u32 bufferSize, u32* required,
                            u32 reverse, tStatus& status) = 0;
  // The resource name that held the alias before (malloc'd, released with
  // TaVelSrv_freeString), or null.
  [[nodiscard]] virtual char* renameAlias(const char* resource, const char* alias, u32 flags,
                                          tStatus& status) = 0;
  virtual void registerNotificationHandler(tHostNotificationHandler callback, void* context,
                                           u8 remove, tStatus& status) = 0;

  // Host objects live in the C heap: a failed allocation answers null.
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }
};
