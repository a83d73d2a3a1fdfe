// The data operations of the typed session: registers, arrays, FIFOs,
// interrupts, the questions about the open bitfile and invoke. The eleven
// value types are one table; every typed slot is one template over it.
#include <cstring>
#include <type_traits>

#include "TaVelSrv/fpga/tFpgaControl.h"
#include "TaVelSrv/fpgasession/FpgaSession.h"
#include "TaVelSrv/fpgasession/tRegisterArrays.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

constexpr u32 kWaitForever = 0xFFFFFFFFu;
// An endless wait is a series of waits this long, with the entry's lock
// given up between them so that close and reset are never held up for long.
constexpr u32 kFifoSliceMs = 3000;
constexpr u32 kIrqSliceMs = 100;
// Operation 0 takes two u64 and answers two u64; operation 1 takes a single u32 and answers
// nothing.
constexpr u64 kInvokeOperation0Bytes = 16;
constexpr u64 kInvokeOperation1Bytes = 4;

// How a value type sits in registers.
enum class tForm {
  kBoolean,     // low byte of a 16- or 32-bit register, not normalised
  kByte,        // the same, unsigned
  kSignedByte,  // read as kByte; written sign-extended to 16 bits
  kHalf,        // low 16 bits of a 16- or 32-bit register
  kWord,        // one 32-bit register (floats by their bits)
  kDouble,      // two words of a block, high word first
};

// Carries the form and the FIFO code into the templates at compile time. The C++ type travels
// separately: U16 and I16 share kHalf and differ only in FIFO code and in T, while the width comes
// from sizeof(T).
template <tForm kForm, u32 kFifoCode>
struct tRow {
  static constexpr tForm form = kForm;
  static constexpr u32 fifoCode = kFifoCode;
};

// Form and FIFO element type code of each value type, in slot order.
// clang-format off
#define TAVEL_FPGA_VALUE_ROWS(X)               \
  X(Bool, tForm::kBoolean,    kFifoTypeI8)     \
  X(U8,   tForm::kByte,       kFifoTypeU8)     \
  X(U16,  tForm::kHalf,       kFifoTypeU16)    \
  X(U32,  tForm::kWord,       kFifoTypeU32)    \
  X(U64,  tForm::kDouble,     kFifoTypeU64)    \
  X(I8,   tForm::kSignedByte, kFifoTypeI8)     \
  X(I16,  tForm::kHalf,       kFifoTypeI16)    \
  X(I32,  tForm::kWord,       kFifoTypeI32)    \
  X(I64,  tForm::kDouble,     kFifoTypeI64)    \
  X(Sgl,  tForm::kWord,       kFifoTypeU32)    \
  X(Dbl,  tForm::kDouble,     kFifoTypeU64)
// clang-format on
#define TAVEL_FPGA_ROW(Name, form, code) using tRow##Name = tRow<form, code>;
// Makes tRowBool to tRowDbl. The slot bodies at the end of the file paste the same names together,
// so a new value type needs a row here before its slots compile.
TAVEL_FPGA_VALUE_ROWS(TAVEL_FPGA_ROW)
#undef TAVEL_FPGA_ROW

// The unsigned type of a value type's width: the array functions take these.
template <class T>
using tBitsOf = std::conditional_t<
    sizeof(T) == 1, u8,
    std::conditional_t<sizeof(T) == 2, u16, std::conditional_t<sizeof(T) == 4, u32, u64>>>;

// Copies the representation instead of converting the value, so 1.0f gives 0x3F800000 and not 1.
// The copy goes through the unsigned type, so widening adds zeros: an i8 of -2 gives 0xFE, and
// writeBits has to restore the sign where it is wanted.
template <class T>
u64 bitsOf(T value) {
  tBitsOf<T> bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The inverse of bitsOf. Narrowing to the unsigned type first picks the low bits whatever the byte
// order, and the sign then comes from the copy: 0xFE read as i8 is -2.
template <class T>
T valueOf(u64 bits) {
  const tBitsOf<T> narrow = static_cast<tBitsOf<T>>(bits);
  T value;
  memcpy(&value, &narrow, sizeof value);
  return value;
}

// The element width follows from T, in bits. Sgl gives kFifoTypeU32 with 32 and Dbl gives
// kFifoTypeU64 with 64, because floats pass through a FIFO as plain bits.
template <class T, class tRowOf>
constexpr tFifoElementType fifoType() {
  return {tRowOf::fifoCode, static_cast<u32>(sizeof(T) * 8), 0};
}

// Callers put this after the readiness guard in a short-circuit chain, so a null pointer is
// reported only on a session that is ready.
bool required(const void* pointer, tStatus& status) {
  if (pointer) return true;
  TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  return false;
}

bool sizeIs(u64 size, u64 expected, tStatus& status) {
  if (size == expected) return true;
  TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  return false;
}

}  // namespace

