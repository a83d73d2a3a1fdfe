/*
 * Binds the shared filters to the one-descriptor wire form. Both constructors only pass settings
 * on; the base classes do the checks and the work.
 */
#include "TaVelSrv/remote/tTransportFilterFlattenLegacy.h"

tTransportFilterFlatten::tTransportFilterFlatten(tTransport* inner, tStatus& status)
    : tFlattenFilterBase(inner, 1, status) {}

tTransportFilterUnflatten::tTransportFilterUnflatten(tTransport* inner, u32 requestHeaderSize,
                                                     u32 replyHeaderSize, tStatus& status)
    : tUnflattenFilterBase(inner, 1, tPayloads::kAllToOne, requestHeaderSize, replyHeaderSize,
                           status) {}
