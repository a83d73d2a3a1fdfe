#include "TaVelSrv/fpga/tRegisterArrays.h"

#include "TaVelSrv/fpga/tFpgaControl.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

constexpr u32 kMayTimeOutFlag = 0x80000000u;
constexpr u32 kBlockFlags32 = 4;
constexpr u64 kMaxBlockWords = 0xFFFFFFFFull;
constexpr u32 kViControlTimedOutBit = 1u << 4;

// For example, 0x80018004 becomes 0x00018004.
u32 registerOffset(u32 offset) { return offset & ~kMayTimeOutFlag; }

// Elements of bits each, kElementsPerWord to a word. Booleans are 1 bit.
template <class T, u32 kBits>
struct tPacking {
  static constexpr u32 kPerWord = 32 / kBits;
  // The width of 32 is handled apart because shifting a 32-bit value by 32 is undefined. For 8
  // bits this gives 0xFF.
  static constexpr u32 kMask = kBits == 32 ? ~0u : (1u << kBits) - 1;
  // Booleans are tested rather than masked: a byte of 2 counts as true, while its lowest bit alone
  // would give 0.
  static u32 bitsOf(T element) { return kBits == 1 ? (element != 0) : (element & kMask); }
  static T elementOf(u32 bits) { return static_cast<T>(bits & kMask); }

  // One register: element 0 highest, the last in the lowest bits.
  static u32 packRegister(const T* elements, u64 count) {
    u32 value = 0;
    for (u64 i = 0; i < count; ++i)
      value = kBits == 32 ? bitsOf(elements[i]) : (value << kBits) | bitsOf(elements[i]);
    return value;
  }
  static void unpackRegister(u32 value, T* elements, u64 count) {
    for (u64 i = 0; i < count; ++i) elements[i] = elementOf(value >> ((count - 1 - i) * kBits));
  }
  // Counts are the caller's: compared, never multiplied, so none wraps.
  static bool fitsRegister(u64 count, u32 registerBits) { return count <= registerBits / kBits; }
  // A block: element 0 in the top bits of word 0; a last partial word is
  // filled from the top.
  static u64 words(u64 count) { return count / kPerWord + (count % kPerWord != 0); }
  static u32 shiftOf(u64 i) { return 32 - kBits * static_cast<u32>(i % kPerWord + 1); }
  static void packBlock(const T* elements, u64 count, u32* block) {
    for (u64 w = 0; w < words(count); ++w) block[w] = 0;
    for (u64 i = 0; i < count; ++i) block[i / kPerWord] |= bitsOf(elements[i]) << shiftOf(i);
  }
  static void unpackBlock(const u32* block, T* elements, u64 count) {
    for (u64 i = 0; i < count; ++i) elements[i] = elementOf(block[i / kPerWord] >> shiftOf(i));
  }
};

// The words of one block transfer, in the C heap; -52005 above the block
// functions' limit, with nothing allocated.
class tBlockWords {
 public:
  tBlockWords(u64 count, tStatus& status)
      : words_(count > kMaxBlockWords
                   ? nullptr
                   : static_cast<u32*>(allocateWithStatus((count ? count : 1) * 4, status))) {
    if (count > kMaxBlockWords) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  }
  ~tBlockWords() {
    void* p = words_;
    freeOwnedBuffer(&p);
  }
  tBlockWords(const tBlockWords&) = delete;
  tBlockWords& operator=(const tBlockWords&) = delete;
  u32* get() const { return words_; }

 private:
  u32* words_;
};

// The register of a single-register array: 16 bits when the bus is and the
// elements fit, else 32.
i32 readRegister(tTableEntry* entry, u32 offset, bool narrow, u32* value)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  const tRegisterAccessTable& access = entry->registersHeld();
  if (!narrow) return access.read32(entry, entry->tag(), registerOffset(offset), value);
  u16 half = 0;
  const i32 code = access.read16(entry, entry->tag(), registerOffset(offset), &half);
  *value = half;
  return code;
}

i32 writeRegister(tTableEntry* entry, u32 offset, bool narrow, u32 value)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  const tRegisterAccessTable& access = entry->registersHeld();
  if (!narrow) return access.write32(entry, entry->tag(), registerOffset(offset), value);
  return access.write16(entry, entry->tag(), registerOffset(offset), static_cast<u16>(value));
}

template <class T, u32 kBits>
i32 readPacked(tTableEntry* entry, u32 offset, T* elements, u64 count, bool bus16,
               bool emptyIsRegister) TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  using P = tPacking<T, kBits>;
  if (!elements) return kStatusInvalidArgument;
  if ((count || emptyIsRegister) && P::fitsRegister(count, 32)) {
    u32 value = 0;
    const i32 code = readRegister(entry, offset, bus16 && P::fitsRegister(count, 16), &value);
    if (code >= 0) P::unpackRegister(value, elements, count);
    return code;
  }
  tStatus status;
  tBlockWords words(P::words(count), status);
  if (status.isError()) return status.code;
  const i32 code = readRegisterBlock32Held(entry, offset, P::words(count), words.get());
  if (code >= 0) P::unpackBlock(words.get(), elements, count);
  return code;
}

template <class T, u32 kBits>
i32 writePacked(tTableEntry* entry, u32 offset, const T* elements, u64 count, bool bus16,
                bool emptyIsRegister) TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  using P = tPacking<T, kBits>;
  if (!elements && count) return kStatusInvalidArgument;
  if ((count || emptyIsRegister) && P::fitsRegister(count, 32))
    return writeRegister(entry, offset, bus16 && P::fitsRegister(count, 16),
                         P::packRegister(elements, count));
  tStatus status;
  tBlockWords words(P::words(count), status);
  if (status.isError()) return status.code;
  P::packBlock(elements, count, words.get());
  return writeRegisterBlock32Held(entry, offset, P::words(count), words.get());
}

