// The runtime's bounds for this server: the defaults, with the time-outs and
// bounds that an installation or a test sets in the environment.
#pragma once

#include "outside/tarpc/tarpc.h"

// TAVEL_SERVER_STALL_MS (a frame's time to arrive whole, a reader's longest
// silence), TAVEL_SERVER_BIND_MS (time to bind, and to keep a connection
// without a context), TAVEL_SERVER_CONNECTIONS_PER_PEER and
// TAVEL_SERVER_MEMORY_MIB (request and reply memory of every call in flight).
// A value that is not a decimal number in range keeps its default.
tRpcServerConfig serverLimitsFromEnvironment();
