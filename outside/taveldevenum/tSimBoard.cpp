#include "outside/taveldevenum/tSimBoard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

std::atomic<u32> gSimLiveObjects[4];

namespace {

typedef tDeviceAttribute::tNumeric tNum;

constexpr u32 kLogLimit = 65536;
constexpr u64 kMaxFifoDepth = 1u << 24;
constexpr u64 kMaxFifoBytes = 256u * 1024 * 1024;
constexpr u32 kControlErrorBits = 0xD0;  // bits 4, 6, 7
// Offsets carry the may-time-out flag in bit 31; the board ignores it.
constexpr u32 kOffsetMask = 0x7FFFFFFFu;
constexpr u64 kNsPerMs = 1000000u;

// Plausible answers of a fresh board; everything else reads 0.
const tSimAttribute kDefaultNumeric[] = {
    {tNum::kDeviceIdentifier, 0x7A51}, {tNum::kDeviceClass, 0x53494D42},  // "SIMB"
    {tNum::kDownloadPermitted, 1},     {tNum::kRegisterBusWidth, 32},
    {tNum::kDownloadPreparation, 1},   {tNum::kAnsweredOneBefore36, 1},
    {tNum::kChildDevicesReady, 1},
};

u64 roundUpPowerOfTwo(u64 n) {
  u64 p = 16;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

tSimBoard* tSimBoard::create(const tSimDeviceConfig& config, tStatus& status) {
  if (status.isError()) return nullptr;
  tSimBoard* board = new tSimBoard(config);
  if (!board) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  long page = sysconf(_SC_PAGESIZE);
  u64 pageBytes = page > 0 ? static_cast<u64>(page) : 4096;
  board->mappedBytes_ = (config.registerBytes + pageBytes - 1) / pageBytes * pageBytes;
  void* memory = mmap(nullptr, board->mappedBytes_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool ok = memory != MAP_FAILED;
  if (ok) board->registers_ = static_cast<u8*>(memory);
  for (const tSimAttribute& a : kDefaultNumeric) ok = ok && board->storeNumeric(a.number, a.value);
  char name[32] = "VEL";
  formatDecimal(name + 3, config.number);
  ok = ok && board->storeText(tDeviceAttribute::tText::kResourceName, name, strlen(name));
  ok = ok && board->storeText(tDeviceAttribute::tText::kTargetIdentifiers, config.target.cStr(),
                              config.target.size());
  ok = ok && board->storeText(tDeviceAttribute::tText::kSecondTargetIdentifiers,
                              config.target2.cStr(), config.target2.size());
  for (u32 i = 0; i < config.loopbacks; ++i)
    board->loopbacks_.pushBack({config.loopFrom[i], config.loopTo[i]});
  ok = ok && !board->loopbacks_.allocFailed;
  ok = ok && !elementAllocFailed(board->identity);
  if (!ok) {
    TAVEL_SET_STATUS(status, memory == MAP_FAILED ? i32{kStatusOsFault} : i32{kStatusOutOfMemory});
    board->releaseReference();
    return nullptr;
  }
  return board;
}

tSimBoard::tSimBoard(const tSimDeviceConfig& config)
    : identity(config),
      references_(1),
      quietBlockReads_(0),
      registers_(nullptr),
      registerBytes_(config.registerBytes),
      mappedBytes_(0),
      window_(config.window),
      watched_(),
      bitstream_(nullptr),
      bitstreamLength_(0),
      xml_(nullptr),
      xmlLength_(0),
      downloads_(0),
      state_(TAVELDEVENUM_SIM_STATE_IDLE),
      errorBits_(0),
      runDelayNs_(0),
      selfStopNs_(0),
      runAtNs_(0),
      stopAtNs_(0),
      childDelayNs_(0),
      childrenReadyAtNs_(0),
      irqAsserted_(0),
      irqOnRun_(config.irqOnRun),
      irqOwner_(nullptr),
      eventsEnabled_(0),
      eventsSignalled_(0),
      sessionFault_(0),
      logReads_(0),
      lastInvoke1_(0) {
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_BOARDS].fetch_add(1);
}

tSimBoard::~tSimBoard() {
  for (tSimFifo& f : fifos_) freeFifo(f);
  if (registers_) munmap(registers_, mappedBytes_);
  void* p = bitstream_;
  freeOwnedBuffer(&p);
  p = xml_;
  freeOwnedBuffer(&p);
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_BOARDS].fetch_sub(1);
}

void tSimBoard::releaseReference() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void tSimBoard::setNumber(u32 number) {
  char name[32] = "VEL";
  formatDecimal(name + 3, number);
  tHold hold(*this);
  storeText(tDeviceAttribute::tText::kResourceName, name, strlen(name));
}

bool tSimBoard::sessionRefused(i32* code) {
  tHold hold(*this);
  *code = sessionFault_ < 0 ? sessionFault_ : 0;
  return sessionFault_ != 0;
}

// ---- helpers; REQUIRES: mutex_ held ----

bool tSimBoard::enter(u32 operation, u32 attribute, tStatus& status) {
  for (u64 i = 0; i < faults_.size(); ++i) {
    tSimFault& f = faults_[i];
    if (f.operation != operation) continue;
    if (f.attribute != TAVELDEVENUM_SIM_ANY_ATTRIBUTE && f.attribute != attribute) continue;
    TAVEL_SET_STATUS(status, f.code);
    if (f.remaining > 0 && --f.remaining == 0) faults_.erase(i);
    return false;
  }
  sync();
  return true;
}

void tSimBoard::log(u32 operation, u32 argument, u64 value, u32 timeout) {
  if (log_.size() >= kLogLimit) return;
  log_.pushBack({operation, argument, value, timeout, 0});
}

u32* tSimBoard::findNumeric(u32 attribute) {
  for (tSimAttribute& a : numeric_)
    if (a.number == attribute) return &a.value;
  return nullptr;
}

bool tSimBoard::storeNumeric(u32 attribute, u32 value) {
  bool stored = true;
  if (u32* v = findNumeric(attribute)) {
    *v = value;
  } else {
    numeric_.pushBack({attribute, value});
    stored = !numeric_.allocFailed;
  }
  if (attribute == tNum::kViControlAddress || attribute == tNum::kInterruptEnableAddress ||
      attribute == tNum::kDiagramResetAddress)
    watchRegisters();
  return stored;
}

tSimTextAttribute* tSimBoard::findText(u32 attribute) {
  for (tSimTextAttribute& a : texts_)
    if (a.number == attribute) return &a;
  return nullptr;
}

bool tSimBoard::storeText(u32 attribute, const char* text, u64 length) {
  tString value(text, text + length);
  if (value.allocFailed) return false;
  if (tSimTextAttribute* a = findText(attribute)) {
    a->text = value;
    return !a->text.allocFailed;
  }
  texts_.pushBack({attribute, value});
  return !texts_.allocFailed && !texts_[texts_.size() - 1].text.allocFailed;
}

bool tSimBoard::blockReadsQuiet() const {
  const tSimWatchedRegisters& w = watched_;
  return faults_.empty() && !logReads_ && !runAtNs_ && !stopAtNs_ && !w.hasControl &&
         !w.hasInterruptStatus && !w.hasDiagramReset;
}

// Before the mutex is given up, so that a reader who sees it free sees this
// too.
void tSimBoard::publishQuiet() {
  quietBlockReads_.store(blockReadsQuiet() ? 1 : 0, std::memory_order_relaxed);
}

bool tSimBoard::waitForChange(u64 deadlineNs) {
  publishQuiet();
  return changed_.waitUntil(mutex_, deadlineNs);
}

bool tSimBoard::inRegisters(u32 offset, u64 bytes) const {
  return static_cast<u64>(offset) + bytes <= registerBytes_;
}

// Register words are also read and written through the mapped window, without
// the board's mutex: aligned words are touched as single atomic accesses.
u32 tSimBoard::readWord(u32 offset) const {
  u8* at = registers_ + offset;
  if (reinterpret_cast<uintptr_t>(at) % 4 == 0)
    return __atomic_load_n(reinterpret_cast<u32*>(at), __ATOMIC_RELAXED);
  u32 v;
  memcpy(&v, at, 4);
  return v;
}

void tSimBoard::writeWord(u32 offset, u32 value) {
  u8* at = registers_ + offset;
  if (reinterpret_cast<uintptr_t>(at) % 4 == 0) {
    __atomic_store_n(reinterpret_cast<u32*>(at), value, __ATOMIC_RELAXED);
    return;
  }
  memcpy(at, &value, 4);
}

// The registers with side effects, looked up once whenever the attributes or
// the bitfile that place them change, so that a call finds them without a
// search.
void tSimBoard::watchRegisters() {
  tSimWatchedRegisters& w = watched_;
  const u32* control = findNumeric(tNum::kViControlAddress);
  w.hasControl = control && inRegisters(*control, 4);
  w.control = control ? *control : 0;
  const u32* interruptBase = findNumeric(tNum::kInterruptEnableAddress);
  w.interruptStatus = facts_.hasInterruptStatus ? facts_.interruptStatusAddress
                      : interruptBase           ? *interruptBase + 12
                                                : 0;
  w.hasInterruptStatus =
      (facts_.hasInterruptStatus || interruptBase) && inRegisters(w.interruptStatus, 4);
  const u32* diagramReset = findNumeric(tNum::kDiagramResetAddress);
  w.diagramReset = diagramReset ? *diagramReset : 0;
  w.hasDiagramReset = w.diagramReset && inRegisters(w.diagramReset, 4);
}

// Registers with side effects may have been written straight into the mapped
// window; their new contents are taken up here, before any other use. The
// clock is read only while something timed is pending.
void tSimBoard::sync() {
  if (runAtNs_ || stopAtNs_) advanceProgram(simNowNs());
  const tSimWatchedRegisters& w = watched_;
  if (w.hasControl) {
    u32 seen = readWord(w.control);
    if (seen != (state_ | errorBits_)) controlWrite(seen);
    storeControlWord();
  }
  if (w.hasInterruptStatus) {
    // Write one to clear: the word holds what was written since the last look.
    u32 acknowledged = readWord(w.interruptStatus);
    if (acknowledged) {
      irqAsserted_ &= ~acknowledged;
      writeWord(w.interruptStatus, 0);
    }
  }
  if (w.hasDiagramReset && readWord(w.diagramReset) != 0) resetBoard(false);
}

void tSimBoard::advanceProgram(u64 nowNs) {
  if (runAtNs_ && nowNs >= runAtNs_) {
    u64 at = runAtNs_;
    runAtNs_ = 0;
    enterRunning(at);
    storeControlWord();
  }
  if (stopAtNs_ && nowNs >= stopAtNs_) {
    stopAtNs_ = 0;
    state_ = TAVELDEVENUM_SIM_STATE_STOPPED;
    // Else the stale "running" word would read as a new run request.
    storeControlWord();
  }
}

void tSimBoard::enterRunning(u64 atNs) {
  state_ = TAVELDEVENUM_SIM_STATE_RUNNING;
  irqAsserted_ |= irqOnRun_;
  stopAtNs_ = selfStopNs_ ? atNs + selfStopNs_ : 0;
}

void tSimBoard::controlWrite(u32 value) {
  if (value & 4) {
    runAtNs_ = 0;
    stopAtNs_ = 0;
    if (state_ != TAVELDEVENUM_SIM_STATE_INVALID) state_ = TAVELDEVENUM_SIM_STATE_IDLE;
  } else if ((value & 3) == 2 && state_ != TAVELDEVENUM_SIM_STATE_INVALID &&
             state_ != TAVELDEVENUM_SIM_STATE_RUNNING && !runAtNs_) {
    u64 now = simNowNs();
    if (runDelayNs_)
      runAtNs_ = now + runDelayNs_;
    else
      enterRunning(now);
  }
  storeControlWord();
  changed_.broadcast();
}

void tSimBoard::storeControlWord() {
  if (watched_.hasControl) writeWord(watched_.control, state_ | errorBits_);
}

void tSimBoard::writeSignature() {
  if (!facts_.hasSignature || !facts_.hasSignatureAddress ||
      !inRegisters(facts_.signatureAddress, 16))
    return;
  for (u32 i = 0; i < 4; ++i) writeWord(facts_.signatureAddress + 4 * i, facts_.signature[i]);
}

void tSimBoard::resetBoard(bool childrenDrop) {
  memset(registers_, 0, registerBytes_);
  writeSignature();
  runAtNs_ = 0;
  stopAtNs_ = 0;
  if (state_ != TAVELDEVENUM_SIM_STATE_INVALID) state_ = TAVELDEVENUM_SIM_STATE_IDLE;
  storeControlWord();
  for (tSimFifo& f : fifos_) stopFifo(f);
  irqAsserted_ = 0;
  eventsSignalled_ = 0;
  if (childrenDrop && childDelayNs_) childrenReadyAtNs_ = simNowNs() + childDelayNs_;
  changed_.broadcast();
}

tSimFifo* tSimBoard::findFifo(u32 channel) {
  for (tSimFifo& f : fifos_)
    if (f.number == channel) return &f;
  return nullptr;
}

bool tSimBoard::checkFifo(tSimFifo* fifo, const tFifoElementType* type, bool hostToTarget,
                          tStatus& status) {
  if (!fifo) {
    TAVEL_SET_STATUS(status, kStatusNoSuchName);
    return false;
  }
  if (!type) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return false;
  }
  if (type->typeCode != fifo->type.typeCode || type->widthBits != fifo->type.widthBits) {
    TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
    return false;
  }
  if ((fifo->hostToTarget != 0) != hostToTarget) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return false;
  }
  return true;
}

