// Client side: one binding is one TCP connection that carries every call made
// on it at once. Callers write their request frames under a write lock; one
// reader thread per binding takes the frames apart and hands each reply to
// its call by call id, straight into the caller's buffer.
#include <sys/socket.h>

#include <atomic>
#include <cstring>

#include "outside/tarpc/tRpcObject.h"
#include "outside/tarpc/tRpcSocket.h"
#include "outside/tarpc/tRpcWire.h"
#include "tamur/tString.h"
#include "tamur/tVector.h"
#include "taorda/quarks/tEventObject.h"
#include "taorda/quarks/tMutex.h"
#include "taorda/quarks/tThread.h"

namespace {

const char kProtocolSequence[] = "ncacn_ip_tcp";
constexpr u64 kMaxHostLength = 255;

// Lives on the caller's stack for the length of one call.
struct tPendingCall {
  u64 id = 0;
  const tRpcPiece* out = nullptr;
  u32 outCount = 0;
  u64 capacity = 0;
  tEventObject done;
  // REQUIRES: the binding's state mutex for the fields below.
  u8 receiving = 0;  // the reader is filling out right now
  u8 completed = 0;
  tRpcCode result = kRpcOk;
  tResponseFixed response{};
};

i32 pollBound(u32 timeoutMs) {
  if (timeoutMs == 0 || timeoutMs > 0x7FFFFFFFu) return kWaitForever;
  return static_cast<i32>(timeoutMs);
}

}  // namespace

struct tRpcBinding {
  tString host;
  u16 port = 0;
  u8 hasEndpoint = 0;
  std::atomic<u32> comTimeoutMs{kRpcDefaultComTimeoutMs};

  tMutex connectMutex;  // one caller connects, the others wait for it
  tMutex writeMutex;    // frames go out whole
  tMutex stateMutex;

  // Set under connectMutex before connected; fixed afterwards.
  tRpcFd socket;
  tRpcFd stopFd;
  tThread reader;
  u32 serverMaxFrame = 0;

  // REQUIRES: stateMutex for the fields below.
  tVector<tPendingCall*> pending;
  u64 nextCallId = 1;
  u64 lastFrameMs = 0;
  u8 connected = 0;
  u8 broken = 0;
  // One thread at a time reads the socket: the reader thread, or a caller
  // that found nobody reading once its frame was out, so that a lone call
  // reads its own reply without a thread hand-off.
  u8 reading = 0;
  u8 quit = 0;              // the binding is being freed
  tEventObject readerWake;  // auto; the reader thread may take the socket
};

