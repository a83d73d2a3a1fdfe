// A string attribute of a device session as a text of the caller's own.
#pragma once

#include "tavelsrv/device/tFpgaSession.h"

// The text, released with TaVelSrv_freeString, grown while the session
// answers -63080; null on an error. Nothing is asked once status holds one.
[[nodiscard]] char* getStringAttribute(tFpgaSession* session, u32 attribute, tStatus& status);