void tSimBoard::stopFifo(tSimFifo& fifo) {
  fifo.started = 0;
  fifo.readPos = 0;
  fifo.filled = 0;
  fifo.acquired = 0;
}

void tSimBoard::freeFifo(tSimFifo& fifo) {
  void* p = fifo.ring;
  freeOwnedBuffer(&p);
  fifo.ring = nullptr;
}

bool tSimBoard::allocateRing(tSimFifo& fifo, u64 depth) {
  u8* ring = static_cast<u8*>(allocateMemory(depth * fifo.elementSize));
  if (!ring) return false;
  freeFifo(fifo);
  fifo.ring = ring;
  fifo.depth = depth;
  stopFifo(fifo);
  return true;
}

void tSimBoard::copyIn(tSimFifo& fifo, u64 position, const u8* data, u64 count) {
  if (!count) return;  // data may be null then
  u64 first = position % fifo.depth;
  u64 head = count < fifo.depth - first ? count : fifo.depth - first;
  memcpy(fifo.ring + first * fifo.elementSize, data, head * fifo.elementSize);
  memcpy(fifo.ring, data + head * fifo.elementSize, (count - head) * fifo.elementSize);
}

void tSimBoard::copyOut(const tSimFifo& fifo, u64 position, u8* data, u64 count) const {
  if (!count) return;  // data may be null then
  u64 first = position % fifo.depth;
  u64 head = count < fifo.depth - first ? count : fifo.depth - first;
  memcpy(data, fifo.ring + first * fifo.elementSize, head * fifo.elementSize);
  memcpy(data + head * fifo.elementSize, fifo.ring, (count - head) * fifo.elementSize);
}

