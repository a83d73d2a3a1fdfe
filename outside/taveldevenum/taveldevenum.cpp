// The three entry points the device list looks up. The second build of this
// file (TAVEL_DEVENUM_WITHOUT_LISTING) lacks one, for the loader's error path.
#include "outside/taveldevenum/tSimLibrary.h"

extern "C" {

TAVEL_EXPORT u32 taveldevenum_initialize() { return tSimLibrary::instance().initialize(); }

#ifndef TAVEL_DEVENUM_WITHOUT_LISTING
TAVEL_EXPORT u32 taveldevenum_getAllVelDevices(u32, iDeviceEnumerator** enumerator) {
  return tSimLibrary::instance().getAllVelDevices(enumerator);
}
#endif

TAVEL_EXPORT void taveldevenum_finalize() { tSimLibrary::instance().finalize(); }

}  // extern "C"

// The entry points must keep the types the loader casts them to.
static_assert(std::is_same<decltype(&taveldevenum_initialize), tDevEnumInitializeFunction>::value,
              "initialize");
static_assert(std::is_same<decltype(&taveldevenum_finalize), tDevEnumFinalizeFunction>::value,
              "finalize");
#ifndef TAVEL_DEVENUM_WITHOUT_LISTING
static_assert(
    std::is_same<decltype(&taveldevenum_getAllVelDevices), tDevEnumGetAllVelDevicesFunction>::value,
    "getAllVelDevices");
#endif
