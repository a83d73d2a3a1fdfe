// The device-session interface carried to a real server process, compared
// with the same calls on a local session.
#include <future>
#include <sstream>
#include <thread>

#include "tests/system/remote/tRemoteSystem.h"

namespace systemtest {
namespace {

// Sends calls to a server process and checks that distance changes nothing but the defined
// exceptions. Two driver functions run a fixed series of calls, one through the exported functions
// with a handle and one on the session object, and write each answer into a transcript; running
// them on a remote and on a local board gives two lists to compare. The remaining tests cover what
// a transcript cannot: refused operations, servers and clients that die, and a server with
// restricted settings.
class tRemote : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { useScratchSettingsFolder(); }
  void SetUp() override { ASSERT_NE(server_.port(), 0) << "the server did not get ready"; }
  tServer server_;
};

// One line per call: what it answered and the code it left.
class tTranscript {
 public:
  template <class T>
  void add(const char* call, T value, int32_t code) {
    std::ostringstream line;
    // The unary plus promotes small types to int, so a uint8_t of 0x81 prints as 129 and not as a
    // character.
    line << call << " -> " << +value << " [" << code << "]";
    lines.push_back(line.str());
  }
  // Text is put in quotes, so an empty answer remains visible in the line.
  void add(const char* call, const std::string& value, int32_t code) {
    lines.push_back(std::string(call) + " -> '" + value + "' [" + std::to_string(code) + "]");
  }
  std::vector<std::string> lines;
};

// Every operation the exports carry, with answers that depend on the board's
// state, so a wrong field anywhere on the road shows up as a different line.
void driveExports(uint32_t h, tTranscript& t) {
  int32_t s = 0;
  // Hands out the code and clears it, so an error is reported on one line and does not leak into
  // the lines after it.
  auto code = [&] {
    const int32_t c = s;
    s = 0;
    return c;
  };
  // The value is fetched in a statement of its own throughout. As an argument next to code() it
  // could be evaluated after it, since C++ leaves that order open, and the line would show the
  // wrong code.
  uint32_t v = TaVelSrv_device_get32(h, 2, &s);
  t.add("get32(2)", v, code());
  TaVelSrv_device_set32(h, 100, 0xCAFE, &s);
  t.add("set32(100)", 0, code());
  v = TaVelSrv_device_get32(h, 100, &s);
  t.add("get32(100)", v, code());
  std::string text = deviceString(h, 4, s);
  t.add("getString(4)", text, code());
  TaVelSrv_device_setString(h, 9, "remote text", &s);
  t.add("setString(9)", 0, code());
  text = deviceString(h, 9, s);
  t.add("getString(9)", text, code());

  // The four writes sit side by side, aligned to their widths, and every byte differs, so a wrong
  // width, offset or byte order changes what the reads below return.
  TaVelSrv_device_poke8(h, 0x100, 0x81, &s);
  TaVelSrv_device_poke16(h, 0x102, 0x8283, &s);
  TaVelSrv_device_poke32(h, 0x104, 0x84858687u, &s);
  TaVelSrv_device_poke64(h, 0x108, 0x88898A8B8C8D8E8Full, &s);
  t.add("pokes", 0, code());
  const uint8_t b8 = TaVelSrv_device_peek8(h, 0x100, &s);
  t.add("peek8", b8, code());
  const uint16_t b16 = TaVelSrv_device_peek16(h, 0x102, &s);
  t.add("peek16", b16, code());
  v = TaVelSrv_device_peek32(h, 0x104, &s);
  t.add("peek32", v, code());
  const uint64_t b64 = TaVelSrv_device_peek64(h, 0x108, &s);
  t.add("peek64", b64, code());
  // Far beyond the board's registers; the expected answer is the value 0 with code -63036.
  v = TaVelSrv_device_peek32(h, 0x7FFFFFF0u, &s);
  t.add("peek32 past the end", v, code());
  for (uint32_t width : {1u, 2u, 4u, 8u}) {
    // Each width moves the same 64 bytes, for example 8 elements of 8. The 0xEE filling makes sure
    // that a read which delivers nothing does not compare equal.
    std::vector<uint8_t> out(64), in(64, 0xEE);
    // The pattern depends on the width: byte 1 is 2, 3, 5 or 9. Data left over from the round
    // before therefore cannot pass for a fresh write.
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * width + 1);
    TaVelSrv_device_writeBlock(h, 0x200, 64 / width, out.data(), width, &s);
    t.add("writeBlock", width, code());
    TaVelSrv_device_readBlock(h, 0x200, 64 / width, in.data(), width, &s);
    t.add("readBlock", in == out, code());
  }