// The FPGA program's part of the data flow: loopbacks and counter feeders.
void tSimBoard::pump() {
  bool moved = false;
  for (const tSimLoopback& l : loopbacks_) {
    tSimFifo* from = findFifo(l.from);
    tSimFifo* to = findFifo(l.to);
    if (!from || !to || !from->hostToTarget || to->hostToTarget) continue;
    if (from->elementSize != to->elementSize || !to->started) continue;
    u64 room = to->depth - to->filled;
    u64 n = from->filled < room ? from->filled : room;
    u8 element[8];
    for (u64 i = 0; i < n; ++i) {
      copyOut(*from, from->readPos, element, 1);
      from->readPos = (from->readPos + 1) % from->depth;
      --from->filled;
      copyIn(*to, to->readPos + to->filled, element, 1);
      ++to->filled;
    }
    moved = moved || n > 0;
  }
  for (tSimCounterFeeder& c : feeders_) {
    tSimFifo* to = findFifo(c.channel);
    if (!to || to->hostToTarget || !to->started) continue;
    u64 room = to->depth - to->filled;
    for (u64 i = 0; i < room; ++i) {
      u64 value = c.next++;
      copyIn(*to, to->readPos + to->filled, reinterpret_cast<u8*>(&value), 1);
      ++to->filled;
    }
    moved = moved || room > 0;
  }
  if (moved) changed_.broadcast();
}

// ---- device-session operations ----

// The trailing argument is the result of a refused call, empty for void.
#define TAVEL_SIM_ENTER(operation, attribute, ...) \
  if (status.isError()) return __VA_ARGS__;        \
  tHold hold(*this);                               \
  if (!enter((operation), (attribute), status)) return __VA_ARGS__

void tSimBoard::getString(const void*, u32 attribute, char* buffer, u32 bufferSize, u32* needed,
                          tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_GET_STRING, attribute);
  log(TAVELDEVENUM_SIM_OP_GET_STRING, attribute, bufferSize);
  tSimTextAttribute* a = findText(attribute);
  u64 length = a ? a->text.size() : 0;
  if (needed) *needed = static_cast<u32>(length);
  // The terminator must fit too, so a buffer exactly as long as the text is too
  // small.
  if (!buffer || length >= bufferSize) {
    TAVEL_SET_STATUS(status, kStatusBufferTooSmall);
    return;
  }
  memcpy(buffer, a ? a->text.cStr() : "", length + 1);
}

u32 tSimBoard::get32(const void*, u32 attribute, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_GET32, attribute, 0);
  log(TAVELDEVENUM_SIM_OP_GET32, attribute, 0);
  u32* v = findNumeric(attribute);
  u32 value = v ? *v : 0;
  if (attribute == tNum::kChildDevicesReady && childrenReadyAtNs_ &&
      simNowNs() < childrenReadyAtNs_)
    value = 0;
  if (attribute >= tNum::kP2PEndpointBase &&
      attribute < tNum::kP2PEndpointBase + tNum::kP2PEndpointFifos && !v)
    value = 0x00500000u | (attribute - tNum::kP2PEndpointBase);
  return value;
}

void tSimBoard::setString(const void*, u32 attribute, const char* text, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_SET_STRING, attribute);
  if (!text) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  u64 length = strlen(text);
  log(TAVELDEVENUM_SIM_OP_SET_STRING, attribute, length);
  if (!storeText(attribute, text, length)) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

void tSimBoard::set32(const void*, u32 attribute, u32 value, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_SET32, attribute);
  log(TAVELDEVENUM_SIM_OP_SET32, attribute, value);
  if (!storeNumeric(attribute, value)) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  if (attribute == tNum::kViControlAddress) storeControlWord();
  // Interrupts that were latched while off may now be seen by a waiter.
  if (attribute == tNum::kInterruptsEnabled) changed_.broadcast();
}

