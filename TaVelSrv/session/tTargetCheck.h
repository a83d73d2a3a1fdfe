// Whether a bitfile's target names the device: some item of the target text
// equals some item of the device's two identifier lists.
#pragma once

#include "tamur/tString.h"
#include "tavelsrv/device/tFpgaSession.h"

// -61024 when no non-empty item of target equals a device identifier. An
// empty target is taken without asking the device.
void TargetSpecificStringCheck(tFpgaSession* session, const tString& target, tStatus& status);

// Without leading and trailing blanks, tabs, form feeds, CRs and LFs.
tString trimWhitespace(const tString& in);
