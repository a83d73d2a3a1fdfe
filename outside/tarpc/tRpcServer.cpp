// Server side: an accept thread, one thread per connection that reads its
// frames, and per connection a small pool of workers that run the calls, so a
// long wait in one call never holds up the next. Contexts belong to the
// connection that opened them and are run down when it ends.
#include <sys/socket.h>

#include <atomic>
#include <cstring>

#include "outside/tarpc/tRpcObject.h"
#include "outside/tarpc/tRpcSocket.h"
#include "outside/tarpc/tRpcWire.h"
#include "tamur/tMap.h"
#include "tamur/tVector.h"
#include "taorda/quarks/tEventObject.h"
#include "taorda/quarks/tMutex.h"
#include "taorda/quarks/tThread.h"

namespace {

// Longest wait for room in a refused connection's send buffer (which is empty).
constexpr i32 kRejectWaitMs = 200;
// Opens and closes carry an option text at most; a longer one is refused
// without being read into memory.
constexpr u32 kMaxOpenRequestBytes = 64u << 10;
// A request buffer starts this large and doubles as the bytes arrive.
constexpr u64 kFirstRequestChunk = 64u << 10;
// A connection keeps one request and one reply buffer up to this size for
// its next call instead of freeing them.
constexpr u64 kKeptBufferBytes = 1u << 20;
// Pause after a failed accept (out of descriptors), so the listener that
// stays readable does not spin.
constexpr i32 kAcceptRetryMs = 100;
constexpr u32 kMinKeepAliveMs = 5;
// A lone call runs on the thread that read it; if it lasts longer than this,
// the standby thread takes over the socket so later frames are read.
constexpr u32 kStandbyAfterMs = 2;
constexpr u32 kMaxKeepAliveMs = 10000;

struct tServerContext {
  tRpcContextHandle id{};
  void* value = nullptr;
  u32 idleTimeoutMs = 0;
  // REQUIRES: the connection mutex for the fields below.
  u64 lastActiveMs = 0;
  u32 activeCalls = 0;
  u8 closing = 0;
  tEventObject noCalls;  // manual; set once a closing context has no call left
};

struct tContextLess {
  bool operator()(const tRpcContextHandle& a, const tRpcContextHandle& b) const {
    return memcmp(a.id, b.id, sizeof(a.id)) < 0;
  }
};

enum class tJobKind : u8 { kCall, kRundown };

struct tJobBuffer {
  u8* data = nullptr;
  u64 capacity = 0;
};

struct tJob {
  tJobKind kind;
  u64 callId;
  tRequestFixed fixed;
  tJobBuffer request;
  tJobBuffer reply;         // made when the call runs
  u64 budget;               // bytes counted against the connection and the server
  tServerContext* context;  // kRundown
};

}  // namespace

struct tServerConnection;

struct tRpcServer {
  tRpcServerConfig config;
  tRpcHandlers handlers;
  u8 hasHandlers = 0;

  tMutex mutex;
  tRpcFd listenFd;
  tRpcFd stopFd;
  tRpcFd reapFd;  // readable once a connection has ended
  tThread acceptThread;
  std::atomic<u64> bytesInFlight{0};
  // REQUIRES: mutex for the fields below.
  u8 listening = 0;
  u8 stopped = 0;
  tVector<tServerConnection*> connections;
};

struct tServerConnection {
  tRpcServer* server = nullptr;
  tRpcFd socket;
  tRpcPeer peer{};
  tThread thread;
  std::atomic<u8> finished{0};
  std::atomic<u64> lastWriteMs{0};

  tMutex mutex;
  tMutex writeMutex;
  tEventObject workAvailable;  // auto
  // The standby sleeps on these instead of workAvailable: the timer, armed by
  // a reader that runs a lone call itself, wakes it without a hand-off.
  tRpcFd standbyTimer;
  tRpcFd standbyWake;
  // REQUIRES: mutex for the fields below.
  tVector<tJob*> queue;
  tVector<tThread> workers;
  tVector<u32> silences;  // silence bounds of the calls in flight
  u32 idleWorkers = 0;
  u8 standbyWaiting = 0;
  u64 timerGeneration = 0;  // which run armed the standby timer
  u32 callsInFlight = 0;
  // One thread at a time reads the socket: the connection thread or a worker.
  u8 readerActive = 0;
  u8 ended = 0;  // the reader saw the connection end
  u64 bytesInFlight = 0;
  u8 stopping = 0;
  u32 opening = 0;        // opens whose context is not stored yet
  u64 lastContextMs = 0;  // bind, the start of an open, or the end of a context
  tMap<tRpcContextHandle, tServerContext*, tContextLess> contexts;
  tJobBuffer spareRequest;
  tJobBuffer spareReply;
};