void tSimBoard::download(const void*, const u8* bitstream, u32 bitstreamLength, const char* xml,
                         u32 xmlLength, u32 flags, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_DOWNLOAD, flags);
  log(TAVELDEVENUM_SIM_OP_DOWNLOAD, flags, bitstreamLength);
  if ((!bitstream && bitstreamLength) || (!xml && xmlLength)) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  // Lengths, not terminators: a bitstream is binary and the XML need not end in
  // NUL.
  u8* bits = static_cast<u8*>(allocateMemory(bitstreamLength ? bitstreamLength : 1));
  char* text = static_cast<char*>(allocateMemory(static_cast<u64>(xmlLength) + 1));
  if (!bits || !text) {
    void* p = bits;
    freeOwnedBuffer(&p);
    p = text;
    freeOwnedBuffer(&p);
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  if (bitstreamLength) memcpy(bits, bitstream, bitstreamLength);
  if (xmlLength) memcpy(text, xml, xmlLength);
  text[xmlLength] = '\0';
  void* p = bitstream_;
  freeOwnedBuffer(&p);
  p = xml_;
  freeOwnedBuffer(&p);
  bitstream_ = bits;
  bitstreamLength_ = bitstreamLength;
  xml_ = text;
  xmlLength_ = xmlLength;
  ++downloads_;
  scanSimBitfile(xml_, xmlLength_, facts_);
  watchRegisters();
  storeNumeric(tNum::kBitfileLoaded, 1);
  runAtNs_ = 0;
  stopAtNs_ = 0;
  state_ = TAVELDEVENUM_SIM_STATE_IDLE;
  for (tSimFifo& f : fifos_) stopFifo(f);
  writeSignature();
  storeControlWord();
  if (facts_.autoRun) controlWrite(2);
  changed_.broadcast();
}

void tSimBoard::reset(const void*, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_RESET, 0);
  log(TAVELDEVENUM_SIM_OP_RESET, 0, 0);
  resetBoard(true);
}

void tSimBoard::configAdd(u32 operation, u32 number, u32 baseAddress, u32 depth,
                          const tFifoElementType* type, bool hostToTarget, tStatus& status) {
  log(operation, number, depth);
  if (!type) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  u32 size = fifoElementSize(type->typeCode);
  if (!size) {
    TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
    return;
  }
  if (depth > kMaxFifoDepth) {
    TAVEL_SET_STATUS(status, kStatusValueOutOfRange);
    return;
  }
  tSimFifo fifo{};
  fifo.number = number;
  fifo.baseAddress = baseAddress;
  fifo.declaredDepth = depth;
  fifo.type = *type;
  fifo.elementSize = size;
  fifo.hostToTarget = hostToTarget ? 1 : 0;
  for (u64 i = 0; i < declared_.size(); ++i)
    if (declared_[i].number == number) declared_.erase(i);
  declared_.pushBack(fifo);
  if (declared_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

void tSimBoard::configAddFifoInputEx(const void*, u32 number, u32 baseAddress, u32 depth,
                                     const tFifoElementType* type, u32, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_CONFIG_ADD_INPUT, number);
  configAdd(TAVELDEVENUM_SIM_OP_CONFIG_ADD_INPUT, number, baseAddress, depth, type, false, status);
}

void tSimBoard::configAddFifoOutputEx(const void*, u32 number, u32 baseAddress, u32 depth,
                                      const tFifoElementType* type, u32, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_CONFIG_ADD_OUTPUT, number);
  configAdd(TAVELDEVENUM_SIM_OP_CONFIG_ADD_OUTPUT, number, baseAddress, depth, type, true, status);
}

void tSimBoard::configSet(const void*, u32 value, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_CONFIG_SET, value);
  log(TAVELDEVENUM_SIM_OP_CONFIG_SET, value, declared_.size());
  tVector<tSimFifo> fresh;
  bool ok = true;
  for (const tSimFifo& d : declared_) {
    tSimFifo f = d;
    f.ring = nullptr;
    ok = ok && allocateRing(f, roundUpPowerOfTwo(d.declaredDepth));
    fresh.pushBack(f);
    if (fresh.allocFailed) {
      freeFifo(f);
      ok = false;
    }
  }
  if (!ok) {
    for (tSimFifo& f : fresh) freeFifo(f);
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  for (tSimFifo& f : fifos_) freeFifo(f);
  fifos_.swap(fresh);
  declared_.clear();
  changed_.broadcast();
}

void tSimBoard::eventEnable(const void*, u32 event, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_EVENT_ENABLE, event);
  log(TAVELDEVENUM_SIM_OP_EVENT_ENABLE, event, 0);
  if (event >= 32) {
    TAVEL_SET_STATUS(status, kStatusValueOutOfRange);
    return;
  }
  eventsEnabled_ |= 1u << event;
}

void tSimBoard::eventDisable(const void*, u32 event, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_EVENT_DISABLE, event);
  log(TAVELDEVENUM_SIM_OP_EVENT_DISABLE, event, 0);
  if (event >= 32) {
    TAVEL_SET_STATUS(status, kStatusValueOutOfRange);
    return;
  }
  eventsEnabled_ &= ~(1u << event);
  eventsSignalled_ &= ~(1u << event);
  changed_.broadcast();
}

void tSimBoard::eventWait(const void*, u32 event, u32 timeout, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_EVENT_WAIT, event);
  log(TAVELDEVENUM_SIM_OP_EVENT_WAIT, event, timeout);
  if (event >= 32) {
    TAVEL_SET_STATUS(status, kStatusValueOutOfRange);
    return;
  }
  u32 bit = 1u << event;
  if (!(eventsEnabled_ & bit)) {
    TAVEL_SET_STATUS(status, kStatusNotRunning);
    return;
  }
  u64 deadline = simDeadline(timeout);
  while (!(eventsSignalled_ & bit)) {
    if (!(eventsEnabled_ & bit)) {
      TAVEL_SET_STATUS(status, kStatusNotRunning);
      return;
    }
    if (!waitForChange(deadline)) {
      TAVEL_SET_STATUS(status, kStatusTimedOut);
      return;
    }
  }
  eventsSignalled_ &= ~bit;
}

