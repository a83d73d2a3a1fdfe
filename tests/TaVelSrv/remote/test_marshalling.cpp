// The request records that the indirect session writes, captured below it, and
// how the session bounds what a peer answers.
#include <gtest/gtest.h>

#include "TaVelSrv/remote/tFpgaSessionIndirectRemote.h"
#include "tRemoteFixtures.h"

namespace {

using namespace remotetest;

// What a captured request must hold. The blobs are given by size only, and replyCapacity is the
// size of the reply area that the session offered.
struct tExpectedRecord {
  u32 function, subFunction;
  u32 args[6];
  u32 blob1, blob2, replyCapacity;
};

// One operation and the record it must produce. The name becomes part of the test's name, so it
// has to be unique among the rows and free of spaces.
struct tMarshalRow {
  const char* name;
  std::function<void(tFpgaSession&, tStatus&)> call;
  tExpectedRecord record;
};

// Source and target for the rows that move data; its content does not matter, since only arguments
// and sizes are compared. It must hold the largest transfer that is really made, the 1000 bytes of
// download.
u8 gBuffer[4096];
// The third word is the device side's own and must not travel.
const tFifoElementType kI16 = {kFifoTypeI16, 16, 0xDEAD};
// In a record an element type shows as its first two words: 8 and 64 for this one, 2 and 16 for
// kI16.
const tFifoElementType kU64 = {kFifoTypeU64, 64, 0xDEAD};

// A function-local static is built on first use, so the table is ready whenever the suite is
// instantiated, whatever the order in which globals are initialised. The lambdas run later, inside
// the tests.
const std::vector<tMarshalRow>& rows() {
  // Text travels with its terminator: "ab" takes 3 bytes, and a null pointer goes as an empty text
  // of 1 byte. Block transfers put the width word into arg2 unchanged, but the byte count goes by
  // its low digit: 25 words with 0x24 make 25 * 4 = 100 bytes, 3 words with 8 make 24. poke64
  // sends the low half of its value in arg3 and the high half in arg4, and the narrower pokes use
  // arg3 alone.
  static const std::vector<tMarshalRow> all = {
      {"getString",
       [](tFpgaSession& s, tStatus& st) {
         u32 n;
         // The caller's 33 bytes become the reply area and do not appear among the arguments.
         s.getString(2, reinterpret_cast<char*>(gBuffer), 33, &n, st);
       },
       {14, 0, {2, 0, 0, 0, 0, 0}, 0, 0, 33}},
      {"get32",
       [](tFpgaSession& s, tStatus& st) { s.get32(999, st); },
       {1, 0, {999, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"setString",
       [](tFpgaSession& s, tStatus& st) { s.setString(6, "ab", st); },
       {15, 0, {6, 0, 0, 0, 0, 0}, 3, 0, 0}},
      {"setStringNull",
       [](tFpgaSession& s, tStatus& st) { s.setString(6, nullptr, st); },
       {15, 0, {6, 0, 0, 0, 0, 0}, 1, 0, 0}},
      {"set32",
       [](tFpgaSession& s, tStatus& st) { s.set32(16, 7, st); },
       {2, 0, {16, 7, 0, 0, 0, 0}, 0, 0, 0}},
      {"download",
       [](tFpgaSession& s, tStatus& st) {
         // The last number, 9, travels as arg1, because the two buffers go as blobs: 1000 bytes of
         // the first and 300 of the second.
         s.download(gBuffer, 1000, reinterpret_cast<const char*>(gBuffer), 300, 9, st);
       },
       {19, 0, {9, 0, 0, 0, 0, 0}, 1000, 300, 0}},
      {"reset",
       [](tFpgaSession& s, tStatus& st) { s.reset(st); },
       {20, 0, {0, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"configAddFifoInputEx",
       [](tFpgaSession& s, tStatus& st) { s.configAddFifoInputEx(1, 0x1000, 64, &kI16, 45, st); },
       {13, 0xD0000001u, {1, 0x1000, 64, 45, 2, 16}, 0, 0, 0}},
      {"configAddFifoOutputEx",
       [](tFpgaSession& s, tStatus& st) { s.configAddFifoOutputEx(2, 0x2000, 32, &kU64, 46, st); },
       {13, 0xD0000002u, {2, 0x2000, 32, 46, 8, 64}, 0, 0, 0}},
      {"configSet",
       [](tFpgaSession& s, tStatus& st) { s.configSet(0x1234, st); },
       {7, 0x1234, {0, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"eventEnable",
       [](tFpgaSession& s, tStatus& st) { s.eventEnable(3, st); },
       {11, 0xB0000001u, {3, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"eventDisable",
       [](tFpgaSession& s, tStatus& st) { s.eventDisable(3, st); },
       {11, 0xB0000003u, {3, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"eventWait",
       [](tFpgaSession& s, tStatus& st) { s.eventWait(3, 50, st); },
       {11, 0xB0000005u, {3, 50, 0, 0, 0, 0}, 0, 0, 0}},
      {"fifoConfig",
       [](tFpgaSession& s, tStatus& st) {
         u64 a;
         // Whether an output is wanted travels as a flag: &a sets arg3 to 1. In the next row both
         // pointers are null and arg3 is 0.
         s.fifoConfig(4, 100, &a, nullptr, st);
       },
       {8, 0x80000001u, {4, 100, 1, 0, 0, 0}, 0, 0, 0}},
      {"fifoConfigNoOutputs",
       [](tFpgaSession& s, tStatus& st) { s.fifoConfig(4, 100, nullptr, nullptr, st); },
       {8, 0x80000001u, {4, 100, 0, 0, 0, 0}, 0, 0, 0}},
      {"fifoStart",
       [](tFpgaSession& s, tStatus& st) { s.fifoStart(4, st); },
       {8, 0x80000002u, {4, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"fifoStop",
       [](tFpgaSession& s, tStatus& st) { s.fifoStop(4, st); },
       {8, 0x80000003u, {4, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"fifoRead",
       [](tFpgaSession& s, tStatus& st) {
         u32 r, m;
         // The count of 10 is not sent as an argument. It shows in the reply area, 10 elements of
         // 2 bytes = 20, from which the peer can work it out.
         s.fifoRead(4, gBuffer, 10, &kI16, 77, &r, &m, st);
       },
       {8, 0x80000004u, {4, 77, 2, 16, 0, 0}, 0, 0, 20}},
      {"fifoWrite",
       [](tFpgaSession& s, tStatus& st) {
         u32 m;
         // Here the elements go out, so the count shows in blob1: 10 * 8 = 80 bytes. There is no
         // reply area, so the remaining count has to come back in the reply record itself.
         s.fifoWrite(5, gBuffer, 10, &kU64, 78, &m, st);
       },
       {8, 0x80000005u, {5, 78, 8, 64, 0, 0}, 80, 0, 0}},
      {"fifoAcquireElements",
       [](tFpgaSession& s, tStatus& st) {
         void* e;
         u32 a, r;
         // The elements do not travel, so the count of 12 has to be an argument. The 8 bytes of
         // reply area are for the two 32-bit counts, and true arrives as 1 in arg6.
         s.fifoAcquireElements(6, &e, 12, &kI16, true, 79, &a, &r, st);
       },
       {8, 0x80000006u, {6, 12, 2, 16, 79, 1}, 0, 0, 8}},
      {"fifoReleaseElements",
       [](tFpgaSession& s, tStatus& st) { s.fifoReleaseElements(6, 12, st); },
       {8, 0x80000007u, {6, 12, 0, 0, 0, 0}, 0, 0, 0}},
      {"fifoStopAll",
       [](tFpgaSession& s, tStatus& st) { s.fifoStopAll(st); },
       {12, 0, {0, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"readBlock",
       [](tFpgaSession& s, tStatus& st) { s.readBlock(0x40, 25, gBuffer, 0x24, st); },
       {10, 0xA000000Du, {0x40, 0x24, 0, 0, 0, 0}, 0, 0, 100}},
      {"writeBlock",
       [](tFpgaSession& s, tStatus& st) { s.writeBlock(0x40, 3, gBuffer, 8, st); },
       {10, 0xA000000Eu, {0x40, 8, 0, 0, 0, 0}, 24, 0, 0}},
      {"peek64",
       [](tFpgaSession& s, tStatus& st) { s.peek64(8, st); },
       {10, 0xA0000009u, {8, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"peek32",
       [](tFpgaSession& s, tStatus& st) { s.peek32(8, st); },
       {10, 0xA000000Au, {8, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"peek16",
       [](tFpgaSession& s, tStatus& st) { s.peek16(8, st); },
       {10, 0xA000000Bu, {8, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"peek8",
       [](tFpgaSession& s, tStatus& st) { s.peek8(8, st); },
       {10, 0xA000000Cu, {8, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"poke64",
       [](tFpgaSession& s, tStatus& st) { s.poke64(8, 0x1122334455667788ull, st); },
       {10, 0xA0000005u, {8, 0, 0x55667788, 0x11223344, 0, 0}, 0, 0, 0}},
      {"poke32",
       [](tFpgaSession& s, tStatus& st) { s.poke32(8, 0xCAFEF00D, st); },
       {10, 0xA0000006u, {8, 0, 0xCAFEF00D, 0, 0, 0}, 0, 0, 0}},
      {"poke16",
       [](tFpgaSession& s, tStatus& st) { s.poke16(8, 0xBEEF, st); },
       {10, 0xA0000007u, {8, 0, 0xBEEF, 0, 0, 0}, 0, 0, 0}},
      {"poke8",
       [](tFpgaSession& s, tStatus& st) { s.poke8(8, 0x5A, st); },
       {10, 0xA0000008u, {8, 0, 0x5A, 0, 0, 0}, 0, 0, 0}},
      {"getRegisterWindowSize",
       [](tFpgaSession& s, tStatus& st) { s.getRegisterWindowSize(st); },
       {10, 0xA0000010u, {0, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"mapRegisterWindow",
       [](tFpgaSession& s, tStatus& st) { s.mapRegisterWindow(4096, st); },
       {10, 0xA000000Fu, {0, 0, 0, 0, 4096, 0}, 0, 0, 0}},
      {"irqReserve",
       [](tFpgaSession& s, tStatus& st) { s.irqReserve(st); },
       {18, 0x12000001u, {0, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"irqUnreserve",
       [](tFpgaSession& s, tStatus& st) { s.irqUnreserve(st); },
       {18, 0x12000003u, {0, 0, 0, 0, 0, 0}, 0, 0, 0}},
      {"irqWait",
       [](tFpgaSession& s, tStatus& st) { s.irqWait(0x5, 60, st); },
       {18, 0x12000004u, {5, 60, 0, 0, 0, 0}, 0, 0, 0}},
  };
  return all;
}

class Marshalling : public testing::TestWithParam<tMarshalRow> {};

TEST_P(Marshalling, WritesTheRecordOfTheOperation) {
  // The session takes over the transport, so capture may be read only while session is in scope.
  auto* capture = new tCaptureTransport();
  tStatus status;
  tFpgaSessionIndirect session(capture, status);
  GetParam().call(session, status);
  ASSERT_EQ(0, status.code);
  // ASSERT, because entry 0 is read next. It also holds the session to a single request for each
  // operation, with no extra query on the side.
  ASSERT_EQ(1u, capture->requests.size());
  const tIndirectRequest& rq = capture->requests[0];
  const tExpectedRecord& want = GetParam().record;
  EXPECT_EQ(want.function, rq.function);
  EXPECT_EQ(want.subFunction, rq.subFunction);
  const u32 args[6] = {rq.arg1, rq.arg2, rq.arg3, rq.arg4, rq.arg5, rq.arg6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(want.args[i], args[i]) << "arg" << i + 1;
  EXPECT_EQ(want.blob1, rq.blob1.size);
  EXPECT_EQ(want.blob2, rq.blob2.size);
  EXPECT_EQ(0u, rq.blob1.reserved | rq.blob2.reserved);
  // Descriptors name bytes only when they have a size.
  EXPECT_EQ(want.blob1 == 0, rq.blob1.pointer == 0);
  EXPECT_EQ(want.blob2 == 0, rq.blob2.pointer == 0);
  // replyCapacities runs parallel to requests, with one entry for each call captured.
  EXPECT_EQ(want.replyCapacity, capture->replyCapacities[0]);
}

INSTANTIATE_TEST_SUITE_P(EveryCarriedOperation, Marshalling, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<tMarshalRow>& info) {
                           // Without a name of its own a test would only be numbered, and a
                           // failure would not tell which operation it was.
                           return std::string(info.param.name);
                         });

// Requests that cannot be described are refused before anything is sent.
TEST(MarshallingRefusals, BadSizesSendNothing) {
  // The lambdas capture bad and i16 by reference, which works because the cases run inside this
  // same function.
  const tFifoElementType bad = {9, 8, 0};
  const tFifoElementType i16 = {kFifoTypeI16, 16, 0};
  struct tCase {
    const char* name;
    std::function<void(tFpgaSession&, tStatus&)> call;
    i32 code;
  } cases[] = {
      {"readBlock width 3", [](tFpgaSession& s, tStatus& st) { s.readBlock(0, 1, gBuffer, 3, st); },
       kStatusValueOutOfRange},
      {"writeBlock width 0",
       [](tFpgaSession& s, tStatus& st) { s.writeBlock(0, 1, gBuffer, 0x10, st); },
       kStatusValueOutOfRange},
      {"fifoRead type 9",
       [&](tFpgaSession& s, tStatus& st) {
         u32 r, m;
         s.fifoRead(0, gBuffer, 1, &bad, 0, &r, &m, st);
       },
       kStatusInvalidArgument},
      {"fifoWrite no type",
       [](tFpgaSession& s, tStatus& st) {
         u32 m;
         // The element size comes from the type, so a null type has to be caught before the byte
         // count can be worked out.
         s.fifoWrite(0, gBuffer, 1, nullptr, 0, &m, st);
       },
       kStatusInvalidArgument},
      {"fifoRead bytes past 32 bits",
       [&](tFpgaSession& s, tStatus& st) {
         u32 r, m;
         // 0x80000000 elements of 2 bytes are 2^32 bytes, which is 0 in 32 bits, so a wrapped
         // product would go out as an empty read. The rows that follow are alike: 0x20000000 * 8
         // is 2^32 too, and 1ull << 32 cut to 32 bits is 0.
         s.fifoRead(0, gBuffer, 0x80000000u, &i16, 0, &r, &m, st);
       },
       kStatusInvalidArgument},
      {"readBlock bytes past 32 bits",
       [](tFpgaSession& s, tStatus& st) { s.readBlock(0, 0x20000000u, gBuffer, 8, st); },
       kStatusInvalidArgument},
      {"fifoConfig depth past 32 bits",
       [](tFpgaSession& s, tStatus& st) { s.fifoConfig(0, 1ull << 32, nullptr, nullptr, st); },
       kStatusInvalidArgument},
      {"fifoReleaseElements count past 32 bits",
       [](tFpgaSession& s, tStatus& st) { s.fifoReleaseElements(0, 1ull << 32, st); },
       kStatusInvalidArgument},
      {"configAddFifoInputEx no type",
       [](tFpgaSession& s, tStatus& st) { s.configAddFifoInputEx(0, 0, 0, nullptr, 0, st); },
       kStatusInvalidArgument},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* capture = new tCaptureTransport();
    tStatus status;
    // Session and status are new for each case, so one refusal cannot pass for the next.
    tFpgaSessionIndirect session(capture, status);
    c.call(session, status);
    EXPECT_EQ(c.code, status.code);
    EXPECT_TRUE(capture->requests.empty());
  }
}

TEST(MarshallingRefusals, NullTransportIsReported) {
  tStatus status;
  // A constructor returns nothing, so the missing transport is reported through status. The object
  // exists all the same and is destroyed at the end of the scope.
  tFpgaSessionIndirect session(nullptr, status);
  EXPECT_EQ(kStatusInvalidArgument, status.code);
}

// A peer's answers are bounded by what was asked.
TEST(PeerAnswers, TextIsCutAtTheCallersBuffer) {
  auto* capture = new tCaptureTransport();
  capture->fill = [](u8* area, u32 size) { memset(area, 'x', size); };
  // The peer claims 50 characters and fills the area without a terminator. The caller's 8 bytes
  // must end up with 7 of them and a 0, while needed keeps the 50 so that the caller can come back
  // with more room.
  capture->answer.result = 50;
  tStatus status;
  tFpgaSessionIndirect session(capture, status);
  char buffer[8];
  u32 needed = 0;
  session.getString(1, buffer, sizeof buffer, &needed, status);
  EXPECT_EQ(std::string("xxxxxxx"), std::string(buffer));
  EXPECT_EQ(50u, needed);
}

TEST(PeerAnswers, CountsNeverExceedWhatWasAsked) {
  const tFifoElementType words = {kFifoTypeI32, 32, 0};
  auto* capture = new tCaptureTransport();
  capture->answer.result = 1000;
  capture->answer.result2 = 44;
  capture->fill = [](u8* area, u32 size) {
    // The size tells the two calls apart: fifoRead offers 4 * 4 = 16 bytes, acquire 8 for its two
    // counts. Only the first of those counts is set, and it must be cut to the 6 elements asked
    // for.
    if (size == 8) memset(area, 0xFF, 4);  // acquired: 0xFFFFFFFF
  };
  tStatus status;
  tFpgaSessionIndirect session(capture, status);
  u32 buffer[4];
  u32 read = 0, remaining = 0;
  session.fifoRead(0, buffer, 4, &words, 0, &read, &remaining, status);
  // 1000 is cut to the 4 elements that buffer holds; a caller looping up to read would otherwise
  // run past its end. The remaining count is passed on as it came, since it has no tie to the
  // number asked for.
  EXPECT_EQ(4u, read);
  EXPECT_EQ(44u, remaining);
  void* elements;
  u32 acquired = 0;
  session.fifoAcquireElements(0, &elements, 6, &words, false, 0, &acquired, &remaining, status);
  EXPECT_EQ(6u, acquired);
}

TEST(PeerAnswers, FifoCountsReachTheCallerOnTheTimeOutOnly) {
  const tFifoElementType words = {kFifoTypeI32, 32, 0};
  // The first code is a failure that still delivers elements, the second one that does not.
  const i32 codes[] = {kStatusFifoTimedOut, -50405};
  for (i32 code : codes) {
    SCOPED_TRACE(code);
    auto* capture = new tCaptureTransport();
    capture->answer.result = 2;
    capture->answer.result2 = 3;
    capture->code = code;
    tStatus status;
    tFpgaSessionIndirect session(capture, status);
    u32 buffer[4];
    // 99 is neither of the peer's counts, so it shows whether the session wrote to the outputs or
    // left them alone.
    u32 read = 99, remaining = 99;
    session.fifoRead(0, buffer, 4, &words, 0, &read, &remaining, status);
    EXPECT_EQ(code, status.code);
    EXPECT_EQ(code == kStatusFifoTimedOut ? 2u : 99u, read);
    EXPECT_EQ(code == kStatusFifoTimedOut ? 3u : 99u, remaining);
  }
}

// A chain that fails without answering must not leave heap bytes in the caller's buffer.
TEST(PeerAnswers, FailedCallLeavesZeroesNotGarbage) {
  // Leaves the reply bytes untouched, so whatever the session hands up cannot have come from the
  // peer.
  class tSilentFailure : public tTransport {
    void transact(const void*, u32, void*, u32, tStatus& status) override {
      TAVEL_SET_STATUS(status, -63043);
    }
  };
  tStatus status;
  auto* flatten = new tTransportFilterFlatten15(new tSilentFailure(), status);
  tFpgaSessionIndirect session(flatten, status);
  char buffer[16];
  // The fill makes old content visible: all 16 bytes must turn to 0, and needed must go from 123
  // to 0, although the call failed.
  memset(buffer, 'q', sizeof buffer);
  u32 needed = 123;
  session.getString(1, buffer, sizeof buffer, &needed, status);
  EXPECT_EQ(-63043, status.code);
  EXPECT_EQ(0u, needed);
  for (char c : buffer) EXPECT_EQ(0, c);
}

// The remote session on top of the chain.
class RemoteSession : public testing::Test {
 protected:
  // Builds the chain from the device upwards, each part handed to the next, so that session ends
  // up holding all of it. A failed ASSERT here keeps the test body from running; TearDown is
  // called all the same.
  void SetUp() override {
    device = new tFakeDevice();
    device->texts[2] = "VEL3";
    device->texts[4] = "target";
    tStatus status;
    auto* end = new tDeviceTransportEnd(device, status);
    auto* unflatten = new tTransportFilterUnflatten15(end, 64, 24, status);
    auto* flatten = new tTransportFilterFlatten15(new tLoopbackTransport(unflatten, &wire), status);
    session = new tFpgaSessionIndirectRemote(flatten, tString("vel://host:9/"), 300, status);
    ASSERT_EQ(0, status.code);
  }
  // Runs before the fixture's members go, so wire, whose address the loopback was given, is still
  // there while the chain is taken down.
  void TearDown() override { releaseSession(session); }
  tFakeDevice* device;
  tFpgaSessionIndirectRemote* session;
  tBytes wire;
};

TEST_F(RemoteSession, ResourceNameCarriesThePrefix) {
  const std::string full = "vel://host:9/VEL3";
  // The prefix has 13 characters and the device's name 4, 17 in all. A buffer of 17 has no room
  // for the terminator and 18 is enough; 3 and 6 do not even hold the prefix. Size 0 with a null
  // buffer just asks for the length and is no error.
  struct tCase {
    u32 size;
    i32 code;
  } cases[] = {{0, 0},
               {3, kStatusBufferTooSmall},
               {6, kStatusBufferTooSmall},
               {u32(full.size()), kStatusBufferTooSmall},
               {u32(full.size() + 1), 0},
               {64, 0}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<char> buffer(c.size + 1, '#');
    u32 needed = 0;
    tStatus status;
    session->getString(2, c.size ? buffer.data() : nullptr, c.size, &needed, status);
    EXPECT_EQ(c.code, status.code);
    // The needed length is the whole name the first time, whatever the buffer.
    EXPECT_EQ(full.size(), needed);
    // After a refusal only the code and the length count; what the buffer then holds is left open.
    if (c.size && !c.code) {
      EXPECT_EQ(full, std::string(buffer.data()));
    }
  }
  char buffer[32];
  u32 needed = 0;
  tStatus status;
  // Attribute 4 comes through without the prefix, which belongs to the name in attribute 2.
  session->getString(4, buffer, sizeof buffer, &needed, status);
  EXPECT_EQ(std::string("target"), std::string(buffer));
}

TEST_F(RemoteSession, RefusesWhatARemotePeerCannotDo) {
  // 999 and 1257 lie just outside the refused range, whose ends are 1000 and 1256. The device
  // holds a different value for each, so the right answer must really come from it. A refused
  // attribute reads as 0xFFFFFFFF.
  device->numbers[999] = 1;
  device->numbers[1257] = 2;
  struct tCase {
    u32 attribute;
    u32 value;
    i32 code;
  } cases[] = {{999, 1, 0},
               {1000, 0xFFFFFFFF, kStatusNotAvailable},
               {1256, 0xFFFFFFFF, kStatusNotAvailable},
               {1257, 2, 0}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.attribute);
    tStatus status;
    EXPECT_EQ(c.value, session->get32(c.attribute, status));
    EXPECT_EQ(c.code, status.code);
  }
  // The get32 calls that passed have left bytes here; from now on nothing may be sent. The
  // keep-alive thread does not get in the way, as a time-out of 300 seconds puts its first ping at
  // 150 seconds.
  wire.clear();
  const tFifoElementType type = {kFifoTypeI32, 32, 0};
  // One status for each call, so that an error from one cannot pass for the refusal of another.
  tStatus acquire, release, map, invoke, window;
  void* elements;
  u32 a, r;
  session->fifoAcquireElements(0, &elements, 1, &type, false, 0, &a, &r, acquire);
  session->fifoReleaseElements(0, 1, release);
  session->mapRegisterWindow(16, map);
  session->invoke1(0, invoke);
  // Not a refusal: the session answers by itself with success and a window of size 0.
  EXPECT_EQ(0u, session->getRegisterWindowSize(window));
  EXPECT_EQ(kStatusNotAvailable, acquire.code);
  EXPECT_EQ(kStatusNotAvailable, release.code);
  EXPECT_EQ(kStatusNotAvailable, map.code);
  EXPECT_EQ(kStatusNotAvailable, invoke.code);
  EXPECT_EQ(0, window.code);
  EXPECT_TRUE(wire.empty());
}

}  // namespace
