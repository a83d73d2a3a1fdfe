// The two session objects a simulated board hands out: the device session
// (every operation reaches the board) and the small typed object whose only
// real operations give out a device session and release the object.
#pragma once

#include "outside/taveldevenum/tSimBoard.h"
#include "tavelsrv/IFpgaSession.h"

class tSimSession : public tFpgaSession {
 public:
  // Holds a reference to board for as long as it lives. Null when memory runs
  // out.
  [[nodiscard]] static tSimSession *create(tSimBoard *board);

#define TAVEL_SIM_UNPAREN(...) __VA_ARGS__
#define TAVEL_SIM_SESSION_FORWARD(slot, name, result, access, function, subFunction, parameters, \
                                  arguments)                                                     \
  result name parameters override { return board_->name(this, TAVEL_SIM_UNPAREN arguments); }
  TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_SIM_SESSION_FORWARD)
#undef TAVEL_SIM_SESSION_FORWARD

  ~tSimSession() override;

 private:
  explicit tSimSession(tSimBoard *board);
  tSimBoard *board_;
};

class tSimTypedSession : public IFpgaSession {
 public:
  [[nodiscard]] static tSimTypedSession *create(tSimBoard *board);

  u64 reserved() override { return 0; }
  // A new device session each time; it does not depend on this object staying
  // alive.
  tFpgaSession *getDeviceSession(u32 reserved, tStatus &status) override;
  void release() override { delete this; }
  ~tSimTypedSession() override;

  // Everything else is the business of the system's own typed session.
  IFpgaSession *openSharedSession(tStatus &status) override;
  void open(const char *bitfile, const char *signature, u32 attribute, tStatus &status) override;
  void close(u32 attribute, tStatus &status) override;
#define TAVEL_SIM_REFUSE_READ(Name, T) T read##Name(u32, u8, tStatus &status) override;
#define TAVEL_SIM_REFUSE_WRITE(Name, T) void write##Name(u32, T, u8, tStatus &status) override;
#define TAVEL_SIM_REFUSE_READ_ARRAY(Name, T) \
  void readArray##Name(u32, T *, u64, u8, tStatus &status) override;
#define TAVEL_SIM_REFUSE_WRITE_ARRAY(Name, T) \
  void writeArray##Name(u32, const T *, u64, u8, tStatus &status) override;
#define TAVEL_SIM_REFUSE_READ_FIFO(Name, T) \
  void readFifo##Name(u32, T *, u64, u32, u8 *, u64 *, tStatus &status) override;
#define TAVEL_SIM_REFUSE_WRITE_FIFO(Name, T) \
  void writeFifo##Name(u32, const T *, u64, u32, u8 *, u64 *, tStatus &status) override;
#define TAVEL_SIM_REFUSE_ACQUIRE_READ(Name, T)                                                 \
  void acquireFifoReadElements##Name(u32, T **, u64, u32, u8 *, u64 *, u64 *, tStatus &status) \
      override;
#define TAVEL_SIM_REFUSE_ACQUIRE_WRITE(Name, T)                                                 \
  void acquireFifoWriteElements##Name(u32, T **, u64, u32, u8 *, u64 *, u64 *, tStatus &status) \
      override;
  TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_REFUSE_READ)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_REFUSE_WRITE)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_REFUSE_READ_ARRAY)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_REFUSE_WRITE_ARRAY)
  void download(u8 *failed, tStatus &status) override;
  void reset(tStatus &status) override;
  void abort(tStatus &status) override;
  void run(u32 attribute, u8 *alreadyRunning, tStatus &status) override;
  void reserveIrqContext(tStatus &status) override;
  void unreserveIrqContext(tStatus &status) override;
  u32 waitOnIrqs(u32 irqs, u32 timeout, u8 *timedOut, tStatus &status) override;
  void acknowledgeIrqs(u32 irqs, tStatus &status) override;
  void configureFifo(u32 fifo, u64 depth, u64 *actualDepth, tStatus &status) override;
  void startFifo(u32 fifo, tStatus &status) override;
  void stopFifo(u32 fifo, tStatus &status) override;
  TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_REFUSE_READ_FIFO)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_REFUSE_WRITE_FIFO)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_REFUSE_ACQUIRE_READ)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_SIM_REFUSE_ACQUIRE_WRITE)
  void releaseFifoElements(u32 fifo, u64 count, tStatus &status) override;
  const char *getBitfileContents(tStatus &status) override;
  void getBitfileXml(char *buffer, u64 *size, tStatus &status) override;
  void getSignature(u32 *signature, u64 *count, tStatus &status) override;
  void findRegister(const char *name, i32 index, u32 *offset, tStatus &status) override;
  void findFifo(const char *name, i32 index, u32 *fifo, tStatus &status) override;
  void getP2PEndpoint(u32 fifo, u32 *endpoint, tStatus &status) override;
  void invoke(i32 kind, i32 operation, const void *in, u64 inSize, void *out, u64 outSize,
              tStatus &status) override;

  // Same heap as tFpgaSession: a failed allocation answers null, never throws.
  static void *operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void *memory) noexcept { freeOwnedBuffer(&memory); }

 private:
  explicit tSimTypedSession(tSimBoard *board);
  tSimBoard *board_;
};
