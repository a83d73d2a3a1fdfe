// One simulated board: its attributes, register file, FIFOs, interrupts,
// events and FPGA program, shared by every session open on it. One mutex
// guards the state; waits block on a condition that releases it. Block reads
// on a quiet board copy the registers without it and keep the copy only when
// nobody took the mutex meanwhile.
#pragma once

#include <atomic>

#include "outside/taveldevenum/tSimBitfileScan.h"
#include "outside/taveldevenum/tSimConfig.h"
#include "outside/taveldevenum/tSimSync.h"
#include "outside/taveldevenum/taveldevenum_sim.h"
#include "tavelsrv/device/tFpgaSessionOperations.h"

// Live objects per TAVELDEVENUM_SIM_LIVE_* kind, for the leak checks of tests.
extern std::atomic<u32> gSimLiveObjects[4];

struct tSimAttribute {
  u32 number;
  u32 value;
};

struct tSimTextAttribute {
  u32 number;
  tString text;
};
inline bool elementAllocFailed(const tSimTextAttribute& a) { return a.text.allocFailed != 0; }

struct tSimFault {
  u32 operation;
  u32 attribute;
  i32 code;
  u32 remaining;  // 0: until cleared
};

struct tSimFifo {
  u32 number;
  u32 baseAddress;
  u32 declaredDepth;
  tFifoElementType type;
  u32 elementSize;
  u8 hostToTarget;
  u8 started;
  u8* ring;  // owned; freed by tSimBoard::freeFifo
  u64 depth;
  u64 readPos;
  u64 filled;    // committed elements
  u64 acquired;  // handed out by fifoAcquireElements, not yet released
  u32 scriptedTimeouts;
};

// Where the registers with side effects are; has* false where there is none.
struct tSimWatchedRegisters {
  u32 control;
  u32 interruptStatus;
  u32 diagramReset;
  u8 hasControl;
  u8 hasInterruptStatus;
  u8 hasDiagramReset;
};

struct tSimLoopback {
  u32 from;
  u32 to;
};

struct tSimCounterFeeder {
  u32 channel;
  u64 next;
};

class tSimBoard {
 public:
  // Null with the status set when memory or the register mapping fails.
  [[nodiscard]] static tSimBoard* create(const tSimDeviceConfig& config, tStatus& status);
  void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
  void releaseReference();

  // Identity the enumerator shows; guarded by the library's mutex, not this
  // board's.
  tSimDeviceConfig identity;
  // Keeps string attribute 2 in step with a new number.
  void setNumber(u32 number);

  // Device-session operations; session tells which session calls (IRQ
  // reservation).
#define TAVEL_SIM_BOARD_OPERATION(slot, name, result, access, function, subFunction, parameters, \
                                  arguments)                                                     \
  result name(const void* session, TAVEL_SIM_UNPAREN parameters);
#define TAVEL_SIM_UNPAREN(...) __VA_ARGS__
  TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_SIM_BOARD_OPERATION)
