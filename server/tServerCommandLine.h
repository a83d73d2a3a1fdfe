// tavelserver's command line: the user's options, and the options that only
// tests use, which the legacy serving takes.
#pragma once

#include <cstdio>

#include "server/tLegacyServing.h"

struct tServerOptions {
  bool portGiven = false;
  u16 port = 0;  // 0 with portGiven: any free port, reported on the ready line
  const char *address = nullptr;
};

// -1 when the server is to run; otherwise the exit code, after --help or
// --version (standard output, 0) or a bad argument (named on errors, 2).
int parseServerCommandLine(int argc, char **argv, tLegacyServing &legacy, tServerOptions &out,
                           FILE *errors);
