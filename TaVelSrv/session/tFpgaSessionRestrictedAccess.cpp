/*
 * Wraps another session and filters what a restricted peer may do with it. The attribute methods
 * are written by hand and either forward to the wrapped session, answer by themselves or refuse.
 * The device operations get their bodies from the shared operation list, and those bodies report a
 * refusal without touching the wrapped session.
 */
#include "TaVelSrv/session/tFpgaSessionRestrictedAccess.h"

#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

typedef tDeviceAttribute::tNumeric tNumeric;

tFpgaSessionRestrictedAccess::~tFpgaSessionRestrictedAccess() { releaseSession(inner_); }

void tFpgaSessionRestrictedAccess::getString(u32 attribute, char* buffer, u32 bufferSize,
                                             u32* needed, tStatus& status) {
  inner_->getString(attribute, buffer, bufferSize, needed, status);
}

u32 tFpgaSessionRestrictedAccess::get32(u32 attribute, tStatus& status) {
  // Status stays as it was, so the peer sees an ordinary reading of 0 rather than a refusal.
  if (attribute == tNumeric::kHiddenFromRestrictedPeer) return 0;
  return inner_->get32(attribute, status);
}

void tFpgaSessionRestrictedAccess::setString(u32, const char*, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusRestrictedAccess);
}

void tFpgaSessionRestrictedAccess::set32(u32 attribute, u32 value, tStatus& status) {
  if (attribute == tNumeric::kPeerByteOrderSwapped) {
    inner_->set32(attribute, value, status);
  } else if (attribute != tNumeric::kDroppedForRestrictedPeer) {
    // The dropped attribute reaches neither branch: nothing is stored and status is unchanged, so
    // the peer takes the write as done.
    TAVEL_SET_STATUS(status, kStatusRestrictedAccess);
  }
}

// Attribute operations are written out above; every device operation is refused.
#define TAVEL_RESTRICTED_attributeRead(name, result, parameters, arguments)
#define TAVEL_RESTRICTED_attributeWrite(name, result, parameters, arguments)
#define TAVEL_RESTRICTED_device(name, result, parameters, arguments) \
  result tFpgaSessionRestrictedAccess::name parameters {             \
    ignoreArguments arguments;                                       \
    TAVEL_SET_STATUS(status, kStatusRestrictedAccess);               \
    return result();                                                 \
  }
// Pasting the access column onto the prefix picks the macro for each row, so a row of either
// attribute kind expands to nothing here and needs a handwritten method above.
#define TAVEL_RESTRICTED_BODY(slot, name, result, access, function, subFunction, parameters, \
                              arguments)                                                     \
  TAVEL_RESTRICTED_##access(name, result, parameters, arguments)
TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_RESTRICTED_BODY)
#undef TAVEL_RESTRICTED_BODY
#undef TAVEL_RESTRICTED_device
#undef TAVEL_RESTRICTED_attributeWrite
#undef TAVEL_RESTRICTED_attributeRead
