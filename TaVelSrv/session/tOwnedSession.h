// A session held by its owner: given back through releaseSession, never
// deleted directly.
#pragma once

#include "taorda/quarks/tOwned.h"
#include "tavelsrv/device/tFpgaSession.h"

struct tReleaseSession {
  void operator()(tFpgaSession* session) const { releaseSession(session); }
};

template <class T>
using tOwnedSession = tOwned<T, tReleaseSession>;
