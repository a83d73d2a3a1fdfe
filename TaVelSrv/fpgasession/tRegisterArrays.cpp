#include "TaVelSrv/fpgasession/tRegisterArrays.h"

#include "tafpga/iSessionInfo.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

constexpr u32 kBlockFlags32 = 4;
constexpr u64 kMaxBlockWords = 0xFFFFFFFFull;
constexpr u32 kViControlTimedOutBit = 1u << 4;

u32 registerOffset(u32 offset) { return offset & ~kMayTimeOutFlag; }

// Elements of bits each, kElementsPerWord to a word. Booleans are 1 bit.
template <class T, u32 kBits>
struct tPacking {
  static constexpr u32 kPerWord = 32 / kBits;
  static constexpr u32 kMask = kBits == 32 ? ~0u : (1u << kBits) - 1;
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

// Elements are needed when there are any: -52005 for a null buffer then.
bool elementsMissing(const void* elements, u64 count, tStatus& status) {
  if (elements || !count) return false;
  TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  return true;
}

// The register of a single-register array: 16 bits when the bus is and the
// elements fit, else 32.
u32 readRegister(tTableEntry* entry, u32 offset, bool narrow, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  const tRegisterAccessTable& access = entry->registersHeld();
  if (!narrow) {
    u32 value = 0;
    TAVEL_MERGE_CODE(status, access.read32(entry, entry->tag(), registerOffset(offset), &value));
    return value;
  }
  u16 half = 0;
  TAVEL_MERGE_CODE(status, access.read16(entry, entry->tag(), registerOffset(offset), &half));
  return half;
}

void writeRegister(tTableEntry* entry, u32 offset, bool narrow, u32 value, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  const tRegisterAccessTable& access = entry->registersHeld();
  const u32 at = registerOffset(offset);
  TAVEL_MERGE_CODE(status, narrow ? access.write16(entry, entry->tag(), at, static_cast<u16>(value))
                                  : access.write32(entry, entry->tag(), at, value));
}

// Each caller comes with a status that holds no error, so an error after an
// access is that access's own.
template <class T, u32 kBits>
void readPacked(tTableEntry* entry, u32 offset, T* elements, u64 count, bool bus16,
                bool emptyIsRegister, tStatus& status) TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  using P = tPacking<T, kBits>;
  if (!elements) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  if ((count || emptyIsRegister) && P::fitsRegister(count, 32)) {
    const u32 value = readRegister(entry, offset, bus16 && P::fitsRegister(count, 16), status);
    if (!status.isError()) P::unpackRegister(value, elements, count);
    return;
  }
  tBlockWords words(P::words(count), status);
  if (status.isError()) return;
  readRegisterBlock32Held(entry, offset, P::words(count), words.get(), status);
  if (!status.isError()) P::unpackBlock(words.get(), elements, count);
}

template <class T, u32 kBits>
void writePacked(tTableEntry* entry, u32 offset, const T* elements, u64 count, bool bus16,
                 bool emptyIsRegister, tStatus& status) TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  using P = tPacking<T, kBits>;
  if (elementsMissing(elements, count, status)) return;
  if ((count || emptyIsRegister) && P::fitsRegister(count, 32)) {
    writeRegister(entry, offset, bus16 && P::fitsRegister(count, 16),
                  P::packRegister(elements, count), status);
    return;
  }
  tBlockWords words(P::words(count), status);
  if (status.isError()) return;
  P::packBlock(elements, count, words.get());
  writeRegisterBlock32Held(entry, offset, P::words(count), words.get(), status);
}

// Two words an element; a count whose block would pass the limit gives a
// word count past it, which the block refuses.
u64 wordsOf64(u64 count) { return count > kMaxBlockWords / 2 ? kMaxBlockWords + 1 : 2 * count; }

using tBooleans = tPacking<u8, 1>;

// A block transfer goes ahead only for a usable count and a live session.
bool blockMayStart(tTableEntry* entry, u64 count, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  if (status.isError()) return false;
  if (count > kMaxBlockWords) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return false;
  }
  if (!entry->session()) {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
    return false;
  }
  return true;
}

}  // namespace

void readRegisterBlock32Held(tTableEntry* entry, u32 offset, u64 count, u32* words,
                             tStatus& status) {
  if (!blockMayStart(entry, count, status)) return;
  entry->session()->readBlock(registerOffset(offset), static_cast<u32>(count), words, kBlockFlags32,
                              status);
}

void writeRegisterBlock32Held(tTableEntry* entry, u32 offset, u64 count, const u32* words,
                              tStatus& status) {
  if (!blockMayStart(entry, count, status)) return;
  entry->session()->writeBlock(registerOffset(offset), static_cast<u32>(count), words,
                               kBlockFlags32, status);
}