  // Event 3 is waited for before and after it is enabled, so the transcript holds the answers of
  // both states.
  TaVelSrv_device_eventWait(h, 3, 10, &s);
  t.add("eventWait disabled", 0, code());
  TaVelSrv_device_eventEnable(h, 3, &s);
  TaVelSrv_device_eventWait(h, 3, 10, &s);
  t.add("eventWait enabled", 0, code());
  TaVelSrv_device_eventDisable(h, 3, &s);
  t.add("eventDisable", 0, code());

  // The channels are declared first, 0 as input and 1 as output, and configSet follows; the FIFO
  // calls below rely on both.
  TaVelSrv_device_configAddFifoInputEx(h, 0, 0x1000, 64, 1, &s);
  TaVelSrv_device_configAddFifoOutputEx(h, 1, 0x1100, 64, 1, &s);
  TaVelSrv_device_configSet(h, 0, &s);
  t.add("config", 0, code());
  TaVelSrv_device_fifoConfig(h, 1, 128, &s);
  t.add("fifoConfig", 0, code());
  TaVelSrv_device_fifoStart(h, 1, &s);
  t.add("fifoStart", 0, code());
  std::vector<uint32_t> words(16);
  for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(0x01020304u * (i + 1));
  uint32_t remaining = 0;
  // The depth was set to 128, so after 16 words the expected room is 128 - 16 = 112.
  TaVelSrv_device_fifoWrite(h, 1, words.data(), 16, 0, &remaining, &s);
  t.add("fifoWrite remaining", remaining, code());
  std::vector<uint32_t> tooMany(1000);
  // 1000 words are more than the 112 places left, and with a time-out of 0.
  TaVelSrv_device_fifoWrite(h, 1, tooMany.data(), 1000, 0, &remaining, &s);
  t.add("fifoWrite past depth", 0, code());
  // Starting at 99 shows that the call itself stores both counts: the expected line has 0/0 even
  // though the read timed out.
  uint32_t read = 99, left = 99;
  std::vector<uint32_t> got(8);
  TaVelSrv_device_fifoRead(h, 0, got.data(), 8, 0, &read, &left, &s);
  t.add("fifoRead timed out", std::to_string(read) + "/" + std::to_string(left), code());
  // Channel 7 was not declared above.
  TaVelSrv_device_fifoRead(h, 7, got.data(), 8, 0, &read, &left, &s);
  t.add("fifoRead no channel", 0, code());
  TaVelSrv_device_fifoStop(h, 1, &s);
  TaVelSrv_device_fifoStopAll(h, &s);
  t.add("fifoStop", 0, code());

  // The context is passed on to the next calls but not written to the transcript, which has to
  // match between two separate boards.
  uint64_t irqContext = 0;
  TaVelSrv_device_irqReserve(h, &irqContext, &s);
  t.add("irqReserve", 0, code());
  v = TaVelSrv_device_irqWait(h, irqContext, 1, 10, &s);
  t.add("irqWait", v, code());
  TaVelSrv_device_irqUnreserve(h, irqContext, &s);
  t.add("irqUnreserve", 0, code());
}

