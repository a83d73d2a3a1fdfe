// Compiles only if the header brings everything it needs.
#include "tavelsrv/device/tFpgaSession.h"
