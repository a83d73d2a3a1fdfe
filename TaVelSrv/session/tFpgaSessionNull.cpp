#include "TaVelSrv/session/tFpgaSessionNull.h"

#include "tavelsrv/device/tSessionCodes.h"

#define TAVEL_NULL_SESSION_BODY(slot, name, result, access, function, subFunction, parameters, \
                                arguments)                                                     \
  result tFpgaSessionNull::name parameters {                                                   \
    ignoreArguments arguments;                                                                 \
    TAVEL_SET_STATUS(status, code_);                                                           \
    return result();                                                                           \
  }
TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_NULL_SESSION_BODY)
#undef TAVEL_NULL_SESSION_BODY

namespace {

#if defined(__clang__)
#define TAVEL_CONSTANT_INITIALIZED [[clang::require_constant_initialization]]
#else
#define TAVEL_CONSTANT_INITIALIZED __constinit
#endif

// A union with an empty destructor keeps the session alive through exit: a call
// through a bad handle from a late destructor or another thread must still find
// a session, not a destroyed object.
union tStaticNullSession {
  constexpr tStaticNullSession() : session(kStatusInvalidSession) {}
  ~tStaticNullSession() {}
  tFpgaSessionNull session;
};

TAVEL_CONSTANT_INITIALIZED tStaticNullSession gStaticNullSession;

}  // namespace

tFpgaSession* staticNullSession() { return &gStaticNullSession.session; }