namespace {

// REQUIRES: stateMutex held.
void removePending(tRpcBinding& binding, tPendingCall* call) {
  for (u64 i = 0; i < binding.pending.size(); ++i) {
    if (binding.pending[i] == call) {
      binding.pending.erase(i);
      return;
    }
  }
}

// REQUIRES: stateMutex held.
tPendingCall* findPending(tRpcBinding& binding, u64 id) {
  for (tPendingCall* call : binding.pending) {
    if (call->id == id) return call;
  }
  return nullptr;
}

// REQUIRES: stateMutex held.
void complete(tPendingCall* call, tRpcCode result) {
  call->completed = 1;
  call->receiving = 0;
  call->result = result;
  // Signalled under the state mutex: the caller leaves only after seeing
  // completed under it, so the event outlives this signal.
  call->done.signal();
}

void failConnection(tRpcBinding& binding, tRpcCode code) {
  tMutexLock hold(binding.stateMutex);
  binding.broken = 1;
  for (tPendingCall* call : binding.pending) complete(call, code);
  binding.pending.clear();
}

tRpcCode codeOf(tRpcIo io) { return io == tRpcIo::kTimedOut ? kRpcTimedOut : kRpcConnectionLost; }

enum class tFrameRead : u8 { kHandled, kQuiet, kFailed };

// Reads one frame and hands a reply to its call. kQuiet: nothing came within
// firstWaitMs and no byte was taken, so the stream is still whole. kFailed:
// every call has been failed and the binding is broken.
// REQUIRES: the caller holds the reading role.
tFrameRead readOneFrame(tRpcBinding& binding, i32 firstWaitMs) {
  const int fd = binding.socket.get();
  const int stop = binding.stopFd.get();
  const i32 stall = pollBound(binding.comTimeoutMs.load(std::memory_order_relaxed));
  if (firstWaitMs != kWaitForever) {
    const tRpcIo ready = waitReadable(fd, stop, firstWaitMs);
    if (ready == tRpcIo::kTimedOut) return tFrameRead::kQuiet;
    if (ready != tRpcIo::kDone) {
      failConnection(binding, codeOf(ready));
      return tFrameRead::kFailed;
    }
  }
  u8 head[kFrameHeaderSize];
  tRpcIo io = readFully(fd, head, sizeof(head), stop,
                        firstWaitMs == kWaitForever ? kWaitForever : stall, stall);
  if (io != tRpcIo::kDone) {
    failConnection(binding, codeOf(io));
    return tFrameRead::kFailed;
  }
  tFrameHeader header;
  // A reply is bounded by its call's buffer, checked below.
  if (decodeHeader(head, 0xFFFFFFFFu, header) != kRpcOk) {
    failConnection(binding, kRpcProtocolError);
    return tFrameRead::kFailed;
  }
  {
    tMutexLock hold(binding.stateMutex);
    binding.lastFrameMs = nowMs();
  }
  if (header.type == kFrameKeepAlive) return tFrameRead::kHandled;
  if (header.type != kFrameResponse) {
    failConnection(binding, kRpcProtocolError);
    return tFrameRead::kFailed;
  }

  u8 fixedBytes[kResponseFixedSize];
  io = readFully(fd, fixedBytes, sizeof(fixedBytes), stop, stall, stall);
  if (io != tRpcIo::kDone) {
    failConnection(binding, codeOf(io));
    return tFrameRead::kFailed;
  }
  tResponseFixed fixed;
  if (decodeResponseFixed(fixedBytes, header.bodyLength, fixed) != kRpcOk) {
    failConnection(binding, kRpcProtocolError);
    return tFrameRead::kFailed;
  }
  tPendingCall* call;
  bool tooLong = false;
  {
    tMutexLock hold(binding.stateMutex);
    call = findPending(binding, header.callId);
    tooLong = call && fixed.replyLength > call->capacity;
    if (call && !tooLong) call->receiving = 1;
  }
  if (tooLong) {
    failConnection(binding, kRpcProtocolError);
    return tFrameRead::kFailed;
  }
  if (!call) {
    // The caller gave up on it (silence time-out): the late reply is dropped.
    io = skipBytes(fd, fixed.replyLength, stop, stall);
    if (io != tRpcIo::kDone) {
      failConnection(binding, codeOf(io));
      return tFrameRead::kFailed;
    }
    return tFrameRead::kHandled;
  }
  // Straight into the caller's pieces, a slice at a time: while a long reply
  // moves, the other calls on the connection do not count it as silence.
  constexpr u64 kSliceBytes = 1u << 20;
  u64 left = fixed.replyLength;
  for (u32 i = 0; i < call->outCount && left > 0 && io == tRpcIo::kDone; ++i) {
    u8* at = static_cast<u8*>(call->out[i].data);
    u64 part = call->out[i].length < left ? call->out[i].length : left;
    left -= part;
    while (part > 0 && io == tRpcIo::kDone) {
      const u64 slice = part < kSliceBytes ? part : kSliceBytes;
      io = readFully(fd, at, slice, stop, stall, stall);
      at += slice;
      part -= slice;
      if (part > 0 || left > 0) {
        tMutexLock hold(binding.stateMutex);
        binding.lastFrameMs = nowMs();
      }
    }
  }
  if (io != tRpcIo::kDone) {
    failConnection(binding, codeOf(io));
    return tFrameRead::kFailed;
  }
  tMutexLock hold(binding.stateMutex);
  binding.lastFrameMs = nowMs();
  call->response = fixed;
  removePending(binding, call);
  complete(call, fixed.result);
  return tFrameRead::kHandled;
}

// REQUIRES: stateMutex held, the reading role held by the current thread.
void releaseReading(tRpcBinding& binding) {
  binding.reading = 0;
  // Calls still wait for replies: the reader thread takes over the socket.
  if (!binding.pending.empty() && !binding.broken) binding.readerWake.signal();
}

// Reads while calls wait and nobody else reads; sleeps otherwise, so that a
// caller may read its own reply.
void readerMain(void* argument) {
  tRpcBinding& binding = *static_cast<tRpcBinding*>(argument);
  for (;;) {
    bool sleep = false;
    {
      tMutexLock hold(binding.stateMutex);
      if (binding.quit || binding.broken) return;
      sleep = binding.reading || binding.pending.empty();
      if (!sleep) binding.reading = 1;
    }
    if (sleep) {
      (void)binding.readerWake.wait(kWaitInfinite);
      continue;
    }
    for (;;) {
      if (readOneFrame(binding, kWaitForever) == tFrameRead::kFailed) return;
      tMutexLock hold(binding.stateMutex);
      if (binding.quit) return;
      if (binding.pending.empty()) {
        binding.reading = 0;
        break;
      }
    }
  }
}

bool parseEndpoint(const char* first, const char* last, u16& port) {
  u32 value = 0;
  if (first == last || last - first > 5) return false;
  for (const char* p = first; p != last; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<u32>(*p - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<u16>(value);
  return true;
}

// [uuid@]ncacn_ip_tcp:host[[endpoint]]
tRpcCode parseStringBinding(const char* text, tRpcBinding& binding) {
  const char* at = text;
  const char* colon = strchr(text, ':');
  if (!colon) return kRpcBadBinding;
  const char* sign = static_cast<const char*>(memchr(text, '@', static_cast<u64>(colon - text)));
  if (sign) {
    u8 uuid[16];
    if (!parseUuid(text, static_cast<u64>(sign - text), uuid)) return kRpcBadBinding;
    at = sign + 1;
  }
  const u64 sequenceLength = static_cast<u64>(colon - at);
  if (sequenceLength != sizeof(kProtocolSequence) - 1 ||
      memcmp(at, kProtocolSequence, sequenceLength) != 0) {
    return kRpcBadBinding;
  }
  const char* host = colon + 1;
  const char* open = strchr(host, '[');
  const char* hostEnd = open ? open : host + strlen(host);
  if (hostEnd == host || static_cast<u64>(hostEnd - host) > kMaxHostLength) return kRpcBadBinding;
  for (const char* p = host; p != hostEnd; ++p) {
    if (*p == ']' || *p == '@' || static_cast<unsigned char>(*p) <= ' ') return kRpcBadBinding;
  }
  if (open) {
    const char* close = strchr(open, ']');
    if (!close || close[1] != '\0') return kRpcBadBinding;
    if (close != open + 1) {
      if (!parseEndpoint(open + 1, close, binding.port)) return kRpcBadBinding;
      binding.hasEndpoint = 1;
    }
  }
  binding.host.assign(host, hostEnd);
  return binding.host.allocFailed ? kRpcOutOfResources : kRpcOk;
}

// REQUIRES: connectMutex held, not connected.
tRpcCode connectBinding(tRpcBinding& binding) {
  const u32 timeoutMs = binding.comTimeoutMs.load(std::memory_order_relaxed);
  const i32 wait = pollBound(timeoutMs);
  tRpcCode code;
  tRpcFd fd(connectTcp(binding.host.cStr(), binding.port, timeoutMs, code));
  if (!fd.valid()) return code;
  tRpcFd stop(makeEventFd());
  if (!stop.valid()) return kRpcOutOfResources;

  u8 bind[kFrameHeaderSize + kBindBodySize];
  encodeHeader(bind, {kBindBodySize, kFrameBind, 0});
  tBindBody body;
  interfaceUuid(body.interfaceUuid);
  body.major = kRpcInterfaceMajor;
  body.minor = kRpcInterfaceMinor;
  encodeBind(bind + kFrameHeaderSize, body);
  iovec iov = {bind, sizeof(bind)};
  tRpcIo io = writeFully(fd.get(), &iov, 1, -1, wait);
  if (io != tRpcIo::kDone) return io == tRpcIo::kTimedOut ? kRpcTimedOut : kRpcServerUnreachable;

  u8 ack[kFrameHeaderSize + kBindAckBodySize];
  io = readFully(fd.get(), ack, sizeof(ack), -1, wait, wait);
  if (io == tRpcIo::kTimedOut) return kRpcTimedOut;
  if (io != tRpcIo::kDone) return kRpcConnectionLost;
  tFrameHeader header;
  if (decodeHeader(ack, 0, header) != kRpcOk || header.type != kFrameBindAck) {
    return kRpcProtocolError;
  }
  tBindAckBody answer;
  decodeBindAck(ack + kFrameHeaderSize, answer);
  if (answer.result != kRpcOk) return answer.result;
  if (answer.maxFrameBytes < kRequestFixedSize + kResponseFixedSize) return kRpcProtocolError;

  binding.serverMaxFrame = answer.maxFrameBytes;
  binding.socket.reset(fd.release());
  binding.stopFd.reset(stop.release());
  tStatus status;
  tThread::start(&readerMain, &binding, kThreadPriorityNormal, binding.reader, status);
  if (status.isError()) {
    binding.socket.reset();
    binding.stopFd.reset();
    return kRpcOutOfResources;
  }
  tMutexLock hold(binding.stateMutex);
  binding.connected = 1;
  binding.lastFrameMs = nowMs();
  return kRpcOk;
}

tRpcCode ensureConnected(tRpcBinding& binding) {
  if (!binding.hasEndpoint) return kRpcNoEndpoint;
  tMutexLock connecting(binding.connectMutex);
  {
    tMutexLock hold(binding.stateMutex);
    if (binding.connected) return binding.broken ? kRpcConnectionLost : kRpcOk;
  }
  return connectBinding(binding);
}

// Waits for the reply while frames keep coming; silence is counted from the
// later of the send and the last frame of any kind. When nobody reads the
// socket the caller reads it itself, replies of other calls included, and
// hands the socket back to the reader thread once its own reply is in.
tRpcCode awaitReply(tRpcBinding& binding, tPendingCall& call, u64 sentMs) {
  const u32 timeoutMs = binding.comTimeoutMs.load(std::memory_order_relaxed);
  bool readingHere = false;
  for (;;) {
    u32 waitMs = kWaitInfinite;
    {
      tMutexLock hold(binding.stateMutex);
      if (call.completed) {
        if (readingHere) releaseReading(binding);
        return call.result;
      }
      if (timeoutMs != 0 && !call.receiving) {
        const u64 since = binding.lastFrameMs > sentMs ? binding.lastFrameMs : sentMs;
        const u64 now = nowMs();
        if (now >= since + timeoutMs) {
          removePending(binding, &call);
          if (readingHere) releaseReading(binding);
          return kRpcTimedOut;
        }
        waitMs = static_cast<u32>(since + timeoutMs - now);
      }
      if (!readingHere && !binding.reading && !binding.broken && !binding.quit) {
        binding.reading = 1;
        readingHere = true;
      }
    }
    if (readingHere) {
      const i32 firstWait = waitMs > 0x7FFFFFFFu ? kWaitForever : static_cast<i32>(waitMs);
      // A failure has completed every call, this one too.
      (void)readOneFrame(binding, firstWait);
      continue;
    }
    const tWaitResult waited = call.done.wait(waitMs);
    (void)waited;
  }
}

}  // namespace

tRpcCode tarpcStringBindingCompose(const char* objectUuid, const char* protocolSequence,
                                   const char* host, const char* endpoint, char** stringBinding) {
  if (!stringBinding) return kRpcInvalidArgument;
  *stringBinding = nullptr;
  if (!protocolSequence || !host) return kRpcInvalidArgument;
  tString text;
  if (objectUuid && *objectUuid) text.appendText(objectUuid).appendText("@");
  text.appendText(protocolSequence).appendText(":").appendText(host);
  if (endpoint && *endpoint) text.appendText("[").appendText(endpoint).appendText("]");
  if (text.allocFailed) return kRpcOutOfResources;
  char* copy = static_cast<char*>(allocateMemory(text.size() + 1));
  if (!copy) return kRpcOutOfResources;
  memcpy(copy, text.cStr(), text.size() + 1);
  *stringBinding = copy;
  return kRpcOk;
}

void tarpcStringFree(char** text) {
  if (text) freeOwnedBuffer(reinterpret_cast<void**>(text));
}

tRpcCode tarpcBindingFromStringBinding(const char* stringBinding, tRpcBinding** result) {
  if (!result) return kRpcInvalidArgument;
  *result = nullptr;
  if (!stringBinding) return kRpcInvalidArgument;
  tRpcBinding* binding = createObject<tRpcBinding>();
  if (!binding) return kRpcOutOfResources;
  tStatus status;
  binding->connectMutex.initialize(status);
  binding->writeMutex.initialize(status);
  binding->stateMutex.initialize(status);
  binding->readerWake.create(tEventReset::kAuto, false, status);
  tRpcCode code = status.isError() ? kRpcOutOfResources : kRpcOk;
  if (code == kRpcOk) code = parseStringBinding(stringBinding, *binding);
  if (code != kRpcOk) {
    destroyObject(binding);
    return code;
  }
  *result = binding;
  return kRpcOk;
}

void tarpcBindingFree(tRpcBinding** binding) {
  if (!binding || !*binding) return;
  tRpcBinding* b = *binding;
  *binding = nullptr;
  bool connected;
  {
    tMutexLock hold(b->stateMutex);
    connected = b->connected != 0;
    b->quit = 1;
  }
  if (connected) {
    b->readerWake.signal();
    signalEventFd(b->stopFd.get());
    tStatus status;
    tThread::join(b->reader, status);
  }
  destroyObject(b);
}

tRpcCode tarpcBindingSetComTimeout(tRpcBinding* binding, u32 timeoutMs) {
  if (!binding) return kRpcInvalidArgument;
  binding->comTimeoutMs.store(timeoutMs, std::memory_order_relaxed);
  return kRpcOk;
}

int tarpcBindingBroken(tRpcBinding* binding) {
  if (!binding) return 1;
  tMutexLock hold(binding->stateMutex);
  // An idle connection learns of a server that went away only here: nobody
  // reads it until the next call, which would fail.
  if (binding->connected && !binding->broken && !binding->reading && binding->pending.empty() &&
      peerHungUp(binding->socket.get())) {
    binding->broken = 1;
  }
  return binding->broken;
}

namespace {

// Total length of pieces, or false for a null piece with bytes, too many
// pieces, or more than 32 bits of bytes.
bool totalOf(const tRpcPiece* pieces, u32 count, u32& total) {
  if (count > kRpcMaxPieces || (count && !pieces)) return false;
  u64 sum = 0;
  for (u32 i = 0; i < count; ++i) {
    if (pieces[i].length && !pieces[i].data) return false;
    sum += pieces[i].length;
  }
  if (sum > 0xFFFFFFFFu) return false;
  total = static_cast<u32>(sum);
  return true;
}

}  // namespace

tRpcCode tarpcCall(tRpcBinding* binding, u32 procedure, tRpcContextHandle* context, const void* in,
                   u32 inLength, void* out, u32 outCapacity, u32* status) {
  if ((inLength && !in) || (outCapacity && !out)) return kRpcInvalidArgument;
  const tRpcPiece request = {const_cast<void*>(in), inLength};
  const tRpcPiece reply = {out, outCapacity};
  return tarpcCallGathered(binding, procedure, context, &request, 1, &reply, 1, status);
}

tRpcCode tarpcCallGathered(tRpcBinding* binding, u32 procedure, tRpcContextHandle* context,
                           const tRpcPiece* in, u32 inCount, const tRpcPiece* out, u32 outCount,
                           u32* status) {
  if (!binding || !context || !status || procedure > kRpcCall) return kRpcInvalidArgument;
  u32 inLength = 0;
  u32 outCapacity = 0;
  if (!totalOf(in, inCount, inLength) || !totalOf(out, outCount, outCapacity)) {
    return kRpcInvalidArgument;
  }
  if (procedure != kRpcCall) outCount = outCapacity = 0;
  if (procedure == kRpcCloseContext) inCount = inLength = 0;
  // Null contexts are refused here; the server would refuse them too.
  if (procedure != kRpcOpenContext && isNullContext(*context)) return kRpcCallRefused;
  tRpcCode code = ensureConnected(*binding);
  if (code != kRpcOk) return code;
  if (inLength > binding->serverMaxFrame - kRequestFixedSize ||
      outCapacity > binding->serverMaxFrame - kResponseFixedSize) {
    return kRpcInvalidArgument;
  }

  tPendingCall call;
  tStatus eventStatus;
  call.done.create(tEventReset::kAuto, false, eventStatus);
  if (eventStatus.isError()) return kRpcOutOfResources;
  call.out = out;
  call.outCount = outCount;
  call.capacity = outCapacity;
  {
    tMutexLock hold(binding->stateMutex);
    if (binding->broken) return kRpcConnectionLost;
    call.id = binding->nextCallId++;
    binding->pending.pushBack(&call);
    if (binding->pending.allocFailed) {
      binding->pending.allocFailed = 0;
      return kRpcOutOfResources;
    }
  }

  tRequestFixed fixed;
  fixed.procedure = procedure;
  fixed.status = *status;
  fixed.silenceMs = binding->comTimeoutMs.load(std::memory_order_relaxed);
  fixed.replyCapacity = outCapacity;
  fixed.context = procedure == kRpcOpenContext ? tRpcContextHandle{} : *context;
  fixed.requestLength = inLength;
  u8 head[kFrameHeaderSize + kRequestFixedSize];
  encodeHeader(head, {kRequestFixedSize + inLength, kFrameRequest, call.id});
  encodeRequestFixed(head + kFrameHeaderSize, fixed);
  iovec iov[1 + kRpcMaxPieces];
  iov[0] = {head, sizeof(head)};
  for (u32 i = 0; i < inCount; ++i) iov[1 + i] = {in[i].data, in[i].length};
  const u64 sentMs = nowMs();
  tRpcIo io;
  {
    tMutexLock writing(binding->writeMutex);
    io = writeFully(binding->socket.get(), iov, static_cast<int>(1 + inCount),
                    binding->stopFd.get(), pollBound(fixed.silenceMs));
  }
  if (io != tRpcIo::kDone) {
    // A frame cut short leaves the stream unusable: the reader sees the
    // shutdown and fails every call, this one too.
    shutdown(binding->socket.get(), SHUT_RDWR);
    code = awaitReply(*binding, call, sentMs);
    (void)code;
    return io == tRpcIo::kTimedOut ? kRpcTimedOut : kRpcConnectionLost;
  }

  code = awaitReply(*binding, call, sentMs);
  if (code != kRpcOk) return code;
  *status = call.response.status;
  if (procedure != kRpcCall) *context = call.response.context;
  return kRpcOk;
}
