// Named resources: the broker's names and indexes for callers, and the named
// items of fpga sessions.
#include "TaVelSrv/exports/tFpgaExportCalls.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsrv_fpga.h"

extern "C" {

// These two have no code to report: a failure is the missing index, or nothing.
u32 TaVelSrv_broker_GetResourceIndex(const char* name) {
  tStatus status = fpgaCallStatus();
  return brokerCalls().getResourceIndex(name, status);
}

void TaVelSrv_broker_ReleaseResourceIndex(const char* name) {
  tStatus status = fpgaCallStatus();
  brokerCalls().releaseResourceIndex(name, status);
}

i32 TaVelSrv_broker_GetResourceName(u32 index, const char** name) {
  return onFpgaCall([&](tStatus& status) { brokerCalls().getResourceName(index, name, status); });
}

i32 TaVelSrv_fpga_IndexToResource(u32 session, u32 index, u32* resource) {
  return onFpgaCall(
      [&](tStatus& status) { brokerCalls().indexToResource(session, index, resource, status); });
}

i32 TaVelSrv_fpga_AddResources(u32, ...) { return kStatusNotAvailable; }

i32 TaVelSrv_fpga_GetResources(u32, ...) { return kStatusNotAvailable; }

i32 TaVelSrv_fpga_AddParentResource(u32 parent, u32 index, u32 resourceIndex, u32* child) {
  return onFpgaCall([&](tStatus& status) {
    brokerCalls().addParentResource(parent, index, resourceIndex, child, status);
  });
}

}  // extern "C"