// The operations the exports leave out, on the session itself.
void driveSession(tFpgaSession& session, tTranscript& t) {
  tStatus s;
  // Works like its namesake in driveExports, with a new tStatus in place of a zero.
  auto code = [&] {
    const int32_t c = s.code;
    s = tStatus();
    return c;
  };
  static const char kXml[] = "<Bitfile><SignatureRegister>01234567</SignatureRegister></Bitfile>";
  const uint8_t bits[] = {1, 2, 3, 4, 5};
  // The size leaves out the closing NUL of the literal.
  session.download(bits, sizeof bits, kXml, sizeof kXml - 1, 0, s);
  t.add("download", 0, code());
  u32 n = session.get32(48, s);
  t.add("get32(48)", n, code());
  // The write before the reset gives the read after it something to tell apart: the line shows
  // what the reset does to a register, whichever way that is, and both boards must agree.
  session.poke32(0x300, 5, s);
  session.reset(s);
  t.add("reset", 0, code());
  n = session.peek32(0x300, s);
  t.add("peek32 after reset", n, code());
  u64 actual = 0, second = 7;
  session.fifoConfig(0, 100, &actual, &second, s);
  t.add("fifoConfig depth", actual, code());
}

TEST_F(tRemote, EveryCarriedOperationAnswersAsItDoesLocally) {
  tTranscript local, remote;
  {
    tHandle h(server_.resource());
    ASSERT_EQ(h.openStatus(), 0);
    driveExports(*h, remote);
    // The session opens while the handle is still in use, and the local half keeps the same order.
    // Both drivers act on one board, so swapping them in one half could change the answers.
    tSession session(server_.resource());
    ASSERT_EQ(session.openCode(), 0);
    driveSession(*session.get(), remote);
  }
  {
    tHandle h("VEL0");
    ASSERT_EQ(h.openStatus(), 0);
    driveExports(*h, local);
    // The local run starts after the remote handle and session have been closed by the end of
    // their block.
    tSession session("VEL0");
    driveSession(*session.get(), local);
  }
  EXPECT_EQ(remote.lines, local.lines);
  // The transcript holds real answers, not one failure everywhere.
  const std::vector<std::string> expected = {"get32(100) -> 51966 [0]",
                                             "peek64 -> 9838547192930733711 [0]",
                                             "peek32 past the end -> 0 [-63036]",
                                             "readBlock -> 1 [0]",
                                             "fifoRead timed out -> '0/0' [-50400]",
                                             "fifoWrite remaining -> 112 [0]",
                                             "get32(48) -> 1 [0]"};
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(remote.lines.begin(), remote.lines.end(), line), remote.lines.end())
        << line;
  }
}

TEST_F(tRemote, TheResourceNameComesBackWithThePrefix) {
  tHandle h(server_.resource());
  int32_t s = 0;
  // Item 2 read as a string is the resource name, while get32 on 2 gives the number 0x7A51;
  // strings and numbers are asked for separately.
  EXPECT_EQ(deviceString(*h, 2, s), server_.resource());
  EXPECT_EQ(s, 0);
}

