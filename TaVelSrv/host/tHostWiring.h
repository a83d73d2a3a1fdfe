// The readers through which the session table, the resource parser, the
// connection code and the FPGA control's child wait take their settings.
#pragma once

#include "tavelsrv/iAccessChecker.h"

class iHost;

// Installed when the host singleton is created, removed before it goes.
void installHostWiring();
void removeHostWiring();

// The device access list of a host object as a checker; the caller deletes it.
[[nodiscard]] iAccessChecker* accessCheckerOfHost(iHost* host, tStatus& status);