void tSimBoard::fifoConfig(const void*, u32 channel, u64 depth, u64* actualDepth, u64* second,
                           tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_FIFO_CONFIG, channel);
  log(TAVELDEVENUM_SIM_OP_FIFO_CONFIG, channel, depth);
  tSimFifo* fifo = findFifo(channel);
  if (!fifo) {
    TAVEL_SET_STATUS(status, kStatusNoSuchName);
    return;
  }
  u64 granted = roundUpPowerOfTwo(depth);
  if (depth == 0 || granted > kMaxFifoDepth || granted * fifo->elementSize > kMaxFifoBytes) {
    TAVEL_SET_STATUS(status, kStatusValueOutOfRange);
    return;
  }
  if (!allocateRing(*fifo, granted)) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  if (actualDepth) *actualDepth = granted;
  if (second) *second = 0;
  changed_.broadcast();
}

void tSimBoard::fifoStart(const void*, u32 channel, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_FIFO_START, channel);
  log(TAVELDEVENUM_SIM_OP_FIFO_START, channel, 0);
  tSimFifo* fifo = findFifo(channel);
  if (!fifo) {
    TAVEL_SET_STATUS(status, kStatusNoSuchName);
    return;
  }
  fifo->started = 1;
  pump();
}

void tSimBoard::fifoStop(const void*, u32 channel, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_FIFO_STOP, channel);
  log(TAVELDEVENUM_SIM_OP_FIFO_STOP, channel, 0);
  tSimFifo* fifo = findFifo(channel);
  if (!fifo) {
    TAVEL_SET_STATUS(status, kStatusNoSuchName);
    return;
  }
  stopFifo(*fifo);
  changed_.broadcast();
}

u64 tSimBoard::fifoAvailable(const tSimFifo& fifo, tFifoWait wait) {
  switch (wait) {
    case tFifoWait::kRead:
      return fifo.filled;
    case tFifoWait::kWrite:
      return fifo.depth - fifo.filled;
    case tFifoWait::kAcquireRead:
      return fifo.filled - fifo.acquired;
    case tFifoWait::kAcquireWrite:
      break;
  }
  return fifo.depth - fifo.filled - fifo.acquired;
}

tSimFifo* tSimBoard::awaitFifo(u32 channel, u64 count, tFifoWait wait, u32 timeout, bool& timedOut,
                               tStatus& status) {
  const u64 deadline = simDeadline(timeout);
  tSimFifo* fifo = findFifo(channel);
  timedOut = false;
  if (fifo && fifo->scriptedTimeouts) {
    --fifo->scriptedTimeouts;
    timedOut = true;
    return fifo;
  }
  const bool plain = wait == tFifoWait::kRead || wait == tFifoWait::kWrite;
  for (;;) {
    pump();
    // Also after the last wait: the FIFO may have moved while it ran.
    fifo = findFifo(channel);
    if (!fifo || count > fifo->depth) {
      TAVEL_SET_STATUS(status, fifo ? i32{kStatusValueOutOfRange} : i32{kStatusNoSuchName});
      return nullptr;
    }
    if (plain && fifo->acquired) {
      // Plain transfers would overtake or land inside the region handed out.
      TAVEL_SET_STATUS(status, kStatusInternal);
      return nullptr;
    }
    if (timedOut || fifoAvailable(*fifo, wait) >= count) return fifo;
    timedOut = !waitForChange(deadline);
  }
}

void tSimBoard::fifoRead(const void*, u32 channel, void* buffer, u32 count,
                         const tFifoElementType* type, u32 timeout, u32* elementsRead,
                         u32* elementsRemaining, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_FIFO_READ, channel);
  log(TAVELDEVENUM_SIM_OP_FIFO_READ, channel, count, timeout);
  if (elementsRead) *elementsRead = 0;
  if (elementsRemaining) *elementsRemaining = 0;
  tSimFifo* fifo = findFifo(channel);
  if (!checkFifo(fifo, type, false, status)) return;
  if ((!buffer && count) || count > fifo->depth) {
    TAVEL_SET_STATUS(
        status, count > fifo->depth ? i32{kStatusValueOutOfRange} : i32{kStatusInvalidArgument});
    return;
  }
  if (fifo->acquired) {
    // Plain reads would overtake the region handed out; release it first.
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  if (!fifo->started) {
    fifo->started = 1;
    pump();
  }
  bool timedOut = false;
  fifo = awaitFifo(channel, count, tFifoWait::kRead, timeout, timedOut, status);
  if (!fifo) return;
  if (timedOut) {
    // All or nothing: nothing is taken.
    if (elementsRemaining) *elementsRemaining = static_cast<u32>(fifo->filled);
    TAVEL_SET_STATUS(status, kStatusFifoTimedOut);
    return;
  }
  copyOut(*fifo, fifo->readPos, static_cast<u8*>(buffer), count);
  fifo->readPos = (fifo->readPos + count) % fifo->depth;
  fifo->filled -= count;
  pump();
  changed_.broadcast();
  if (elementsRead) *elementsRead = count;
  if (elementsRemaining) *elementsRemaining = static_cast<u32>(fifo->filled);
}

void tSimBoard::fifoWrite(const void*, u32 channel, const void* buffer, u32 count,
                          const tFifoElementType* type, u32 timeout, u32* emptyElementsRemaining,
                          tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_FIFO_WRITE, channel);
  log(TAVELDEVENUM_SIM_OP_FIFO_WRITE, channel, count, timeout);
  if (emptyElementsRemaining) *emptyElementsRemaining = 0;
  tSimFifo* fifo = findFifo(channel);
  if (!checkFifo(fifo, type, true, status)) return;
  if ((!buffer && count) || count > fifo->depth) {
    TAVEL_SET_STATUS(
        status, count > fifo->depth ? i32{kStatusValueOutOfRange} : i32{kStatusInvalidArgument});
    return;
  }
  fifo->started = 1;
  bool timedOut = false;
  fifo = awaitFifo(channel, count, tFifoWait::kWrite, timeout, timedOut, status);
  if (!fifo) return;
  if (!timedOut) {
    copyIn(*fifo, fifo->readPos + fifo->filled, static_cast<const u8*>(buffer), count);
    fifo->filled += count;
    pump();
    changed_.broadcast();
  }
  if (emptyElementsRemaining)
    *emptyElementsRemaining = static_cast<u32>(fifo->depth - fifo->filled - fifo->acquired);
  if (timedOut) TAVEL_SET_STATUS(status, kStatusFifoTimedOut);
}

