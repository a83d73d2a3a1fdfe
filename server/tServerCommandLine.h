// tavelserver's command line: the user's options, and those of a serving
// filter, which only the test server has.
#pragma once

#include <cstdio>

#include "server/tServedConnections.h"

struct tServerOptions {
  bool portGiven = false;
  u16 port = 0;  // 0 with portGiven: any free port, reported on the ready line
  const char* address = nullptr;
};

// -1 when the server is to run; otherwise the exit code, after --help or
// --version (standard output, 0) or a bad argument (named on errors, 2).
// filter may be null.
int parseServerCommandLine(int argc, char** argv, iServingFilter* filter, tServerOptions& out,
                           FILE* errors);
