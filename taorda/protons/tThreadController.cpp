/*
 * Starts a runnable on a thread record after refusing a second start while the earlier thread is
 * still marked running.
 */
#include "taorda/protons/tThreadController.h"

tThreadController::~tThreadController() { closeHandle(); }

void tThreadController::start(iRunnable* runnable, tStatus& status, i32 priority) {
  if (thread_.running) {
    TAVEL_SET_STATUS(status, kStatusAlreadyRunning);
    return;
  }
  if (status.isError()) return;
  if (!runnable) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  closeHandle();
  thread_.threadId = 0;
  tThread::start(&tThreadController::threadMain, runnable, priority, thread_, status);
}

// The pointer must have entered start as an iRunnable*, because void* keeps no type to adjust
// from.
void tThreadController::threadMain(void* runnable) { static_cast<iRunnable*>(runnable)->run(); }
