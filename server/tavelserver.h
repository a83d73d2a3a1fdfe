// tavelserver: serves this machine's devices to remote clients until SIGTERM,
// SIGINT or SIGHUP (tServerCommandLine holds the options).
#pragma once

#include "server/tServedConnections.h"

// The whole server process; a filter (null for none) adds options of its own
// and may answer in place of the served chain. Answers the exit code.
int serveUntilStopped(int argc, char** argv, iServingFilter* filter);