namespace {

i32 stallOf(const tRpcServer& server) {
  const u32 ms = server.config.stallTimeoutMs;
  return ms == 0 || ms > 0x7FFFFFFFu ? kWaitForever : static_cast<i32>(ms);
}

// When a frame whose first byte is here must be in whole.
u64 frameDeadline(const tRpcServer& server) {
  const u32 ms = server.config.stallTimeoutMs;
  return ms == 0 ? kNoDeadline : nowMs() + ms;
}

void freeBuffer(tJobBuffer& buffer) {
  void* memory = buffer.data;
  freeOwnedBuffer(&memory);
  buffer = tJobBuffer();
}

// Gives the buffer a capacity of at least size, keeping its first kept bytes.
bool growBuffer(tJobBuffer& buffer, u64 size, u64 kept) {
  if (buffer.capacity >= size) return true;
  u8* data = static_cast<u8*>(allocateMemory(size));
  if (!data) return false;
  if (kept) memcpy(data, buffer.data, kept);
  freeBuffer(buffer);
  buffer.data = data;
  buffer.capacity = size;
  return true;
}

// A reply area of at least size zero bytes. Kept reply buffers are zero
// already: each call's bytes are cleared after they are sent.
bool growReplyBuffer(tJobBuffer& buffer, u64 size) {
  if (buffer.capacity >= size) return true;
  if (!growBuffer(buffer, size, 0)) return false;
  memset(buffer.data, 0, buffer.capacity);
  return true;
}

// Keeps a buffer for the connection's next call when there is room.
// REQUIRES: connection mutex held.
void keepOrFree(tJobBuffer& spare, tJobBuffer& buffer) {
  if (buffer.capacity <= kKeptBufferBytes && buffer.capacity > spare.capacity) {
    tJobBuffer old = spare;
    spare = buffer;
    buffer = old;
  }
  freeBuffer(buffer);
}

// Sends one frame whole; a failure drops the connection, whose reader then
// sees the shutdown.
bool sendFrame(tServerConnection& connection, u8* head, u32 headLength, const u8* payload,
               u32 payloadLength) {
  iovec iov[2] = {{head, headLength}, {const_cast<u8*>(payload), payloadLength}};
  tRpcIo io;
  {
    tMutexLock writing(connection.writeMutex);
    io = writeFully(connection.socket.get(), iov, 2, connection.server->stopFd.get(),
                    stallOf(*connection.server));
  }
  if (io != tRpcIo::kDone) {
    shutdown(connection.socket.get(), SHUT_RDWR);
    return false;
  }
  connection.lastWriteMs.store(nowMs(), std::memory_order_relaxed);
  return true;
}

bool sendResponse(tServerConnection& connection, u64 callId, tRpcCode result, u32 status,
                  const tRpcContextHandle& context, const u8* reply, u32 replyLength) {
  if (result != kRpcOk) replyLength = 0;
  u8 head[kFrameHeaderSize + kResponseFixedSize];
  encodeHeader(head, {kResponseFixedSize + replyLength, kFrameResponse, callId});
  encodeResponseFixed(head + kFrameHeaderSize, {result, status, context, replyLength});
  return sendFrame(connection, head, sizeof(head), reply, replyLength);
}

void sendKeepAlive(tServerConnection& connection) {
  u8 head[kFrameHeaderSize];
  encodeHeader(head, {0, kFrameKeepAlive, 0});
  sendFrame(connection, head, sizeof(head), nullptr, 0);
}

void destroyContext(tServerContext* context) { destroyObject(context); }

void runDown(tRpcServer& server, tServerContext* context) {
  if (server.handlers.rundown) server.handlers.rundown(server.handlers.user, context->value);
  destroyContext(context);
}

// Counts a call against the bounds of its connection and of the server before
// any of its memory is had; false when either is full.
// REQUIRES: connection mutex held.
bool reserveBudget(tServerConnection& connection, const tRequestFixed& fixed, u64 budget) {
  tRpcServer& server = *connection.server;
  if (connection.callsInFlight >= server.config.maxCallsPerConnection ||
      connection.bytesInFlight + budget > server.config.maxBytesPerConnection) {
    return false;
  }
  u64 total = server.bytesInFlight.load(std::memory_order_relaxed);
  do {
    if (total + budget > server.config.maxBytesInFlight) return false;
  } while (!server.bytesInFlight.compare_exchange_weak(total, total + budget,
                                                       std::memory_order_relaxed));
  ++connection.callsInFlight;
  connection.bytesInFlight += budget;
  connection.silences.pushBack(fixed.silenceMs);
  connection.silences.allocFailed = 0;
  return true;
}

// REQUIRES: connection mutex held.
void releaseBudget(tServerConnection& connection, const tJob& job) {
  if (job.kind != tJobKind::kCall) return;
  --connection.callsInFlight;
  connection.bytesInFlight -= job.budget;
  connection.server->bytesInFlight.fetch_sub(job.budget, std::memory_order_relaxed);
  for (u64 i = 0; i < connection.silences.size(); ++i) {
    if (connection.silences[i] == job.fixed.silenceMs) {
      connection.silences.erase(i);
      break;
    }
  }
}

// REQUIRES: connection mutex held.
void freeJob(tServerConnection& connection, tJob* job) {
  keepOrFree(connection.spareRequest, job->request);
  keepOrFree(connection.spareReply, job->reply);
  void* memory = job;
  freeOwnedBuffer(&memory);
}

// A new random id that no context of this connection holds, or false.
// REQUIRES: connection mutex held.
bool makeContextId(tServerConnection& connection, tRpcContextHandle& id) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!randomBytes(id.id, sizeof(id.id))) return false;
    if (!isNullContext(id) && connection.contexts.find(id) == connection.contexts.end()) {
      return true;
    }
  }
  return false;
}