void tSimBoard::fifoAcquireElements(const void*, u32 channel, void** elements, u64 count,
                                    const tFifoElementType* type, bool forWrite, u32 timeout,
                                    u32* acquired, u32* remaining, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_FIFO_ACQUIRE, channel);
  log(TAVELDEVENUM_SIM_OP_FIFO_ACQUIRE, channel, count, timeout);
  if (acquired) *acquired = 0;
  if (remaining) *remaining = 0;
  tSimFifo* fifo = findFifo(channel);
  if (!checkFifo(fifo, type, forWrite, status)) return;
  if (!elements || count > fifo->depth) {
    TAVEL_SET_STATUS(status, elements ? i32{kStatusValueOutOfRange} : i32{kStatusInvalidArgument});
    return;
  }
  *elements = nullptr;
  fifo->started = 1;
  const tFifoWait wait = forWrite ? tFifoWait::kAcquireWrite : tFifoWait::kAcquireRead;
  bool timedOut = false;
  fifo = awaitFifo(channel, count, wait, timeout, timedOut, status);
  if (!fifo) return;
  const u64 available = fifoAvailable(*fifo, wait);
  if (timedOut) {
    if (remaining) *remaining = static_cast<u32>(available);
    TAVEL_SET_STATUS(status, kStatusFifoTimedOut);
    return;
  }
  u64 start = (fifo->readPos + (forWrite ? fifo->filled : 0) + fifo->acquired) % fifo->depth;
  // One contiguous piece of the ring; the rest follows after the wrap.
  u64 piece = count < fifo->depth - start ? count : fifo->depth - start;
  *elements = fifo->ring + start * fifo->elementSize;
  fifo->acquired += piece;
  if (acquired) *acquired = static_cast<u32>(piece);
  if (remaining) *remaining = static_cast<u32>(available - piece);
}

void tSimBoard::fifoReleaseElements(const void*, u32 channel, u64 count, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_FIFO_RELEASE, channel);
  log(TAVELDEVENUM_SIM_OP_FIFO_RELEASE, channel, count);
  tSimFifo* fifo = findFifo(channel);
  if (!fifo) {
    TAVEL_SET_STATUS(status, kStatusNoSuchName);
    return;
  }
  if (count > fifo->acquired) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  fifo->acquired -= count;
  if (fifo->hostToTarget) {
    fifo->filled += count;
  } else {
    fifo->readPos = (fifo->readPos + count) % fifo->depth;
    fifo->filled -= count;
  }
  pump();
  changed_.broadcast();
}

void tSimBoard::fifoStopAll(const void*, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_FIFO_STOP_ALL, 0);
  log(TAVELDEVENUM_SIM_OP_FIFO_STOP_ALL, 0, 0);
  for (tSimFifo& f : fifos_) stopFifo(f);
  changed_.broadcast();
}

void tSimBoard::reserved20(const void*, u64 first, u64 second, u64 third, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_RESERVED20, 0);
  log(TAVELDEVENUM_SIM_OP_RESERVED20, static_cast<u32>(first), second ^ third);
}

bool tSimBoard::readBlockUnheld(u32 offset, u64 bytes, void* buffer) {
  const u64 seen = mutex_.handOvers();
  if ((seen & 1) || !quietBlockReads_.load(std::memory_order_relaxed)) return false;
  simCheckedCopy(buffer, registers_ + offset, bytes);
  return !mutex_.heldSince(seen);
}

void tSimBoard::readBlock(const void*, u32 offset, u32 count, void* buffer, u32 flags,
                          tStatus& status) {
  const u32 width = blockElementWidth(flags);
  const u32 at = offset & kOffsetMask;
  const u64 bytes = static_cast<u64>(count) * width;
  // A copy under the mutex would be followed by a locked instruction that
  // waits for all of the copy's stores.
  if (!status.isError() && width && buffer && inRegisters(at, bytes) &&
      readBlockUnheld(at, bytes, buffer))
    return;
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_READ_BLOCK, offset);
  if (logReads_) log(TAVELDEVENUM_SIM_OP_READ_BLOCK, offset, count);
  if (!width || (!buffer && count)) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  if (!inRegisters(at, bytes)) {
    TAVEL_SET_STATUS(status, kStatusWindowFault);
    return;
  }
  if (count) memcpy(buffer, registers_ + at, bytes);
}

void tSimBoard::writeBlock(const void*, u32 offset, u32 count, const void* buffer, u32 flags,
                           tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_WRITE_BLOCK, offset);
  log(TAVELDEVENUM_SIM_OP_WRITE_BLOCK, offset, count);
  u32 width = blockElementWidth(flags);
  u32 at = offset & kOffsetMask;
  if (!width || (!buffer && count)) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  if (!inRegisters(at, static_cast<u64>(count) * width)) {
    TAVEL_SET_STATUS(status, kStatusWindowFault);
    return;
  }
  if (count) memcpy(registers_ + at, buffer, static_cast<u64>(count) * width);
  sync();
}

#define TAVEL_SIM_PEEK(name, T, operation)                      \
  T tSimBoard::name(const void*, u32 offset, tStatus& status) { \
    TAVEL_SIM_ENTER(operation, offset, 0);                      \
    if (logReads_) log(operation, offset, 0);                   \
    u32 at = offset & kOffsetMask;                              \
    if (!inRegisters(at, sizeof(T))) {                          \
      TAVEL_SET_STATUS(status, kStatusWindowFault);             \
      return 0;                                                 \
    }                                                           \
    T value;                                                    \
    memcpy(&value, registers_ + at, sizeof(T));                 \
    return value;                                               \
  }
TAVEL_SIM_PEEK(peek64, u64, TAVELDEVENUM_SIM_OP_PEEK64)
TAVEL_SIM_PEEK(peek32, u32, TAVELDEVENUM_SIM_OP_PEEK32)
TAVEL_SIM_PEEK(peek16, u16, TAVELDEVENUM_SIM_OP_PEEK16)
TAVEL_SIM_PEEK(peek8, u8, TAVELDEVENUM_SIM_OP_PEEK8)
#undef TAVEL_SIM_PEEK

#define TAVEL_SIM_POKE(name, T, operation)                                  \
  void tSimBoard::name(const void*, u32 offset, T value, tStatus& status) { \
    TAVEL_SIM_ENTER(operation, offset);                                     \
    log(operation, offset, value);                                          \
    u32 at = offset & kOffsetMask;                                          \
    if (!inRegisters(at, sizeof(T))) {                                      \
      TAVEL_SET_STATUS(status, kStatusWindowFault);                         \
      return;                                                               \
    }                                                                       \
    memcpy(registers_ + at, &value, sizeof(T));                             \
    sync();                                                                 \
  }
