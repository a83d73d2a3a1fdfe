// A device for the serving-chain fuzz targets: it reads every byte of every
// payload and writes every byte of every buffer it is given.
#pragma once

#include <cstring>

#include "tavelsrv/device/tFpgaSession.h"

namespace fuzzing {

// Reads every byte of every payload and writes every byte of every buffer, so
// the sanitizer sees any size that reaches past what arrived.
class tTouchingDevice : public tFpgaSession {
 public:
  // Collects the XOR of the bytes touch reads. Without a lasting result the compiler could drop
  // those reads, and the sanitizer would have nothing to check.
  u8 sink = 0;
  u8 registers[64] = {};
  void touch(const void* p, u64 n) {
    for (u64 i = 0; i < n; ++i) sink ^= static_cast<const u8*>(p)[i];
  }
  // Skipping zero lengths keeps a null pointer away from memset, which may not take one even for
  // no bytes.
  void fill(void* p, u64 n) {
    if (n) memset(p, 0xA5, n);
  }

  void getString(u32, char* buffer, u32 size, u32* needed, tStatus&) override {
    if (needed) *needed = 5;
    if (buffer && size) buffer[0] = 0;
    fill(buffer, size);
  }
  // Attribute 16 answers 1, and any other attribute comes back as its own number.
  u32 get32(u32 attribute, tStatus&) override { return attribute == 16 ? 1 : attribute; }
  // The text must be NUL-terminated, and the terminator is read too.
  void setString(u32, const char* text, tStatus&) override { touch(text, strlen(text) + 1); }
  void set32(u32, u32, tStatus&) override {}
  // Both payloads are read by their stated lengths, so neither needs a terminator.
  void download(const u8* bits, u32 bitsLength, const char* xml, u32 xmlLength, u32,
                tStatus&) override {
    touch(bits, bitsLength);
    touch(xml, xmlLength);
  }
  void reset(tStatus&) override {}
  void configAddFifoInputEx(u32, u32, u32, const tFifoElementType* t, u32, tStatus&) override {
    touch(t, sizeof *t);
  }
  void configAddFifoOutputEx(u32, u32, u32, const tFifoElementType* t, u32, tStatus&) override {
    touch(t, sizeof *t);
  }
  void configSet(u32, tStatus&) override {}
  void eventEnable(u32, tStatus&) override {}
  void eventDisable(u32, tStatus&) override {}
  void eventWait(u32, u32, tStatus&) override {}
  // Neither pointer is tested, so callers must pass both.
  void fifoConfig(u32, u64, u64* a, u64* b, tStatus&) override { *a = *b = 1; }
  void fifoStart(u32, tStatus&) override {}
  void fifoStop(u32, tStatus&) override {}
  void fifoRead(u32, void* buffer, u32 count, const tFifoElementType* t, u32 timeout, u32* read,
                u32* remaining, tStatus& status) override {
    // Widening count first keeps the product from wrapping: 0x40000000 elements of 8 bytes are
    // 0x200000000 bytes, which would be 0 in 32 bits.
    fill(buffer, u64(count) * fifoElementSize(t->typeCode));
    *read = count;
    *remaining = 0;
    // An odd timeout reports an error after the buffer and both counts are written, so callers
    // also meet a failure that comes with data.
    if (timeout & 1) TAVEL_SET_STATUS(status, -50400);
  }
  void fifoWrite(u32, const void* buffer, u32 count, const tFifoElementType* t, u32, u32* remaining,
                 tStatus&) override {
    touch(buffer, u64(count) * fifoElementSize(t->typeCode));
    *remaining = 0;
  }
  // Leaves the element pointer and both counts as the caller set them.
  void fifoAcquireElements(u32, void**, u64, const tFifoElementType*, bool, u32, u32*, u32*,
                           tStatus&) override {}
  void fifoReleaseElements(u32, u64, tStatus&) override {}
  void fifoStopAll(tStatus&) override {}
  void reserved20(u64, u64, u64, tStatus&) override {}
  // The element width comes from flags here, not from a type descriptor as in the FIFO calls.
  void readBlock(u32, u32 count, void* buffer, u32 flags, tStatus&) override {
    fill(buffer, u64(count) * blockElementWidth(flags));
  }
  void writeBlock(u32, u32 count, const void* buffer, u32 flags, tStatus&) override {
    touch(buffer, u64(count) * blockElementWidth(flags));
  }
  u64 peek64(u32, tStatus&) override { return 1; }
  u32 peek32(u32, tStatus&) override { return 1; }
  u16 peek16(u32, tStatus&) override { return 1; }
  u8 peek8(u32, tStatus&) override { return 1; }
  void poke64(u32, u64, tStatus&) override {}
  void poke32(u32, u32, tStatus&) override {}
  void poke16(u32, u16, tStatus&) override {}
  void poke8(u32, u8, tStatus&) override {}
  u32 getRegisterWindowSize(tStatus&) override { return 0; }
  u64 mapRegisterWindow(u32, tStatus&) override { return 0; }
  void irqReserve(tStatus&) override {}
  void irqUnreserve(tStatus&) override {}
  // Reports the requested interrupts as asserted at once, so a wait never blocks the run.
  u32 irqWait(u32 irqs, u32, tStatus&) override { return irqs; }
  void invoke0(u64, u64, u64*, u64*, tStatus&) override {}
  void invoke1(u32, tStatus&) override {}
};

}  // namespace fuzzing
