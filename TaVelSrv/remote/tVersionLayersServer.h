// Server layers: between the unflatten filter and the transport end, each
// brings the records of an older client up to the next newer form.
#pragma once

#include "TaVelSrv/remote/tVersionLayer.h"

TAVEL_DECLARE_VERSION_LAYER(tTransportPre1500To1500)
TAVEL_DECLARE_VERSION_LAYER(tTransport240To300)
TAVEL_DECLARE_VERSION_LAYER(tHostTransport240To300)
TAVEL_DECLARE_VERSION_LAYER(tTransportPre230To230)

// Each puts its layer over top when clientVersion is below its threshold and
// then sets requestSize to the record size the unflatten filter must be told;
// on failure the chain is deleted and top is null (as the client factories).
void serverWrapIfOlder_1500ToPre1500(u32 peerVersion, tTransport*& top, u32& requestSize,
                                     u32& replySize, tStatus& status);
void serverWrapIfOlder_240To300(u32 peerVersion, tTransport*& top, u32& requestSize,
                                tStatus& status);
void serverWrapHostIfOlder_240To300(u32 peerVersion, tTransport*& top, u32& requestSize,
                                    tStatus& status);
void serverWrapIfOlder_Pre230To230(u32 peerVersion, tTransport*& top, tStatus& status);
