#include "taorda/quarks/tThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

const char kThreadName[] = "TaVelSrv";

namespace {

constexpr int kNiceLowest = 19;
constexpr int kNiceBelowNormal = 10;

// Lives on the starter's stack. The new thread reports its id, waits until
// the starter has filled the record (so entry may use it, e.g. to refuse a
// join of itself), and says when it has let go of the block.
enum tStartStage : u8 { kStageCreated, kStageRunning, kStageRecorded, kStageLeft };

struct tThreadStart {
  tThreadStart(tThreadEntry entry, void* argument, i32 priority)
      : entry(entry),
        argument(argument),
        priority(priority),
        mutex(PTHREAD_MUTEX_INITIALIZER),
        changed(PTHREAD_COND_INITIALIZER),
        stage(kStageCreated),
        threadId(0) {}

  tThreadEntry entry;
  void* argument;
  i32 priority;
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  u8 stage;
  u32 threadId;
};

void advance(tThreadStart& start, u8 stage) {
  start.stage = stage;
  pthread_cond_broadcast(&start.changed);
}

void awaitStage(tThreadStart& start, u8 stage) {
  while (start.stage < stage) pthread_cond_wait(&start.changed, &start.mutex);
}

bool niceForPriority(i32 priority, int& nice) {
  if (priority <= kThreadPriorityLowest) {
    nice = kNiceLowest;
  } else if (priority < kThreadPriorityNormal) {
    nice = kNiceBelowNormal;
  } else {
    return false;
  }
  return true;
}

// Linux keeps a nice value per thread; a refusal (e.g. a resource limit) is
// no reason to fail the caller.
bool applyPriority(u32 threadId, i32 priority) {
  int nice;
  if (!niceForPriority(priority, nice)) return true;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0) return true;
  return errno == EPERM || errno == EACCES || errno == ESRCH;
}

}  // namespace

tThread::tThread()
    : threadId(0),
      argument(nullptr),
      entry(nullptr),
      handle(),
      running(0),
      ownsHandle(0),
      priority(kThreadPriorityNormal) {}

void* tThread::trampoline(void* startBlock) {
  tThreadStart* start = static_cast<tThreadStart*>(startBlock);
  const tThreadEntry entry = start->entry;
  void* const argument = start->argument;
  const u32 threadId = static_cast<u32>(gettid());
  // Named and lowered before the starter returns, so nobody sees it otherwise.
  pthread_setname_np(pthread_self(), kThreadName);
  applyPriority(threadId, start->priority);
  pthread_mutex_lock(&start->mutex);
  start->threadId = threadId;
  advance(*start, kStageRunning);
  awaitStage(*start, kStageRecorded);
  advance(*start, kStageLeft);
  pthread_mutex_unlock(&start->mutex);
  entry(argument);
  return nullptr;
}

void tThread::start(tThreadEntry entry, void* argument, i32 priority, tThread& record,
                    tStatus& status) {
  record.running = 0;
  record.ownsHandle = 0;
  if (status.isError()) return;
  if (!entry) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  record.argument = argument;
  record.entry = entry;
  record.priority = priority;

  tThreadStart start(entry, argument, priority);
  pthread_t handle;
  if (pthread_create(&handle, nullptr, &tThread::trampoline, &start) != 0) {
    TAVEL_SET_STATUS(status, kStatusOsFault);
    return;
  }
  pthread_mutex_lock(&start.mutex);
  awaitStage(start, kStageRunning);
  record.handle = handle;
  record.threadId = start.threadId;
  record.ownsHandle = 1;
  record.running = 1;
  advance(start, kStageRecorded);
  awaitStage(start, kStageLeft);
  pthread_mutex_unlock(&start.mutex);
  pthread_cond_destroy(&start.changed);
  pthread_mutex_destroy(&start.mutex);
}

void tThread::setPriority(tThread& record, i32 priority, tStatus& status) {
  if (status.isError()) return;
  if (!record.ownsHandle) {
    TAVEL_SET_STATUS(status, kStatusNotRunning);
    return;
  }
  record.priority = priority;
  if (!applyPriority(record.threadId, priority)) TAVEL_SET_STATUS(status, kStatusOsFault);
}

void tThread::join(tThread& record, tStatus& status) {
  if (!record.ownsHandle) return;
  if (isCurrentThread(record)) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  if (pthread_join(record.handle, nullptr) != 0) {
    TAVEL_SET_STATUS(status, kStatusWaitFailed);
    return;
  }
  // A joined pthread_t is gone: nothing is left to close.
  record.ownsHandle = 0;
  record.running = 0;
}

void tThread::closeHandle(tThread& record) {
  if (!record.ownsHandle) return;
  pthread_detach(record.handle);
  record.ownsHandle = 0;
  record.threadId = 0;
}

bool tThread::isCurrentThread(const tThread& record) {
  return record.ownsHandle && pthread_equal(record.handle, pthread_self());
}