// Counts an open against the connection's bound; false when it is full.
bool reserveContext(tServerConnection& connection) {
  tMutexLock hold(connection.mutex);
  if (connection.contexts.count() + connection.opening >=
      connection.server->config.maxContextsPerConnection) {
    return false;
  }
  ++connection.opening;
  connection.lastContextMs = nowMs();
  return true;
}

void runOpen(tServerConnection& connection, tJob& job) {
  tRpcServer& server = *connection.server;
  u32 status = job.fixed.status;
  if (!reserveContext(connection)) {
    sendResponse(connection, job.callId, kRpcServerTooBusy, status, tRpcContextHandle{}, nullptr,
                 0);
    return;
  }
  u32 idleMs = 0;
  void* value = server.handlers.open(server.handlers.user, connection.peer, job.request.data,
                                     job.fixed.requestLength, &status, &idleMs);
  tRpcContextHandle id{};
  tServerContext* context = value ? createObject<tServerContext>() : nullptr;
  tStatus eventStatus;
  if (context) context->noCalls.create(tEventReset::kManual, false, eventStatus);
  bool stored = false;
  {
    tMutexLock hold(connection.mutex);
    --connection.opening;
    connection.lastContextMs = nowMs();
    if (context && !eventStatus.isError() && makeContextId(connection, id)) {
      context->id = id;
      context->value = value;
      context->idleTimeoutMs = idleMs;
      context->lastActiveMs = nowMs();
      stored = connection.contexts.insert(id, context).inserted;
      connection.contexts.allocFailed = 0;
    }
  }
  tRpcCode result = kRpcOk;
  if (value && !stored) {
    // Nobody could ever name this context: end it now.
    destroyContext(context);
    if (server.handlers.rundown) server.handlers.rundown(server.handlers.user, value);
    id = tRpcContextHandle{};
    result = kRpcOutOfResources;
  }
  sendResponse(connection, job.callId, result, status, id, nullptr, 0);
}

void runClose(tServerConnection& connection, tJob& job) {
  tRpcServer& server = *connection.server;
  tServerContext* context = nullptr;
  bool wait = false;
  {
    tMutexLock hold(connection.mutex);
    auto found = connection.contexts.find(job.fixed.context);
    if (found != connection.contexts.end()) {
      context = found->value;
      connection.contexts.erase(found);
      connection.lastContextMs = nowMs();
      context->closing = 1;
      wait = context->activeCalls > 0;
    }
  }
  u32 status = job.fixed.status;
  if (!context) {
    sendResponse(connection, job.callId, kRpcCallRefused, status, job.fixed.context, nullptr, 0);
    return;
  }
  // Calls already running on it finish before the close may delete their chain.
  if (wait) (void)context->noCalls.wait(kWaitInfinite);
  server.handlers.close(server.handlers.user, connection.peer, context->value, &status);
  destroyContext(context);
  sendResponse(connection, job.callId, kRpcOk, status, tRpcContextHandle{}, nullptr, 0);
}

void runCall(tServerConnection& connection, tJob& job) {
  tRpcServer& server = *connection.server;
  tServerContext* context = nullptr;
  {
    tMutexLock hold(connection.mutex);
    auto found = connection.contexts.find(job.fixed.context);
    if (found != connection.contexts.end()) {
      context = found->value;
      ++context->activeCalls;
    }
  }
  u32 status = job.fixed.status;
  if (!context) {
    sendResponse(connection, job.callId, kRpcCallRefused, status, job.fixed.context, nullptr, 0);
    return;
  }
  // The reply area is made only now that the call runs, and kept by the
  // connection for the next one.
  const u32 replyLength = job.fixed.replyCapacity;
  const bool made = growReplyBuffer(job.reply, replyLength ? replyLength : 1);
  if (made) {
    server.handlers.call(server.handlers.user, connection.peer, context->value, job.request.data,
                         job.fixed.requestLength, job.reply.data, replyLength, &status);
  }
  {
    tMutexLock hold(connection.mutex);
    --context->activeCalls;
    context->lastActiveMs = nowMs();
    if (context->activeCalls == 0 && context->closing) context->noCalls.signal();
  }
  // Sent from where the handler put it.
  sendResponse(connection, job.callId, made ? kRpcOk : kRpcOutOfResources, status,
               job.fixed.context, job.reply.data, replyLength);
  // Cleaned once the bytes are on their way rather than before the next call,
  // so the zeroing is not part of anybody's round trip.
  if (made && job.reply.capacity <= kKeptBufferBytes) memset(job.reply.data, 0, replyLength);
}

void runJob(tServerConnection& connection, tJob* job) {
  if (job->kind == tJobKind::kRundown) {
    runDown(*connection.server, job->context);
  } else if (job->fixed.procedure == kRpcOpenContext) {
    runOpen(connection, *job);
  } else if (job->fixed.procedure == kRpcCloseContext) {
    runClose(connection, *job);
  } else {
    runCall(connection, *job);
  }
  tMutexLock hold(connection.mutex);
  releaseBudget(connection, *job);
  freeJob(connection, job);
}

