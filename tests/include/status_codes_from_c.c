/* The public names as a C program sees them. */
#include "status_codes_from_c.h"
#include "tavelsrv/tavelsrv.h"

#define TAVEL_ROW_(name, internal, code, meaning) {#name, name, meaning},
const tPublicStatusCode gPublicStatusCodes[] = {TAVELSRV_STATUS_CODES(TAVEL_ROW_)};
#undef TAVEL_ROW_
const unsigned gPublicStatusCodeCount = sizeof gPublicStatusCodes / sizeof gPublicStatusCodes[0];

const char* statusCodeNameFromC(int32_t code) { return tavelsrv_status_code_name(code); }
