// Each side's chain, built by the real chain code for a peer version, against
// a recorder: what is refused, answered locally or sent, in which form.
#include <gtest/gtest.h>

#include "TaVelSrv/remote/tRemoteChains.h"
#include "TaVelSrv/remote/tVersionLayersClient.h"
#include "TaVelSrv/remote/tVersionLayersServer.h"
#include "TaVelSrv/remote/versions/tVersionFixtures.h"
#include "tavelsrv/device/tSessionCodes.h"

using namespace versiontest;

namespace {

// Refused means kStatusPeerTooOld with nothing sent, local means a successful answer with nothing
// sent, and sent means that the recorder saw the request.
enum tOutcome { kRefused, kLocal, kSent };

struct tSent {
  // Marks where the fixed record ends and the payload starts in the recorded bytes: 64, 56 or 48
  // depending on the server version.
  u32 recordSize;
  tHead head;
  std::string payload;
};

struct tClientCase {
  const char* name;
  u32 serverVersion;
  tIndirectRequest request;
  std::string payload;   // blob1
  std::string payload2;  // blob2
  tOutcome outcome;
  // Read only for local outcomes, just as the list of sent records is read only for sent ones;
  // other rows leave them at 0 and empty.
  u32 localResult;
  std::vector<tSent> sent;
};

// Short names that keep the table rows readable. Each stands for a function and sub-function pair
// that rq fills in, so a row with FC is expected on the wire as 8 and 0x80000001.
const auto G = nIndirect::get32;
const auto S = nIndirect::set32;
const auto GS = nIndirect::getString;
const auto SS = nIndirect::setString;
const auto FIN = nIndirect::configAddFifoInputEx;
const auto RB = nIndirect::readBlock;
const auto WB = nIndirect::writeBlock;
const auto FW = nIndirect::fifoWrite;
const auto FC = nIndirect::fifoConfig;
const auto IW = nIndirect::irqWait;
const auto IR = nIndirect::irqReserve;
const auto DL = nIndirect::download;

// The highest announced version word below a threshold.
constexpr u32 below(u32 threshold) { return threshold - 0x4000; }

tSent sent(u32 size, tHead head, std::string payload = "") { return {size, head, payload}; }

// The length is given explicitly because the text contains its terminator: ten characters and the
// NUL make 11. Without it the string would end before the NUL.
const std::string kTabbed("\t\tA\tB\n\t x\t", 11);  // with its NUL
// Each TAB at the start of a line becomes one space, while the TABs after a letter stay. The
// length is still 11, so the blob size needs no change.
const std::string kUntabbed("  A\tB\n  x\t", 11);

const std::vector<tClientCase> kClientCases = {
    {"current server: no layer", 0x1100C000, rq(G, 81), "", "", kSent, 0, {sent(64, {1, 0, 81})}},
    {"15.0 gets the 64-byte form", 0x0F000000, rq(G, 81), "", "", kSent, 0, {sent(64, {1, 0, 81})}},
    {"below 15.0 attribute 81 reads 0", below(0x0F000000), rq(G, 81), "", "", kLocal, 0, {}},
    {"below 15.0 the 48-byte form",
     below(0x0F000000),
     rq(G, 82),
     "",
     "",
     kSent,
     0,
     {sent(48, {1, 0, 82})}},
    {"15.0 download carries the bitfile text",
     0x0F000000,
     rq(DL, 3),
     "BITS",
     "XML",
     kSent,
     0,
     {sent(64, {19, 0, 3}, "BITSXML")}},
    {"14.x download carries the bits only",
     below(0x0F000000),
     rq(DL, 3),
     "BITS",
     "XML",
     kSent,
     0,
     {sent(48, {19, 0, 3}, "BITS")}},
    {"2.0 download in the 56-byte form",
     0x02000000,
     rq(DL, 3),
     "BITS",
     "XML",
     kSent,
     0,
     {sent(56, {19, 0, 3}, "BITS")}},
    {"13.1 asks for attribute 79", 0x0D100000, rq(G, 79), "", "", kSent, 0, {sent(48, {1, 0, 79})}},
    {"below 13.1 attribute 79 reads 1", below(0x0D100000), rq(G, 79), "", "", kLocal, 1, {}},
    {"12.0 keeps leading TABs",
     0x0C000000,
     rq(SS, 3),
     kTabbed,
     "",
     kSent,
     0,
     {sent(48, {15, 0, 3}, kTabbed)}},
    {"below 12.0 leading TABs become spaces",
     below(0x0C000000),
     rq(SS, 3),
     kTabbed,
     "",
     kSent,
     0,
     {sent(48, {15, 0, 3}, kUntabbed)}},
    {"below 12.0 other texts keep TABs",
     below(0x0C000000),
     rq(SS, 1),
     kTabbed,
     "",
     kSent,
     0,
     {sent(48, {15, 0, 1}, kTabbed)}},
    {"4.0 takes fifoConfig outputs",
     0x04000000,
     rq(FC, 1, 16, 1),
     "",
     "",
     kSent,
     0,
     {sent(48, {8, 0x80000001, 1, 16, 1})}},
    {"below 4.0 fifoConfig outputs refused",
     below(0x04000000),
     rq(FC, 1, 16, 1),
     "",
     "",
     kRefused,
     0,
     {}},
    {"below 4.0 fifoConfig without outputs",
     below(0x04000000),
     rq(FC, 1, 16, 0),
     "",
     "",
     kSent,
     0,
     {sent(48, {8, 0x80000001, 1, 16, 0})}},
    {"3.6 asks for attribute 74", 0x03600000, rq(G, 74), "", "", kSent, 0, {sent(48, {1, 0, 74})}},
    {"below 3.6 attribute 74 reads 1", below(0x03600000), rq(G, 74), "", "", kLocal, 1, {}},
    {"below 3.6 text 7 refused", below(0x03600000), rq(GS, 7), "", "", kRefused, 0, {}},
    {"below 3.6 attribute 5 refused", below(0x03600000), rq(S, 5, 1), "", "", kRefused, 0, {}},
    {"3.5 waits on interrupts",
     0x03500000,
     rq(IW, 1, 100),
     "",
     "",
     kSent,
     0,
     {sent(48, {18, 0x12000004, 1, 100})}},
    {"below 3.5 irqWait refused", below(0x03500000), rq(IW, 1, 100), "", "", kRefused, 0, {}},
    {"below 3.5 irqReserve refused", below(0x03500000), rq(IR), "", "", kRefused, 0, {}},
    {"3.3 asks for attribute 69", 0x03300000, rq(G, 69), "", "", kSent, 0, {sent(48, {1, 0, 69})}},
    {"below 3.3 attribute 69 refused", below(0x03300000), rq(G, 69), "", "", kRefused, 0, {}},
    {"below 3.3 low 16 bits 70 refused",
     below(0x03300000),
     rq(G, 0x10046),
     "",
     "",
     kRefused,
     0,
     {}},
    {"below 3.3 attribute 25 value 3 refused",
     below(0x03300000),
     rq(S, 25, 0x20003),
     "",
     "",
     kRefused,
     0,
     {}},
    {"below 3.3 attribute 25 value 4 sent",
     below(0x03300000),
     rq(S, 25, 4),
     "",
     "",
     kSent,
     0,
     {sent(48, {2, 0, 25, 4})}},
    {"below 3.3 attribute 71 refused", below(0x03300000), rq(G, 71), "", "", kRefused, 0, {}},
    {"below 3.3 attribute 73 sent",
     below(0x03300000),
     rq(G, 73),
     "",
     "",
     kSent,
     0,
     {sent(48, {1, 0, 73})}},
    {"3.2 asks for attribute 66", 0x03200000, rq(G, 66), "", "", kSent, 0, {sent(48, {1, 0, 66})}},
    {"below 3.2 attribute 66 refused", below(0x03200000), rq(G, 66), "", "", kRefused, 0, {}},
    {"below 3.2 attribute 1256 refused", below(0x03200000), rq(S, 1256), "", "", kRefused, 0, {}},
    {"below 3.2 attribute 2000 refused", below(0x03200000), rq(S, 2000), "", "", kRefused, 0, {}},
    {"below 3.2 attribute 2257 sent",
     below(0x03200000),
     rq(G, 2257),
     "",
     "",
     kSent,
     0,
     {sent(48, {1, 0, 2257})}},
    {"below 3.2 attribute 999 sent",
     below(0x03200000),
     rq(S, 999),
     "",
     "",
     kSent,
     0,
     {sent(48, {2, 0, 999})}},
    {"below 3.2 text 5 refused", below(0x03200000), rq(SS, 5), "x", "", kRefused, 0, {}},
    {"3.1 asks for attribute 59", 0x03100000, rq(G, 59), "", "", kSent, 0, {sent(48, {1, 0, 59})}},
    {"below 3.1 attribute 59 refused", below(0x03100000), rq(G, 59), "", "", kRefused, 0, {}},
    {"below 3.1 attribute 59 may be set",
     below(0x03100000),
     rq(S, 59, 1),
     "",
     "",
     kSent,
     0,
     {sent(48, {2, 0, 59, 1})}},
    {"3.0 sets download phase 7",
     0x03000000,
     rq(S, 23, 7),
     "",
     "",
     kSent,
     0,
     {sent(48, {2, 0, 23, 7})}},
    {"below 3.0 download phase 7 refused",
     below(0x03000000),
     rq(S, 23, 7),
     "",
     "",
     kRefused,
     0,
     {}},
    {"below 3.0 16-bit fifoWrite refused",
     below(0x03000000),
     rq(FW, 1, 5, 6, 16),
     "ab",
     "",
     kRefused,
     0,
     {}},
    {"below 3.0 U32 fifoWrite in 56 bytes",
     below(0x03000000),
     rq(FW, 1, 5, 7, 32),
     "abcd",
     "",
     kSent,
     0,
     {sent(56, {8, 0x80000005, 1, 5, 7, 32}, "abcd")}},
    {"below 3.0 I32 FIFO declaration refused",
     below(0x03000000),
     rq(FIN, 1, 0x1000, 64, 0, 3, 32),
     "",
     "",
     kRefused,
     0,
     {}},
    {"below 3.0 U32 FIFO declaration sent",
     below(0x03000000),
     rq(FIN, 1, 0x1000, 64, 9, 7, 32),
     "",
     "",
     kSent,
     0,
     {sent(56, {13, 0xD0000001, 1, 0x1000, 64, 9})}},
    {"below 3.0 attribute 43 refused", below(0x03000000), rq(G, 43), "", "", kRefused, 0, {}},
    {"below 3.0 attribute 58 refused", below(0x03000000), rq(S, 58), "", "", kRefused, 0, {}},
    {"below 3.0 text 3 read refused", below(0x03000000), rq(GS, 3), "", "", kRefused, 0, {}},
    {"below 3.0 text 4 read refused", below(0x03000000), rq(GS, 4), "", "", kRefused, 0, {}},
    {"2.4 asks for attribute 42", 0x02400000, rq(G, 42), "", "", kSent, 0, {sent(56, {1, 0, 42})}},
    {"below 2.4 attribute 42 refused", below(0x02400000), rq(G, 42), "", "", kRefused, 0, {}},
    {"2.3 sets the download phase",
     0x02300000,
     rq(S, 23, 2),
     "",
     "",
     kSent,
     0,
     {sent(56, {2, 0, 23, 2})}},
    {"below 2.3 download begin is function 5",
     below(0x02300000),
     rq(S, 23, 2),
     "",
     "",
     kSent,
     0,
     {sent(56, {5, 0, 23, 2})}},
    {"below 2.3 download end is function 6",
     below(0x02300000),
     rq(S, 23, 6),
     "",
     "",
     kSent,
     0,
     {sent(56, {6, 0, 23, 6})}},
    {"below 2.3 other phases refused", below(0x02300000), rq(S, 23, 4), "", "", kRefused, 0, {}},
    {"below 2.3 texts refused", below(0x02300000), rq(GS, 1), "", "", kRefused, 0, {}},
    {"below 2.3 text writes refused", below(0x02300000), rq(SS, 1), "x", "", kRefused, 0, {}},
    {"below 2.3 attribute 18 refused", below(0x02300000), rq(G, 18), "", "", kRefused, 0, {}},
    {"below 2.3 attribute 26 sent",
     below(0x02300000),
     rq(G, 26),
     "",
     "",
     kSent,
     0,
     {sent(56, {1, 0, 26})}},
    {"below 2.3 attribute 41 refused", below(0x02300000), rq(S, 41), "", "", kRefused, 0, {}},
    {"below 2.3 readBlock flags 0x24 refused",
     below(0x02300000),
     rq(RB, 8, 0x24),
     "",
     "",
     kRefused,
     0,
     {}},
    {"below 2.3 readBlock of 16 bits refused",
     below(0x02300000),
     rq(RB, 8, 2),
     "",
     "",
     kRefused,
     0,
     {}},
    {"below 2.3 readBlock in the old numbering",
     below(0x02300000),
     rq(RB, 8, 4),
     "",
     "",
     kSent,
     0,
     {sent(56, {10, 0xA0000001, 8, 0, 0xFFFFFFFF, 4})}},
    {"below 2.3 writeBlock in the old numbering",
     below(0x02300000),
     rq(WB, 8, 4),
     "abcd",
     "",
     kSent,
     0,
     {sent(56, {10, 0xA0000002, 8, 0, 0xFFFFFFFF, 4}, "abcd")}},
    {"2.3 FIFO base address as given",
     0x02300000,
     rq(FIN, 1, 0x1000, 64, 0, 7, 32),
     "",
     "",
     kSent,
     0,
     {sent(56, {13, 0xD0000001, 1, 0x1000, 64, 0})}},
    {"below 2.3 FIFO base address 0x8000 up",
     below(0x02300000),
     rq(FIN, 1, 0x1000, 64, 0, 7, 32),
     "",
     "",
     kSent,
     0,
     {sent(56, {13, 0xD0000001, 1, 0x9000, 64, 0})}},
    {"2.2 asks for attribute 13", 0x02200000, rq(G, 13), "", "", kSent, 0, {sent(56, {1, 0, 13})}},
    {"below 2.2 attribute 13 refused", below(0x02200000), rq(G, 13), "", "", kRefused, 0, {}},
    {"below 2.2 attribute 17 refused", below(0x02200000), rq(S, 17), "", "", kRefused, 0, {}},
    {"below 2.2 attribute 12 sent",
     below(0x02200000),
     rq(G, 12),
     "",
     "",
     kSent,
     0,
     {sent(56, {1, 0, 12})}},
};

class ClientChain : public ::testing::TestWithParam<tClientCase> {};

// Builds the chain for one server version, sends one request through it and checks the outcome
// from the recorder's side as well as the caller's.
TEST_P(ClientChain, RefusesAnswersOrSendsByServerVersion) {
  const tClientCase& c = GetParam();
  // Declared before the chain and kept apart from it, because the recorder writes here while it
  // runs and reads it once more in its destructor.
  tRecording recording;
  tStatus status;
  tTransport* chain = makeRemoteDeviceChain(new tRecorder(&recording), c.serverVersion, status);
  ASSERT_NE(nullptr, chain);
  // A copy, because the payload addresses are known only at run time and the table itself is
  // constant. Empty payloads get size 0 and address 0.
  tIndirectRequest r = c.request;
  r.blob1 = {static_cast<u32>(c.payload.size()), 0,
             c.payload.empty() ? 0 : addressOf(c.payload.data())};
  r.blob2 = {static_cast<u32>(c.payload2.size()), 0,
             c.payload2.empty() ? 0 : addressOf(c.payload2.data())};
  u8 request[kIndirectRequestSize];
  r.encode(request);
  // Layers that rewrite a request must work on their own copy, since the caller's record may be
  // used again. This snapshot and the one of the payload show whether they did.
  const tBytes before(request, request + sizeof request);
  const std::string payloadBefore = c.payload;
  u8 reply[kIndirectReplySize] = {};
  memset(reply, 0x5A, 8);  // a local answer must overwrite both result words
  chain->transact(request, sizeof request, reply, sizeof reply, status);
  // Deleting the top releases the layers and the recorder below it. The calls live in recording,
  // so they can still be examined.
  delete chain;

  EXPECT_EQ(before, tBytes(request, request + sizeof request)) << "the caller's record changed";
  EXPECT_EQ(payloadBefore, c.payload);
  switch (c.outcome) {
    case kRefused:
      EXPECT_EQ(kStatusPeerTooOld, status.code);
      EXPECT_TRUE(recording.calls.empty());
      break;
    case kLocal:
      EXPECT_EQ(0, status.code);
      EXPECT_TRUE(recording.calls.empty());
      // The answer lies in the first result word: 0 for attribute 81 below 15.0, and 1 for
      // attribute 79 below 13.1 or attribute 74 below 3.6.
      EXPECT_EQ(c.localResult, word(tBytes(reply, reply + 24), 0));
      EXPECT_EQ(0u, word(tBytes(reply, reply + 24), 4));
      break;
    case kSent:
      EXPECT_EQ(0, status.code);
      // Also guards the loop, which indexes the recorded calls by the expected ones.
      ASSERT_EQ(c.sent.size(), recording.calls.size());
      for (size_t i = 0; i < c.sent.size(); ++i) {
        const tBytes& wire = recording.calls[i].request;
        // Must hold before the payload is cut out below, because an iterator past the end of a
        // shorter record would be invalid.
        ASSERT_GE(wire.size(), c.sent[i].recordSize);
        EXPECT_EQ(c.sent[i].recordSize + c.sent[i].payload.size(), wire.size());
        // The first six words have the same offsets in the 48, 56 and 64-byte forms, so one
        // comparison serves all of them.
        EXPECT_EQ(c.sent[i].head, headOf(wire));
        EXPECT_EQ(c.sent[i].payload, std::string(wire.begin() + c.sent[i].recordSize, wire.end()));
      }
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ClientChain, ::testing::ValuesIn(kClientCases),
                         [](const ::testing::TestParamInfo<tClientCase>& info) {
                           std::string n = info.param.name;
                           // Test names may hold only letters, digits and underscores. The cast
                           // keeps a negative char out of isalnum, where it would be undefined.
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           // The index keeps names unique even if two of them become equal after
                           // the replacement. The second row ends up as
                           // 15_0_gets_the_64_byte_form_1.
                           return n + "_" + std::to_string(info.index);
                         });

// Sends a request without offering a reply area and returns the 24-byte reply. The caller still
// owns the chain and the memory behind the blobs.
tBytes sendThrough(tTransport* chain, const tIndirectRequest& r, tStatus& status) {
  u8 request[kIndirectRequestSize];
  r.encode(request);
  u8 reply[kIndirectReplySize] = {};
  chain->transact(request, sizeof request, reply, sizeof reply, status);
  return tBytes(reply, reply + sizeof reply);
}

TEST(ClientLayout, FiftySixByteRecordCarriesArgumentsTwiceAndTheBlobAtTheEnd) {
  tRecording recording;
  tStatus status;
  tTransport* chain = makeRemoteDeviceChain(new tRecorder(&recording), 0x0290C000, status);
  const std::string data = "12345678";
  // 0x55 and 0x66 are placed in arg5 and arg6, which this form does not carry. At +24 and +28,
  // where the 64-byte form keeps them, the copies of arg1 and arg2 must appear instead.
  tIndirectRequest r = rq(WB, 0x20, 4, 0, 0, 0x55, 0x66);
  r.blob1 = {8, 0, addressOf(data.data())};
  sendThrough(chain, r, status);
  delete chain;
  ASSERT_EQ(0, status.code);
  ASSERT_EQ(1u, recording.calls.size());
  const tBytes& w = recording.calls[0].request;
  ASSERT_EQ(56u + 8u, w.size());
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(word(w, 8 + 4 * i), word(w, 24 + 4 * i));
  // The blob descriptor sits in the last 16 bytes: the size at +40, a zero word, then eight bytes
  // for an address. The data itself follows from +56.
  EXPECT_EQ(8u, word(w, 40));
  EXPECT_EQ(0u, word(w, 44));
  EXPECT_EQ(0u, word(w, 48));  // no address leaves the process
  EXPECT_EQ(0u, word(w, 52));
  EXPECT_EQ(data, std::string(w.begin() + 56, w.end()));
}

// Text 3 for a server below 12.0 goes through the layer that replaces leading TABs, and that layer
// builds a new record instead of passing on the caller's.
TEST(ClientLayout, MadeUpRecordZeroesEveryFieldItDoesNotName) {
  tRecording recording;
  tStatus status;
  tTransport* chain = makeRemoteDeviceChain(new tRecorder(&recording), 0x0B00C000, status);
  const std::string text("a\tb", 4);
  // Each field that the new record should not take over gets a recognizable value, here and in the
  // two lines below, so a field copied by accident is found by its offset.
  tIndirectRequest r = rq(SS, 3, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6);
  r.subFunction = 0x77;
  r.blob1 = {4, 0xEE, addressOf(text.data())};
  sendThrough(chain, r, status);
  delete chain;
  ASSERT_EQ(1u, recording.calls.size());
  const tBytes& w = recording.calls[0].request;
  ASSERT_EQ(48u + 4u, w.size());
  EXPECT_EQ(15u, word(w, 0));
  EXPECT_EQ(3u, word(w, 8));
  EXPECT_EQ(4u, word(w, 32));
  // The record has twelve words. Function, text number and blob size were checked above, and these
  // are the other nine.
  for (u32 at : {4u, 12u, 16u, 20u, 24u, 28u, 36u, 40u, 44u}) EXPECT_EQ(0u, word(w, at)) << at;
}

// getString of text 6 from a server before 3.2: attribute 0 without its first
// three characters, bounded by what came back.
struct tAttribute0Case {
  const char* name;
  // Size of the caller's buffer. The peer is asked for three bytes more, to make room for the
  // prefix.
  u32 capacity;
  tBytes peerText;  // what the server writes into the area
  i32 peerCode;
  // Length that the peer reports without the terminator, so "XYZhi" counts as 5.
  u32 peerNeeded;
  i32 code;
  // Length of the tail as the caller must see it, again without the terminator.
  u32 needed;
  std::string delivered;
};

// The tail length is the peer's length minus three, and never below zero: 5 gives 2, 20 gives 17,
// and a text of two characters gives 0. A capacity of 2 cannot hold "hi" and its terminator, so
// the call fails and reports 2. When the peer claims that 4 is too much for a buffer of 8, the
// difference of 1 would make the caller shrink its buffer, so 8 is reported instead. Seven
// unterminated characters give a tail of 4, which does not fit into 4 bytes with a terminator.
const std::vector<tAttribute0Case> kAttribute0Cases = {
    {"fits", 10, {'X', 'Y', 'Z', 'h', 'i', 0}, 0, 5, 0, 2, "hi"},
    {"shorter than the prefix", 10, {'X', 'Y', 0}, 0, 2, 0, 0, ""},
    {"tail does not fit", 2, {'X', 'Y', 'Z', 'h', 'i', 0}, 0, 5, kStatusBufferTooSmall, 2, ""},
    {"peer too small reports the tail",
     4,
     {},
     kStatusBufferTooSmall,
     20,
     kStatusBufferTooSmall,
     17,
     ""},
    // A peer that lies must not make the caller ask for less than it has.
    {"peer too small with a short length",
     8,
     {},
     kStatusBufferTooSmall,
     4,
     kStatusBufferTooSmall,
     8,
     ""},
    // Unterminated: the whole area, never past it.
    {"unterminated answer",
     4,
     {'X', 'Y', 'Z', 'a', 'b', 'c', 'd'},
     0,
     7,
     kStatusBufferTooSmall,
     4,
     ""},
};

class Attribute0 : public ::testing::TestWithParam<tAttribute0Case> {};

TEST_P(Attribute0, DeliversTheTailAsAGetStringWould) {
  const tAttribute0Case& c = GetParam();
  tRecording recording;
  recording.answer = [&](size_t, const tBytes&) {
    tAnswer a;
    a.result = c.peerNeeded;
    a.code = c.peerCode;
    a.area = c.peerText;
    return a;
  };
  tStatus status;
  tTransport* chain = makeRemoteDeviceChain(new tRecorder(&recording), 0x0310C000, status);
  // Filled with a visible character instead of zeros, so the terminator after the delivered text
  // has to be written by the chain.
  std::vector<char> buffer(c.capacity, '#');
  tIndirectRequest r = rq(GS, 6);
  u8 request[kIndirectRequestSize];
  r.encode(request);
  tIndirectReply asked = {};
  // The reply record goes in with the caller's buffer described in it. The chain reads capacity
  // and address from there and writes the text to that address.
  asked.replyBlob = {c.capacity, 0, addressOf(buffer.data())};
  u8 reply[kIndirectReplySize];
  asked.encode(reply);
  chain->transact(request, sizeof request, reply, sizeof reply, status);
  delete chain;
  ASSERT_EQ(1u, recording.calls.size());
  // A capacity of 10 must reach the peer as 13; otherwise a text that fits the caller without its
  // prefix would be turned away.
  EXPECT_EQ(c.capacity + 3, recording.calls[0].replyCapacity);
  // The question is rewritten from text 6 to text 0, still as function 14.
  EXPECT_EQ((tHead{14, 0, 0}), headOf(recording.calls[0].request));
  EXPECT_EQ(c.code, status.code);
  // Checked for failures too, because a caller uses this length to choose its next buffer size.
  EXPECT_EQ(c.needed, word(tBytes(reply, reply + 24), 0));
  if (c.code == 0) {
    EXPECT_EQ(c.delivered, std::string(buffer.data()));
  }
}

INSTANTIATE_TEST_SUITE_P(Server31, Attribute0, ::testing::ValuesIn(kAttribute0Cases));

TEST(Attribute0Retry, GrowingByTheNeededLengthEnds) {
  // A server whose attribute 0 is 40 characters: the caller's loop, from 33
  // bytes, must end after one retry.
  const std::string text0 = "XYZ" + std::string(37, 'q');
  tRecording recording;
  recording.answer = [&](size_t, const tBytes&) { return tAnswer(); };
  tStatus status;
  tTransport* rpc = new tRecorder(&recording);
  recording.answer = [&](size_t n, const tBytes&) {
    tAnswer a;
    a.result = static_cast<u32>(text0.size());
    // The recorder stores a call before it asks for the answer, so entry n already exists here.
    const u32 capacity = recording.calls[n].replyCapacity;
    // 40 characters need 41 bytes. The first round offers 33 + 3 = 36 and fails; the chain then
    // reports 37, the caller comes back with 38, and 38 + 3 = 41 is just enough.
    if (text0.size() >= capacity) {
      a.code = kStatusBufferTooSmall;
    } else {
      a.area.assign(text0.begin(), text0.end());
      a.area.push_back(0);
    }
    return a;
  };
  tTransport* chain = makeRemoteDeviceChain(rpc, 0x0310C000, status);
  u32 capacity = 33;
  int rounds = 0;
  std::vector<char> buffer;
  // The limit of eight turns a length that never settles into a failed test instead of an endless
  // loop.
  for (; rounds < 8; ++rounds) {
    buffer.assign(capacity, 0);
    // New in each round, because the recorder returns at once when it is handed a status that
    // already holds an error.
    tStatus call;
    tIndirectReply asked = {};
    asked.replyBlob = {capacity, 0, addressOf(buffer.data())};
    u8 reply[kIndirectReplySize];
    asked.encode(reply);
    u8 request[kIndirectRequestSize];
    rq(GS, 6).encode(request);
    chain->transact(request, sizeof request, reply, sizeof reply, call);
    if (call.code != kStatusBufferTooSmall) {
      EXPECT_EQ(0, call.code);
      break;
    }
    // The reported length excludes the terminator, so one byte is added. Without it the next round
    // would be one byte short and ask for the same size again.
    capacity = word(tBytes(reply, reply + 24), 0) + 1;
  }
  delete chain;
  // The break skips the increment, so 1 means that the second call succeeded.
  EXPECT_EQ(1, rounds);
  EXPECT_EQ(std::string(37, 'q'), std::string(buffer.data()));
}

TEST(Attribute0Retry, CapacityNearFourGigabytesIsRefusedBeforeAnythingIsSent) {
  tRecording recording;
  tStatus status;
  tTransport* chain = makeRemoteDeviceChain(new tRecorder(&recording), 0x0310C000, status);
  // Only four bytes lie behind the huge capacity claimed below, so the test depends on the refusal
  // coming before any write.
  char buffer[4] = {'#', '#', '#', '#'};
  tIndirectReply asked = {};
  asked.replyBlob = {0xFFFFFFFDu, 0, addressOf(buffer)};  // + 3 wraps to 0 in 32 bits
  u8 reply[kIndirectReplySize];
  asked.encode(reply);
  u8 request[kIndirectRequestSize];
  rq(GS, 6).encode(request);
  chain->transact(request, sizeof request, reply, sizeof reply, status);
  delete chain;
  EXPECT_EQ(kStatusInvalidArgument, status.code);
  EXPECT_TRUE(recording.calls.empty());
  EXPECT_EQ('#', buffer[0]);
}

// The second question of the 2.3-to-2.2 layer: an old server's class code 2.
struct tKuboCase {
  const char* name;
  tIndirectRequest request;
  // Result of the first call, which is the caller's own request passed on.
  u32 classAnswer;
  // Result of the second call, if the layer makes one.
  u32 identifierAnswer;
  i32 identifierCode;
  size_t calls;
  u32 result;
};
// A second question follows only when attribute 6 was asked and answered with 2. Then 0x7082 and
// 0x7042 change the result to kDeviceClassKubo, while a neighbouring value such as 0x7043 leaves
// it at 2.
const std::vector<tKuboCase> kKuboCases = {
    {"0x7082 is kubo", rq(G, 6), 2, 0x7082, 0, 2, kDeviceClassKubo},
    {"0x7042 is kubo", rq(G, 6), 2, 0x7042, 0, 2, kDeviceClassKubo},
    {"another board stays 2", rq(G, 6), 2, 0x7043, 0, 2, 2},
    {"a failed second read stays 2", rq(G, 6), 2, 0x7082, -50000, 2, 2},
    {"class other than 2 is not asked again", rq(G, 6), 3, 0x7082, 0, 1, 3},
    {"only attribute 6 is asked again", rq(G, 1), 2, 0x7082, 0, 1, 2},
};
class Kubo : public ::testing::TestWithParam<tKuboCase> {};
TEST_P(Kubo, AsksTheBoardIdentifierOnce) {
  const tKuboCase& c = GetParam();
  tRecording recording;
  recording.answer = [&](size_t n, const tBytes&) {
    tAnswer a;
    a.result = n == 0 ? c.classAnswer : c.identifierAnswer;
    // Only the second call may fail, so the first answer is known to be good when the error
    // arrives.
    if (n == 1) a.code = c.identifierCode;
    return a;
  };
  tStatus status;
  tTransport* chain = makeRemoteDeviceChain(new tRecorder(&recording), 0x0220C000, status);
  const tBytes reply = sendThrough(chain, c.request, status);
  delete chain;
  // Holds for the failing second read too: its -50000 stays inside the layer and the caller gets
  // the plain class code 2.
  EXPECT_EQ(0, status.code);
  ASSERT_EQ(c.calls, recording.calls.size());
  if (c.calls == 2) {
    // The second question reads attribute 2 through function 1.
    EXPECT_EQ((tHead{1, 0, 2}), headOf(recording.calls[1].request));
  }
  EXPECT_EQ(c.result, word(reply, 0));
}
INSTANTIATE_TEST_SUITE_P(Server22, Kubo, ::testing::ValuesIn(kKuboCases));

// Codes of older servers that mean "this version cannot".
struct tCodeCase {
  const char* name;
  u32 serverVersion;
  tIndirectRequest request;
  std::string payload;
  i32 peerCode;
  i32 code;
};
// A code is replaced only where version and request both match the rule. -63034 becomes
// kStatusPeerTooOld at 0x0340C000 but stays at 0x0350C000, and kStatusCreatedTwice is translated
// for text 3 but kept for text 1.
const std::vector<tCodeCase> kCodeCases = {
    {"-63034 below 3.5", 0x0340C000, rq(G, 1), "", -63034, kStatusPeerTooOld},
    {"-63034 from 3.5 stays", 0x0350C000, rq(G, 1), "", -63034, -63034},
    {"-63151 for text 3 below 12.0", 0x0B00C000, rq(SS, 3), "a", kStatusCreatedTwice,
     kStatusPeerTooOld},
    {"-63151 for text 1 stays", 0x0B00C000, rq(SS, 1), "a", kStatusCreatedTwice,
     kStatusCreatedTwice},
    {"other codes pass", 0x0340C000, rq(G, 1), "", -50150, -50150},
};
class PeerCodes : public ::testing::TestWithParam<tCodeCase> {};
TEST_P(PeerCodes, MapOnlyTheirOwnCode) {
  const tCodeCase& c = GetParam();
  tRecording recording;
  recording.answer = [&](size_t, const tBytes&) {
    tAnswer a;
    a.code = c.peerCode;
    return a;
  };
  tStatus status;
  tTransport* chain = makeRemoteDeviceChain(new tRecorder(&recording), c.serverVersion, status);
  // Adds the terminator, which counts as part of the text on the wire. The string has to live
  // until the request is sent, because the blob holds its address.
  const std::string text = c.payload + std::string(1, '\0');
  tIndirectRequest r = c.request;
  if (!c.payload.empty()) r.blob1 = {static_cast<u32>(text.size()), 0, addressOf(text.data())};
  sendThrough(chain, r, status);
  delete chain;
  EXPECT_EQ(c.code, status.code);
}
INSTANTIATE_TEST_SUITE_P(Versions, PeerCodes, ::testing::ValuesIn(kCodeCases));

// Host chain: its own refusals, and the device-only ones are absent.
struct tHostCase {
  const char* name;
  u32 serverVersion;
  tIndirectRequest request;
  tOutcome outcome;
  u32 recordSize;
};
// Host chains have their own limits, here for attributes 7, 8 and 9 and texts 4 and 5. Two rows
// prove that device rules are absent: attribute 69 below 3.3 and text 1 at 2.0 are sent, though a
// device chain refuses both. The record size follows the version just as it does for devices.
const std::vector<tHostCase> kHostCases = {
    {"15.0 host", 0x0F000000, rq(G, 9), kSent, 64},
    {"3.3 host attribute 9", 0x03300000, rq(G, 9), kSent, 48},
    {"below 3.3 host attribute 9 refused", below(0x03300000), rq(S, 9), kRefused, 0},
    {"below 3.3 host has no device refusals", below(0x03300000), rq(G, 69), kSent, 48},
    {"3.1 host attribute 8", 0x03100000, rq(G, 8), kSent, 48},
    {"below 3.1 host attribute 8 refused", below(0x03100000), rq(G, 8), kRefused, 0},
    {"below 3.1 host text 4 refused", below(0x03100000), rq(GS, 4), kRefused, 0},
    {"below 3.1 host text 5 refused", below(0x03100000), rq(GS, 5), kRefused, 0},
    {"below 3.1 host text 3 sent", below(0x03100000), rq(GS, 3), kSent, 48},
    {"3.0 host attribute 7", 0x03000000, rq(G, 7), kSent, 48},
    {"below 3.0 host attribute 7 refused", below(0x03000000), rq(S, 7), kRefused, 0},
    {"below 3.0 host in 56 bytes", below(0x03000000), rq(G, 2), kSent, 56},
    {"2.0 host has no 2.3 layer", 0x02000000, rq(GS, 1), kSent, 56},
};
class HostChain : public ::testing::TestWithParam<tHostCase> {};
TEST_P(HostChain, RefusesOrSendsByServerVersion) {
  const tHostCase& c = GetParam();
  tRecording recording;
  tStatus status;
  tTransport* chain = makeRemoteHostChain(new tRecorder(&recording), c.serverVersion, status);
  ASSERT_NE(nullptr, chain);
  sendThrough(chain, c.request, status);
  delete chain;
  if (c.outcome == kRefused) {
    EXPECT_EQ(kStatusPeerTooOld, status.code);
    EXPECT_TRUE(recording.calls.empty());
    return;
  }
  EXPECT_EQ(0, status.code);
  ASSERT_EQ(1u, recording.calls.size());
  // No row carries a payload, so the whole message is exactly the record.
  EXPECT_EQ(c.recordSize, recording.calls[0].request.size());
  EXPECT_EQ(c.request.arg1, word(recording.calls[0].request, 8));
}
INSTANTIATE_TEST_SUITE_P(Versions, HostChain, ::testing::ValuesIn(kHostCases));

// ---- Server side: the client's bytes in, the records that reach the end out.

struct tReached {
  // The defaults let a row stop after its last word that matters. Words left out are still
  // compared, against 0.
  tReached(u32 f, u32 s, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 a4 = 0, u32 a5 = 0, u32 a6 = 0,
           std::string p = "")
      : function(f),
        subFunction(s),
        arg1(a1),
        arg2(a2),
        arg3(a3),
        arg4(a4),
        arg5(a5),
        arg6(a6),
        payload(p) {}
  u32 function, subFunction, arg1, arg2, arg3, arg4, arg5, arg6;
  std::string payload;
};

struct tServerCase {
  const char* name;
  u32 clientVersion;
  tBytes wire;  // record in the client's form, then its payload
  tOutcome outcome;
  // One received record may turn into several, so this is a list in the order in which they must
  // arrive.
  std::vector<tReached> reached;
};

tBytes form64(const tIndirectRequest& r, const std::string& payload = "") {
  tIndirectRequest c = r;
  // Only the size is set. The address stays 0, because on this side the payload is found right
  // behind the record.
  c.blob1.size = static_cast<u32>(payload.size());
  u8 b[64];
  c.encode(b);
  tBytes out(b, b + 64);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
tBytes form48(const tIndirectRequest& r, const std::string& payload = "") {
  tBytes out = form64(r, payload);
  // The 48-byte form is the current one without its last 16 bytes, which describe the second blob.
  // The payload moves up to +48.
  out.erase(out.begin() + 48, out.begin() + 64);
  return out;
}
// As an old client lays it out: arg1 to arg4 twice.
tBytes form56(u32 function, u32 sub, u32 a1, u32 a2, u32 a3, u32 a4,
              const std::string& payload = "") {
  tIndirectRequest56 r = {
      function, sub, a1, a2, a3, a4, a1, a2, a3, a4, static_cast<u32>(payload.size()), 0, 0};
  u8 b[56];
  r.encode(b);
  tBytes out(b, b + 56);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Records from clients below 3.0 repeat arg1 and arg2 where the current form has arg5 and arg6, so
// those values reappear there unless a layer fills the words. A FIFO declaration gets 7 and 32 for
// U32, a base of 0x9000 below 2.3 comes down to 0x1000, and a bitstream version of 0xFFFFFFFF, or
// any from before 2.3, becomes 0. The old readBlock 0xA0000001 turns into 0xA000000D with the
// width 4 copied from arg4 into arg2.
const std::vector<tServerCase> kServerCases = {
    {"15.0 client passes", 0x0F000000, form64(rq(G, 7)), kSent, {{1, 0, 7}}},
    {"15.0 client download keeps both payloads",
     0x0F000000,
     [] {
       tIndirectRequest r = rq(DL, 1);
       r.blob1.size = 2;
       r.blob2.size = 2;
       u8 b[64];
       r.encode(b);
       tBytes out(b, b + 64);
       // Both payloads follow the record without a gap, first blob first. With sizes 2 and 2, "ab"
       // belongs to the first and "XY" to the second.
       for (char ch : std::string("abXY")) out.push_back(static_cast<u8>(ch));
       return out;
     }(),
     kSent,
     {{19, 0, 1, 0, 0, 0, 0, 0, "ab"}}},
    {"below 15.0 zero-extended",
     below(0x0F000000),
     form48(rq(G, 7, 0, 0, 0, 5, 6)),
     kSent,
     {{1, 0, 7, 0, 0, 0, 5, 6}}},
    {"below 15.0 payload is what follows",
     below(0x0F000000),
     form48(rq(SS, 1), std::string("ab\0", 3)),
     kSent,
     {{15, 0, 1, 0, 0, 0, 0, 0, std::string("ab\0", 3)}}},
    {"3.0 FIFO declaration keeps its type",
     0x03000000,
     form48(rq(FIN, 1, 0x1000, 64, 5, 3, 16)),
     kSent,
     {{13, 0xD0000001, 1, 0x1000, 64, 5, 3, 16}}},
    {"below 3.0 FIFO declaration is U32",
     below(0x03000000),
     form56(13, 0xD0000001, 1, 0x1000, 64, 0xFFFFFFFF),
     kSent,
     {{13, 0xD0000001, 1, 0x1000, 64, 0, 7, 32}}},
    {"below 3.0 bitstream version kept",
     below(0x03000000),
     form56(13, 0xD0000002, 2, 0x1000, 64, 5),
     kSent,
     {{13, 0xD0000002, 2, 0x1000, 64, 5, 7, 32}}},
    {"below 3.0 fifoRead is U32",
     below(0x03000000),
     form56(8, 0x80000004, 1, 100, 0, 0),
     kSent,
     {{8, 0x80000004, 1, 100, 7, 32, 1, 100}}},
    {"below 3.0 fifoWrite payload",
     below(0x03000000),
     form56(8, 0x80000005, 1, 100, 0, 0, "abcd"),
     kSent,
     {{8, 0x80000005, 1, 100, 7, 32, 1, 100, "abcd"}}},
    {"below 3.0 attribute 7 still served",
     below(0x03000000),
     form56(1, 0, 7, 0, 0, 0),
     kSent,
     {{1, 0, 7, 0, 0, 0, 7, 0}}},
    {"2.3 function 5 passes",
     0x02300000,
     form56(5, 0, 23, 2, 0, 0),
     kSent,
     {{5, 0, 23, 2, 0, 0, 23, 2}}},
    {"below 2.3 attribute 7 refused", below(0x02300000), form56(1, 0, 7, 0, 0, 0), kRefused, {}},
    {"below 2.3 attribute 9 refused", below(0x02300000), form56(2, 0, 9, 1, 0, 0), kRefused, {}},
    {"below 2.3 attribute 13 refused", below(0x02300000), form56(1, 0, 13, 0, 0, 0), kRefused, {}},
    {"below 2.3 download begin",
     below(0x02300000),
     form56(5, 0, 0, 0, 0, 0),
     kSent,
     {{2, 0, 23, 2, 0, 0, 0, 0}, {2, 0, 36, 0, 0, 0, 0, 0}}},
    {"below 2.3 download end",
     below(0x02300000),
     form56(6, 0, 0, 0, 0, 0),
     kSent,
     {{2, 0, 23, 6, 0, 0, 0, 0}}},
    {"below 2.3 old readBlock",
     below(0x02300000),
     form56(10, 0xA0000001, 8, 0, 0xFFFFFFFF, 4),
     kSent,
     {{10, 0xA000000D, 8, 4, 0xFFFFFFFF, 4, 8, 0}}},
    {"below 2.3 old writeBlock",
     below(0x02300000),
     form56(10, 0xA0000002, 8, 0, 0xFFFFFFFF, 4, "wxyz"),
     kSent,
     {{10, 0xA000000E, 8, 4, 0xFFFFFFFF, 4, 8, 0, "wxyz"}}},
    {"below 2.3 FIFO base 0x8000 down",
     below(0x02300000),
     form56(13, 0xD0000001, 1, 0x9000, 64, 7),
     kSent,
     {{13, 0xD0000001, 1, 0x1000, 64, 0, 7, 32}}},
};

class ServerChain : public ::testing::TestWithParam<tServerCase> {};

TEST_P(ServerChain, BringsOldRecordsUpToTheCurrentForm) {
  const tServerCase& c = GetParam();
  tRecording recording;
  std::vector<std::string> payloads;
  recording.answer = [&](size_t, const tBytes& request) {
    // Whatever form the client used, the bottom of the chain must receive the full current record.
    EXPECT_EQ(kIndirectRequestSize, request.size());
    const tIndirectRequest r = tIndirectRequest::decode(request.data());
    std::string p;
    // The recorder copies the record but not the data its blob points to, so the payload is
    // fetched here, while the call is running and the address is still valid.
    if (r.blob1.size) p.assign(pointerAt<const char>(r.blob1.pointer), r.blob1.size);
    payloads.push_back(p);
    return tAnswer();
  };
  tStatus status;
  tTransport* chain = makeServedDeviceChainOver(new tRecorder(&recording), c.clientVersion, status);
  ASSERT_NE(nullptr, chain);
  tBytes received = c.wire;
  // The layers work on received data that belongs to the transport, so they must enlarge and
  // correct records in memory of their own.
  const tBytes before = received;
  tBytes reply(kIndirectReplySize, 0xEE);
  chain->transact(received.data(), static_cast<u32>(received.size()), reply.data(),
                  static_cast<u32>(reply.size()), status);
  delete chain;
  EXPECT_EQ(before, received) << "the received bytes changed";
  if (c.outcome == kRefused) {
    EXPECT_EQ(kStatusPeerTooOld, status.code);
    EXPECT_TRUE(recording.calls.empty());
    return;
  }
  EXPECT_EQ(0, status.code);
  // Besides protecting the loop, this catches a download begin that yields one write instead of
  // two.
  ASSERT_EQ(c.reached.size(), recording.calls.size());
  for (size_t i = 0; i < c.reached.size(); ++i) {
    const tBytes& r = recording.calls[i].request;
    const tReached& e = c.reached[i];
    const u32 words[8] = {e.function, e.subFunction, e.arg1, e.arg2,
                          e.arg3,     e.arg4,        e.arg5, e.arg6};
    for (u32 k = 0; k < 8; ++k)
      EXPECT_EQ(words[k], word(r, 4 * k)) << "call " << i << " word " << k;
    EXPECT_EQ(e.payload, payloads[i]);
    // blob2 is empty for every older client; reserved words stay 0
    EXPECT_EQ(0u, word(r, 36));
    // A 15.0 client can send a second blob, as the download row does, so its descriptor at +48 is
    // required to be zero only for older clients.
    if (c.clientVersion < 0x0F000000) {
      for (u32 at : {48u, 52u, 56u, 60u}) EXPECT_EQ(0u, word(r, at));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ServerChain, ::testing::ValuesIn(kServerCases),
                         [](const ::testing::TestParamInfo<tServerCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n + "_" + std::to_string(info.index);
                         });

TEST(ServerHostChain, OldHostClientsGetNoFifoRules) {
  tRecording recording;
  tStatus status;
  tTransport* chain = makeServedHostChain(new tRecorder(&recording), 0x0240C000, status);
  ASSERT_NE(nullptr, chain);
  // Type 3 with width 8 differs from the 7 and 32 that a device chain would write into arg3 and
  // arg4 for this client, so an unwanted FIFO rule would show in the head.
  tBytes received = form56(8, 0x80000004, 1, 100, 3, 8);
  tBytes reply(kIndirectReplySize);
  chain->transact(received.data(), static_cast<u32>(received.size()), reply.data(), 24, status);
  delete chain;
  ASSERT_EQ(1u, recording.calls.size());
  EXPECT_EQ((tHead{8, 0x80000004, 1, 100, 3, 8}), headOf(recording.calls[0].request));
}

TEST(ServerChainSizes, OldUnflattenIsToldTheRecordSizeOfTheLayerBelow) {
  // A 2.2 client's record is 56 bytes: one byte short is not a request.
  tRecording recording;
  tStatus status;
  tTransport* chain = makeServedDeviceChainOver(new tRecorder(&recording), 0x0220C000, status);
  tBytes received = form56(1, 0, 2, 0, 0, 0);
  // Leaves 55 bytes. That is more than a 48-byte record, so the request would be accepted if the
  // size of the wrong form were used for the check.
  received.pop_back();
  tBytes reply(kIndirectReplySize);
  chain->transact(received.data(), static_cast<u32>(received.size()), reply.data(), 24, status);
  delete chain;
  EXPECT_EQ(kStatusInvalidArgument, status.code);
  EXPECT_TRUE(recording.calls.empty());
}

// ---- Factories and the legacy version query.

TEST(Factories, ConsumeTheChainOnEveryFailure) {
  struct tCase {
    const char* name;
    bool nullTop;
    bool failAllocation;
    i32 code;
    // False for the null row simply because there was no transport to delete.
    bool topDeleted;
  };
  const tCase cases[] = {
      {"null top", true, false, kStatusInvalidArgument, false},
      {"no memory", false, true, kStatusOutOfMemory, true},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool destroyed = false;
    tRecording recording;
    recording.destroyed = &destroyed;
    tTransport* top = c.nullTop ? nullptr : new tRecorder(&recording);
    tStatus status;
    // Set only after the recorder exists and cleared right after the call, so the simulated
    // shortage covers the factory alone and does not leak into the next case.
    if (c.failAllocation) setAllocationFaultHook([](u64) { return true; });
    wrapIfOlder_1500ToPre1500(0x0E00C000, top, status);
    setAllocationFaultHook(nullptr);
    EXPECT_EQ(c.code, status.code);
    // The factory owns the chain from the moment it is called. On failure it deletes the chain and
    // nulls the pointer, so the caller has nothing left to free.
    EXPECT_EQ(nullptr, top);
    EXPECT_EQ(c.topDeleted, destroyed);
  }
}

TEST(Factories, DoNothingWithAnErrorStandingOrAtTheThreshold) {
  tRecording recording;
  tTransport* top = new tRecorder(&recording);
  tTransport* const bottom = top;
  tStatus failed;
  // Version 2.0 would normally get this layer, so an unchanged pointer shows that the standing
  // error stopped the factory.
  failed.code = -50000;
  wrapIfOlder_220To210(0x02000000, top, failed);
  EXPECT_EQ(bottom, top);
  tStatus clean;
  // The threshold itself counts as new enough: a peer of exactly 2.2 gets no layer.
  wrapIfOlder_220To210(0x02200000, top, clean);
  EXPECT_EQ(bottom, top);
  // The server factories also keep the sizes of the form the client sends. They stay as they are
  // when no layer is added, and become 48 and 24 once the pre-15.0 layer is on top.
  u32 requestSize = 64, replySize = 0;
  serverWrapIfOlder_1500ToPre1500(0x0F000000, top, requestSize, replySize, clean);
  EXPECT_EQ(bottom, top);
  EXPECT_EQ(64u, requestSize);
  serverWrapIfOlder_1500ToPre1500(0x0E00C000, top, requestSize, replySize, clean);
  EXPECT_NE(bottom, top);
  EXPECT_EQ(48u, requestSize);
  EXPECT_EQ(24u, replySize);
  // top is now the added layer, which owns the recorder, so one delete frees both.
  delete top;
}

TEST(LegacyVersionQuery, AsksAttribute14InTheOldestFormAndTakes50001For20) {
  struct tCase {
    const char* name;
    u32 answer;
    i32 peerCode;
    u32 version;
    i32 code;
  };
  // Only kStatusLegacyVersionUnknown is turned into a version, 0x02000000 with no error. Any other
  // failure is passed on, and the result is 0 even though the peer had put 0x1234 into its answer.
  const tCase cases[] = {
      {"answer is the version", 0x0290C000, 0, 0x0290C000, 0},
      {"-50001 is 2.0", 0, kStatusLegacyVersionUnknown, 0x02000000, 0},
      {"other failures stay", 0x1234, -63043, 0, -63043},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool destroyed = false;
    tRecording recording;
    recording.destroyed = &destroyed;
    recording.answer = [&](size_t, const tBytes&) {
      tAnswer a;
      a.result = c.answer;
      a.code = c.peerCode;
      return a;
    };
    tStatus status;
    EXPECT_EQ(c.version, queryLegacyServerVersion(new tRecorder(&recording), status));
    EXPECT_EQ(c.code, status.code);
    // The query takes the transport over and destroys it on success and on failure alike, so the
    // caller must not use or delete it afterwards.
    EXPECT_TRUE(destroyed);
    ASSERT_EQ(1u, recording.calls.size());
    // The server's version is not known yet at this point, so the request uses the 56-byte form,
    // which is also the one that 2.0 servers get.
    EXPECT_EQ(56u, recording.calls[0].request.size());
    EXPECT_EQ((tHead{1, 0, 14}), headOf(recording.calls[0].request));
    EXPECT_EQ(0u, recording.calls[0].replyCapacity);
  }
}

}  // namespace