tJob* readNext(tServerConnection& connection, u64& armed);

// Every sleeping thread of the connection looks at its state again.
void wakeAll(tServerConnection& connection) {
  connection.workAvailable.signal();
  signalEventFd(connection.standbyWake.get());
}

// Ends the standby timer of the lone call run under generation, unless a later
// run has armed it since.
void disarmStandby(tServerConnection& connection, u64 generation) {
  tMutexLock hold(connection.mutex);
  if (connection.timerGeneration == generation) armTimerFd(connection.standbyTimer.get(), 0);
}

// Every thread of a connection runs this: it runs queued jobs, takes the
// socket when nobody reads it, and sleeps otherwise. A reader runs the call
// it finds itself: a lone one at once, with the standby's timer armed should
// it wait; one among others after handing the socket to a sleeping thread.
// So a lone call costs no wake-up of another thread.
void poolMain(tServerConnection& connection) {
  for (;;) {
    tJob* job = nullptr;
    bool more = false;
    bool read = false;
    bool standby = false;
    {
      tMutexLock hold(connection.mutex);
      if (connection.stopping || connection.ended) {
        break;
      } else if (!connection.queue.empty()) {
        job = connection.queue[0];
        connection.queue.erase(0);
        more = !connection.queue.empty();
      } else if (!connection.readerActive) {
        connection.readerActive = 1;
        read = true;
      } else if (!connection.standbyWaiting) {
        connection.standbyWaiting = 1;
        standby = true;
      } else {
        ++connection.idleWorkers;
      }
    }
    if (read) {
      u64 armed = 0;
      job = readNext(connection, armed);
      if (job) runJob(connection, job);
      if (armed) disarmStandby(connection, armed);
      continue;
    }
    if (standby) {
      bool timer = false, woken = false;
      const tRpcIo io = waitEither(connection.standbyTimer.get(), connection.standbyWake.get(),
                                   connection.server->stopFd.get(), kWaitForever, timer, woken);
      if (woken) clearEventFd(connection.standbyWake.get());
      if (timer) clearEventFd(connection.standbyTimer.get());
      tMutexLock hold(connection.mutex);
      connection.standbyWaiting = 0;
      if (io != tRpcIo::kDone) connection.stopping = 1;
      continue;
    }
    if (!job) {
      (void)connection.workAvailable.wait(kWaitInfinite);
      tMutexLock hold(connection.mutex);
      --connection.idleWorkers;
      continue;
    }
    // The event wakes one worker per signal; pass the news on.
    if (more) connection.workAvailable.signal();
    runJob(connection, job);
  }
  // Wake the next worker so that every one of them sees the stop.
  wakeAll(connection);
}

void workerMain(void* argument) { poolMain(*static_cast<tServerConnection*>(argument)); }

// REQUIRES: connection mutex held. False when the job could not be queued.
bool enqueue(tServerConnection& connection, tJob* job) {
  connection.queue.pushBack(job);
  if (connection.queue.allocFailed) {
    connection.queue.allocFailed = 0;
    return false;
  }
  const u32 maxWorkers = connection.server->config.workersPerConnection;
  if (connection.queue.size() > connection.idleWorkers && connection.workers.size() < maxWorkers) {
    tThread worker;
    tStatus status;
    tThread::start(&workerMain, &connection, kThreadPriorityNormal, worker, status);
    if (!status.isError()) {
      connection.workers.pushBack(worker);
      if (connection.workers.allocFailed) {
        // The thread runs on without a record; it ends with the connection.
        connection.workers.allocFailed = 0;
        tThread::closeHandle(worker);
      }
    }
  }
  connection.workAvailable.signal();
  if (connection.idleWorkers == 0 && connection.standbyWaiting) {
    signalEventFd(connection.standbyWake.get());
  }
  // With no worker at all the job would wait forever.
  return !connection.workers.empty();
}

// REQUIRES: connection mutex held.
void unqueue(tServerConnection& connection, tJob* job) {
  for (u64 i = 0; i < connection.queue.size(); ++i) {
    if (connection.queue[i] == job) {
      connection.queue.erase(i);
      return;
    }
  }
}

// The job of a call whose bytes are counted already; its request buffer is the
// connection's spare when that one is large enough.
// REQUIRES: connection mutex held.
tJob* makeJob(tServerConnection& connection, const tRequestFixed& fixed, u64 callId, u64 budget) {
  tJob* job = static_cast<tJob*>(allocateMemory(sizeof(tJob)));
  if (!job) return nullptr;
  new (job) tJob();
  job->kind = tJobKind::kCall;
  job->callId = callId;
  job->fixed = fixed;
  job->budget = budget;
  if (connection.spareRequest.capacity >= fixed.requestLength) {
    job->request = connection.spareRequest;
    connection.spareRequest = tJobBuffer();
  }
  if (connection.spareReply.capacity >= fixed.replyCapacity) {
    job->reply = connection.spareReply;
    connection.spareReply = tJobBuffer();
  }
  return job;
}

