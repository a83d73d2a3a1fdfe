// The device-session interface: the one way everything above the session table
// talks to a device, local, remote or the "NULL" pseudo-device.
#pragma once

#include <cstddef>

#include "tavelsrv/device/tFifoElementType.h"
#include "tavelsrv/tStatus.h"

// The device library implements this interface on its side of the library
// boundary, so the slot order is a contract: see tFpgaSessionOperations.h.
// Every operation takes the status last; results come back by value and are 0
// when the operation fails. An implementation does nothing once the status
// holds an error, unless it says otherwise.
class tFpgaSession {
 public:
  constexpr tFpgaSession() = default;
  tFpgaSession(const tFpgaSession&) = delete;
  tFpgaSession& operator=(const tFpgaSession&) = delete;

  // On -63080 needed tells how long the text is; ask again with needed + 1 bytes.
  virtual void getString(u32 attribute, char* buffer, u32 bufferSize, u32* needed,
                         tStatus& status) = 0;
  virtual u32 get32(u32 attribute, tStatus& status) = 0;
  virtual void setString(u32 attribute, const char* text, tStatus& status) = 0;
  virtual void set32(u32 attribute, u32 value, tStatus& status) = 0;
  virtual void download(const u8* bitstream, u32 bitstreamLength, const char* xml, u32 xmlLength,
                        u32 flags, tStatus& status) = 0;
  virtual void reset(tStatus& status) = 0;
  virtual void configAddFifoInputEx(u32 number, u32 baseAddress, u32 depth,
                                    const tFifoElementType* type, u32 bitstreamVersion,
                                    tStatus& status) = 0;
  virtual void configAddFifoOutputEx(u32 number, u32 baseAddress, u32 depth,
                                     const tFifoElementType* type, u32 bitstreamVersion,
                                     tStatus& status) = 0;
  // Commits the FIFO declarations; callers pass 0 after the last one.
  virtual void configSet(u32 value, tStatus& status) = 0;
  virtual void eventEnable(u32 event, tStatus& status) = 0;
  virtual void eventDisable(u32 event, tStatus& status) = 0;
  virtual void eventWait(u32 event, u32 timeout, tStatus& status) = 0;
  // Either output may be null.
  virtual void fifoConfig(u32 channel, u64 depth, u64* actualDepth, u64* second,
                          tStatus& status) = 0;
  virtual void fifoStart(u32 channel, tStatus& status) = 0;
  virtual void fifoStop(u32 channel, tStatus& status) = 0;
  // The counts are valid also on -50400, the FIFO time-out.
  virtual void fifoRead(u32 channel, void* buffer, u32 count, const tFifoElementType* type,
                        u32 timeout, u32* elementsRead, u32* elementsRemaining,
                        tStatus& status) = 0;
  virtual void fifoWrite(u32 channel, const void* buffer, u32 count, const tFifoElementType* type,
                         u32 timeout, u32* emptyElementsRemaining, tStatus& status) = 0;
  virtual void fifoAcquireElements(u32 channel, void** elements, u64 count,
                                   const tFifoElementType* type, bool forWrite, u32 timeout,
                                   u32* acquired, u32* remaining, tStatus& status) = 0;
  virtual void fifoReleaseElements(u32 channel, u64 count, tStatus& status) = 0;
  // Called before downloads and aborts.
  virtual void fifoStopAll(tStatus& status) = 0;
  // Keeps its slot for the device side; nothing here calls it.
  virtual void reserved20(u64 first, u64 second, u64 third, tStatus& status) = 0;
  // The element width in bytes is blockElementWidth(flags).
  virtual void readBlock(u32 offset, u32 count, void* buffer, u32 flags, tStatus& status) = 0;
  virtual void writeBlock(u32 offset, u32 count, const void* buffer, u32 flags,
                          tStatus& status) = 0;
  virtual u64 peek64(u32 offset, tStatus& status) = 0;
  virtual u32 peek32(u32 offset, tStatus& status) = 0;
  virtual u16 peek16(u32 offset, tStatus& status) = 0;
  virtual u8 peek8(u32 offset, tStatus& status) = 0;
  virtual void poke64(u32 offset, u64 value, tStatus& status) = 0;
  virtual void poke32(u32 offset, u32 value, tStatus& status) = 0;
  virtual void poke16(u32 offset, u16 value, tStatus& status) = 0;
  virtual void poke8(u32 offset, u8 value, tStatus& status) = 0;
  // 0 when no window can be mapped into this process.
  virtual u32 getRegisterWindowSize(tStatus& status) = 0;
  virtual u64 mapRegisterWindow(u32 size, tStatus& status) = 0;
  virtual void irqReserve(tStatus& status) = 0;
  virtual void irqUnreserve(tStatus& status) = 0;
  // Answers the asserted mask; the warning +63073 means the wait timed out.
  virtual u32 irqWait(u32 irqs, u32 timeout, tStatus& status) = 0;
  // Destroys the object through its deleting destructor. Never on a null
  // pointer (undefined in C++, whatever a body checks): owners call releaseSession.
  // Inline, so a library that implements sessions needs nothing of ours for it.
  virtual void release() { delete this; }
  // Reached only through IFpgaSession::invoke.
  virtual void invoke0(u64 in0, u64 in1, u64* out0, u64* out1, tStatus& status) = 0;
  virtual void invoke1(u32 value, tStatus& status) = 0;
  virtual ~tFpgaSession() = default;

  // Sessions live in the C heap: a failed allocation answers null instead of
  // throwing, and the deleting destructor gives the memory back with free.
  // The platform layer's allocator defines both, on either side of the boundary.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;
};

// The older FIFO declarations (the plain exports' and old peers') name the
// FIFO by its base address plus this.
constexpr u32 kLegacyFifoAddressOffset = 0x8000;

// The element width in bytes of a block transfer, from the low four bits of
// its flags; 0 when they name no width (1, 2, 4 or 8).
constexpr u32 blockElementWidth(u32 flags) {
  const u32 width = flags & 15u;
  return width == 1 || width == 2 || width == 4 || width == 8 ? width : 0;
}

// Gives a session back; null is allowed and does nothing.
inline void releaseSession(tFpgaSession* session) {
  if (session) session->release();
}
