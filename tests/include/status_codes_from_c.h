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
/* The header's name of a code, as C sees it. */
const char* statusCodeNameFromC(int32_t code);
#ifdef __cplusplus
}
#endif
