/* One row of the status-code table, built by a C translation unit. */
#pragma once
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct {
  const char* name;
  int32_t code;
  const char* meaning;
} tPublicStatusCode;
extern const tPublicStatusCode gPublicStatusCodes[];
extern const unsigned gPublicStatusCodeCount;
#ifdef __cplusplus
}
#endif
