/*
 * Stands between a caller and the shared host object: reads, alias lookups and handler
 * registration go straight through, while the three changing calls pass refused first and reach
 * the host only with full access.
 */
#include "TaVelSrv/host/tHostLocal.h"

#include "TaVelSrv/host/tHost.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// Tells the caller to stop, either for an error already in status, which is kept, or for a
// restriction, which sets kStatusRestrictedAccess.
bool refused(u8 restricted, tStatus& status) {
  if (status.isError()) return true;
  if (!restricted) return false;
  TAVEL_SET_STATUS(status, kStatusRestrictedAccess);
  return true;
}

}  // namespace

void tHostLocal::getString(u32 attribute, char* buffer, u32 bufferSize, u32* required,
                           tStatus& status) {
  host_.getString(attribute, buffer, bufferSize, required, status);
}

u32 tHostLocal::get32(u32 attribute, tStatus& status) {
  if (status.isError()) return kHostNoValue;
  // Answered here because only this object knows the restriction; the shared host rejects this
  // attribute as unsupported.
  if (attribute == kHostNumberFullAccess) return restricted_ ? 0 : 1;
  return host_.get32(attribute, status);
}

void tHostLocal::setString(u32 attribute, const char* text, tStatus& status) {
  if (refused(restricted_, status)) return;
  host_.setString(attribute, text, status);
}

void tHostLocal::set32(u32 attribute, u32 value, tStatus& status) {
  if (refused(restricted_, status)) return;
  host_.set32(attribute, value, status);
}

char* tHostLocal::renameAlias(const char* resource, const char* alias, u32 flags, tStatus& status) {
  // Null with an error status here, whereas null without an error means there was no previous
  // alias.
  if (refused(restricted_, status)) return nullptr;
  return host_.renameAlias(resource, alias, flags, status);
}

void tHostLocal::getResourceString(const char* filter, char* buffer, u32 bufferSize, u32* required,
                                   tStatus& status) {
  host_.getResourceString(filter, buffer, bufferSize, required, status);
}

void tHostLocal::resolveAlias(const char* text, char* buffer, u32 bufferSize, u32* required,
                              u32 reverse, tStatus& status) {
  host_.resolveAlias(text, buffer, bufferSize, required, reverse, status);
}

void tHostLocal::registerNotificationHandler(tHostNotificationHandler callback, void* context,
                                             u8 remove, tStatus& status) {
  host_.registerNotificationHandler(callback, context, remove, status);
}