class tFpgaSessionData {
 public:
  // Guard steps 1 and 2: opened and bound, and the program not stopped by
  // an implicit enable removal.
  static bool ready(const FpgaSession& s, tStatus& status)
      TAVEL_REQUIRES_SHARED(s.entry_->entryLock()) {
    return s.ready(status) && !s.enableRemoved(status);
  }

  // REQUIRES: ready.
  static void checkTimeout(FpgaSession& s, u8 mayTimeOut, tStatus& status)
      TAVEL_REQUIRES_SHARED(s.entry_->entryLock()) {
    if (mayTimeOut) checkViControlTimeout(s.entry_, s.info_->viControlAddress(), status);
  }

  // The single-register accesses hold the entry's lock for reading too: a
  // reset takes the register window away under the exclusive lock, and the
  // information may be replaced by an open.
  template <class T, class tRowOf>
  static T read(FpgaSession& s, u32 offset, u8 mayTimeOut, tStatus& status) {
    tReadLockGuard hold(s.entry_->entryLock());
    if (!ready(s, status)) return T();
    const u64 bits = readBits<tRowOf::form>(s, offset & ~kMayTimeOutFlag, status);
    checkTimeout(s, mayTimeOut, status);
    return valueOf<T>(bits);
  }

  template <class T, class tRowOf>
  static void write(FpgaSession& s, u32 offset, T value, u8 mayTimeOut, tStatus& status) {
    tReadLockGuard hold(s.entry_->entryLock());
    if (!ready(s, status)) return;
    writeBits<tRowOf::form>(s, offset & ~kMayTimeOutFlag, bitsOf(value), status);
    checkTimeout(s, mayTimeOut, status);
  }

  template <class T, class tRowOf>
  static void readArray(FpgaSession& s, u32 offset, T* array, u64 count, u8 mayTimeOut,
                        tStatus& status) {
    tReadLockGuard hold(s.entry_->entryLock());
    if (!ready(s, status) || !required(array, status)) return;
    readElements<tRowOf::form>(s, offset, array, count, status);
    checkTimeout(s, mayTimeOut, status);
  }

  template <class T, class tRowOf>
  static void writeArray(FpgaSession& s, u32 offset, const T* array, u64 count, u8 mayTimeOut,
                         tStatus& status) {
    tReadLockGuard hold(s.entry_->entryLock());
    if (!ready(s, status) || !required(array, status)) return;
    writeElements<tRowOf::form>(s, offset, array, count, status);
    checkTimeout(s, mayTimeOut, status);
  }

  template <class T, class tRowOf>
  static void readFifo(FpgaSession& s, u32 fifo, T* data, u64 count, u32 timeout, u8* timedOut,
                       u64* elementsRemaining, tStatus& status) {
    static constexpr tFifoElementType kType = fifoType<T, tRowOf>();
    u32 remaining = 0;
    const bool timedOutHere =
        fifoLoop(s, timeout, flagUsable(timeout, timedOut), status,
                 [&](tFpgaSession* device, u32 slice, tStatus& st) {
                   u32 read = 0;
                   const u32 count32 = checkedSizeToU32(count, st);
                   device->fifoRead(fifo, data, count32, &kType, slice, &read, &remaining, st);
                 });
    if (timedOutHere) *timedOut = 1;
    if (elementsRemaining) *elementsRemaining = remaining;
  }

