// Server side: an accept thread, one thread per connection that reads its
// frames, and per connection a small pool of workers that run the calls, so a
// long wait in one call never holds up the next. Contexts belong to the
// connection that opened them and are run down when it ends.
#include <sys/socket.h>

#include <atomic>
#include <cstring>

#include "outside/tarpc/tRpcBuffer.h"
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
constexpr u64 kFirstRequestChunk = kRpcHeapBlockBytes;
// A connection of a trusted peer keeps one request and one reply buffer up to
// this size for its next call instead of freeing them; an untrusted one keeps
// only heap blocks, as the calls of restricted sessions are small.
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

struct tJob {
  tJobKind kind;
  u64 callId;
  tRequestFixed fixed;
  tRpcBuffer request;
  tRpcBuffer reply;         // made when the call runs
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
  // REQUIRES: mutex for the fields below, and for each connection's slot,
  // bytes and socket descriptor.
  u8 listening = 0;
  u8 stopped = 0;
  tVector<tServerConnection*> connections;
  u64 bytesHeld = 0;
  u64 untrustedBytes = 0;
};

struct tServerConnection {
  tRpcServer* server = nullptr;
  tRpcFd socket;
  tRpcPeer peer{};
  tThread thread;
  std::atomic<u8> finished{0};
  std::atomic<u64> lastWriteMs{0};
  std::atomic<u64> lastHeardMs{0};   // the last frame from the peer
  std::atomic<u32> heldContexts{0};  // held and being opened
  // REQUIRES: the server mutex for the fields below (peer.trusted too).
  u8 admitted = 0;  // holds a slot
  u8 evicted = 0;   // gave its slot to a trusted peer and is ending
  u64 bytesHeld = 0;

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
  u8 stopping = 0;
  u32 opening = 0;        // opens whose context is not stored yet
  u64 lastContextMs = 0;  // bind, the start of an open, or the end of a context
  tMap<tRpcContextHandle, tServerContext*, tContextLess> contexts;
  tRpcBuffer spareRequest;
  tRpcBuffer spareReply;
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

// The largest buffer the connection keeps for its next call.
u64 keptBytesOf(const tServerConnection& connection) {
  return connection.peer.trusted ? kKeptBufferBytes : kRpcHeapBlockBytes;
}

// Keeps a buffer for the connection's next call when there is room.
// REQUIRES: connection mutex held.
void keepOrFree(tServerConnection& connection, tRpcBuffer& spare, tRpcBuffer& buffer) {
  if (buffer.capacity <= keptBytesOf(connection) && buffer.capacity > spare.capacity) {
    tRpcBuffer old = spare;
    spare = buffer;
    buffer = old;
  }
  freeRpcBuffer(buffer);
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

// Bytes that the untrusted connections of the peer's address hold.
// REQUIRES: server mutex held.
u64 bytesOfAddress(const tRpcServer& server, const tRpcPeer& peer) {
  u64 bytes = 0;
  for (const tServerConnection* connection : server.connections) {
    if (!connection->peer.trusted && strcmp(connection->peer.address, peer.address) == 0) {
      bytes += connection->bytesHeld;
    }
  }
  return bytes;
}

// Counts bytes of a call that have arrived or are about to be made against
// the connection's bound and the server's; an untrusted peer also against the
// untrusted half and its address's quarter. False when one of them is full.
bool takeBytes(tServerConnection& connection, u64 bytes) {
  if (bytes == 0) return true;
  tRpcServer& server = *connection.server;
  const tRpcServerConfig& config = server.config;
  tMutexLock hold(server.mutex);
  if (connection.bytesHeld + bytes > config.maxBytesPerConnection ||
      server.bytesHeld + bytes > config.maxBytesInFlight) {
    return false;
  }
  const bool untrusted = !connection.peer.trusted;
  if (untrusted &&
      (server.untrustedBytes + bytes > config.maxBytesInFlight / 2 ||
       bytesOfAddress(server, connection.peer) + bytes > config.maxBytesInFlight / 4)) {
    return false;
  }
  connection.bytesHeld += bytes;
  server.bytesHeld += bytes;
  if (untrusted) server.untrustedBytes += bytes;
  return true;
}

void giveBackBytes(tServerConnection& connection, u64 bytes) {
  if (bytes == 0) return;
  tRpcServer& server = *connection.server;
  tMutexLock hold(server.mutex);
  connection.bytesHeld -= bytes;
  server.bytesHeld -= bytes;
  if (!connection.peer.trusted) server.untrustedBytes -= bytes;
}

// Counts a call against its connection's bound of calls in flight; false
// when that is full.
// REQUIRES: connection mutex held.
bool takeCall(tServerConnection& connection, const tRequestFixed& fixed) {
  if (connection.callsInFlight >= connection.server->config.maxCallsPerConnection) return false;
  ++connection.callsInFlight;
  connection.silences.pushBack(fixed.silenceMs);
  connection.silences.allocFailed = 0;
  return true;
}

// REQUIRES: connection mutex held.
void giveBackCall(tServerConnection& connection, const tRequestFixed& fixed) {
  --connection.callsInFlight;
  for (u64 i = 0; i < connection.silences.size(); ++i) {
    if (connection.silences[i] == fixed.silenceMs) {
      connection.silences.erase(i);
      break;
    }
  }
}

// REQUIRES: connection mutex held.
void releaseBudget(tServerConnection& connection, const tJob& job) {
  if (job.kind != tJobKind::kCall) return;
  giveBackCall(connection, job.fixed);
  giveBackBytes(connection, job.budget);
}

// REQUIRES: connection mutex held.
void freeJob(tServerConnection& connection, tJob* job) {
  keepOrFree(connection, connection.spareRequest, job->request);
  keepOrFree(connection, connection.spareReply, job->reply);
  void* memory = job;
  freeOwnedBuffer(&memory);
}

// What the eviction of a full server looks at: whether the connection holds
// or opens a context.
// REQUIRES: connection mutex held.
void noteContexts(tServerConnection& connection) {
  connection.heldContexts.store(static_cast<u32>(connection.contexts.count()) + connection.opening,
                                std::memory_order_relaxed);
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
  noteContexts(connection);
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
    noteContexts(connection);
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
      noteContexts(connection);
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
  // The reply area is counted and made only now that the call runs, and kept
  // by the connection for the next one. Kept reply buffers are zero already:
  // each call's bytes are cleared after they are sent.
  const u32 replyLength = job.fixed.replyCapacity;
  tRpcCode result = kRpcServerTooBusy;
  if (takeBytes(connection, replyLength)) {
    job.budget += replyLength;
    result = growRpcBuffer(job.reply, replyLength ? replyLength : 1, 0, true) ? kRpcOk
                                                                              : kRpcOutOfResources;
  }
  if (result == kRpcOk) {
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
  sendResponse(connection, job.callId, result, status, job.fixed.context, job.reply.data,
               replyLength);
  // Cleaned once the bytes are on their way rather than before the next call,
  // so the zeroing is not part of anybody's round trip.
  if (result == kRpcOk && job.reply.capacity <= keptBytesOf(connection)) {
    memset(job.reply.data, 0, replyLength);
  }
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

// The job of a call that is counted already; its request buffer is the
// connection's spare when that one is large enough.
// REQUIRES: connection mutex held.
tJob* makeJob(tServerConnection& connection, const tRequestFixed& fixed, u64 callId) {
  tJob* job = static_cast<tJob*>(allocateMemory(sizeof(tJob)));
  if (!job) return nullptr;
  new (job) tJob();
  job->kind = tJobKind::kCall;
  job->callId = callId;
  job->fixed = fixed;
  job->budget = 0;
  if (connection.spareRequest.capacity >= fixed.requestLength) {
    job->request = connection.spareRequest;
    connection.spareRequest = tRpcBuffer();
  }
  if (connection.spareReply.capacity >= fixed.replyCapacity) {
    job->reply = connection.spareReply;
    connection.spareReply = tRpcBuffer();
  }
  return job;
}

// Reads the request bytes. Memory is had and counted as they arrive, so a
// peer that announces much and sends little holds little. kRpcOk, the code
// to answer the call with (*unread of its bytes are still to come), or
// kRpcConnectionLost.
tRpcCode readRequest(tServerConnection& connection, tJob& job, u64 deadline, u64* unread) {
  const int fd = connection.socket.get();
  const int stop = connection.server->stopFd.get();
  const u64 length = job.fixed.requestLength;
  u64 have = 0;
  while (have < length) {
    *unread = length - have;
    if (job.request.capacity == have) {
      u64 next = have * 2 > kFirstRequestChunk ? have * 2 : kFirstRequestChunk;
      if (next > length) next = length;
      if (!growRpcBuffer(job.request, next, have, false)) return kRpcOutOfResources;
    }
    // Never past this frame: the buffer may be a larger one kept from before.
    const u64 room = (job.request.capacity < length ? job.request.capacity : length) - have;
    u64 got = 0;
    if (readSomeBy(fd, job.request.data + have, room, stop, deadline, &got) != tRpcIo::kDone) {
      return kRpcConnectionLost;
    }
    have += got;
    *unread = length - have;
    if (!takeBytes(connection, got)) return kRpcServerTooBusy;
    job.budget += got;
  }
  return kRpcOk;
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

// The bind rule: a connection that holds no context, opens none and has no
// call for the bind time-out is dropped (drop set). Otherwise lowers due to
// when the rule is to be looked at again.
// REQUIRES: connection mutex held.
void applyBindRule(const tServerConnection& connection, u64 now, u64& due, bool& drop) {
  const u32 bound = connection.server->config.bindTimeoutMs;
  if (bound == 0) return;
  const bool inFlight = connection.opening != 0 || connection.callsInFlight != 0;
  if (!connection.contexts.empty() && !inFlight) return;
  // An open or a call in flight (a close of the last context, say) may leave
  // the connection without a context on another thread, which wakes nobody;
  // the rule could first apply a bind time from now.
  u64 end = now + bound;
  if (!inFlight) {
    end = connection.lastContextMs + bound;
    if (now >= end) drop = true;
  }
  if (end < due) due = end;
}

// Sends a keep-alive when calls wait and the line has been quiet, runs down
// idle contexts, and answers how long the reader may sleep. drop: the bind
// rule ends the connection.
i32 housekeeping(tServerConnection& connection, bool& drop) {
  const u64 now = nowMs();
  u64 due = ~0ull;
  bool keepAlive = false;
  tServerContext* idle[8];
  u32 idleCount = 0;
  {
    tMutexLock hold(connection.mutex);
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
      if (context->idleTimeoutMs == 0) {
        ++it;
        continue;
      }
      if (context->activeCalls != 0) {
        // Its calls end on other threads, which wake nobody; it could first
        // be idle long enough one time-out from now.
        const u64 end = now + context->idleTimeoutMs;
        if (end < due) due = end;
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
    if (idleCount) noteContexts(connection);
    // After the run-downs, so that a connection they leave empty is timed too.
    applyBindRule(connection, now, due, drop);
  }
  if (keepAlive) sendKeepAlive(connection);
  for (u32 i = 0; i < idleCount; ++i) scheduleRundown(connection, idle[i]);
  if (drop) return 0;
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
  tJob* job = nullptr;
  if (refusal == kRpcOk) {
    tMutexLock hold(connection.mutex);
    if (!takeCall(connection, fixed)) {
      refusal = kRpcServerTooBusy;
    } else {
      job = makeJob(connection, fixed, header.callId);
      if (!job) {
        giveBackCall(connection, fixed);
        refusal = kRpcOutOfResources;
      }
    }
  }
  u64 unread = fixed.requestLength;
  if (job) {
    refusal = readRequest(connection, *job, deadline, &unread);
    if (refusal != kRpcOk) {
      tMutexLock hold(connection.mutex);
      releaseBudget(connection, *job);
      freeJob(connection, job);
      if (refusal == kRpcConnectionLost) return false;
    }
  }
  if (refusal != kRpcOk) {
    if (skipBy(fd, unread, stop, deadline) != tRpcIo::kDone) return false;
    return sendResponse(connection, header.callId, refusal, fixed.status, fixed.context, nullptr,
                        0);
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
  freeRpcBuffer(connection.spareRequest);
  freeRpcBuffer(connection.spareReply);
  // The descriptor goes as soon as the connection ends, not when it is
  // reaped; under the server mutex, as an eviction shuts it down.
  tMutexLock hold(server.mutex);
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
    connection.lastHeardMs.store(nowMs(), std::memory_order_relaxed);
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

// Answers a connection we have no room for without waiting for its bind:
// what has arrived of it is read first, so that the close is most likely a
// plain end of stream and the answer is not lost to a reset.
void answerBusy(tRpcServer& server, int fd) {
  u8 ack[kFrameHeaderSize + kBindAckBodySize];
  encodeHeader(ack, {kBindAckBodySize, kFrameBindAck, 0});
  encodeBindAck(ack + kFrameHeaderSize, {kRpcServerTooBusy, server.config.maxFrameBytes});
  iovec iov = {ack, sizeof(ack)};
  (void)writeFully(fd, &iov, 1, server.stopFd.get(), kRejectWaitMs);
  shutdown(fd, SHUT_WR);
  drainReadable(fd);
}

// A connection that holds a slot now.
// REQUIRES: server mutex held.
bool holdsSlot(const tServerConnection& connection) {
  return connection.admitted && !connection.evicted &&
         !connection.finished.load(std::memory_order_acquire);
}

// REQUIRES: server mutex held.
bool isSameAddress(const tServerConnection& connection, const tRpcPeer& peer) {
  return strcmp(connection.peer.address, peer.address) == 0;
}

// Whether a slot is free for the peer, whose class is known: a trusted peer
// takes any, an untrusted one none of the kept ones and no more than its
// address's share.
// REQUIRES: server mutex held.
bool slotFreeFor(const tRpcServer& server, const tRpcPeer& peer) {
  u32 taken = 0, untrusted = 0, ofAddress = 0;
  for (const tServerConnection* connection : server.connections) {
    if (!holdsSlot(*connection)) continue;
    ++taken;
    if (connection->peer.trusted) continue;
    ++untrusted;
    if (isSameAddress(*connection, peer)) ++ofAddress;
  }
  const tRpcServerConfig& config = server.config;
  if (taken >= config.maxConnections) return false;
  return peer.trusted || (untrusted < config.maxConnections - config.trustedConnections &&
                          ofAddress < config.maxConnectionsPerPeer);
}

// The untrusted connection that a trusted peer takes the slot of: one that
// holds no context if there is one, and the one silent longest among those.
// REQUIRES: server mutex held.
tServerConnection* evictionVictim(const tRpcServer& server) {
  tServerConnection* victim = nullptr;
  bool victimHolds = true;
  u64 victimHeard = 0;
  for (tServerConnection* connection : server.connections) {
    if (!holdsSlot(*connection) || connection->peer.trusted || !connection->socket.valid()) {
      continue;
    }
    const bool holds = connection->heldContexts.load(std::memory_order_relaxed) != 0;
    const u64 heard = connection->lastHeardMs.load(std::memory_order_relaxed);
    if (!victim || (victimHolds && !holds) || (victimHolds == holds && heard < victimHeard)) {
      victim = connection;
      victimHolds = holds;
      victimHeard = heard;
    }
  }
  return victim;
}

// Gives the connection a slot by its peer's class, or answers it busy.
bool admit(tServerConnection& connection) {
  tRpcServer& server = *connection.server;
  const tRpcHandlers& handlers = server.handlers;
  const bool trusted = handlers.trusted && handlers.trusted(handlers.user, connection.peer) != 0;
  bool room;
  {
    tMutexLock hold(server.mutex);
    connection.peer.trusted = trusted;
    room = slotFreeFor(server, connection.peer);
    if (!room && trusted) {
      if (tServerConnection* victim = evictionVictim(server)) {
        // Its reader sees the end; the slot is free from now on.
        victim->evicted = 1;
        shutdown(victim->socket.get(), SHUT_RDWR);
        room = true;
      }
    }
    connection.admitted = room;
  }
  if (!room) answerBusy(server, connection.socket.get());
  return room;
}

void connectionMain(void* argument) {
  tServerConnection& connection = *static_cast<tServerConnection*>(argument);
  if (admit(connection) && acceptBind(connection)) {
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

// True when a new connection of the peer could not be admitted whatever its
// class: as many wait for their admission as there are slots, or its address,
// which holds no trusted connection, has its share of slots already. Such a
// connection costs no thread.
// REQUIRES: server mutex held.
bool refusedAtOnce(const tRpcServer& server, const tRpcPeer& peer) {
  u32 waiting = 0, ofAddress = 0;
  bool trustedAddress = false;
  for (const tServerConnection* connection : server.connections) {
    if (connection->evicted || connection->finished.load(std::memory_order_acquire)) continue;
    if (!connection->admitted) ++waiting;
    if (!isSameAddress(*connection, peer)) continue;
    if (connection->admitted && connection->peer.trusted) {
      trustedAddress = true;
    } else {
      ++ofAddress;
    }
  }
  return waiting >= server.config.maxConnections ||
         (!trustedAddress && ofAddress >= server.config.maxConnectionsPerPeer);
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
  const u64 now = nowMs();
  connection->lastWriteMs.store(now, std::memory_order_relaxed);
  connection->lastHeardMs.store(now, std::memory_order_relaxed);
  connection->lastContextMs = now;
  return connection;
}

// Records the connection and starts its thread; false when either fails.
bool startConnection(tRpcServer& server, tServerConnection* connection) {
  {
    tMutexLock hold(server.mutex);
    server.connections.pushBack(connection);
    if (server.connections.allocFailed) {
      server.connections.allocFailed = 0;
      return false;
    }
  }
  tStatus status;
  tThread::start(&connectionMain, connection, kThreadPriorityNormal, connection->thread, status);
  if (!status.isError()) return true;
  // Only this thread changes the list, so the record is still the last one.
  tMutexLock hold(server.mutex);
  server.connections.erase(server.connections.size() - 1);
  return false;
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
    tRpcFd socket(accepted);
    tRpcPeer peer;
    if (!peerOf(socket.get(), peer)) continue;
    bool refused;
    {
      tMutexLock hold(server.mutex);
      reapFinished(server);
      refused = refusedAtOnce(server, peer);
    }
    if (refused) {
      answerBusy(server, socket.get());
      continue;
    }
    tServerConnection* connection = makeConnection(server, socket.release(), peer);
    if (connection && !startConnection(server, connection)) destroyObject(connection);
  }
}

}  // namespace

tRpcCode tarpcServerCreate(const tRpcServerConfig* config, tRpcServer** result) {
  if (!result) return kRpcInvalidArgument;
  *result = nullptr;
  tRpcServerConfig chosen = config ? *config : tRpcServerConfig();
  if (chosen.maxConnections == 0 || chosen.trustedConnections > chosen.maxConnections ||
      chosen.maxConnectionsPerPeer == 0 || chosen.workersPerConnection == 0 ||
      chosen.maxCallsPerConnection == 0 || chosen.maxContextsPerConnection == 0 ||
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