// Reads the request bytes; memory is taken as they arrive, so a peer that
// announces much and sends little holds little.
bool readRequest(tServerConnection& connection, tJob& job, u64 deadline) {
  const int fd = connection.socket.get();
  const int stop = connection.server->stopFd.get();
  const u64 length = job.fixed.requestLength;
  u64 have = 0;
  while (have < length) {
    if (job.request.capacity == have) {
      u64 next = have * 2 > kFirstRequestChunk ? have * 2 : kFirstRequestChunk;
      if (next > length) next = length;
      if (!growBuffer(job.request, next, have)) return false;
    }
    // Never past this frame: the buffer may be a larger one kept from before.
    const u64 room = (job.request.capacity < length ? job.request.capacity : length) - have;
    u64 got = 0;
    if (readSomeBy(fd, job.request.data + have, room, stop, deadline, &got) != tRpcIo::kDone) {
      return false;
    }
    have += got;
  }
  return true;
}

// Queues the run-down of a context that sat idle too long, or runs it here
// when no job can be had.
void scheduleRundown(tServerConnection& connection, tServerContext* context) {
  tJob* job = static_cast<tJob*>(allocateMemory(sizeof(tJob)));
  bool queued = false;
  if (job) {
    new (job) tJob();
    job->kind = tJobKind::kRundown;
    job->context = context;
    tMutexLock hold(connection.mutex);
    queued = enqueue(connection, job);
    if (!queued) unqueue(connection, job);
  }
  if (!queued) {
    if (job) {
      tMutexLock hold(connection.mutex);
      freeJob(connection, job);
    }
    runDown(*connection.server, context);
  }
}

// Sends a keep-alive when calls wait and the line has been quiet, runs down
// idle contexts, and answers how long the reader may sleep. drop: the peer has
// held the connection without a context or a call for the stall time-out.
i32 housekeeping(tServerConnection& connection, bool& drop) {
  const u64 now = nowMs();
  u64 due = ~0ull;
  bool keepAlive = false;
  tServerContext* idle[8];
  u32 idleCount = 0;
  {
    tMutexLock hold(connection.mutex);
    const u32 idleBound = connection.server->config.bindTimeoutMs;
    if (idleBound != 0 && connection.contexts.empty() && connection.opening == 0 &&
        connection.callsInFlight == 0) {
      const u64 end = connection.lastContextMs + idleBound;
      if (now >= end) {
        drop = true;
        return 0;
      }
      due = end;
    }
    u32 minSilence = 0;
    for (u32 silence : connection.silences) {
      if (silence != 0 && (minSilence == 0 || silence < minSilence)) minSilence = silence;
    }
    if (minSilence != 0) {
      u32 period = minSilence / 4;
      if (period < kMinKeepAliveMs) period = kMinKeepAliveMs;
      if (period > kMaxKeepAliveMs) period = kMaxKeepAliveMs;
      const u64 last = connection.lastWriteMs.load(std::memory_order_relaxed);
      if (now >= last + period) {
        keepAlive = true;
        due = now + period;
      } else {
        due = last + period;
      }
    }
    for (auto it = connection.contexts.begin(); it != connection.contexts.end();) {
      tServerContext* context = it->value;
      if (context->idleTimeoutMs == 0 || context->activeCalls != 0) {
        ++it;
        continue;
      }
      const u64 end = context->lastActiveMs + context->idleTimeoutMs;
      if (now >= end && idleCount < 8) {
        idle[idleCount++] = context;
        it = connection.contexts.erase(it);
        connection.lastContextMs = now;
        continue;
      }
      // Past the batch, come back at once for the rest.
      if (end < due) due = now >= end ? now : end;
      ++it;
    }
  }
  if (keepAlive) sendKeepAlive(connection);
  for (u32 i = 0; i < idleCount; ++i) scheduleRundown(connection, idle[i]);
  if (due == ~0ull) return kWaitForever;
  const u64 after = nowMs();
  return due <= after ? 0 : static_cast<i32>(due - after < 0x7FFFFFFF ? due - after : 0x7FFFFFFF);
}

// A call on a context this connection does not hold is refused before any
// memory is had for it.
bool holdsContext(tServerConnection& connection, const tRpcContextHandle& id) {
  tMutexLock hold(connection.mutex);
  return connection.contexts.find(id) != connection.contexts.end();
}