  template <class T, class tRowOf>
  static void writeFifo(FpgaSession& s, u32 fifo, const T* data, u64 count, u32 timeout,
                        u8* timedOut, u64* emptyElementsRemaining, tStatus& status) {
    static constexpr tFifoElementType kType = fifoType<T, tRowOf>();
    u32 remaining = 0;
    const bool timedOutHere =
        fifoLoop(s, timeout, flagUsable(timeout, timedOut), status,
                 [&](tFpgaSession* device, u32 slice, tStatus& st) {
                   const u32 count32 = checkedSizeToU32(count, st);
                   device->fifoWrite(fifo, data, count32, &kType, slice, &remaining, st);
                 });
    if (timedOutHere) *timedOut = 1;
    if (emptyElementsRemaining) *emptyElementsRemaining = remaining;
  }

  template <class T, class tRowOf>
  static void acquire(FpgaSession& s, bool forWrite, u32 fifo, T** elements, u64 count, u32 timeout,
                      u8* timedOut, u64* acquired, u64* elementsRemaining, tStatus& status) {
    static constexpr tFifoElementType kType = fifoType<T, tRowOf>();
    u32 got = 0;
    u32 remaining = 0;
    const bool timedOutHere =
        fifoLoop(s, timeout, elements && flagUsable(timeout, timedOut), status,
                 [&](tFpgaSession* device, u32 slice, tStatus& st) {
                   void* region = nullptr;
                   device->fifoAcquireElements(fifo, &region, count, &kType, forWrite, slice, &got,
                                               &remaining, st);
                   *elements = static_cast<T*>(region);
                 });
    if (timedOutHere) *timedOut = 1;
    if (elements && (status.isError() || timedOutHere)) {
      *elements = nullptr;
      got = 0;
    }
    if (acquired) *acquired = got;
    if (elementsRemaining) *elementsRemaining = remaining;
  }

  // An endless wait never sets the time-out flag, so it may be null then.
  static bool flagUsable(u32 timeout, const u8* timedOut) {
    return timedOut || timeout == kWaitForever;
  }

  // Each slice under the entry's lock for reading, given up between slices;
  // a close or an unbinding in between ends the wait with -63195. The
  // caller's pointers are judged after the guard (-52005 when not
  // argumentsValid). True when a finite wait timed out; the status is then
  // success.
  template <class tCall>
  static bool fifoLoop(FpgaSession& s, u32 timeout, bool argumentsValid, tStatus& status,
                       tCall call) {
    const u32 slice = timeout == kWaitForever ? kFifoSliceMs : timeout;
    bool first = true;
    for (;;) {
      tReadLockGuard hold(s.entry_->entryLock());
      // The time-out of the slice before is no longer news.
      if (!first) tStatus::clear(status);
      if (!stillReady(s, first, status)) return false;
      if (first && !argumentsValid) {
        TAVEL_SET_STATUS(status, kStatusInvalidArgument);
        return false;
      }
      first = false;
      // A warning carried in is dropped.
      tStatus::clear(status);
      call(s.deviceSession(), slice, status);
      if (timeout != kWaitForever || status.code != kStatusFifoTimedOut) break;
    }
    if (status.code != kStatusFifoTimedOut) return false;
    tStatus::clear(status);
    return true;
  }

  // ready for the first slice; for a later one the entry must still be this
  // object's.
  static bool stillReady(const FpgaSession& s, bool first, tStatus& status)
      TAVEL_REQUIRES_SHARED(s.entry_->entryLock()) {
    if (first) return ready(s, status);
    if (s.info_ && s.bound()) return true;
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
    return false;
  }

  static u32 waitOnIrqs(FpgaSession& s, u32 irqs, u32 timeout, u8* timedOut, tStatus& status) {
    const u32 slice = timeout == kWaitForever ? kIrqSliceMs : timeout;
    bool first = true;
    for (;;) {
      tReadLockGuard hold(s.entry_->entryLock());
      if (!stillReady(s, first, status)) return 0;
      if (first) {
        // The flag is written at once, so it is needed for every wait.
        if (!required(timedOut, status)) return 0;
        *timedOut = 0;
        if (!notShared(s, status)) return 0;
      }
      first = false;
      // A slice's own status, so that a warning carried in cannot hide the
      // time-out.
      tStatus wait;
      const u32 asserted = s.deviceSession()->irqWait(irqs, slice, wait);
      if (wait.code != kWarningIrqTimedOut) {
        if (!wait.isError()) *timedOut = 0;
        tStatus::merge(status, wait);
        return asserted;
      }
      *timedOut = 1;
      if (timeout != kWaitForever) return 0;
    }
  }

