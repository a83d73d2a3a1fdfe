// Typed arrays in registers: every element kind through both register paths,
// the exact words on the board, and the lock the callers already hold.
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "TaVelSrv/fpgasession/tRegisterArrays.h"
#include "tests/TaVelSrv/fpga/tFpgaBoardTest.h"

namespace {

constexpr u32 kOffset = 0x1000;
constexpr u32 kMayTimeOut = 0x80000000u;

class RegisterArrays : public tFpgaBoardTest {
 protected:
  std::vector<u32> words(u32 count) {
    std::vector<u32> out(count);
    sim.readRegisters(0, kOffset, out.data(), count * 4);
    return out;
  }
  void clear() {
    std::vector<u8> zero(4096, 0xEE);
    sim.writeRegisters(0, kOffset, zero.data(), zero.size());
  }
};

bool sameBytes(const void* a, const void* b, u64 n) { return n == 0 || memcmp(a, b, n) == 0; }

template <class T>
std::vector<T> randomElements(std::mt19937& random, u64 count, bool booleans) {
  std::vector<T> out(count);
  for (T& e : out)
    e = booleans ? static_cast<T>(random() & 1) : static_cast<T>(random() * 2654435761ull);
  return out;
}

TEST_F(RegisterArrays, EveryKindRoundTripsThroughBothPathsAndBothBusWidths) {
  std::mt19937 random(3);
  tBoardEntry direct(session, true);
  tBoardEntry through(session, false);
  ASSERT_EQ(0, direct.status.code);
  ASSERT_NE(0u, tTableEntryProbe::windowBase(direct.entry));
  for (tBoardEntry* writer : {&direct, &through})
    for (tBoardEntry* reader : {&direct, &through})
      for (u8 bus16 : {0, 1})
        for (u64 n = 0; n <= 70; ++n) {
          SCOPED_TRACE(testing::Message() << "count " << n << " bus16 " << int(bus16)
                                          << (writer == &direct ? " direct" : " through")
                                          << (reader == &direct ? "/direct" : "/through"));
          tTableEntry* w = &writer->entry;
          tTableEntry* r = &reader->entry;
          tReadLockGuard holdW(w->entryLock());
          tReadLockGuard holdR(r->entryLock());
          auto b = randomElements<u8>(random, n, true);
          std::vector<u8> b2(n + 1, 7);
          ASSERT_EQ(0, codeOf(writeBooleanArray, w, kOffset | kMayTimeOut, b.data(), n, bus16));
          ASSERT_EQ(0, codeOf(readBooleanArray, r, kOffset, b2.data(), n, bus16));
          EXPECT_TRUE(sameBytes(b.data(), b2.data(), n));
          auto e8 = randomElements<u8>(random, n, false);
          std::vector<u8> r8(n + 1);
          ASSERT_EQ(0, codeOf(writeArray8, w, kOffset, e8.data(), n, bus16));
          ASSERT_EQ(0, codeOf(readArray8, r, kOffset | kMayTimeOut, r8.data(), n, bus16));
          EXPECT_TRUE(sameBytes(e8.data(), r8.data(), n));
          auto e16 = randomElements<u16>(random, n, false);
          std::vector<u16> r16(n + 1);
          ASSERT_EQ(0, codeOf(writeArray16, w, kOffset, e16.data(), n, bus16));
          ASSERT_EQ(0, codeOf(readArray16, r, kOffset, r16.data(), n, bus16));
          EXPECT_TRUE(sameBytes(e16.data(), r16.data(), 2 * n));
          auto e32 = randomElements<u32>(random, n, false);
          std::vector<u32> r32(n + 1);
          ASSERT_EQ(0, codeOf(writeArray32, w, kOffset | kMayTimeOut, e32.data(), n));
          ASSERT_EQ(0, codeOf(readArray32, r, kOffset, r32.data(), n));
          EXPECT_TRUE(sameBytes(e32.data(), r32.data(), 4 * n));
          auto e64 = randomElements<u64>(random, n, false);
          std::vector<u64> r64(n + 1);
          ASSERT_EQ(0, codeOf(writeArray64, w, kOffset, e64.data(), n));
          ASSERT_EQ(0, codeOf(readArray64, r, kOffset | kMayTimeOut, r64.data(), n));
          EXPECT_TRUE(sameBytes(e64.data(), r64.data(), 8 * n));
        }
}

TEST_F(RegisterArrays, TheWordsOnTheBoard) {
  struct Case {
    const char* reason;
    std::function<i32(tTableEntry*)> write;
    std::vector<u32> words;
    u32 blockWrites;  // block transfers the board saw
  };
  const u8 five[] = {1, 0, 1, 1, 0};
  std::vector<u8> thirtySeven(37, 0);
  for (int i : {0, 31, 32, 34, 36}) thirtySeven[i] = 1;
  const u8 bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55};
  const u16 halves[] = {0x1234, 0x5678, 0x9ABC};
  const u32 one32 = 0xCAFEF00D;
  const u64 one64 = 0x0102030405060708ull;
  const Case cases[] = {
      {"5 Booleans right-aligned",
       [&](tTableEntry* e) { return codeOf(writeBooleanArray, e, kOffset, five, 5, 0); },
       {22, 0xEEEEEEEE},
       0},
      {"37 Booleans left-aligned in two words",
       [&](tTableEntry* e) {
         return codeOf(writeBooleanArray, e, kOffset, thirtySeven.data(), 37, 0);
       },
       {0x80000001u, 0xA8000000u},
       1},
      {"no Booleans write 0 to the register",
       [&](tTableEntry* e) { return codeOf(writeBooleanArray, e, kOffset, five, 0, 0); },
       {0, 0xEEEEEEEE},
       0},
      {"3 bytes in one register",
       [&](tTableEntry* e) { return codeOf(writeArray8, e, kOffset, bytes, 3, 0); },
       {0x00112233, 0xEEEEEEEE},
       0},
      {"5 bytes in a block",
       [&](tTableEntry* e) { return codeOf(writeArray8, e, kOffset, bytes, 5, 0); },
       {0x11223344, 0x55000000},
       1},
      {"one byte on a 16-bit bus",
       [&](tTableEntry* e) { return codeOf(writeArray8, e, kOffset, bytes, 1, 1); },
       {0xEEEE0011, 0xEEEEEEEE},
       0},
      {"2 halves in one register",
       [&](tTableEntry* e) { return codeOf(writeArray16, e, kOffset, halves, 2, 0); },
       {0x12345678, 0xEEEEEEEE},
       0},
      {"3 halves in a block",
       [&](tTableEntry* e) { return codeOf(writeArray16, e, kOffset, halves, 3, 0); },
       {0x12345678, 0x9ABC0000},
       1},
      {"one half on a 16-bit bus",
       [&](tTableEntry* e) { return codeOf(writeArray16, e, kOffset, halves, 1, 1); },
       {0xEEEE1234, 0xEEEEEEEE},
       0},
      {"one word",
       [&](tTableEntry* e) { return codeOf(writeArray32, e, kOffset, &one32, 1); },
       {0xCAFEF00D, 0xEEEEEEEE},
       0},
      {"a 64-bit element high word first",
       [&](tTableEntry* e) { return codeOf(writeArray64, e, kOffset, &one64, 1); },
       {0x01020304, 0x05060708},
       1},
      {"no 64-bit elements: a block of 0 words",
       [&](tTableEntry* e) { return codeOf(writeArray64, e, kOffset, &one64, 0); },
       {0xEEEEEEEE, 0xEEEEEEEE},
       1},
  };
  tBoardEntry through(session, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    clear();
    sim.clearLog(0);
    tReadLockGuard hold(through.entry.entryLock());
    ASSERT_EQ(0, c.write(&through.entry));
    EXPECT_EQ(c.words, words(2));
    u32 blocks = 0;
    for (const tCall& call : calls())
      if (call.operation == TAVELDEVENUM_SIM_OP_WRITE_BLOCK) ++blocks;
    EXPECT_EQ(c.blockWrites, blocks);
  }

