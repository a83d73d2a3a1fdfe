// Which module of the host environment's run time a call uses.
#pragma once

#include "tavelsrv/tTypes.h"

namespace korvuv {

// "No TLS index" until SetKVRTTLSIndex gives one.
constexpr u32 kNoTlsIndex = 0xFFFFFFFFu;

// First match wins: the calling thread's value under the key given by
// SetKVRTTLSIndex, the module given by SetKVRTModule, the main program when
// it carries a run-time marker, a loaded libkvrt.so, a loaded libkvffrt.so.
// Null when there is none. Never loads a library.
void* findHostModule();

}  // namespace korvuv