// False when the connection must end. runHere gets a call that the current
// thread must run, having handed the socket to a sleeping thread or, for a
// lone call, having armed the standby timer of generation armed. The frame
// must be in whole by deadline.
bool serveRequest(tServerConnection& connection, const tFrameHeader& header, u64 deadline,
                  tJob*& runHere, u64& armed) {
  tRpcServer& server = *connection.server;
  const int fd = connection.socket.get();
  const int stop = server.stopFd.get();
  u8 fixedBytes[kRequestFixedSize];
  if (readBy(fd, fixedBytes, sizeof(fixedBytes), stop, deadline) != tRpcIo::kDone) return false;
  tRequestFixed fixed;
  if (decodeRequestFixed(fixedBytes, header.bodyLength, server.config.maxFrameBytes, fixed) !=
      kRpcOk) {
    return false;
  }
  tRpcCode refusal = kRpcOk;
  if (fixed.procedure > kRpcCall) refusal = kRpcCallRefused;
  if (fixed.procedure != kRpcCall) {
    fixed.replyCapacity = 0;
    if (fixed.requestLength > kMaxOpenRequestBytes) refusal = kRpcCallRefused;
  } else if (!holdsContext(connection, fixed.context)) {
    refusal = kRpcCallRefused;
  }
  const u64 budget = static_cast<u64>(fixed.requestLength) + fixed.replyCapacity;
  tJob* job = nullptr;
  if (refusal == kRpcOk) {
    tMutexLock hold(connection.mutex);
    if (!reserveBudget(connection, fixed, budget)) {
      refusal = kRpcServerTooBusy;
    } else {
      job = makeJob(connection, fixed, header.callId, budget);
      if (!job) {
        tJob bare{};
        bare.kind = tJobKind::kCall;
        bare.fixed = fixed;
        bare.budget = budget;
        releaseBudget(connection, bare);
        refusal = kRpcOutOfResources;
      }
    }
  }
  if (refusal != kRpcOk) {
    if (skipBy(fd, fixed.requestLength, stop, deadline) != tRpcIo::kDone) return false;
    return sendResponse(connection, header.callId, refusal, fixed.status, fixed.context, nullptr,
                        0);
  }
  if (!readRequest(connection, *job, deadline)) {
    tMutexLock hold(connection.mutex);
    releaseBudget(connection, *job);
    freeJob(connection, job);
    return false;
  }
  bool handOff = false;
  bool toStandby = false;
  {
    tMutexLock hold(connection.mutex);
    if (connection.queue.empty() && connection.callsInFlight == 1 && connection.standbyWaiting) {
      // The only call: it runs here at once and nobody is woken. The socket
      // is free for any thread, and the standby's timer hands it over should
      // the call take long.
      connection.readerActive = 0;
      armed = ++connection.timerGeneration;
      armTimerFd(connection.standbyTimer.get(), kStandbyAfterMs);
      runHere = job;
      return true;
    }
    if (connection.queue.empty() && (connection.idleWorkers > 0 || connection.standbyWaiting)) {
      // The sleeper takes over reading (and the keep-alives) while this
      // thread runs the call.
      connection.readerActive = 0;
      handOff = true;
      toStandby = connection.idleWorkers == 0;
    } else {
      if (enqueue(connection, job)) return true;
      unqueue(connection, job);
      releaseBudget(connection, *job);
      freeJob(connection, job);
    }
  }
  if (handOff) {
    if (toStandby) {
      signalEventFd(connection.standbyWake.get());
    } else {
      connection.workAvailable.signal();
    }
    runHere = job;
    return true;
  }
  return sendResponse(connection, header.callId, kRpcOutOfResources, fixed.status, fixed.context,
                      nullptr, 0);
}

// The first frame must bind this interface in a version we serve.
bool acceptBind(tServerConnection& connection) {
  tRpcServer& server = *connection.server;
  const int fd = connection.socket.get();
  const int stop = server.stopFd.get();
  const u32 bound = server.config.bindTimeoutMs;
  const u64 deadline = bound == 0 ? kNoDeadline : nowMs() + bound;
  u8 bind[kFrameHeaderSize + kBindBodySize];
  if (readBy(fd, bind, kFrameHeaderSize, stop, deadline) != tRpcIo::kDone) return false;
  tFrameHeader header;
  if (decodeHeader(bind, 0, header) != kRpcOk || header.type != kFrameBind) return false;
  if (readBy(fd, bind + kFrameHeaderSize, kBindBodySize, stop, deadline) != tRpcIo::kDone) {
    return false;
  }
  tBindBody body;
  if (decodeBind(bind + kFrameHeaderSize, body) != kRpcOk) return false;
  u8 ours[16];
  interfaceUuid(ours);
  // A client may ask for an older minor version of the same major one.
  const bool match = memcmp(body.interfaceUuid, ours, sizeof(ours)) == 0 &&
                     body.major == kRpcInterfaceMajor && body.minor <= kRpcInterfaceMinor;
  u8 ack[kFrameHeaderSize + kBindAckBodySize];
  encodeHeader(ack, {kBindAckBodySize, kFrameBindAck, header.callId});
  encodeBindAck(ack + kFrameHeaderSize,
                {match ? kRpcOk : kRpcCallRefused, server.config.maxFrameBytes});
  return sendFrame(connection, ack, sizeof(ack), nullptr, 0) && match;
}

