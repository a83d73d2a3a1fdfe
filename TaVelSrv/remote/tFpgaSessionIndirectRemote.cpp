/*
 * Drives a device on another machine by passing operations to the indirect base session and
 * changing only what distance makes different. A background thread waits on a stop event with a
 * time-out, and each time-out sends one small read so that the peer keeps hearing from this side.
 * Resource names gain a prefix on the way back, while operations that make sense only inside one
 * machine are answered here without a round trip. The thread and the callers share the base
 * session's transport, so the thread must end before the base is destroyed.
 */
#include "TaVelSrv/remote/tFpgaSessionIndirectRemote.h"

#include "TaVelSrv/conversions/tTextConversions.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

constexpr u32 kSessionTimeoutMin = 2;
constexpr u32 kSessionTimeoutMax = 86400;

}  // namespace

u32 keepAlivePeriodMs(u32 rpcSessionTimeoutSeconds) {
  u64 seconds = rpcSessionTimeoutSeconds;
  if (seconds < kSessionTimeoutMin) seconds = kSessionTimeoutMin;
  if (seconds > kSessionTimeoutMax) seconds = kSessionTimeoutMax;
  // Half the time-out in milliseconds: 60 seconds give 30000, and 0 is raised to 2 and gives 1000.
  // The upper limit gives 43200000, which still fits a u32.
  return static_cast<u32>(seconds * 500);
}

tFpgaSessionIndirectRemote::tFpgaSessionIndirectRemote(tTransport* transport,
                                                       const tString& urlPrefix,
                                                       u32 rpcSessionTimeoutSeconds,
                                                       tStatus& status)
    : tFpgaSessionIndirect(transport, status),
      urlPrefix_(urlPrefix),
      periodMs_(keepAlivePeriodMs(rpcSessionTimeoutSeconds)),
      keepAliveBody_(*this) {
  if (urlPrefix_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  stopEvent_.create(tEventReset::kManual, false, status);
  // Started last, because the thread uses the period and the stop event as soon as it runs.
  keepAlive_.start(&keepAliveBody_, status, kThreadPriorityLowest);
}

tFpgaSessionIndirectRemote::~tFpgaSessionIndirectRemote() {
  // The signal has to come before the join, since the thread's loop does not end by itself while
  // pings succeed. A ping already under way is finished first, and the next wait then sees the
  // signal.
  if (stopEvent_.isCreated()) stopEvent_.signal();
  if (keepAlive_.isRunning()) {
    tStatus joined;
    keepAlive_.join(joined);
  }
  // Closed only after the join, because the thread waits on this event.
  stopEvent_.close();
}

i32 tFpgaSessionIndirectRemote::tKeepAlive::run() {
  tStatus status;
  for (;;) {
    // The wait is also the pause between pings, so the first ping goes out one full period after
    // the start.
    switch (session_.stopEvent_.wait(session_.periodMs_)) {
      case tWaitResult::kSignalled:
        return 0;
      case tWaitResult::kTimedOut:
        // Only the round trip matters, so the value is dropped. The qualified call goes past the
        // refusal check in this class's get32.
        session_.tFpgaSessionIndirect::get32(tDeviceAttribute::tNumeric::kDeviceIdentifier, status);
        // A dead peer is not pinged again; later operations report for themselves.
        if (status.isError()) return status.code;
        break;
      case tWaitResult::kFailed:
        TAVEL_SET_STATUS(status, kStatusWaitFailed);
        return status.code;
    }
  }
}

void tFpgaSessionIndirectRemote::getString(u32 attribute, char* buffer, u32 bufferSize, u32* needed,
                                           tStatus& status) {
  if (attribute != tDeviceAttribute::tText::kResourceName) {
    tFpgaSessionIndirect::getString(attribute, buffer, bufferSize, needed, status);
    return;
  }
  if (status.isError()) return;
  // The peer's own name, asked past this override.
  char* name = fetchGrowingText(
      kDeviceStringCapacity,
      [this](char* peerBuffer, u32 peerSize, u32* peerNeeded, tStatus& attempt) {
        tFpgaSessionIndirect::getString(tDeviceAttribute::tText::kResourceName, peerBuffer,
                                        peerSize, peerNeeded, attempt);
      },
      status);
  if (!name) return;
  tString text = urlPrefix_ + name;
  // Freed before the allocation check so that both outcomes release it.
  TaVelSrv_freeString(name);
  if (text.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  copyStringToCallerBuffer(text, buffer, bufferSize, needed, status);
}

u32 tFpgaSessionIndirectRemote::get32(u32 attribute, tStatus& status) {
  if (status.isError()) return 0xFFFFFFFFu;
  // Both bounds are refused too, and nothing is sent.
  if (attribute >= tDeviceAttribute::tNumeric::kRemoteRefusedFirst &&
      attribute <= tDeviceAttribute::tNumeric::kRemoteRefusedLast) {
    TAVEL_SET_STATUS(status, kStatusNotAvailable);
    return 0xFFFFFFFFu;
  }
  return tFpgaSessionIndirect::get32(attribute, status);
}

void tFpgaSessionIndirectRemote::fifoAcquireElements(u32, void**, u64, const tFifoElementType*,
                                                     bool, u32, u32*, u32*, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotAvailable);
}

void tFpgaSessionIndirectRemote::fifoReleaseElements(u32, u64, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotAvailable);
}

u64 tFpgaSessionIndirectRemote::mapRegisterWindow(u32, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotAvailable);
  return 0;
}

u32 tFpgaSessionIndirectRemote::getRegisterWindowSize(tStatus&) { return 0; }

// The base session does nothing here without an error; this override reports one and leaves both
// outputs unwritten.
void tFpgaSessionIndirectRemote::invoke0(u64, u64, u64*, u64*, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotAvailable);
}

void tFpgaSessionIndirectRemote::invoke1(u32, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotAvailable);
}
