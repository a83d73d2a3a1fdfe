// Worker threads: created running, named "TaVelSrv", optionally lowered in
// priority, and joined by their owner.
#pragma once

#include <pthread.h>

#include "taorda/protons/tStatus.h"

typedef void (*tThreadEntry)(void* argument);

enum : i32 {
  kThreadPriorityLowest = -2,
  kThreadPriorityBelowNormal = -1,
  kThreadPriorityNormal = 0,
};

extern const char kThreadName[];  // "TaVelSrv"

// The record of one thread. It is written by the owner only; the new thread
// never touches it, so the owner may forget it while the thread still runs.
struct tThread {
  u32 threadId;  // kernel thread id, known once start returns
  void* argument;
  tThreadEntry entry;
  pthread_t handle;
  u8 running;     // from a successful start until the join
  u8 ownsHandle;  // the thread is neither joined nor detached yet
  i32 priority;

  tThread();

  // Starts entry(argument) on a new thread and returns once it runs; -52008
  // when it cannot be created. Below-normal priorities raise the nice value of
  // that thread alone (lowest: 19); the thread applies it to itself before
  // entry runs. Higher priorities are left alone: they need privileges.
  static void start(tThreadEntry entry, void* argument, i32 priority, tThread& record,
                    tStatus& status);
  // -52010 when the record owns no thread. A refused change is ignored.
  static void setPriority(tThread& record, i32 priority, tStatus& status);
  // Waits without a limit for the thread to end. Runs whatever the status
  // holds, since owners join on their error paths too. From inside the thread
  // itself it reports -52003 and returns at once instead of waiting forever.
  static void join(tThread& record, tStatus& status);
  // Forgets the thread without waiting; it runs on and cleans up after itself.
  static void closeHandle(tThread& record);
  // True on the thread that the record owns.
  static bool isCurrentThread(const tThread& record);

  // The function the platform runs: applies name and priority, then entry.
  static void* trampoline(void* startBlock);
};