TAVEL_SIM_POKE(poke64, u64, TAVELDEVENUM_SIM_OP_POKE64)
TAVEL_SIM_POKE(poke32, u32, TAVELDEVENUM_SIM_OP_POKE32)
TAVEL_SIM_POKE(poke16, u16, TAVELDEVENUM_SIM_OP_POKE16)
TAVEL_SIM_POKE(poke8, u8, TAVELDEVENUM_SIM_OP_POKE8)
#undef TAVEL_SIM_POKE

u32 tSimBoard::getRegisterWindowSize(const void*, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_WINDOW_SIZE, 0, 0);
  log(TAVELDEVENUM_SIM_OP_WINDOW_SIZE, 0, 0);
  return window_ ? registerBytes_ : 0;
}

u64 tSimBoard::mapRegisterWindow(const void*, u32 size, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_MAP_WINDOW, size, 0);
  log(TAVELDEVENUM_SIM_OP_MAP_WINDOW, size, 0);
  if (!window_ || size == 0 || size > registerBytes_) {
    TAVEL_SET_STATUS(status, window_ ? i32{kStatusInvalidArgument} : i32{kStatusNotAvailable});
    return 0;
  }
  // The register file itself, so direct and through-session accesses agree.
  return reinterpret_cast<u64>(registers_);
}

void tSimBoard::irqReserve(const void* session, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_IRQ_RESERVE, 0);
  log(TAVELDEVENUM_SIM_OP_IRQ_RESERVE, 0, 0);
  if (irqOwner_ && irqOwner_ != session) {
    TAVEL_SET_STATUS(status, kStatusNotAvailable);
    return;
  }
  irqOwner_ = session;
}

void tSimBoard::irqUnreserve(const void* session, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_IRQ_UNRESERVE, 0);
  log(TAVELDEVENUM_SIM_OP_IRQ_UNRESERVE, 0, 0);
  if (irqOwner_ && irqOwner_ != session) {
    TAVEL_SET_STATUS(status, kStatusNotAvailable);
    return;
  }
  irqOwner_ = nullptr;
  changed_.broadcast();
}

u32 tSimBoard::irqWait(const void* session, u32 irqs, u32 timeout, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_IRQ_WAIT, irqs, 0);
  log(TAVELDEVENUM_SIM_OP_IRQ_WAIT, irqs, 0, timeout);
  if (irqOwner_ && irqOwner_ != session) {
    TAVEL_SET_STATUS(status, kStatusNotAvailable);
    return 0;
  }
  u64 deadline = simDeadline(timeout);
  while (true) {
    sync();
    u32* enabled = findNumeric(tNum::kInterruptsEnabled);
    u32 asserted = enabled && *enabled ? irqAsserted_ & irqs : 0;
    if (asserted) return asserted;
    if (!waitForChange(deadline)) {
      TAVEL_SET_STATUS(status, kWarningIrqTimedOut);
      return 0;
    }
  }
}

void tSimBoard::invoke0(const void*, u64 in0, u64 in1, u64* out0, u64* out1, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_INVOKE0, static_cast<u32>(in0));
  log(TAVELDEVENUM_SIM_OP_INVOKE0, static_cast<u32>(in0), in1);
  if (out0) *out0 = in0 + in1;
  if (out1) *out1 = in0 ^ in1;
}

void tSimBoard::invoke1(const void*, u32 value, tStatus& status) {
  TAVEL_SIM_ENTER(TAVELDEVENUM_SIM_OP_INVOKE1, value);
  log(TAVELDEVENUM_SIM_OP_INVOKE1, value, 0);
  lastInvoke1_ = value;
}

void tSimBoard::forgetSession(const void* session) {
  tHold hold(*this);
  if (irqOwner_ == session) irqOwner_ = nullptr;
  changed_.broadcast();
}

// ---- test control ----

i32 tSimBoard::testGetAttribute(u32 attribute, u32* value) {
  if (!value) return kStatusInvalidArgument;
  tHold hold(*this);
  sync();
  u32* v = findNumeric(attribute);
  *value = v ? *v : 0;
  return 0;
}

i32 tSimBoard::testSetAttribute(u32 attribute, u32 value) {
  tHold hold(*this);
  if (!storeNumeric(attribute, value)) return kStatusOutOfMemory;
  if (attribute == tNum::kViControlAddress) storeControlWord();
  changed_.broadcast();
  return 0;
}

i32 tSimBoard::testGetString(u32 attribute, char* buffer, u32 size, u32* length) {
  tHold hold(*this);
  tSimTextAttribute* a = findText(attribute);
  const char* text = a ? a->text.cStr() : "";
  u64 n = strlen(text);
  if (length) *length = static_cast<u32>(n);
  if (buffer && size) {
    u64 copied = n < size - 1 ? n : size - 1;
    memcpy(buffer, text, copied);
    buffer[copied] = '\0';
  }
  return 0;
}

i32 tSimBoard::testSetString(u32 attribute, const char* text) {
  if (!text) return kStatusInvalidArgument;
  tHold hold(*this);
  return storeText(attribute, text, strlen(text)) ? 0 : kStatusOutOfMemory;
}

i32 tSimBoard::testRegisters(u32 offset, void* buffer, u32 size, bool write) {
  if (!buffer && size) return kStatusInvalidArgument;
  tHold hold(*this);
  if (!inRegisters(offset, size)) return kStatusWindowFault;
  if (!size) return 0;
  if (write)
    memcpy(registers_ + offset, buffer, size);
  else
    memcpy(buffer, registers_ + offset, size);
  return 0;
}

i32 tSimBoard::testGetDownload(u32 which, void* buffer, u32 size, u32* length) {
  tHold hold(*this);
  const void* data = which == 0 ? static_cast<const void*>(bitstream_) : xml_;
  u32 n = which == 0 ? bitstreamLength_ : xmlLength_;
  if (which > 1) return kStatusInvalidArgument;
  if (length) *length = n;
  if (buffer && data) memcpy(buffer, data, n < size ? n : size);
  return 0;
}

u32 tSimBoard::testDownloadCount() {
  tHold hold(*this);
  return downloads_;
}

