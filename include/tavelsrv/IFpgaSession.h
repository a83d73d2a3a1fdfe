// The typed FPGA session: opens a device with a bitfile, runs, aborts and resets
// the FPGA program, and reads and writes its registers, arrays and FIFOs. The
// device library hands out objects of this interface for its own devices too,
// so its 114 slots are a contract.
#pragma once

#include "tavelsrv/tStatus.h"
#include "tavelsrv/tavelsrv.h"

class tFpgaSession;

// The value types of the typed groups, in the order every group uses.
// M(X, Name, T): Bool is a u8 holding 0 or 1, Sgl and Dbl are 32- and 64-bit floats.
#define TAVEL_FPGA_EACH_VALUE_TYPE(M, X) \
  M(X, Bool, u8)                         \
  M(X, U8, u8)                           \
  M(X, U16, u16)                         \
  M(X, U32, u32)                         \
  M(X, U64, u64)                         \
  M(X, I8, i8)                           \
  M(X, I16, i16)                         \
  M(X, I32, i32)                         \
  M(X, I64, i64)                         \
  M(X, Sgl, float)                       \
  M(X, Dbl, double)
#define TAVEL_FPGA_APPLY_VALUE_TYPE(X, Name, T) X(Name, T)
// X(Name, T) for each value type.
#define TAVEL_FPGA_VALUE_TYPES(X) TAVEL_FPGA_EACH_VALUE_TYPE(TAVEL_FPGA_APPLY_VALUE_TYPE, X)