  // Read back from a register holding 22.
  clear();
  const u32 value = 22;
  sim.writeRegisters(0, kOffset, &value, 4);
  u8 read[5] = {};
  tReadLockGuard hold(through.entry.entryLock());
  ASSERT_EQ(0, codeOf(readBooleanArray, &through.entry, kOffset, read, 5, 0));
  EXPECT_EQ(0, memcmp(five, read, 5));
}

TEST_F(RegisterArrays, CountsTooLargeAndNullElementsTransferNothing) {
  tBoardEntry through(session, false);
  tReadLockGuard hold(through.entry.entryLock());
  u32 word = 0;
  u64 wide = 0;
  u8 byte = 0;
  sim.clearLog(0);
  EXPECT_EQ(-52005,
            codeOf(readRegisterBlock32Held, &through.entry, kOffset, 0x100000000ull, &word));
  EXPECT_EQ(-52005,
            codeOf(writeRegisterBlock32Held, &through.entry, kOffset, 0x100000000ull, &word));
  EXPECT_EQ(-52005, codeOf(readArray64, &through.entry, kOffset, &wide, 0x80000000ull));
  EXPECT_EQ(-52005, codeOf(writeArray64, &through.entry, kOffset, &wide, 0x80000000ull));
  EXPECT_EQ(-52005, codeOf(readArray32, &through.entry, kOffset, &word, 0x100000000ull));
  EXPECT_EQ(-52005,
            codeOf(writeBooleanArray, &through.entry, kOffset, &byte, 0x100000000ull * 32 + 1, 0));
  EXPECT_EQ(-52005, codeOf(readBooleanArray, &through.entry, kOffset, nullptr, 3, 0));
  EXPECT_EQ(-52005, codeOf(readArray8, &through.entry, kOffset, nullptr, 1, 0));
  EXPECT_EQ(-52005, codeOf(readArray16, &through.entry, kOffset, nullptr, 1, 0));
  EXPECT_EQ(-52005, codeOf(readArray32, &through.entry, kOffset, nullptr, 1));
  EXPECT_TRUE(calls().empty());
}

