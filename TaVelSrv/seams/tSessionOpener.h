// What the session table calls up through to build a session: the client
// manager installs it.
#pragma once

#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"
#include "tavelsrv/device/tFpgaSession.h"

// Builds the session for a resource; the client manager provides it.
typedef tFpgaSession* (*tSessionOpener)(const tString& resource, u8 resolveAliases, u32 mode,
                                        tStatus& status);
