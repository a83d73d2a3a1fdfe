/*
 * Takes a handle and releases it from C, returning the first failing code.
 */
#include "tavelsrv/tavelsession.h"

int32_t tavelsessionRoundTripFromC(uint32_t* handle) {
  int32_t code = tavelsession_GetSessionHandle(handle);
  if (code != TAVELSESSION_SUCCESS) {
    return code;
  }
  return tavelsession_ReleaseSessionHandle(*handle);
}