// Under AddressSanitizer: counts whose element bits or block words pass 64 or
// 32 bits must be refused before a byte moves, not wrap into a count that fits
// one register. The caller's buffer sits between guard bytes.
TEST_F(RegisterArrays, CountsAtTheEdgesNeverWrapIntoTheCallersBuffer) {
  using tCall = std::function<i32(tTableEntry*, u8*, u64)>;
  const tCall booleanRead = [](tTableEntry* e, u8* b, u64 n) {
    return codeOf(readBooleanArray, e, kOffset, b, n, 0);
  };
  const tCall booleanWrite = [](tTableEntry* e, u8* b, u64 n) {
    return codeOf(writeBooleanArray, e, kOffset, b, n, 0);
  };
  const tCall read8 = [](tTableEntry* e, u8* b, u64 n) {
    return codeOf(readArray8, e, kOffset, b, n, 1);
  };
  const tCall write8 = [](tTableEntry* e, u8* b, u64 n) {
    return codeOf(writeArray8, e, kOffset, b, n, 1);
  };
  const tCall read16 = [](tTableEntry* e, u8* b, u64 n) {
    return codeOf(readArray16, e, kOffset, reinterpret_cast<u16*>(b), n, 1);
  };
  const tCall write16 = [](tTableEntry* e, u8* b, u64 n) {
    return codeOf(writeArray16, e, kOffset, reinterpret_cast<u16*>(b), n, 1);
  };
  const tCall read32 = [](tTableEntry* e, u8* b, u64 n) {
    return codeOf(readArray32, e, kOffset, reinterpret_cast<u32*>(b), n);
  };
  const tCall read64 = [](tTableEntry* e, u8* b, u64 n) {
    return codeOf(readArray64, e, kOffset, reinterpret_cast<u64*>(b), n);
  };
  const tCall write64 = [](tTableEntry* e, u8* b, u64 n) {
    return codeOf(writeArray64, e, kOffset, reinterpret_cast<u64*>(b), n);
  };
  constexpr u64 kWords = 0xFFFFFFFFull;
  constexpr u64 kMax = ~0ull;
  struct tCase {
    const char* why;
    const tCall& call;
    u64 count;
  };
  const tCase cases[] = {
      {"Booleans one past the last word", booleanRead, kWords * 32 + 1},
      {"Booleans of the largest count", booleanWrite, kMax},
      {"bytes whose bits wrap to 0", read8, 1ull << 61},
      {"bytes whose bits wrap to 8", write8, (1ull << 61) + 1},
      {"bytes one past the last word", read8, kWords * 4 + 1},
      {"bytes of the largest count", write8, kMax},
      {"halves whose bits wrap to 0", read16, 1ull << 60},
      {"halves whose bits wrap to 16", write16, (1ull << 60) + 1},
      {"halves one past the last word", read16, kWords * 2 + 1},
      {"words past the last", read32, kWords + 1},
      {"doubles one past the last word pair", read64, kWords / 2 + 1},
      {"doubles whose words wrap to 0", write64, 1ull << 63},
      {"doubles whose words wrap to 2", read64, (1ull << 63) + 1},
  };
  tBoardEntry through(session, false);
  tReadLockGuard hold(through.entry.entryLock());
  constexpr size_t kGuard = 64;
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<u8> buffer(kGuard + 16 + kGuard, 0xA5);
    sim.clearLog(0);
    EXPECT_EQ(-52005, c.call(&through.entry, buffer.data() + kGuard, c.count));
    EXPECT_EQ(std::vector<u8>(buffer.size(), 0xA5), buffer);
    EXPECT_TRUE(calls().empty());
  }
}

// Array calls run under the caller's read lock; with a writer queued behind
// it, a second shared acquisition on this thread would never be granted.
TEST_F(RegisterArrays, ArraysUnderTheCallersLockPassAQueuedWriter) {
  tBoardEntry through(session, false);
  std::atomic<bool> writerDone{false};
  std::thread writer;
  {
    tReadLockGuard hold(through.entry.entryLock());
    writer = std::thread([&] {
      tWriteLockGuard exclusive(through.entry.entryLock());
      writerDone = true;
    });
    // Long enough for the writer to queue; the calls must pass it either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    u32 values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    u32 back[8] = {};
    EXPECT_EQ(0, codeOf(writeArray32, &through.entry, kOffset, values, 8));
    EXPECT_EQ(0, codeOf(readArray32, &through.entry, kOffset, back, 8));
    EXPECT_EQ(0, memcmp(values, back, sizeof values));
    u8 flags[40] = {1};
    EXPECT_EQ(0, codeOf(writeBooleanArray, &through.entry, kOffset, flags, 40, 0));
    EXPECT_FALSE(writerDone);
  }
  writer.join();
  EXPECT_TRUE(writerDone);
  u32 word = 0;
  EXPECT_EQ(0, codeOf(readRegisterBlock32, &through.entry, kOffset, 1, &word));
  EXPECT_EQ(0x80000000u, word);
}

}  // namespace
