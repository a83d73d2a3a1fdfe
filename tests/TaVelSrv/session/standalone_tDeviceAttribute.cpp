// Compiles only if the header brings everything it needs.
#include "TaVelSrv/session/tDeviceAttribute.h"
