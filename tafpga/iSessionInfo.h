// What an FPGA session takes from its bitfile, derived once when the session
// opens. Statuses are the caller's i32 word: an operation sets a code only
// while the word holds no error.
#pragma once

#include "tafpga/tDmaChannel.h"
#include "tamur/tKvString.h"

// Bit 31 of a register offset that findRegister answers: an access to that
// register may time out. The register itself is at the offset without it.
constexpr u32 kMayTimeOutFlag = 0x80000000u;
// The signature of a bitfile, and of what a device has loaded, in words.
constexpr u32 kSignatureWords = 4;

// Every operation after isForwarder, in slot order, described once:
// X(result, name, parameters, arguments, qualifier).
// clang-format off
#define TAVEL_SESSION_INFO_OPERATIONS(X)                                                     \
  X(bool, allowImplicitEnableRemoval, (), (), const)                                         \
  X(bool, resetNotSupported, (), (), const)                                                  \
  X(bool, abortNotSupported, (), (), const)                                                  \
  /* True when any of the three before it is. */                                             \
  X(bool, hasRunRestrictions, (), (), const)                                                 \
  /* The cached state of the FPGA program, -1 until it is known. */                          \
  X(i32*, viStateCell, (), (), )                                                             \
  X(const char*, personality, (), (), const)                                                 \
  X(u32, interruptEnableAddress, (), (), const)                                              \
  X(u32, interruptStatusAddress, (), (), const)                                              \
  X(u32, viControlAddress, (), (), const)                                                    \
  X(u32, diagramResetAddress, (), (), const)                                                 \
  X(u32, busWidth, (), (), const)                                                            \
  X(u32, viSignatureAddress, (), (), const)                                                  \
  X(bool, autoRunWhenDownloaded, (), (), const)                                              \
  /* kSignatureWords words. */                                                               \
  X(const u32*, signature, (), (), const)                                                    \
  X(const char*, bitfileText, (), (), const)                                                 \
  X(const char*, compilationResultsTreeText, (), (), const)                                  \
  X(tKvString, bitstream, (i32* status), (status), )                                         \
  /* -52005 and *size = the size needed when *size is smaller; returns the code. */          \
  X(i32, writeXml, (char* buffer, u64* size, i32* status), (buffer, size, status), )         \
  /* The same text, its terminating zero byte included. */                                   \
  X(tKvString, xml, (i32* status), (status), )                                               \
  /* Index -1 only; bit 31 of *offset marks an access that may time out. */                  \
  X(void, findRegister, (const char* name, i32 index, u32* offset, i32* status),             \
    (name, index, offset, status), )                                                         \
  X(void, findFifo, (const char* name, i32 index, u32* fifo, i32* status),                   \
    (name, index, fifo, status), )                                                           \
  X(u32, bitstreamVersion, (), (), const)                                                    \
  X(const char*, targetClass, (), (), const)                                                 \
  X(tAutoArray, dmaChannels, (i32* status), (status), )                                      \
  X(bool, is16BitBus, (), (), const)                                                         \
  X(bool, hasZynqBsEnablePatch, (), (), const)
// clang-format on

#define TAVEL_SESSION_INFO_DECLARE(result, name, parameters, arguments, qualifier) \
  virtual result name parameters qualifier = 0;
#define TAVEL_SESSION_INFO_COUNT(result, name, parameters, arguments, qualifier) +1

class iSessionInfo {
 public:
  virtual ~iSessionInfo() = default;
  virtual bool isForwarder() const = 0;
  TAVEL_SESSION_INFO_OPERATIONS(TAVEL_SESSION_INFO_DECLARE)

 protected:
  iSessionInfo() = default;
  iSessionInfo(const iSessionInfo&) = delete;
  iSessionInfo& operator=(const iSessionInfo&) = delete;
};

// The destructor, isForwarder and the table.
constexpr u32 kSessionInfoOperationCount =
    2 TAVEL_SESSION_INFO_OPERATIONS(TAVEL_SESSION_INFO_COUNT);
static_assert(kSessionInfoOperationCount == 28, "iSessionInfo has 28 operations");