  // The weaker guard for reserving and unreserving an interrupt context: it asks for a device
  // session only, not for an open bitfile or an intact binding.
  static bool hasDevice(const FpgaSession& s, tStatus& status) {
    if (s.deviceSession()) return true;
    TAVEL_SET_STATUS(status, kStatusNotRunning);
    return false;
  }

  // A forwarder as information marks a shared session. Dereferences the information, so ready or
  // stillReady must have passed first.
  static bool notShared(const FpgaSession& s, tStatus& status) {
    if (!s.info_->isForwarder()) return true;
    TAVEL_SET_STATUS(status, kStatusNotAvailable);
    return false;
  }

 private:
  template <tForm kForm>
  static u64 readBits(FpgaSession& s, u32 offset, tStatus& status)
      TAVEL_REQUIRES_SHARED(s.entry_->entryLock()) {
    const tRegisterAccessTable& access = s.entry_->registersHeld();
    if constexpr (kForm == tForm::kDouble) {
      u32 words[2] = {0, 0};
      readRegisterBlock32Held(s.entry_, offset, 2, words, status);
      return static_cast<u64>(words[0]) << 32 | words[1];
    }
    if (kForm == tForm::kWord || !s.info_->is16BitBus()) {
      u32 word = 0;
      TAVEL_MERGE_CODE(status, access.read32(s.entry_, s.entry_->tag(), offset, &word));
      return kForm == tForm::kWord ? word : narrowed<kForm>(word);
    }
    u16 half = 0;
    TAVEL_MERGE_CODE(status, access.read16(s.entry_, s.entry_->tag(), offset, &half));
    return narrowed<kForm>(half);
  }

  // Drops whatever the register holds above the value: 0xFFFF8001 becomes 0x8001 as a half and
  // 0x01 as a byte. No sign is extended here; valueOf does that through T.
  template <tForm kForm>
  static u64 narrowed(u32 value) {
    return kForm == tForm::kHalf ? (value & 0xFFFFu) : (value & 0xFFu);
  }

  template <tForm kForm>
  static void writeBits(FpgaSession& s, u32 offset, u64 bits, tStatus& status)
      TAVEL_REQUIRES_SHARED(s.entry_->entryLock()) {
    const tRegisterAccessTable& access = s.entry_->registersHeld();
    if constexpr (kForm == tForm::kDouble) {
      const u32 words[2] = {static_cast<u32>(bits >> 32), static_cast<u32>(bits)};
      return writeRegisterBlock32Held(s.entry_, offset, 2, words, status);
    }
    u32 value = static_cast<u32>(bits);
    if (kForm == tForm::kBoolean || kForm == tForm::kByte) value &= 0xFFu;
    if (kForm == tForm::kSignedByte) value = static_cast<u16>(static_cast<i8>(bits));
    if (kForm == tForm::kHalf) value &= 0xFFFFu;
    if (kForm != tForm::kWord && s.info_->is16BitBus()) {
      TAVEL_MERGE_CODE(status,
                       access.write16(s.entry_, s.entry_->tag(), offset, static_cast<u16>(value)));
      return;
    }
    TAVEL_MERGE_CODE(status, access.write32(s.entry_, s.entry_->tag(), offset, value));
  }

  // The array functions of the element; floats travel by their bits.
  template <tForm kForm, class T>
  static void readElements(FpgaSession& s, u32 offset, T* array, u64 count, tStatus& status)
      TAVEL_REQUIRES_SHARED(s.entry_->entryLock()) {
    const u8 bus16 = s.info_->is16BitBus() ? 1 : 0;
    auto* elements = reinterpret_cast<tBitsOf<T>*>(array);
    if constexpr (kForm == tForm::kBoolean) {
      readBooleanArray(s.entry_, offset, elements, count, bus16, status);
    } else if constexpr (sizeof(T) == 1) {
      readArray8(s.entry_, offset, elements, count, bus16, status);
    } else if constexpr (sizeof(T) == 2) {
      readArray16(s.entry_, offset, elements, count, bus16, status);
    } else if constexpr (sizeof(T) == 4) {
      readArray32(s.entry_, offset, elements, count, status);
    } else {
      readArray64(s.entry_, offset, elements, count, status);
    }
  }

