// The host setting that the FPGA control reads: how long an open or a reset
// waits for child devices. The library's root installs the reader while it
// stands; without it the default applies.
#pragma once

#include "tavelsrv/tTypes.h"

constexpr u32 kDefaultFpgaChildPollMs = 20000;

// General/FpgaChildPollMs; the default whenever it cannot be read.
typedef u32 (*tFpgaChildPollReader)();

// reader stays callable until it is removed; null goes back to the default.
void installFpgaChildPollReader(tFpgaChildPollReader reader);

// Asks the installed reader afresh on every call.
u32 readFpgaChildPollMs();
