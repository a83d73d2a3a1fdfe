#include "outside/taveldevenum/tSimSession.h"

tSimSession *tSimSession::create(tSimBoard *board) {
  tSimSession *session = new tSimSession(board);
  return session;
}

tSimSession::tSimSession(tSimBoard *board) : board_(board) {
  board_->retain();
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS].fetch_add(1);
}

tSimSession::~tSimSession() {
  board_->forgetSession(this);
  board_->releaseReference();
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS].fetch_sub(1);
}

tSimTypedSession *tSimTypedSession::create(tSimBoard *board) { return new tSimTypedSession(board); }

tSimTypedSession::tSimTypedSession(tSimBoard *board) : board_(board) {
  board_->retain();
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_TYPED_SESSIONS].fetch_add(1);
}

tSimTypedSession::~tSimTypedSession() {
  board_->releaseReference();
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_TYPED_SESSIONS].fetch_sub(1);
}

tFpgaSession *tSimTypedSession::getDeviceSession(u32, tStatus &status) {
  if (status.isError()) return nullptr;
  i32 code = 0;
  if (board_->sessionRefused(&code)) {
    if (code) TAVEL_SET_STATUS(status, code);
    return nullptr;
  }
  tSimSession *session = tSimSession::create(board_);
  if (!session) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  return session;
}

namespace {
void refuse(tStatus &status) { TAVEL_SET_STATUS(status, kStatusNotImplemented); }
}  // namespace

IFpgaSession *tSimTypedSession::openSharedSession(tStatus &status) {
  refuse(status);
  return nullptr;
}
void tSimTypedSession::open(const char *, const char *, u32, tStatus &status) { refuse(status); }
void tSimTypedSession::close(u32, tStatus &status) { refuse(status); }

#define TAVEL_SIM_DEFINE_READ(Name, T)                       \
  T tSimTypedSession::read##Name(u32, u8, tStatus &status) { \
    refuse(status);                                          \
    return T();                                              \
  }
#define TAVEL_SIM_DEFINE_WRITE(Name, T) \
  void tSimTypedSession::write##Name(u32, T, u8, tStatus &status) { refuse(status); }
#define TAVEL_SIM_DEFINE_READ_ARRAY(Name, T) \
  void tSimTypedSession::readArray##Name(u32, T *, u64, u8, tStatus &status) { refuse(status); }
#define TAVEL_SIM_DEFINE_WRITE_ARRAY(Name, T)                                         \
  void tSimTypedSession::writeArray##Name(u32, const T *, u64, u8, tStatus &status) { \
    refuse(status);                                                                   \
  }
#define TAVEL_SIM_DEFINE_READ_FIFO(Name, T)                                                 \
  void tSimTypedSession::readFifo##Name(u32, T *, u64, u32, u8 *, u64 *, tStatus &status) { \
    refuse(status);                                                                         \
  }
#define TAVEL_SIM_DEFINE_WRITE_FIFO(Name, T)                                                       \
  void tSimTypedSession::writeFifo##Name(u32, const T *, u64, u32, u8 *, u64 *, tStatus &status) { \
    refuse(status);                                                                                \
  }
#define TAVEL_SIM_DEFINE_ACQUIRE_READ(Name, T)                                                  \
  void tSimTypedSession::acquireFifoReadElements##Name(u32, T **, u64, u32, u8 *, u64 *, u64 *, \
                                                       tStatus &status) {                       \
    refuse(status);                                                                             \
  }
#define TAVEL_SIM_DEFINE_ACQUIRE_WRITE(Name, T)                                                  \
  void tSimTypedSession::acquireFifoWriteElements##Name(u32, T **, u64, u32, u8 *, u64 *, u64 *, \
                                                        tStatus &status) {                       \
    refuse(status);                                                                              \
  }
TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_DEFINE_READ)
TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_DEFINE_WRITE)
TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_DEFINE_READ_ARRAY)
TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_DEFINE_WRITE_ARRAY)
TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_DEFINE_READ_FIFO)
TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_DEFINE_WRITE_FIFO)
TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_DEFINE_ACQUIRE_READ)
TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_DEFINE_ACQUIRE_WRITE)

void tSimTypedSession::download(u8 *, tStatus &status) { refuse(status); }
void tSimTypedSession::reset(tStatus &status) { refuse(status); }
void tSimTypedSession::abort(tStatus &status) { refuse(status); }
void tSimTypedSession::run(u32, u8 *, tStatus &status) { refuse(status); }
void tSimTypedSession::reserveIrqContext(tStatus &status) { refuse(status); }
void tSimTypedSession::unreserveIrqContext(tStatus &status) { refuse(status); }
u32 tSimTypedSession::waitOnIrqs(u32, u32, u8 *, tStatus &status) {
  refuse(status);
  return 0;
}
void tSimTypedSession::acknowledgeIrqs(u32, tStatus &status) { refuse(status); }
void tSimTypedSession::configureFifo(u32, u64, u64 *, tStatus &status) { refuse(status); }
void tSimTypedSession::startFifo(u32, tStatus &status) { refuse(status); }
void tSimTypedSession::stopFifo(u32, tStatus &status) { refuse(status); }
void tSimTypedSession::releaseFifoElements(u32, u64, tStatus &status) { refuse(status); }
const char *tSimTypedSession::getBitfileContents(tStatus &status) {
  refuse(status);
  return nullptr;
}
void tSimTypedSession::getBitfileXml(char *, u64 *, tStatus &status) { refuse(status); }
void tSimTypedSession::getSignature(u32 *, u64 *, tStatus &status) { refuse(status); }
void tSimTypedSession::findRegister(const char *, i32, u32 *, tStatus &status) { refuse(status); }
void tSimTypedSession::findFifo(const char *, i32, u32 *, tStatus &status) { refuse(status); }
void tSimTypedSession::getP2PEndpoint(u32, u32 *, tStatus &status) { refuse(status); }
void tSimTypedSession::invoke(i32, i32, const void *, u64, void *, u64, tStatus &status) {
  refuse(status);
}
