/*
 * Fixes the shared flatten filter at two request payloads; nothing else differs.
 */
#include "TaVelSrv/remote/tTransportFilterFlatten15.h"

tTransportFilterFlatten15::tTransportFilterFlatten15(tTransport* inner, tStatus& status)
    : tFlattenFilterBase(inner, 2, status) {}