TEST_F(tRemote, OperationsTheProtocolDoesNotCarryGiveTheirCodes) {
  tSession session(server_.resource());
  ASSERT_EQ(session.openCode(), 0);
  struct tCase {
    const char* name;
    std::function<void(tFpgaSession&, tStatus&)> call;
    int32_t code;
  };
  // The lambda below captures this by reference, so it has to outlive the loop over the cases.
  const tFifoElementType u32Type = {7, 32, 0};
  // Three rows mark a range of get32: 1000 and 1256 are refused and 1257 is answered, so the upper
  // edge lies between the last two. The row with width 3 has a buffer of 2 * 3 = 6 bytes, so the
  // width is its one fault. The window size answers 0 without an error although mapping a window
  // is refused.
  const std::vector<tCase> cases = {
      {"fifoAcquireElements",
       [&](tFpgaSession& x, tStatus& s) {
         void* elements = nullptr;
         u32 acquired = 0, remaining = 0;
         x.fifoAcquireElements(0, &elements, 4, &u32Type, true, 0, &acquired, &remaining, s);
       },
       kNotAvailable},
      {"fifoReleaseElements", [](tFpgaSession& x, tStatus& s) { x.fifoReleaseElements(0, 4, s); },
       kNotAvailable},
      {"mapRegisterWindow", [](tFpgaSession& x, tStatus& s) { x.mapRegisterWindow(4096, s); },
       kNotAvailable},
      {"invoke0",
       [](tFpgaSession& x, tStatus& s) {
         u64 a, b;
         x.invoke0(1, 2, &a, &b, s);
       },
       kNotAvailable},
      {"invoke1", [](tFpgaSession& x, tStatus& s) { x.invoke1(1, s); }, kNotAvailable},
      {"reserved20", [](tFpgaSession& x, tStatus& s) { x.reserved20(1, 2, 3, s); }, kNotAvailable},
      {"get32(1000)", [](tFpgaSession& x, tStatus& s) { x.get32(1000, s); }, kNotAvailable},
      {"get32(1256)", [](tFpgaSession& x, tStatus& s) { x.get32(1256, s); }, kNotAvailable},
      {"get32(1257)", [](tFpgaSession& x, tStatus& s) { x.get32(1257, s); }, 0},
      {"readBlock width 3",
       [](tFpgaSession& x, tStatus& s) {
         u8 buffer[6];
         x.readBlock(0, 2, buffer, 3, s);
       },
       -63197},
      {"getRegisterWindowSize",
       [](tFpgaSession& x, tStatus& s) { EXPECT_EQ(x.getRegisterWindowSize(s), 0u); }, 0},
  };
  for (const tCase& c : cases) {
    // A new status per case keeps the error of one operation from reaching the next.
    tStatus s;
    c.call(*session.get(), s);
    EXPECT_EQ(s.code, c.code) << c.name;
  }
}

TEST_F(tRemote, EveryServedSessionStartsWithAttribute16Cleared) {
  tHandle first(server_.resource());
  int32_t s = 0;
  TaVelSrv_device_set32(*first, 16, 7, &s);
  EXPECT_EQ(TaVelSrv_device_get32(*first, 16, &s), 7u);
  // Opening this session is the step under test. The value is read back through the first handle,
  // which shows that the attribute is shared by the sessions and that the open cleared it.
  tHandle second(server_.resource());
  EXPECT_EQ(TaVelSrv_device_get32(*first, 16, &s), 0u);
  EXPECT_EQ(s, 0);
}

TEST_F(tRemote, ANullResourceIsNotServed) {
  int32_t s = 0;
  // Opened by the plain export, since the test needs the returned handle itself: a refused open
  // must give 0.
  const uint32_t h = TaVelSrv_device_open(server_.resource("NULL").c_str(), &s);
  EXPECT_EQ(s, kNotAvailable);
  EXPECT_EQ(h, 0u);
}

TEST_F(tRemote, AServerStoppedBySigtermExitsCleanly) {
  {
    tHandle h(server_.resource());
    ASSERT_EQ(h.openStatus(), 0);
    // Stopped while a session is still open, so an exit code of 0 also shows that clients do not
    // hold the server up.
    EXPECT_EQ(server_.stop(), 0);
    int32_t s = 0;
    TaVelSrv_device_get32(*h, 2, &s);
    EXPECT_EQ(s, kRpcCallFailed);
  }
}

