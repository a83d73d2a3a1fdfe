// Runs an iRunnable on a named worker thread of normal priority.
#pragma once

#include "taorda/quarks/tRunnable.h"
#include "taorda/quarks/tThread.h"

class tThreadController {
 public:
  tThreadController() = default;
  // Forgets a thread that was not joined without waiting for it: owners stop
  // and join first.
  virtual ~tThreadController();
  tThreadController(const tThreadController&) = delete;
  tThreadController& operator=(const tThreadController&) = delete;

  // -52016 while an earlier thread has not been joined; -52005 without a
  // runnable. The runnable is not owned and must outlive the thread.
  // Workers run at normal priority unless the owner asks otherwise (the
  // keep-alive of a remote session runs lowest).
  void start(iRunnable* runnable, tStatus& status, i32 priority = kThreadPriorityNormal);
  // See tThread::join: -52003 from inside the thread itself.
  void join(tStatus& status) { tThread::join(thread_, status); }
  // Forgets the thread without waiting for it.
  void closeHandle() { tThread::closeHandle(thread_); }

  bool isRunning() const { return thread_.running != 0; }
  bool isCurrentThread() const { return tThread::isCurrentThread(thread_); }
  const tThread& record() const { return thread_; }

  static void threadMain(void* runnable);

 private:
  tThread thread_;
};
