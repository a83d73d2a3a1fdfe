/*
 * Configures the shared unflatten filter for two descriptors whose sizes are honoured, so bytes
 * left over are an error.
 */
#include "TaVelSrv/remote/tTransportFilterUnflatten15.h"

tTransportFilterUnflatten15::tTransportFilterUnflatten15(tTransport* inner, u32 requestHeaderSize,
                                                         u32 replyHeaderSize, tStatus& status)
    : tUnflattenFilterBase(inner, 2, tPayloads::kAsDescribed, requestHeaderSize, replyHeaderSize,
                           status) {}
