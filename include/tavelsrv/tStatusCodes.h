// The library's names of the status codes, one per code, from the one table
// that the public header also takes its names from.
#pragma once

#include "tavelsrv/tTypes.h"
#include "tavelsrv/tavelsrv_codes.h"

#define TAVEL_STATUS_CODE_INTERNAL_(name, internal, code, meaning) internal = (code),
enum : i32 { TAVELSRV_STATUS_CODES(TAVEL_STATUS_CODE_INTERNAL_) };
#undef TAVEL_STATUS_CODE_INTERNAL_
