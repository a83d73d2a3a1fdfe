// Codes of the device sessions and the layers that carry them: they stand in
// the library's one table of status codes.
#pragma once

#include "tavelsrv/tStatusCodes.h"