void teardown(tServerConnection& connection) {
  tRpcServer& server = *connection.server;
  shutdown(connection.socket.get(), SHUT_RDWR);
  tVector<tJob*> dropped;
  {
    tMutexLock hold(connection.mutex);
    connection.stopping = 1;
    dropped.swap(connection.queue);
  }
  wakeAll(connection);
  for (tThread& worker : connection.workers) {
    tStatus status;
    tThread::join(worker, status);
  }
  for (tJob* job : dropped) {
    if (job->kind == tJobKind::kRundown) runDown(server, job->context);
    tMutexLock hold(connection.mutex);
    releaseBudget(connection, *job);
    freeJob(connection, job);
  }
  // Every worker has ended, so no call runs on any context any more.
  for (auto it = connection.contexts.begin(); it != connection.contexts.end(); ++it) {
    runDown(server, it->value);
  }
  connection.contexts.clear();
  freeBuffer(connection.spareRequest);
  freeBuffer(connection.spareReply);
  // The descriptor goes as soon as the connection ends, not when it is reaped.
  connection.socket.reset();
}

// Reads frames until a call is to be run by the current thread (returned,
// the socket handed on) or the connection ends (null).
// REQUIRES: the reading role held by the current thread.
tJob* readNext(tServerConnection& connection, u64& armed) {
  tRpcServer& server = *connection.server;
  const int fd = connection.socket.get();
  const int stop = server.stopFd.get();
  for (;;) {
    bool drop = false;
    const i32 wait = housekeeping(connection, drop);
    if (drop) break;
    const tRpcIo ready = waitReadable(fd, stop, wait);
    if (ready == tRpcIo::kTimedOut) continue;
    if (ready != tRpcIo::kDone) break;
    // From its first byte on, a frame has the stall time-out to arrive whole.
    const u64 deadline = frameDeadline(server);
    u8 head[kFrameHeaderSize];
    if (readBy(fd, head, sizeof(head), stop, deadline) != tRpcIo::kDone) break;
    tFrameHeader header;
    if (decodeHeader(head, server.config.maxFrameBytes, header) != kRpcOk ||
        header.type != kFrameRequest) {
      break;
    }
    tJob* runHere = nullptr;
    if (!serveRequest(connection, header, deadline, runHere, armed)) break;
    if (runHere) return runHere;
  }
  {
    tMutexLock hold(connection.mutex);
    connection.ended = 1;
    connection.readerActive = 0;
  }
  shutdown(fd, SHUT_RDWR);
  wakeAll(connection);
  return nullptr;
}

void connectionMain(void* argument) {
  tServerConnection& connection = *static_cast<tServerConnection*>(argument);
  if (acceptBind(connection)) {
    {
      tMutexLock hold(connection.mutex);
      connection.lastContextMs = nowMs();
    }
    poolMain(connection);
  }
  teardown(connection);
  tRpcServer& server = *connection.server;
  connection.finished.store(1, std::memory_order_release);
  // The accept thread joins this thread now rather than at the next accept.
  signalEventFd(server.reapFd.get());
}

void destroyConnection(tServerConnection* connection) {
  tStatus status;
  tThread::join(connection->thread, status);
  destroyObject(connection);
}

// REQUIRES: server mutex held.
void reapFinished(tRpcServer& server) {
  for (u64 i = 0; i < server.connections.size();) {
    tServerConnection* connection = server.connections[i];
    if (connection->finished.load(std::memory_order_acquire)) {
      server.connections.erase(i);
      destroyConnection(connection);
    } else {
      ++i;
    }
  }
}

// Answers a connection we have no room for at once, without waiting for its
// bind: what has arrived of it is read first, so that the close is most
// likely a plain end of stream and the answer is not lost to a reset.
void rejectBusy(tRpcServer& server, int accepted) {
  tRpcFd fd(accepted);
  u8 ack[kFrameHeaderSize + kBindAckBodySize];
  encodeHeader(ack, {kBindAckBodySize, kFrameBindAck, 0});
  encodeBindAck(ack + kFrameHeaderSize, {kRpcServerTooBusy, server.config.maxFrameBytes});
  iovec iov = {ack, sizeof(ack)};
  (void)writeFully(fd.get(), &iov, 1, server.stopFd.get(), kRejectWaitMs);
  shutdown(fd.get(), SHUT_WR);
  drainReadable(fd.get());
}

// REQUIRES: server mutex held.
u32 connectionsOf(const tRpcServer& server, const tRpcPeer& peer) {
  u32 count = 0;
  for (const tServerConnection* connection : server.connections) {
    if (!connection->finished.load(std::memory_order_acquire) &&
        strcmp(connection->peer.address, peer.address) == 0) {
      ++count;
    }
  }
  return count;
}

tServerConnection* makeConnection(tRpcServer& server, int accepted, const tRpcPeer& peer) {
  tRpcFd fd(accepted);
  tServerConnection* connection = createObject<tServerConnection>();
  if (!connection) return nullptr;
  connection->server = &server;
  connection->peer = peer;
  tStatus status;
  connection->mutex.initialize(status);
  connection->writeMutex.initialize(status);
  connection->workAvailable.create(tEventReset::kAuto, false, status);
  connection->standbyTimer.reset(makeTimerFd());
  connection->standbyWake.reset(makeEventFd());
  if (status.isError() || connection->contexts.allocFailed || !connection->standbyTimer.valid() ||
      !connection->standbyWake.valid()) {
    destroyObject(connection);
    return nullptr;
  }
  connection->socket.reset(fd.release());
  connection->lastWriteMs.store(nowMs(), std::memory_order_relaxed);
  connection->lastContextMs = nowMs();
  tThread::start(&connectionMain, connection, kThreadPriorityNormal, connection->thread, status);
  if (status.isError()) {
    destroyObject(connection);
    return nullptr;
  }
  return connection;
}

