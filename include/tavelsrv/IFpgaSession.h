// The typed FPGA session: opens a device with a bitfile, runs, aborts and resets
// the FPGA program, and reads and writes its registers, arrays and FIFOs. The
// device library hands out objects of this interface for its own devices too,
// so its 114 slots are a contract.
#pragma once

#include "tavelsrv/tStatus.h"

class tFpgaSession;

// The value types of the typed groups, in the order every group uses.
// X(Name, T): Bool is a u8 holding 0 or 1, Sgl and Dbl are 32- and 64-bit floats.
#define TAVEL_FPGA_VALUE_TYPES(X) \
  X(Bool, u8)                     \
  X(U8, u8)                       \
  X(U16, u16)                     \
  X(U32, u32)                     \
  X(U64, u64)                     \
  X(I8, i8)                       \
  X(I16, i16)                     \
  X(I32, i32)                     \
  X(I64, i64)                     \
  X(Sgl, float)                   \
  X(Dbl, double)

#define TAVEL_FPGA_DECLARE_READ(Name, T) \
  virtual T read##Name(u32 offset, u8 mayTimeOut, tStatus& status) = 0;
#define TAVEL_FPGA_DECLARE_WRITE(Name, T) \
  virtual void write##Name(u32 offset, T value, u8 mayTimeOut, tStatus& status) = 0;
#define TAVEL_FPGA_DECLARE_READ_ARRAY(Name, T) \
  virtual void readArray##Name(u32 offset, T* array, u64 count, u8 mayTimeOut, tStatus& status) = 0;
#define TAVEL_FPGA_DECLARE_WRITE_ARRAY(Name, T)                                       \
  virtual void writeArray##Name(u32 offset, const T* array, u64 count, u8 mayTimeOut, \
                                tStatus& status) = 0;
#define TAVEL_FPGA_DECLARE_READ_FIFO(Name, T)                                          \
  virtual void readFifo##Name(u32 fifo, T* data, u64 count, u32 timeout, u8* timedOut, \
                              u64* elementsRemaining, tStatus& status) = 0;
#define TAVEL_FPGA_DECLARE_WRITE_FIFO(Name, T)                                                \
  virtual void writeFifo##Name(u32 fifo, const T* data, u64 count, u32 timeout, u8* timedOut, \
                               u64* emptyElementsRemaining, tStatus& status) = 0;
#define TAVEL_FPGA_DECLARE_ACQUIRE_READ(Name, T)                                                  \
  virtual void acquireFifoReadElements##Name(u32 fifo, T** elements, u64 count, u32 timeout,      \
                                             u8* timedOut, u64* acquired, u64* elementsRemaining, \
                                             tStatus& status) = 0;
#define TAVEL_FPGA_DECLARE_ACQUIRE_WRITE(Name, T)                                                  \
  virtual void acquireFifoWriteElements##Name(u32 fifo, T** elements, u64 count, u32 timeout,      \
                                              u8* timedOut, u64* acquired, u64* elementsRemaining, \
                                              tStatus& status) = 0;

// Every operation but reserved, release and the destructor takes the status last.
class IFpgaSession {
 public:
  IFpgaSession() = default;
  IFpgaSession(const IFpgaSession&) = delete;
  IFpgaSession& operator=(const IFpgaSession&) = delete;

  // 0: no effect, answers 0.
  virtual u64 reserved() = 0;
  // 1: the device session underneath; the caller gives it back with its release.
  virtual tFpgaSession* getDeviceSession(u32 reserved, tStatus& status) = 0;
  // 2: a second session on the same device sharing this one's bitfile information.
  virtual IFpgaSession* openSharedSession(tStatus& status) = 0;
  // 3: bitfile is a path, or the text itself when bit 30 of attribute is set.
  virtual void open(const char* bitfile, const char* signature, u32 attribute, tStatus& status) = 0;
  // 4: destroys the object whatever the status says; bit 0 of attribute keeps the FPGA unreset.
  virtual void close(u32 attribute, tStatus& status) = 0;
  // 5: destroys the object. Never on a null pointer: owners call releaseSession.
  virtual void release() = 0;
  // 6-16, 17-27, 28-38, 39-49.
  TAVEL_FPGA_VALUE_TYPES(TAVEL_FPGA_DECLARE_READ)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_FPGA_DECLARE_WRITE)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_FPGA_DECLARE_READ_ARRAY)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_FPGA_DECLARE_WRITE_ARRAY)
  // 50.
  virtual void download(u8* failed, tStatus& status) = 0;
  // 51-53.
  virtual void reset(tStatus& status) = 0;
  virtual void abort(tStatus& status) = 0;
  // Bit 0 of attribute waits until the FPGA program has stopped.
  virtual void run(u32 attribute, u8* alreadyRunning, tStatus& status) = 0;
  // 54-57.
  virtual void reserveIrqContext(tStatus& status) = 0;
  virtual void unreserveIrqContext(tStatus& status) = 0;
  virtual u32 waitOnIrqs(u32 irqs, u32 timeout, u8* timedOut, tStatus& status) = 0;
  virtual void acknowledgeIrqs(u32 irqs, tStatus& status) = 0;
  // 58-60.
  virtual void configureFifo(u32 fifo, u64 depth, u64* actualDepth, tStatus& status) = 0;
  virtual void startFifo(u32 fifo, tStatus& status) = 0;
  virtual void stopFifo(u32 fifo, tStatus& status) = 0;
  // 61-71, 72-82, 83-93, 94-104.
  TAVEL_FPGA_VALUE_TYPES(TAVEL_FPGA_DECLARE_READ_FIFO)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_FPGA_DECLARE_WRITE_FIFO)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_FPGA_DECLARE_ACQUIRE_READ)
  TAVEL_FPGA_VALUE_TYPES(TAVEL_FPGA_DECLARE_ACQUIRE_WRITE)
  // 105.
  virtual void releaseFifoElements(u32 fifo, u64 count, tStatus& status) = 0;
  // 106-111.
  virtual const char* getBitfileContents(tStatus& status) = 0;
  virtual void getBitfileXml(char* buffer, u64* size, tStatus& status) = 0;
  virtual void getSignature(u32* signature, u64* count, tStatus& status) = 0;
  virtual void findRegister(const char* name, i32 index, u32* offset, tStatus& status) = 0;
  virtual void findFifo(const char* name, i32 index, u32* fifo, tStatus& status) = 0;
  virtual void getP2PEndpoint(u32 fifo, u32* endpoint, tStatus& status) = 0;
  // 112: kind 0 with operation 0 or 1 reaches the device session's invoke0 or invoke1.
  virtual void invoke(i32 kind, i32 operation, const void* in, u64 inSize, void* out, u64 outSize,
                      tStatus& status) = 0;
  // 113.
  virtual ~IFpgaSession() = default;
};

#undef TAVEL_FPGA_DECLARE_READ
#undef TAVEL_FPGA_DECLARE_WRITE
#undef TAVEL_FPGA_DECLARE_READ_ARRAY
#undef TAVEL_FPGA_DECLARE_WRITE_ARRAY
#undef TAVEL_FPGA_DECLARE_READ_FIFO
#undef TAVEL_FPGA_DECLARE_WRITE_FIFO
#undef TAVEL_FPGA_DECLARE_ACQUIRE_READ
#undef TAVEL_FPGA_DECLARE_ACQUIRE_WRITE

// Gives a typed session back; null is allowed and does nothing.
inline void releaseSession(IFpgaSession* session) {
  if (session) session->release();
}
