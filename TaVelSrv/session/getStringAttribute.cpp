#include "TaVelSrv/session/getStringAttribute.h"

#include "TaVelSrv/conversions/tTextConversions.h"

char* getStringAttribute(tFpgaSession* session, u32 attribute, tStatus& status) {
  if (status.isError()) return nullptr;
  if (!session) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return nullptr;
  }
  return fetchGrowingText(
      kDeviceStringCapacity,
      [session, attribute](char* buffer, u32 size, u32* needed, tStatus& attemptStatus) {
        session->getString(attribute, buffer, size, needed, attemptStatus);
      },
      status);
}