// Two words an element; a count whose block would pass the limit gives a
// word count past it, which the block refuses.
u64 wordsOf64(u64 count) { return count > kMaxBlockWords / 2 ? kMaxBlockWords + 1 : 2 * count; }

using tBooleans = tPacking<u8, 1>;

}  // namespace

i32 readRegisterBlock32Held(tTableEntry* entry, u32 offset, u64 count, u32* words) {
  if (count > kMaxBlockWords) return kStatusInvalidArgument;
  if (!entry->session()) return kStatusInvalidSession;
  tStatus status;
  entry->session()->readBlock(registerOffset(offset), static_cast<u32>(count), words, kBlockFlags32,
                              status);
  return status.code;
}

i32 writeRegisterBlock32Held(tTableEntry* entry, u32 offset, u64 count, const u32* words) {
  if (count > kMaxBlockWords) return kStatusInvalidArgument;
  if (!entry->session()) return kStatusInvalidSession;
  tStatus status;
  entry->session()->writeBlock(registerOffset(offset), static_cast<u32>(count), words,
                               kBlockFlags32, status);
  return status.code;
}

i32 readRegisterBlock32(tTableEntry* entry, u32 offset, u64 count, u32* words) {
  tReadLockGuard hold(entry->entryLock());
  return readRegisterBlock32Held(entry, offset, count, words);
}

i32 writeRegisterBlock32(tTableEntry* entry, u32 offset, u64 count, const u32* words) {
  tReadLockGuard hold(entry->entryLock());
  return writeRegisterBlock32Held(entry, offset, count, words);
}

i32 readBooleanArray(tTableEntry* entry, u32 offset, u8* elements, u64 count, u8 bus16) {
  return readPacked<u8, 1>(entry, offset, elements, count, bus16, true);
}

i32 readArray8(tTableEntry* entry, u32 offset, u8* elements, u64 count, u8 bus16) {
  return readPacked<u8, 8>(entry, offset, elements, count, bus16, false);
}

i32 readArray16(tTableEntry* entry, u32 offset, u16* elements, u64 count, u8 bus16) {
  return readPacked<u16, 16>(entry, offset, elements, count, bus16, false);
}

i32 readArray32(tTableEntry* entry, u32 offset, u32* elements, u64 count) {
  // A single element goes through the access table; other counts are transferred straight into the
  // caller's array, since each element is already one word.
  if (count == 1) return readPacked<u32, 32>(entry, offset, elements, count, false, false);
  if (!elements && count) return kStatusInvalidArgument;
  return readRegisterBlock32Held(entry, offset, count, elements);
}

i32 readArray64(tTableEntry* entry, u32 offset, u64* elements, u64 count) {
  if (!elements && count) return kStatusInvalidArgument;
  tStatus status;
  tBlockWords words(wordsOf64(count), status);
  if (status.isError()) return status.code;
  const i32 code = readRegisterBlock32Held(entry, offset, 2 * count, words.get());
  if (code >= 0)
    for (u64 i = 0; i < count; ++i)
      elements[i] = static_cast<u64>(words.get()[2 * i]) << 32 | words.get()[2 * i + 1];
  return code;
}

i32 readElement8(tTableEntry* entry, u32 offset, u8* element, u8 bus16) {
  return readPacked<u8, 8>(entry, offset, element, 1, bus16, false);
}

i32 writeBooleanArray(tTableEntry* entry, u32 offset, const u8* elements, u64 count, u8 bus16) {
  return writePacked<u8, 1>(entry, offset, elements, count, bus16, true);
}

i32 writeArray8(tTableEntry* entry, u32 offset, const u8* elements, u64 count, u8 bus16) {
  return writePacked<u8, 8>(entry, offset, elements, count, bus16, false);
}

i32 writeArray16(tTableEntry* entry, u32 offset, const u16* elements, u64 count, u8 bus16) {
  return writePacked<u16, 16>(entry, offset, elements, count, bus16, false);
}

i32 writeArray32(tTableEntry* entry, u32 offset, const u32* elements, u64 count) {
  if (count == 1) return writePacked<u32, 32>(entry, offset, elements, count, false, false);
  if (!elements && count) return kStatusInvalidArgument;
  return writeRegisterBlock32Held(entry, offset, count, elements);
}

i32 writeArray64(tTableEntry* entry, u32 offset, const u64* elements, u64 count) {
  if (!elements && count) return kStatusInvalidArgument;
  tStatus status;
  tBlockWords words(wordsOf64(count), status);
  if (status.isError()) return status.code;
  for (u64 i = 0; i < count; ++i) {
    words.get()[2 * i] = static_cast<u32>(elements[i] >> 32);
    words.get()[2 * i + 1] = static_cast<u32>(elements[i]);
  }
  return writeRegisterBlock32Held(entry, offset, 2 * count, words.get());
}

void checkViControlTimeout(tTableEntry* entry, u32 viControl, tStatus& status) {
  u32 value = 0;
  tStatus read;
  read.code = entry->registersHeld().read32(entry, entry->tag(), registerOffset(viControl), &value);
  tStatus::merge(status, read);
  if (value & kViControlTimedOutBit) TAVEL_SET_STATUS(status, kStatusViAccessTimedOut);
}
