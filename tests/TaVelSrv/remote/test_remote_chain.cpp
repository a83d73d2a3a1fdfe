// The whole remote road in one process answers as the device does when called
// directly, for every operation the protocol carries.
#include <gtest/gtest.h>

#include "tRemoteFixtures.h"

namespace {

using namespace remotetest;

// What a caller observes: results, outputs, codes and bytes, in order.
struct tTrace {
  // Everything observed is widened to u64 and appended to one sequence, so a single vector
  // comparison covers values, status codes and buffer contents together with their order.
  std::vector<u64> words;
  // Going through i64 sign-extends a negative code: -1 becomes 0xFFFFFFFFFFFFFFFF and cannot be
  // mistaken for a small positive result.
  void code(const tStatus& s) { words.push_back(u64(i64(s.code))); }
  void bytes(const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    words.insert(words.end(), b, b + n);
  }
};

// Both devices must start from this same state, because the test compares what is left in them
// afterwards. Scenarios also lean on the values: text 2 is four characters long and attribute 5
// reads 77.
void prime(tFakeDevice& device) {
  device.texts[2] = "VEL3";
  device.numbers[5] = 77;
  // 7 is odd, so the pattern repeats a byte only after 256 registers: index 0 holds 1, index 36
  // holds 253 and index 37 wraps to 4. An access shifted by a few bytes therefore reads something
  // different.
  for (u32 i = 0; i < sizeof device.registers; ++i) device.registers[i] = u8(i * 7 + 1);
  const u32 preset[3] = {0x11223344, 0x55667788, 0x99AABBCC};
  device.fifos[1].assign(reinterpret_cast<const u8*>(preset),
                         reinterpret_cast<const u8*>(preset) + sizeof preset);
  // Sixteen single bytes let one FIFO be read at two widths: three U16 elements take 6 bytes, one
  // U64 takes the next 8, and 2 bytes stay behind for the comparison of the devices.
  device.fifos[4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Bits 1 and 3 are pending, so the wait on mask 0x2 overlaps them and the wait on mask 0x1 does
  // not.
  device.pendingIrqs = 0xA;
}

struct tScenario {
  const char* name;
  // Takes the session by its base type, so the same code drives the fake device directly and the
  // remote session at the top of the chain.
  std::function<void(tFpgaSession&, tTrace&)> run;
};

const tFifoElementType kI32 = {kFifoTypeI32, 32, 0};
const tFifoElementType kU16 = {kFifoTypeU16, 16, 0};
const tFifoElementType kU64 = {kFifoTypeU64, 64, 0};

// The static is built on the first call, so the list does not depend on initialization order
// between files, and the returned reference stays valid for the whole run.
const std::vector<tScenario>& scenarios() {
  static const std::vector<tScenario> all = {
      {"Strings",
       [](tFpgaSession& s, tTrace& t) {
         char big[64];
         u32 needed = 0;
         tStatus a;
         s.getString(2, big, sizeof big, &needed, a);
         t.code(a);
         t.words.push_back(needed);
         t.bytes(big, strlen(big));
         // Text 2 is "VEL3", which takes five bytes with its terminator, so three are too few. The
         // code and the reported length are traced, not the buffer.
         char tiny[3] = {};
         tStatus b;
         s.getString(2, tiny, sizeof tiny, &needed, b);
         t.code(b);
         t.words.push_back(needed);
         tStatus c;
         // Cleared so that the length left by the previous call cannot hide a query that fails to
         // write its own.
         needed = 0;
         s.getString(2, nullptr, 0, &needed, c);
         t.code(c);
         t.words.push_back(needed);
         tStatus d;
         s.setString(7, "hello", d);
         s.getString(7, big, sizeof big, &needed, d);
         t.code(d);
         t.bytes(big, strlen(big));
         tStatus e;
         s.getString(99, big, sizeof big, &needed, e);
         t.code(e);
       }},
      {"Numbers",
       [](tFpgaSession& s, tTrace& t) {
         tStatus a;
         t.words.push_back(s.get32(5, a));
         s.set32(9, 0x1234, a);
         t.words.push_back(s.get32(9, a));
         t.code(a);
       }},
      {"DownloadAndReset",
       [](tFpgaSession& s, tTrace& t) {
         tStatus a;
         const u8 bits[] = {'a', 'b', 'c'};
         s.download(bits, sizeof bits, "<x/>", 4, 3, a);
         // The second download has no accompanying text, so the null pointer with length 0 has to
         // survive the trip as well.
         s.download(bits, sizeof bits, nullptr, 0, 0, a);
         s.reset(a);
         t.code(a);
       }},
      {"Configuration",
       [](tFpgaSession& s, tTrace& t) {
         tStatus a;
         // These calls return nothing, so the trace gets just the final code. Their arguments are
         // checked by comparing the two device logs.
         s.configAddFifoInputEx(1, 0x100, 64, &kI32, 45, a);
         s.configAddFifoOutputEx(2, 0x200, 32, &kU16, 46, a);
         s.configSet(5, a);
         t.code(a);
       }},
      {"Events",
       [](tFpgaSession& s, tTrace& t) {
         tStatus a;
         s.eventEnable(3, a);
         s.eventWait(3, 100, a);
         s.eventDisable(3, a);
         t.code(a);
         tStatus b;
         s.eventWait(4, 0, b);
         t.code(b);
       }},
      {"FifoControl",
       [](tFpgaSession& s, tTrace& t) {
         tStatus a;
         u64 actual = 0, second = 0;
         s.fifoConfig(2, 100, &actual, &second, a);
         t.words.push_back(actual);
         t.words.push_back(second);
         s.fifoStart(2, a);
         s.fifoStop(2, a);
         s.fifoStopAll(a);
         t.code(a);
       }},
      {"FifoTransfers",
       [](tFpgaSession& s, tTrace& t) {
         // The bytes of 0x01020304 all differ, so a swap of byte order on the way would show in
         // the traced buffer.
         const u32 out[4] = {1, 0x01020304, 0xFFFFFFFF, 42};
         u32 remaining = 0, read = 0;
         tStatus a;
         s.fifoWrite(1, out, 4, &kI32, 10, &remaining, a);
         t.code(a);
         t.words.push_back(remaining);
         u32 in[5] = {};
         s.fifoRead(1, in, 5, &kI32, 10, &read, &remaining, a);
         t.code(a);
         t.words.insert(t.words.end(), {read, remaining});
         t.bytes(in, sizeof in);
         // Fewer than asked: the time-out still tells how many came.
         u32 rest[5] = {};
         tStatus b;
         s.fifoRead(1, rest, 5, &kI32, 10, &read, &remaining, b);
         t.code(b);
         t.words.insert(t.words.end(), {read, remaining});
         t.bytes(rest, sizeof rest);
         u16 halves[3] = {};
         tStatus c;
         s.fifoRead(4, halves, 3, &kU16, 0, &read, &remaining, c);
         t.code(c);
         t.bytes(halves, sizeof halves);
         u64 wide[1] = {};
         s.fifoRead(4, wide, 1, &kU64, 0, &read, &remaining, c);
         t.code(c);
         t.bytes(wide, sizeof wide);
       }},
      {"Blocks",
       [](tFpgaSession& s, tTrace& t) {
         // 16 / width elements are 16 bytes at each width, and the start address 8 * width is a
         // multiple of the width: 8, 16, 32, 64. The data starts at 0xC1 for width 1 and at 0xC8
         // for width 8.
         for (u32 width : {1u, 2u, 4u, 8u}) {
           u8 data[16];
           for (u32 i = 0; i < sizeof data; ++i) data[i] = u8(0xC0 + i + width);
           tStatus a;
           s.writeBlock(8 * width, 16 / width, data, width, a);
           u8 back[16] = {};
           s.readBlock(8 * width, 16 / width, back, width | 0x20, a);
           t.code(a);
           t.bytes(back, sizeof back);
         }
         // Two 4-byte elements from 250 reach up to byte 257. The buffer has no initial value, so
         // only the code goes into the trace.
         u8 far[8];
         tStatus b;
         s.readBlock(250, 2, far, 4, b);
         t.code(b);
       }},
      {"Registers",
       [](tFpgaSession& s, tTrace& t) {
         tStatus a;
         s.poke64(0, 0x0102030405060708ull, a);
         s.poke32(16, 0xCAFEF00D, a);
         s.poke16(24, 0xBEEF, a);
         s.poke8(30, 0x5A, a);
         t.words.push_back(s.peek64(0, a));
         t.words.push_back(s.peek32(16, a));
         t.words.push_back(s.peek16(24, a));
         t.words.push_back(s.peek8(30, a));
         // No poke touched address 100, so this reads the primed pattern, whose first byte is 100
         // * 7 + 1 = 701, cut to 0xBD.
         t.words.push_back(s.peek64(100, a));
         t.code(a);
         tStatus b;
         t.words.push_back(s.peek32(254, b));
         t.code(b);
         tStatus c;
         t.words.push_back(s.getRegisterWindowSize(c));
         t.code(c);
       }},
      {"Interrupts",
       [](tFpgaSession& s, tTrace& t) {
         tStatus a;
         s.irqReserve(a);
         t.words.push_back(s.irqWait(0x2, 100, a));
         t.code(a);
         tStatus b;
         t.words.push_back(s.irqWait(0x1, 0, b));
         t.code(b);
         // Uses status a again, since b holds the outcome of the second wait.
         s.irqUnreserve(a);
         t.code(a);
       }},
  };
  return all;
}

class RemoteChain : public testing::TestWithParam<tScenario> {};

TEST_P(RemoteChain, AnswersAsTheDeviceDoesDirectly) {
  tFakeDevice direct;
  prime(direct);
  tTrace expected;
  GetParam().run(direct, expected);

  // On the heap because the chain takes ownership: releaseSession destroys the device along with
  // the session.
  auto* device = new tFakeDevice();
  prime(*device);
  tFpgaSessionIndirect* session = makeChain(device);
  tTrace seen;
  GetParam().run(*session, seen);

  EXPECT_EQ(expected.words, seen.words);
  // The logs catch what the trace cannot, such as a call made twice, left out or given other
  // arguments while the caller still sees the right answer.
  EXPECT_EQ(direct.log, device->log);
  EXPECT_EQ(direct.numbers, device->numbers);
  EXPECT_EQ(direct.texts, device->texts);
  EXPECT_EQ(direct.fifos, device->fifos);
  EXPECT_EQ(0, memcmp(direct.registers, device->registers, sizeof direct.registers));
  // Must stay last, because the comparisons above read the device that this call destroys.
  releaseSession(session);
}

INSTANTIATE_TEST_SUITE_P(CarriedOperations, RemoteChain, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<tScenario>& info) {
                           return std::string(info.param.name);
                         });

TEST(RemoteChainNotCarried, AddressesAndUnnumberedOperationsNeverReachTheDevice) {
  auto* device = new tFakeDevice();
  tFpgaSessionIndirect* session = makeChain(device);
  const tFifoElementType type = {kFifoTypeI32, 32, 0};

  tStatus acquire;
  // Starts as a valid non-null address, so the null check below proves that the refused call
  // cleared it. The 9 in acquired serves the same purpose.
  void* elements = &acquire;
  u32 acquired = 9, remaining = 9;
  session->fifoAcquireElements(1, &elements, 4, &type, true, 0, &acquired, &remaining, acquire);
  EXPECT_EQ(kStatusNotAvailable, acquire.code);
  EXPECT_EQ(nullptr, elements);
  EXPECT_EQ(0u, acquired);

  tStatus release;
  session->fifoReleaseElements(1, 4, release);
  EXPECT_EQ(kStatusNotAvailable, release.code);

  tStatus map;
  // Unlike the FIFO element calls, this one reports no error; a window of 0 is the whole answer.
  EXPECT_EQ(0u, session->mapRegisterWindow(64, map));
  EXPECT_EQ(0, map.code);

  tStatus reserved;
  session->reserved20(1, 2, 3, reserved);
  EXPECT_EQ(kStatusNotAvailable, reserved.code);

  tStatus invoked;
  u64 out0 = 5, out1 = 6;
  // The invoke calls also end without an error, and out0 keeps the 5 it was given.
  session->invoke0(1, 2, &out0, &out1, invoked);
  session->invoke1(3, invoked);
  EXPECT_EQ(0, invoked.code);
  EXPECT_EQ(5u, out0);

  EXPECT_TRUE(device->log.empty());
  releaseSession(session);
}

TEST(RemoteChainLifetime, ReleasingTheSessionReleasesTheDeviceOnce) {
  int destroyed = 0;
  auto* device = new tFakeDevice();
  device->destroyed = &destroyed;
  releaseSession(makeChain(device));
  EXPECT_EQ(1, destroyed);
}

}  // namespace