void readRegisterBlock32(tTableEntry* entry, u32 offset, u64 count, u32* words, tStatus& status) {
  if (status.isError()) return;
  tReadLockGuard hold(entry->entryLock());
  readRegisterBlock32Held(entry, offset, count, words, status);
}

void writeRegisterBlock32(tTableEntry* entry, u32 offset, u64 count, const u32* words,
                          tStatus& status) {
  if (status.isError()) return;
  tReadLockGuard hold(entry->entryLock());
  writeRegisterBlock32Held(entry, offset, count, words, status);
}

void readBooleanArray(tTableEntry* entry, u32 offset, u8* elements, u64 count, u8 bus16,
                      tStatus& status) {
  if (!status.isError()) readPacked<u8, 1>(entry, offset, elements, count, bus16, true, status);
}

void readArray8(tTableEntry* entry, u32 offset, u8* elements, u64 count, u8 bus16,
                tStatus& status) {
  if (!status.isError()) readPacked<u8, 8>(entry, offset, elements, count, bus16, false, status);
}

void readArray16(tTableEntry* entry, u32 offset, u16* elements, u64 count, u8 bus16,
                 tStatus& status) {
  if (!status.isError()) readPacked<u16, 16>(entry, offset, elements, count, bus16, false, status);
}

void readArray32(tTableEntry* entry, u32 offset, u32* elements, u64 count, tStatus& status) {
  if (status.isError()) return;
  if (count == 1) return readPacked<u32, 32>(entry, offset, elements, count, false, false, status);
  if (elementsMissing(elements, count, status)) return;
  readRegisterBlock32Held(entry, offset, count, elements, status);
}

void readArray64(tTableEntry* entry, u32 offset, u64* elements, u64 count, tStatus& status) {
  if (status.isError()) return;
  if (elementsMissing(elements, count, status)) return;
  tBlockWords words(wordsOf64(count), status);
  if (status.isError()) return;
  readRegisterBlock32Held(entry, offset, 2 * count, words.get(), status);
  if (status.isError()) return;
  for (u64 i = 0; i < count; ++i)
    elements[i] = static_cast<u64>(words.get()[2 * i]) << 32 | words.get()[2 * i + 1];
}

void readElement8(tTableEntry* entry, u32 offset, u8* element, u8 bus16, tStatus& status) {
  if (!status.isError()) readPacked<u8, 8>(entry, offset, element, 1, bus16, false, status);
}

void writeBooleanArray(tTableEntry* entry, u32 offset, const u8* elements, u64 count, u8 bus16,
                       tStatus& status) {
  if (!status.isError()) writePacked<u8, 1>(entry, offset, elements, count, bus16, true, status);
}

void writeArray8(tTableEntry* entry, u32 offset, const u8* elements, u64 count, u8 bus16,
                 tStatus& status) {
  if (!status.isError()) writePacked<u8, 8>(entry, offset, elements, count, bus16, false, status);
}

void writeArray16(tTableEntry* entry, u32 offset, const u16* elements, u64 count, u8 bus16,
                  tStatus& status) {
  if (!status.isError()) writePacked<u16, 16>(entry, offset, elements, count, bus16, false, status);
}

void writeArray32(tTableEntry* entry, u32 offset, const u32* elements, u64 count, tStatus& status) {
  if (status.isError()) return;
  if (count == 1) return writePacked<u32, 32>(entry, offset, elements, count, false, false, status);
  if (elementsMissing(elements, count, status)) return;
  writeRegisterBlock32Held(entry, offset, count, elements, status);
}

void writeArray64(tTableEntry* entry, u32 offset, const u64* elements, u64 count, tStatus& status) {
  if (status.isError()) return;
  if (elementsMissing(elements, count, status)) return;
  tBlockWords words(wordsOf64(count), status);
  if (status.isError()) return;
  for (u64 i = 0; i < count; ++i) {
    words.get()[2 * i] = static_cast<u32>(elements[i] >> 32);
    words.get()[2 * i + 1] = static_cast<u32>(elements[i]);
  }
  writeRegisterBlock32Held(entry, offset, 2 * count, words.get(), status);
}

void checkViControlTimeout(tTableEntry* entry, u32 viControl, tStatus& status) {
  u32 value = 0;
  TAVEL_MERGE_CODE(status, entry->registersHeld().read32(entry, entry->tag(),
                                                         registerOffset(viControl), &value));
  if (value & kViControlTimedOutBit) TAVEL_SET_STATUS(status, kStatusViAccessTimedOut);
}