// clang-format off
// One typed operation of each group, as X(result, name, parameters).
#define TAVEL_FPGA_OP_READ(X, Name, T) X(T, read##Name, (u32 offset, u8 mayTimeOut, tStatus& status))
#define TAVEL_FPGA_OP_WRITE(X, Name, T)                                                            \
  X(void, write##Name, (u32 offset, T value, u8 mayTimeOut, tStatus& status))
#define TAVEL_FPGA_OP_READ_ARRAY(X, Name, T)                                                       \
  X(void, readArray##Name, (u32 offset, T* array, u64 count, u8 mayTimeOut, tStatus& status))
#define TAVEL_FPGA_OP_WRITE_ARRAY(X, Name, T)                                                      \
  X(void, writeArray##Name,                                                                        \
    (u32 offset, const T* array, u64 count, u8 mayTimeOut, tStatus& status))
#define TAVEL_FPGA_OP_READ_FIFO(X, Name, T)                                                        \
  X(void, readFifo##Name,                                                                          \
    (u32 fifo, T* data, u64 count, u32 timeout, u8* timedOut, u64* elementsRemaining,              \
     tStatus& status))
#define TAVEL_FPGA_OP_WRITE_FIFO(X, Name, T)                                                       \
  X(void, writeFifo##Name,                                                                         \
    (u32 fifo, const T* data, u64 count, u32 timeout, u8* timedOut, u64* emptyElementsRemaining,   \
     tStatus& status))
#define TAVEL_FPGA_OP_ACQUIRE_READ(X, Name, T)                                                     \
  X(void, acquireFifoReadElements##Name,                                                           \
    (u32 fifo, T** elements, u64 count, u32 timeout, u8* timedOut, u64* acquired,                  \
     u64* elementsRemaining, tStatus& status))
#define TAVEL_FPGA_OP_ACQUIRE_WRITE(X, Name, T)                                                    \
  X(void, acquireFifoWriteElements##Name,                                                          \
    (u32 fifo, T** elements, u64 count, u32 timeout, u8* timedOut, u64* acquired,                  \
     u64* elementsRemaining, tStatus& status))

// Every slot but the destructor, in slot order, described once. C(...) are the
// session's own operations (open, run, reset and the like), D(...) the data
// operations; both as (result, name, parameters). Every operation but
// reserved and release takes the status last.
#define TAVEL_IFPGA_SESSION_OPERATIONS(C, D)                                                       \
  /* 0: no effect, answers 0. */                                                                   \
  C(u64, reserved, ())                                                                             \
  /* 1: the device session underneath; the caller gives it back with its release. */               \
  C(tFpgaSession*, getDeviceSession, (u32 reserved, tStatus& status))                              \
  /* 2: a second session on the same device sharing this one's bitfile information, which it      \
     keeps when this one is opened again or released. */                                          \
  C(IFpgaSession*, openSharedSession, (tStatus& status))                                           \
  /* 3: bitfile is a path, or the text itself when bit 30 of attribute is set. */                  \
  C(void, open, (const char* bitfile, const char* signature, u32 attribute, tStatus& status))      \
  /* 4: destroys the object whatever the status says; bit 0 of attribute keeps the FPGA            \
     unreset. */                                                                                   \
  C(void, close, (u32 attribute, tStatus& status))                                                 \
  /* 5: destroys the object. Never on a null pointer: owners call releaseSession. */               \
  C(void, release, ())                                                                             \
  /* 6-16, 17-27, 28-38, 39-49. */                                                                 \
  TAVEL_FPGA_EACH_VALUE_TYPE(TAVEL_FPGA_OP_READ, D)                                                \
  TAVEL_FPGA_EACH_VALUE_TYPE(TAVEL_FPGA_OP_WRITE, D)                                               \
  TAVEL_FPGA_EACH_VALUE_TYPE(TAVEL_FPGA_OP_READ_ARRAY, D)                                          \
  TAVEL_FPGA_EACH_VALUE_TYPE(TAVEL_FPGA_OP_WRITE_ARRAY, D)                                         \
  /* 50: *failed = 1 when the configure sequence fails. */                                         \
  C(void, download, (u8* failed, tStatus& status))                                                 \
  /* 51-53. */                                                                                     \
  C(void, reset, (tStatus& status))                                                                \
  C(void, abort, (tStatus& status))                                                                \
  /* Bit 0 of attribute waits until the FPGA program has stopped. */                               \
  C(void, run, (u32 attribute, u8* alreadyRunning, tStatus& status))                               \
  /* 54-57. */                                                                                     \
  D(void, reserveIrqContext, (tStatus& status))                                                    \
  D(void, unreserveIrqContext, (tStatus& status))                                                  \
  D(u32, waitOnIrqs, (u32 irqs, u32 timeout, u8* timedOut, tStatus& status))                       \
  D(void, acknowledgeIrqs, (u32 irqs, tStatus& status))                                            \
  /* 58-60. */                                                                                     \
  D(void, configureFifo, (u32 fifo, u64 depth, u64* actualDepth, tStatus& status))                 \
  D(void, startFifo, (u32 fifo, tStatus& status))                                                  \
  D(void, stopFifo, (u32 fifo, tStatus& status))                                                   \
  /* 61-71, 72-82, 83-93, 94-104. */                                                               \
  TAVEL_FPGA_EACH_VALUE_TYPE(TAVEL_FPGA_OP_READ_FIFO, D)                                           \
  TAVEL_FPGA_EACH_VALUE_TYPE(TAVEL_FPGA_OP_WRITE_FIFO, D)                                          \
  TAVEL_FPGA_EACH_VALUE_TYPE(TAVEL_FPGA_OP_ACQUIRE_READ, D)                                        \
  TAVEL_FPGA_EACH_VALUE_TYPE(TAVEL_FPGA_OP_ACQUIRE_WRITE, D)                                       \
  /* 105. */                                                                                       \
  D(void, releaseFifoElements, (u32 fifo, u64 count, tStatus& status))                             \
  /* 106-111. */                                                                                   \
  D(const char*, getBitfileContents, (tStatus& status))                                            \
  D(void, getBitfileXml, (char* buffer, u64* size, tStatus& status))                               \
  D(void, getSignature, (u32* signature, u64* count, tStatus& status))                             \
  D(void, findRegister, (const char* name, i32 index, u32* offset, tStatus& status))               \
  D(void, findFifo, (const char* name, i32 index, u32* fifo, tStatus& status))                     \
  D(void, getP2PEndpoint, (u32 fifo, u32* endpoint, tStatus& status))                              \
  /* 112: kind 0 with operation 0 or 1 reaches the device session's invoke0 or invoke1. */         \
  D(void, invoke,                                                                                  \
    (i32 kind, i32 operation, const void* in, u64 inSize, void* out, u64 outSize,                  \
     tStatus& status))
// clang-format on

#define TAVEL_IFPGA_SESSION_DECLARE_ABSTRACT(result, name, parameters) \
  virtual result name parameters = 0;
#define TAVEL_IFPGA_SESSION_COUNT(result, name, parameters) +1

class IFpgaSession {
 public:
  IFpgaSession() = default;
  IFpgaSession(const IFpgaSession&) = delete;
  IFpgaSession& operator=(const IFpgaSession&) = delete;

  TAVEL_IFPGA_SESSION_OPERATIONS(TAVEL_IFPGA_SESSION_DECLARE_ABSTRACT,
                                 TAVEL_IFPGA_SESSION_DECLARE_ABSTRACT)
  // 113.
  virtual ~IFpgaSession() = default;
};

// The slots of the table and the destructor.
static_assert(1 TAVEL_IFPGA_SESSION_OPERATIONS(TAVEL_IFPGA_SESSION_COUNT,
                                               TAVEL_IFPGA_SESSION_COUNT) == 114,
              "IFpgaSession has 114 slots");
#undef TAVEL_IFPGA_SESSION_DECLARE_ABSTRACT

// Gives a typed session back; null is allowed and does nothing.
inline void releaseSession(IFpgaSession* session) {
  if (session) session->release();
}

// The typed session's exports; each returns a status code. The handle comes
// from the session-handle library and stays the caller's.
extern "C" {
// Binds a new device session for resource to the entry of handle session and
// hands out the typed session in *out; open it with a bitfile next. -52005 for
// a null argument or a handle of 0, -52003 when the handle's entry holds a
// session already (nothing is touched then). Any other failure gives the
// handle back to the session-handle library.
TAVELSRV_API i32 TaVelSrv_open_IFpgaSession(const char* resource, u32 session, IFpgaSession** out);
// Binds a device session opened elsewhere to handle session without taking
// it over: close or unpopulate the handle before releasing the session.
TAVELSRV_API i32 TaVelSrv_populate_traditionalSession(u32 session, tFpgaSession* deviceSession);
// Unbinds it again without releasing it.
TAVELSRV_API i32 TaVelSrv_unpopulate_traditionalSession(u32 session);
}