#undef TAVEL_SIM_BOARD_OPERATION
  // A session going away gives back the interrupt context it held.
  void forgetSession(const void* session);
  // True when getDeviceSession must hand out nothing; *code what to report.
  bool sessionRefused(i32* code);

  // Test control: no faults, no log, no side effects beyond what each says.
  i32 testGetAttribute(u32 attribute, u32* value);
  i32 testSetAttribute(u32 attribute, u32 value);
  i32 testGetString(u32 attribute, char* buffer, u32 size, u32* length);
  i32 testSetString(u32 attribute, const char* text);
  i32 testRegisters(u32 offset, void* buffer, u32 size, bool write);
  i32 testGetDownload(u32 which, void* buffer, u32 size, u32* length);
  u32 testDownloadCount();
  i32 testSetControl(u32 state, u32 errorBits);
  i32 testSetRunTiming(u32 runDelayMs, u32 selfStopMs);
  i32 testSetChildDelay(u32 delayMs);
  i32 testRaiseIrq(u32 irqs);
  i32 testAssertedIrqs(u32* irqs);
  i32 testSignalEvent(u32 event);
  i32 testFeedFifo(u32 channel, const void* data, u32 count);
  i32 testDrainFifo(u32 channel, void* data, u32 count, u32* drained);
  i32 testFifoInfo(u32 channel, taveldevenum_sim_fifo_info* info);
  i32 testSetLoopback(u32 from, u32 to);
  i32 testSetCounterFeeder(u32 channel, u8 on, u64 start);
  i32 testTimeOutFifo(u32 channel, u32 count);
  i32 testInjectFault(u32 operation, u32 attribute, i32 code, u32 count);
  i32 testClearFaults();
  i32 testSetSessionFault(i32 code);
  u32 testReadLog(taveldevenum_sim_log_record* records, u32 capacity);
  i32 testClearLog();
  i32 testLogReads(u8 on);
  i32 testLastInvoke1(u32* value);

  tSimBoard(const tSimBoard&) = delete;
  tSimBoard& operator=(const tSimBoard&) = delete;
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

 private:
  explicit tSimBoard(const tSimDeviceConfig& config);
  ~tSimBoard();

  // Holds the mutex for one call. Giving it up tells block reads whether they
  // may pass without it.
  class tHold {
   public:
    explicit tHold(tSimBoard& board) : board_(board) { board_.mutex_.lock(); }
    ~tHold() {
      board_.publishQuiet();
      board_.mutex_.unlock();
    }
    tHold(const tHold&) = delete;
    tHold& operator=(const tHold&) = delete;

   private:
    tSimBoard& board_;
  };

  // A block read while nobody holds the mutex, kept only when nobody took it
  // during the copy either. False when the board is not quiet or somebody
  // came in between; the caller then reads under the mutex.
  bool readBlockUnheld(u32 offset, u64 bytes, void* buffer);
  // Needs no mutex: the register file's place and size never change.
  bool inRegisters(u32 offset, u64 bytes) const;

  // REQUIRES: mutex_ held, for every helper below.
  // Quiet: a block read would meet no fault, enter nothing in the log and
  // find nothing for sync to take up or advance.
  bool blockReadsQuiet() const;
  void publishQuiet();
  // Gives the mutex up until changed_ is signalled; false once deadlineNs has
  // passed.
  bool waitForChange(u64 deadlineNs);
  bool enter(u32 operation, u32 attribute, tStatus& status);
  void log(u32 operation, u32 argument, u64 value, u32 timeout = 0);
  u32* findNumeric(u32 attribute);
  bool storeNumeric(u32 attribute, u32 value);
  tSimTextAttribute* findText(u32 attribute);
  bool storeText(u32 attribute, const char* text, u64 length);
  u32 readWord(u32 offset) const;
  void writeWord(u32 offset, u32 value);
  void watchRegisters();
  void sync();
  void advanceProgram(u64 nowNs);
  void controlWrite(u32 value);
  void enterRunning(u64 atNs);
  void storeControlWord();
  void writeSignature();
  void resetBoard(bool childrenDrop);
  tSimFifo* findFifo(u32 channel);
  bool checkFifo(tSimFifo* fifo, const tFifoElementType* type, bool hostToTarget, tStatus& status);
  // What a FIFO operation waits for: elements to read or room to write, plain
  // (refused while a region is acquired) or for an acquire.
  enum class tFifoWait { kRead, kWrite, kAcquireRead, kAcquireWrite };
  static u64 fifoAvailable(const tSimFifo& fifo, tFifoWait wait);
  // Waits until count elements are available or the time-out (or a scripted
  // one) ends, which sets timedOut. A reconfiguration while waiting may move
  // the FIFO: null with the status set when it is gone or now too small.
  // REQUIRES: mutex_.
  tSimFifo* awaitFifo(u32 channel, u64 count, tFifoWait wait, u32 timeout, bool& timedOut,
                      tStatus& status);
  void stopFifo(tSimFifo& fifo);
  static void freeFifo(tSimFifo& fifo);
  bool allocateRing(tSimFifo& fifo, u64 depth);
  void pump();
  void copyIn(tSimFifo& fifo, u64 position, const u8* data, u64 count);
  void copyOut(const tSimFifo& fifo, u64 position, u8* data, u64 count) const;
  void configAdd(u32 operation, u32 number, u32 baseAddress, u32 depth,
                 const tFifoElementType* type, bool hostToTarget, tStatus& status);

  std::atomic<u32> references_;
  tSimMutex mutex_;
  tSimCondition changed_;
  // blockReadsQuiet as the last holder of the mutex left it.
  std::atomic<u8> quietBlockReads_;

  u8* registers_;
  u32 registerBytes_;
  u64 mappedBytes_;
  u8 window_;
  tSimWatchedRegisters watched_;

  tVector<tSimAttribute> numeric_;
  tVector<tSimTextAttribute> texts_;
  tVector<tSimFault> faults_;
  tVector<taveldevenum_sim_log_record> log_;
  tVector<tSimFifo> fifos_;
  tVector<tSimFifo> declared_;
  tVector<tSimLoopback> loopbacks_;
  tVector<tSimCounterFeeder> feeders_;

  u8* bitstream_;
  u32 bitstreamLength_;
  char* xml_;
  u32 xmlLength_;
  u32 downloads_;
  tSimBitfileFacts facts_;

  u32 state_;
  u32 errorBits_;
  u64 runDelayNs_;
  u64 selfStopNs_;
  u64 runAtNs_;   // a run write waits for this time; 0: none
  u64 stopAtNs_;  // the running program stops itself then; 0: never
  u64 childDelayNs_;
  u64 childrenReadyAtNs_;

  u32 irqAsserted_;
  u32 irqOnRun_;
  const void* irqOwner_;
  u32 eventsEnabled_;
  u32 eventsSignalled_;
  i32 sessionFault_;
  u8 logReads_;
  u32 lastInvoke1_;
};
