/*
 * Lifetime of the two session objects of a simulated board, and the operations of the typed one.
 * Each object takes a board reference and adds itself to its gSimLiveObjects count when built, and
 * undoes both when destroyed. getDeviceSession first asks the board whether sessions are refused,
 * then builds a device session with its own board reference, so it may outlive the typed object.
 */
#include "outside/taveldevenum/tSimSession.h"

tSimSession* tSimSession::create(tSimBoard* board) {
  tSimSession* session = new tSimSession(board);
  return session;
}

tSimSession::tSimSession(tSimBoard* board) : board_(board) {
  board_->retain();
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS].fetch_add(1);
}

tSimSession::~tSimSession() {
  // Must come before releaseReference: that may give up the last reference, after which board_ is
  // no longer usable.
  board_->forgetSession(this);
  board_->releaseReference();
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS].fetch_sub(1);
}

tSimTypedSession* tSimTypedSession::create(tSimBoard* board) { return new tSimTypedSession(board); }

tSimTypedSession::tSimTypedSession(tSimBoard* board) : board_(board) {
  board_->retain();
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_TYPED_SESSIONS].fetch_add(1);
}

tSimTypedSession::~tSimTypedSession() {
  board_->releaseReference();
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_TYPED_SESSIONS].fetch_sub(1);
}

tFpgaSession* tSimTypedSession::getDeviceSession(u32, tStatus& status) {
  if (status.isError()) return nullptr;
  i32 code = 0;
  if (board_->sessionRefused(&code)) {
    // A refusal that leaves code at 0 returns null with status unchanged, so callers must test the
    // pointer too.
    if (code) TAVEL_SET_STATUS(status, code);
    return nullptr;
  }
  tSimSession* session = tSimSession::create(board_);
  if (!session) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  return session;
}

namespace {
void refuse(tStatus& status) { TAVEL_SET_STATUS(status, kStatusNotImplemented); }

template <class T>
T refused(tStatus& status) {
  refuse(status);
  return T();
}
}  // namespace

IFpgaSession* tSimTypedSession::openSharedSession(tStatus& status) {
  refuse(status);
  return nullptr;
}
void tSimTypedSession::open(const char*, const char*, u32, tStatus& status) { refuse(status); }
void tSimTypedSession::close(u32, tStatus& status) { refuse(status); }
void tSimTypedSession::download(u8*, tStatus& status) { refuse(status); }
void tSimTypedSession::reset(tStatus& status) { refuse(status); }
void tSimTypedSession::abort(tStatus& status) { refuse(status); }
void tSimTypedSession::run(u32, u8*, tStatus& status) { refuse(status); }

// The bodies name parameters they do not use.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TAVEL_SIM_DEFINE_REFUSE(result, name, parameters) \
  result tSimTypedSession::name parameters { return refused<result>(status); }
// Entries given to TAVEL_SIM_SKIP expand to nothing; the others each become a method that returns
// a zero result.
TAVEL_IFPGA_SESSION_OPERATIONS(TAVEL_SIM_SKIP, TAVEL_SIM_DEFINE_REFUSE)
#undef TAVEL_SIM_DEFINE_REFUSE