TEST_F(tRemote, AServerKilledDuringACallFailsTheCallAtOnce) {
  tHandle h(server_.resource());
  ASSERT_EQ(h.openStatus(), 0);
  int32_t s = 0;
  TaVelSrv_device_eventEnable(*h, 5, &s);
  ASSERT_EQ(s, 0);
  // The future is declared after the handle and so destroyed before it. Its destructor waits for
  // the thread, so the handle stays open until the call has returned, even when an assertion
  // leaves the test early.
  auto call = std::async(std::launch::async, [&] {
    int32_t waited = 0;
    TaVelSrv_device_eventWait(*h, 5, 60000, &waited);
    return waited;
  });
  // Still waiting after 300 ms means that the call is in progress; without this the crash might
  // come before the call and test something else.
  ASSERT_EQ(call.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  server_.crash();
  // Well inside the 15 s communication time-out: the dropped stream is seen.
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(call.get(), kRpcCallFailed);
}

// Reserves the interrupts of the served board in a session of its own.
int32_t reserveIrqs(const std::string& resource) {
  tHandle h(resource);
  // Negative codes alone end the attempt; a positive status is let through as an open session.
  if (h.openStatus() < 0) return h.openStatus();
  int32_t s = 0;
  uint64_t context = 0;
  TaVelSrv_device_irqReserve(*h, &context, &s);
  // Gives the interrupts back at once, so that a probe does not block the next one. The code
  // returned is then that of the unreserve.
  if (s == 0) TaVelSrv_device_irqUnreserve(*h, context, &s);
  return s;
}

TEST_F(tRemote, AKilledClientHasItsSessionReleased) {
  tChildProcess client(REMOTE_TEST_CLIENT, {"hold-irqs", server_.resource()});
  // Waits for the child's reservation; a probe sent earlier could win the interrupts itself.
  ASSERT_EQ(client.readLine(), "reserved");
  // Confirms that the reservation shuts out other sessions, without which the success after the
  // kill would prove nothing.
  EXPECT_EQ(reserveIrqs(server_.resource()), kNotAvailable);
  client.kill(SIGKILL);
  int32_t code = kNotAvailable;
  // Tries for about 100 * 50 ms = 5 s. A code other than kNotAvailable ends the loop as well, so
  // an unexpected error is reported at once by the check below.
  for (int i = 0; i < 100 && code == kNotAvailable; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    code = reserveIrqs(server_.resource());
  }
  EXPECT_EQ(code, 0);
}

// Like tRemote, but the server gets the restricted settings in its environment, so the limits
// apply in its process and not in the client's.
class tRestrictedRemote : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { useScratchSettingsFolder(); }
  void SetUp() override { ASSERT_NE(server_.port(), 0); }
  tServer server_{{restrictedSettingsEnvironment()}};
};

TEST_F(tRestrictedRemote, ReadsAreServedAndWritesRefused) {
  tHandle h(server_.resource());
  // The status is not 0, yet the handle works: it tells the client that the session is open with
  // limits.
  EXPECT_EQ(h.openStatus(), kRestrictedSession);
  int32_t s = 0;
  EXPECT_EQ(TaVelSrv_device_get32(*h, 2, &s), 0x7A51u);
  EXPECT_EQ(deviceString(*h, 4, s), "SimTarget-100");
  EXPECT_EQ(s, 0);
  struct tCase {
    const char* name;
    std::function<void(int32_t&)> call;
  };
  // peek32 is in the list although it reads: register access is refused in both directions, while
  // attributes and strings can still be read.
  const std::vector<tCase> refused = {
      {"set32", [&](int32_t& c) { TaVelSrv_device_set32(*h, 100, 1, &c); }},
      {"setString", [&](int32_t& c) { TaVelSrv_device_setString(*h, 9, "x", &c); }},
      {"poke32", [&](int32_t& c) { TaVelSrv_device_poke32(*h, 0x100, 1, &c); }},
      {"peek32", [&](int32_t& c) { TaVelSrv_device_peek32(*h, 0x100, &c); }},
      {"fifoStopAll", [&](int32_t& c) { TaVelSrv_device_fifoStopAll(*h, &c); }},
      {"writeBlock",
       [&](int32_t& c) {
         uint32_t word = 1;
         TaVelSrv_device_writeBlock(*h, 0x100, 1, &word, 4, &c);
       }},
  };
  for (const tCase& c : refused) {
    int32_t code = 0;
    c.call(code);
    EXPECT_EQ(code, kRestricted) << c.name;
  }
  // Attribute 16 is an exception to the refused writes: setting 100 fails above, while 16 accepts
  // a 1 and gives it back.
  TaVelSrv_device_set32(*h, 16, 1, &s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(TaVelSrv_device_get32(*h, 16, &s), 1u);
}

}  // namespace
}  // namespace systemtest