i32 tSimBoard::testSetControl(u32 state, u32 errorBits) {
  if (state > 3 || (errorBits & ~kControlErrorBits)) return kStatusInvalidArgument;
  tHold hold(*this);
  sync();
  runAtNs_ = 0;
  if (state == TAVELDEVENUM_SIM_STATE_RUNNING) {
    enterRunning(simNowNs());
  } else {
    state_ = state;
    stopAtNs_ = 0;
  }
  errorBits_ = errorBits;
  storeControlWord();
  changed_.broadcast();
  return 0;
}

i32 tSimBoard::testSetRunTiming(u32 runDelayMs, u32 selfStopMs) {
  tHold hold(*this);
  runDelayNs_ = runDelayMs * kNsPerMs;
  selfStopNs_ = selfStopMs * kNsPerMs;
  return 0;
}

i32 tSimBoard::testSetChildDelay(u32 delayMs) {
  tHold hold(*this);
  childDelayNs_ = delayMs * kNsPerMs;
  return 0;
}

i32 tSimBoard::testRaiseIrq(u32 irqs) {
  tHold hold(*this);
  sync();
  irqAsserted_ |= irqs;
  changed_.broadcast();
  return 0;
}

i32 tSimBoard::testAssertedIrqs(u32* irqs) {
  if (!irqs) return kStatusInvalidArgument;
  tHold hold(*this);
  sync();
  *irqs = irqAsserted_;
  return 0;
}

i32 tSimBoard::testSignalEvent(u32 event) {
  if (event >= 32) return kStatusValueOutOfRange;
  tHold hold(*this);
  // A disabled event is not latched, as on the board.
  if (eventsEnabled_ & (1u << event)) eventsSignalled_ |= 1u << event;
  changed_.broadcast();
  return 0;
}

i32 tSimBoard::testFeedFifo(u32 channel, const void* data, u32 count) {
  if (!data && count) return kStatusInvalidArgument;
  tHold hold(*this);
  tSimFifo* fifo = findFifo(channel);
  if (!fifo) return kStatusNoSuchName;
  if (fifo->hostToTarget) return kStatusInvalidArgument;
  if (fifo->depth - fifo->filled < count) return kStatusFifoTimedOut;
  copyIn(*fifo, fifo->readPos + fifo->filled, static_cast<const u8*>(data), count);
  fifo->filled += count;
  changed_.broadcast();
  return 0;
}

i32 tSimBoard::testDrainFifo(u32 channel, void* data, u32 count, u32* drained) {
  if ((!data && count) || !drained) return kStatusInvalidArgument;
  tHold hold(*this);
  *drained = 0;
  tSimFifo* fifo = findFifo(channel);
  if (!fifo) return kStatusNoSuchName;
  if (!fifo->hostToTarget) return kStatusInvalidArgument;
  u64 n = fifo->filled < count ? fifo->filled : count;
  copyOut(*fifo, fifo->readPos, static_cast<u8*>(data), n);
  fifo->readPos = (fifo->readPos + n) % fifo->depth;
  fifo->filled -= n;
  *drained = static_cast<u32>(n);
  changed_.broadcast();
  return 0;
}

i32 tSimBoard::testFifoInfo(u32 channel, taveldevenum_sim_fifo_info* info) {
  if (!info) return kStatusInvalidArgument;
  tHold hold(*this);
  pump();
  tSimFifo* fifo = findFifo(channel);
  if (!fifo) return kStatusNoSuchName;
  info->depth = static_cast<u32>(fifo->depth);
  info->elementSize = fifo->elementSize;
  info->typeCode = fifo->type.typeCode;
  info->widthBits = fifo->type.widthBits;
  info->hostToTarget = fifo->hostToTarget;
  info->started = fifo->started;
  info->filled = static_cast<u32>(fifo->filled);
  info->baseAddress = fifo->baseAddress;
  return 0;
}

i32 tSimBoard::testSetLoopback(u32 from, u32 to) {
  tHold hold(*this);
  if (from == 0xFFFFFFFFu && to == 0xFFFFFFFFu) {
    loopbacks_.clear();
    return 0;
  }
  loopbacks_.pushBack({from, to});
  if (loopbacks_.allocFailed) return kStatusOutOfMemory;
  pump();
  return 0;
}

i32 tSimBoard::testSetCounterFeeder(u32 channel, u8 on, u64 start) {
  tHold hold(*this);
  for (u64 i = 0; i < feeders_.size(); ++i)
    if (feeders_[i].channel == channel) feeders_.erase(i);
  if (!on) return 0;
  feeders_.pushBack({channel, start});
  if (feeders_.allocFailed) return kStatusOutOfMemory;
  pump();
  return 0;
}

i32 tSimBoard::testTimeOutFifo(u32 channel, u32 count) {
  tHold hold(*this);
  tSimFifo* fifo = findFifo(channel);
  if (!fifo) return kStatusNoSuchName;
  fifo->scriptedTimeouts = count;
  return 0;
}

i32 tSimBoard::testInjectFault(u32 operation, u32 attribute, i32 code, u32 count) {
  // 37 is release, which never reaches the board.
  if (operation < 1 || operation > TAVELDEVENUM_SIM_OP_INVOKE1 || operation == 37 || code == 0)
    return kStatusInvalidArgument;
  tHold hold(*this);
  faults_.pushBack({operation, attribute, code, count});
  return faults_.allocFailed ? kStatusOutOfMemory : 0;
}

i32 tSimBoard::testClearFaults() {
  tHold hold(*this);
  faults_.clear();
  sessionFault_ = 0;
  return 0;
}

i32 tSimBoard::testSetSessionFault(i32 code) {
  tHold hold(*this);
  sessionFault_ = code;
  return 0;
}

u32 tSimBoard::testReadLog(taveldevenum_sim_log_record* records, u32 capacity) {
  tHold hold(*this);
  u64 n = log_.size();
  for (u64 i = 0; records && i < n && i < capacity; ++i) records[i] = log_[i];
  return static_cast<u32>(n);
}

i32 tSimBoard::testClearLog() {
  tHold hold(*this);
  log_.clear();
  return 0;
}

i32 tSimBoard::testLogReads(u8 on) {
  tHold hold(*this);
  logReads_ = on ? 1 : 0;
  return 0;
}

i32 tSimBoard::testLastInvoke1(u32* value) {
  if (!value) return kStatusInvalidArgument;
  tHold hold(*this);
  *value = lastInvoke1_;
  return 0;
}