  template <tForm kForm, class T>
  static void writeElements(FpgaSession& s, u32 offset, const T* array, u64 count, tStatus& status)
      TAVEL_REQUIRES_SHARED(s.entry_->entryLock()) {
    const u8 bus16 = s.info_->is16BitBus() ? 1 : 0;
    const auto* elements = reinterpret_cast<const tBitsOf<T>*>(array);
    if constexpr (kForm == tForm::kBoolean) {
      writeBooleanArray(s.entry_, offset, elements, count, bus16, status);
    } else if constexpr (sizeof(T) == 1) {
      writeArray8(s.entry_, offset, elements, count, bus16, status);
    } else if constexpr (sizeof(T) == 2) {
      writeArray16(s.entry_, offset, elements, count, bus16, status);
    } else if constexpr (sizeof(T) == 4) {
      writeArray32(s.entry_, offset, elements, count, status);
    } else {
      writeArray64(s.entry_, offset, elements, count, status);
    }
  }
};

// The eight typed slots of each value type, each one line into the templates.
// clang-format off
#define TAVEL_FPGA_TYPED_BODIES(Name, T)                                                          \
  T FpgaSession::read##Name(u32 offset, u8 mayTimeOut, tStatus& status) {                         \
    return tFpgaSessionData::read<T, tRow##Name>(*this, offset, mayTimeOut, status);              \
  }                                                                                               \
  void FpgaSession::write##Name(u32 offset, T value, u8 mayTimeOut, tStatus& status) {            \
    tFpgaSessionData::write<T, tRow##Name>(*this, offset, value, mayTimeOut, status);             \
  }                                                                                               \
  void FpgaSession::readArray##Name(u32 offset, T* array, u64 count, u8 mayTimeOut,               \
                                    tStatus& status) {                                            \
    tFpgaSessionData::readArray<T, tRow##Name>(*this, offset, array, count, mayTimeOut, status);  \
  }                                                                                               \
  void FpgaSession::writeArray##Name(u32 offset, const T* array, u64 count, u8 mayTimeOut,        \
                                     tStatus& status) {                                           \
    tFpgaSessionData::writeArray<T, tRow##Name>(*this, offset, array, count, mayTimeOut, status); \
  }                                                                                               \
  void FpgaSession::readFifo##Name(u32 fifo, T* data, u64 count, u32 timeout, u8* timedOut,       \
                                   u64* elementsRemaining, tStatus& status) {                     \
    tFpgaSessionData::readFifo<T, tRow##Name>(*this, fifo, data, count, timeout, timedOut,        \
                                              elementsRemaining, status);                         \
  }                                                                                               \
  void FpgaSession::writeFifo##Name(u32 fifo, const T* data, u64 count, u32 timeout,              \
                                    u8* timedOut, u64* emptyElementsRemaining, tStatus& status) { \
    tFpgaSessionData::writeFifo<T, tRow##Name>(*this, fifo, data, count, timeout, timedOut,       \
                                               emptyElementsRemaining, status);                   \
  }                                                                                               \
  void FpgaSession::acquireFifoReadElements##Name(u32 fifo, T** elements, u64 count, u32 timeout, \
                                                  u8* timedOut, u64* acquired,                    \
                                                  u64* elementsRemaining, tStatus& status) {      \
    tFpgaSessionData::acquire<T, tRow##Name>(*this, false, fifo, elements, count, timeout,        \
                                             timedOut, acquired, elementsRemaining, status);      \
  }                                                                                               \
  void FpgaSession::acquireFifoWriteElements##Name(u32 fifo, T** elements, u64 count,             \
                                                   u32 timeout, u8* timedOut, u64* acquired,      \
                                                   u64* elementsRemaining, tStatus& status) {     \
    tFpgaSessionData::acquire<T, tRow##Name>(*this, true, fifo, elements, count, timeout,         \
                                             timedOut, acquired, elementsRemaining, status);      \
  }
// clang-format on
TAVEL_FPGA_VALUE_TYPES(TAVEL_FPGA_TYPED_BODIES)
#undef TAVEL_FPGA_TYPED_BODIES

void FpgaSession::reserveIrqContext(tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (tFpgaSessionData::hasDevice(*this, status)) deviceSession()->irqReserve(status);
}

void FpgaSession::unreserveIrqContext(tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (tFpgaSessionData::hasDevice(*this, status)) deviceSession()->irqUnreserve(status);
}