void acceptMain(void* argument) {
  tRpcServer& server = *static_cast<tRpcServer*>(argument);
  const int listenFd = server.listenFd.get();
  const int stop = server.stopFd.get();
  const int reap = server.reapFd.get();
  for (;;) {
    bool acceptable = false;
    bool reapable = false;
    if (waitEither(listenFd, reap, stop, kWaitForever, acceptable, reapable) != tRpcIo::kDone) {
      return;
    }
    if (reapable) {
      clearEventFd(reap);
      tMutexLock hold(server.mutex);
      reapFinished(server);
    }
    if (!acceptable) continue;
    const int accepted = acceptTcp(listenFd);
    if (accepted < 0) {
      if (waitReadable(stop, -1, kAcceptRetryMs) == tRpcIo::kDone) return;
      continue;
    }
    tRpcPeer peer;
    if (!peerOf(accepted, peer)) {
      tRpcFd drop(accepted);
      continue;
    }
    bool full;
    {
      tMutexLock hold(server.mutex);
      reapFinished(server);
      full = server.connections.size() >= server.config.maxConnections ||
             connectionsOf(server, peer) >= server.config.maxConnectionsPerPeer;
    }
    if (full) {
      rejectBusy(server, accepted);
      continue;
    }
    tServerConnection* connection = makeConnection(server, accepted, peer);
    tMutexLock hold(server.mutex);
    if (!connection) continue;
    server.connections.pushBack(connection);
    if (server.connections.allocFailed) {
      // Without a record nobody could join it: end it at once.
      server.connections.allocFailed = 0;
      shutdown(connection->socket.get(), SHUT_RDWR);
      destroyConnection(connection);
    }
  }
}

}  // namespace

tRpcCode tarpcServerCreate(const tRpcServerConfig* config, tRpcServer** result) {
  if (!result) return kRpcInvalidArgument;
  *result = nullptr;
  tRpcServerConfig chosen = config ? *config : tRpcServerConfig();
  if (chosen.maxConnections == 0 || chosen.maxConnectionsPerPeer == 0 ||
      chosen.workersPerConnection == 0 || chosen.maxCallsPerConnection == 0 ||
      chosen.maxContextsPerConnection == 0 ||
      chosen.maxFrameBytes < kRequestFixedSize + kResponseFixedSize) {
    return kRpcInvalidArgument;
  }
  tRpcServer* server = createObject<tRpcServer>();
  if (!server) return kRpcOutOfResources;
  server->config = chosen;
  tStatus status;
  server->mutex.initialize(status);
  server->stopFd.reset(makeEventFd());
  server->reapFd.reset(makeEventFd());
  if (status.isError() || !server->stopFd.valid() || !server->reapFd.valid()) {
    destroyObject(server);
    return kRpcOutOfResources;
  }
  *result = server;
  return kRpcOk;
}

tRpcCode tarpcServerRegisterHandlers(tRpcServer* server, const tRpcHandlers& handlers) {
  if (!server || !handlers.open || !handlers.close || !handlers.call) return kRpcInvalidArgument;
  tMutexLock hold(server->mutex);
  if (server->listening || server->stopped) return kRpcInvalidArgument;
  server->handlers = handlers;
  server->hasHandlers = 1;
  return kRpcOk;
}

tRpcCode tarpcServerListen(tRpcServer* server, const char* address, u16 port, u16* boundPort) {
  if (!server) return kRpcInvalidArgument;
  tMutexLock hold(server->mutex);
  if (!server->hasHandlers || server->listening || server->stopped) return kRpcInvalidArgument;
  tRpcCode code;
  tRpcFd fd(listenTcp(address, port, boundPort, code));
  if (!fd.valid()) return code;
  server->listenFd.reset(fd.release());
  tStatus status;
  tThread::start(&acceptMain, server, kThreadPriorityNormal, server->acceptThread, status);
  if (status.isError()) {
    server->listenFd.reset();
    return kRpcOutOfResources;
  }
  server->listening = 1;
  return kRpcOk;
}

void tarpcServerStop(tRpcServer* server) {
  if (!server) return;
  bool wasListening;
  {
    tMutexLock hold(server->mutex);
    if (server->stopped) return;
    server->stopped = 1;
    wasListening = server->listening != 0;
  }
  signalEventFd(server->stopFd.get());
  if (!wasListening) return;
  tStatus status;
  tThread::join(server->acceptThread, status);
  // The accept thread has ended, so nobody else touches the list now.
  tVector<tServerConnection*> connections;
  {
    tMutexLock hold(server->mutex);
    connections.swap(server->connections);
  }
  for (tServerConnection* connection : connections) destroyConnection(connection);
  server->listenFd.reset();
}

void tarpcServerFree(tRpcServer** server) {
  if (!server || !*server) return;
  tarpcServerStop(*server);
  destroyObject(*server);
  *server = nullptr;
}