u32 FpgaSession::waitOnIrqs(u32 irqs, u32 timeout, u8* timedOut, tStatus& status) {
  return tFpgaSessionData::waitOnIrqs(*this, irqs, timeout, timedOut, status);
}

void FpgaSession::acknowledgeIrqs(u32 irqs, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (!tFpgaSessionData::ready(*this, status) || !tFpgaSessionData::notShared(*this, status))
    return;
  // Write one to clear.
  TAVEL_MERGE_CODE(
      status, entry_->registersHeld().write32(
                  entry_, entry_->tag(), info_->interruptStatusAddress() & ~kMayTimeOutFlag, irqs));
}

void FpgaSession::configureFifo(u32 fifo, u64 depth, u64* actualDepth, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (!tFpgaSessionData::ready(*this, status)) return;
  u64 second = 0;
  deviceSession()->fifoConfig(fifo, depth, actualDepth, &second, status);
}

void FpgaSession::startFifo(u32 fifo, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (tFpgaSessionData::ready(*this, status)) deviceSession()->fifoStart(fifo, status);
}

void FpgaSession::stopFifo(u32 fifo, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (tFpgaSessionData::ready(*this, status)) deviceSession()->fifoStop(fifo, status);
}

void FpgaSession::releaseFifoElements(u32 fifo, u64 count, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (tFpgaSessionData::ready(*this, status))
    deviceSession()->fifoReleaseElements(fifo, count, status);
}

const char* FpgaSession::getBitfileContents(tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (!ready(status)) return nullptr;
  const char* text = info_->bitfileText();
  if (!text) TAVEL_SET_STATUS(status, kStatusNothingRegistered);
  return text;
}

void FpgaSession::getBitfileXml(char* buffer, u64* size, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (!ready(status) || !required(size, status)) return;
  i32 code = 0;
  info_->writeXml(buffer, size, &code);
  TAVEL_MERGE_CODE(status, code);
}

void FpgaSession::getSignature(u32* signature, u64* count, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (!ready(status) || !required(signature, status) || !required(count, status)) return;
  if (*count >= kSignatureWords) {
    memcpy(signature, info_->signature(), kSignatureWords * sizeof(u32));
  } else {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  }
  *count = kSignatureWords;
}

void FpgaSession::findRegister(const char* name, i32 index, u32* offset, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (!ready(status) || !required(name, status) || !required(offset, status)) return;
  i32 code = 0;
  info_->findRegister(name, index, offset, &code);
  TAVEL_MERGE_CODE(status, code);
}

void FpgaSession::findFifo(const char* name, i32 index, u32* fifo, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (!ready(status) || !required(name, status) || !required(fifo, status)) return;
  i32 code = 0;
  info_->findFifo(name, index, fifo, &code);
  TAVEL_MERGE_CODE(status, code);
}

void FpgaSession::getP2PEndpoint(u32 fifo, u32* endpoint, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (!tFpgaSessionData::ready(*this, status) || !required(endpoint, status)) return;
  if (fifo >= tDeviceAttribute::tNumeric::kP2PEndpointFifos) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  *endpoint = deviceSession()->get32(tDeviceAttribute::tNumeric::p2pEndpoint(fifo), status);
}

void FpgaSession::invoke(i32 kind, i32 operation, const void* in, u64 inSize, void* out,
                         u64 outSize, tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (!ready(status)) return;
  if (kind != 0 || (operation != 0 && operation != 1)) {
    TAVEL_SET_STATUS(status, kStatusNotAvailable);
    return;
  }
  // Nothing of in or out is touched once a size is wrong.
  if (operation == 1) {
    if (!sizeIs(inSize, kInvokeOperation1Bytes, status) || !required(in, status)) return;
    u32 value = 0;
    memcpy(&value, in, sizeof value);
    deviceSession()->invoke1(value, status);
    return;
  }
  if (!sizeIs(inSize, kInvokeOperation0Bytes, status) ||
      !sizeIs(outSize, kInvokeOperation0Bytes, status) || !required(in, status) ||
      !required(out, status))
    return;
  u64 input[2];
  memcpy(input, in, sizeof input);
  // The outputs go back whatever the device said, as far as it set them.
  u64 output[2] = {0, 0};
  deviceSession()->invoke0(input[0], input[1], &output[0], &output[1], status);
  memcpy(out, output, sizeof output);
}
