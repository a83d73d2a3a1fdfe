// This library's client against real server processes that behave as older
// servers: every client translation layer meets the server layer of the same
// version over a real connection, and what the older version cannot do is
// refused before it leaves.
#include <functional>
#include <sstream>

#include "outside/tarpc/tarpc.h"
#include "tests/TaVelSrv/devices/tSimControl.h"
#include "tests/server/tLegacyServing.h"
#include "tests/system/remote/tRemoteSystem.h"

namespace systemtest {
namespace {

// The client's layers give this code themselves when the server is too old for a request.
constexpr int32_t kPeerTooOld = -63194;

// The version is compared with the thresholds of the steps, while the arguments make the process
// behave that way. The two must be kept in step by hand, as nothing compares them.
struct tOlderServer {
  const char* name;
  uint32_t version;
  std::vector<std::string> arguments;
};

// From a server that knows neither version query (2.0) to one step below the
// current records; versions across the thresholds of the layers.
const tOlderServer kOlderServers[] = {
    {"2.0",
     0x02000000u,
     {"--as-version", "0x02000000", "--without-version-query", "--legacy-query-unknown"}},
    {"2.2", 0x0220C000u, {"--as-version", "0x0220C000", "--without-version-query"}},
    {"2.9", 0x0290C000u, {"--as-version", "0x0290C000"}},
    {"3.1", 0x0310C000u, {"--as-version", "0x0310C000"}},
    {"3.4", 0x0340C000u, {"--as-version", "0x0340C000"}},
    {"11.0", 0x0B00C000u, {"--as-version", "0x0B00C000"}},
    {"13.0", 0x0D00C000u, {"--as-version", "0x0D00C000"}},
    {"14.0", 0x0E00C000u, {"--as-version", "0x0E00C000"}},
};

// Outcomes are matched by their position in the walk, so each step must yield exactly one, refused
// or not.
struct tOutcome {
  std::string value;
  int32_t code;
};

std::string textOf(tFpgaSession& session, uint32_t attribute, tStatus& status) {
  // Zeroed, so a refused call that leaves the buffer alone gives an empty text and not stray
  // bytes.
  char buffer[256] = {};
  u32 needed = 0;
  session.getString(attribute, buffer, sizeof buffer, &needed, status);
  return buffer;
}

std::string numberOf(uint64_t value) {
  std::ostringstream text;
  // Hex digits in lower case without a prefix, so 0xCAFE becomes "cafe". Expected answers in the
  // steps have to be written the same way.
  text << std::hex << value;
  return text.str();
}

const tFifoElementType kU32 = {kFifoTypeU32, 32, 0};
const tFifoElementType kI16 = {kFifoTypeI16, 16, 0};

// One step of the walk; the steps run in order on one session, so later ones
// may rely on earlier ones.
struct tStep {
  // A threshold of 0 switches that rule off, since no version is below it. With 0x02300000 and
  // 0x03200000, as for getString(6), a 2.2 server refuses, 2.9 and 3.1 give the fixed answer, and
  // 3.4 must match the local result.
  const char* name;
  uint32_t refusedBelow;   // servers below this refuse the step: -63194
  uint32_t answeredBelow;  // below this the client's layers answer ...
  const char* answer;      // ... with this value
  std::function<std::string(tFpgaSession&, tStatus&)> run;
};

std::string get32(tFpgaSession& s, uint32_t attribute, tStatus& status) {
  return numberOf(s.get32(attribute, status));
}

const std::vector<tStep>& walk() {
  // Built once and kept, so both walks and the comparison see the same steps at the same
  // positions.
  static const std::vector<tStep> steps = {
      {"get32(2)", 0, 0, nullptr, [](tFpgaSession& s, tStatus& st) { return get32(s, 2, st); }},
      {"set32 then get32(100)", 0, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         s.set32(100, 0xCAFE, st);
         return get32(s, 100, st);
       }},
      {"getString(4)", 0x03000000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) { return textOf(s, 4, st); }},
      {"setString then getString(9)", 0x02300000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         s.setString(9, "remote text", st);
         return textOf(s, 9, st);
       }},
      // Servers before 3.2 keep this text in attribute 0 behind three
      // characters.
      {"getString(6)", 0x02300000, 0x03200000, "zero",
       [](tFpgaSession& s, tStatus& st) {
         // Attribute 0 is written last on purpose. Where the text of 6 lives in attribute 0, the
         // read skips "ABC" and gives "zero"; an answer of "six" would mean the translation was
         // missed.
         s.setString(6, "six", st);
         s.setString(0, "ABCzero", st);
         return textOf(s, 6, st);
       }},
      {"leading TABs of the compilation results", 0x03000000, 0x0C000000, "  A\tB\n C\t",
       [](tFpgaSession& s, tStatus& st) {
         // Each TAB at the start of a line turns into one space: two on the first line, one on the
         // second. TABs after the first other character stay as they are.
         s.setString(3, "\t\tA\tB\n\tC\t", st);
         return textOf(s, 3, st);
       }},
      {"get32(81)", 0, 0x0F000000, "0",
       [](tFpgaSession& s, tStatus& st) { return get32(s, 81, st); }},
      {"get32(79)", 0, 0x0D100000, "1",
       [](tFpgaSession& s, tStatus& st) { return get32(s, 79, st); }},
      {"get32(74)", 0, 0x03600000, "1",
       [](tFpgaSession& s, tStatus& st) { return get32(s, 74, st); }},
      {"get32(5)", 0x03600000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) { return get32(s, 5, st); }},
      {"get32(69)", 0x03300000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) { return get32(s, 69, st); }},
      {"get32(60)", 0x03200000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) { return get32(s, 60, st); }},
      {"get32(59)", 0x03100000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) { return get32(s, 59, st); }},
      {"get32(45)", 0x03000000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) { return get32(s, 45, st); }},
      {"get32(42)", 0x02400000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) { return get32(s, 42, st); }},
      {"get32(20)", 0x02300000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) { return get32(s, 20, st); }},
      // Refused by the 2.1 layer, and by the 2.2 server too: its server layer
      // reads 13 as the old clients meant it.
      {"get32(13)", 0x02300000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) { return get32(s, 13, st); }},
      {"pokes and peeks", 0, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         // The four addresses do not overlap, and each byte is different with its top bit set. A
         // swapped byte order, a lost half or a sign extension would therefore change the text.
         s.poke8(0x100, 0x81, st);
         s.poke16(0x102, 0x8283, st);
         s.poke32(0x104, 0x84858687u, st);
         s.poke64(0x108, 0x88898A8B8C8D8E8Full, st);
         return numberOf(s.peek8(0x100, st)) + " " + numberOf(s.peek16(0x102, st)) + " " +
                numberOf(s.peek32(0x104, st)) + " " + numberOf(s.peek64(0x108, st));
       }},
      {"block of 32-bit words", 0, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         const uint32_t out[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
         uint32_t in[4] = {};
         s.writeBlock(0x200, 4, out, 4, st);
         s.readBlock(0x200, 4, in, 4, st);
         return std::string(memcmp(in, out, sizeof in) == 0 ? "same" : "different");
       }},
      {"block of 16-bit words", 0x02300000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         const uint16_t out[4] = {1, 2, 3, 4};
         s.writeBlock(0x240, 4, out, 2, st);
         // Element 3 of 2-byte elements lies at 0x240 + 3 * 2 = 0x246. Reading just the last one
         // shows that the element width was kept on the way.
         return numberOf(s.peek16(0x246, st));
       }},
      {"events", 0, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         s.eventEnable(3, st);
         s.eventWait(3, 10, st);
         // There is no value to compare; the step counts through its status alone.
         return std::string();
       }},
      {"FIFO declarations of 32-bit words", 0, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         // Declares channel 0 as input and 1 as output. The FIFO steps below use these channels,
         // so this step has to stay ahead of them.
         s.configAddFifoInputEx(0, 0x1000, 64, &kU32, 1, st);
         s.configAddFifoOutputEx(1, 0x1100, 64, &kU32, 1, st);
         s.configSet(0, st);
         return std::string();
       }},
      {"fifoConfig", 0, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         // Null for both results means the granted depth is not asked for, which every version can
         // serve. The next step passes pointers and needs 4.0.
         s.fifoConfig(1, 128, nullptr, nullptr, st);
         return std::string();
       }},
      {"fifoConfig asking the granted depth", 0x04000000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         u64 actual = 0, second = 0;
         s.fifoConfig(0, 100, &actual, &second, st);
         return numberOf(actual);
       }},
      {"fifoWrite of 32-bit words", 0, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         uint32_t words[16];
         // Multiples of one pattern up to 0x10203040 for the last word, so a shifted or repeated
         // word differs from its neighbours.
         for (uint32_t i = 0; i < 16; ++i) words[i] = 0x01020304u * (i + 1);
         u32 remaining = 0;
         // Channel 1 was given a depth of 128 above, so these 16 words fit without waiting and the
         // time-out can be 0.
         s.fifoStart(1, st);
         s.fifoWrite(1, words, 16, &kU32, 0, &remaining, st);
         return numberOf(remaining);
       }},
      {"fifoWrite of 16-bit words", 0x03000000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         const uint16_t halves[4] = {1, 2, 3, 4};
         u32 remaining = 0;
         s.fifoWrite(1, halves, 4, &kI16, 0, &remaining, st);
         return numberOf(remaining);
       }},
      {"fifoRead that times out", 0, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         uint32_t got[8];
         // Not 0, so an untouched result is noticeable: numberOf prints in hex and would give
         // "63/63".
         u32 read = 99, left = 99;
         s.fifoRead(0, got, 8, &kU32, 0, &read, &left, st);
         return numberOf(read) + "/" + numberOf(left);
       }},
      {"interrupts", 0x03500000, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         s.irqReserve(st);
         const u32 asserted = s.irqWait(1, 10, st);
         // A status of its own, because st holds the outcome of the wait, which the walk compares.
         // The reservation is given back whatever that outcome was.
         tStatus own;
         s.irqUnreserve(own);
         return numberOf(asserted);
       }},
      {"reset", 0, 0, nullptr,
       [](tFpgaSession& s, tStatus& st) {
         // The reset comes last in the walk because it would disturb the state that earlier steps
         // build on, such as the FIFO declarations.
         s.poke32(0x300, 5, st);
         s.reset(st);
         return numberOf(s.peek32(0x300, st));
       }},
  };
  return steps;
}

// Runs every step; the status of each step starts clean.
std::vector<tOutcome> walkOn(tFpgaSession& session) {
  std::vector<tOutcome> outcomes;
  // A refused step does not stop the walk, so the result always has as many entries as there are
  // steps.
  for (const tStep& step : walk()) {
    tStatus status;
    std::string value = step.run(session, status);
    outcomes.push_back({value, status.code});
  }
  return outcomes;
}

// Every test gets a server process of its own, started in the constructor. Readiness is checked in
// SetUp because a fatal assertion cannot be used in a constructor. The settings folder is chosen
// earlier still, so the server sees it too.
class tOlderServers : public ::testing::TestWithParam<tOlderServer> {
 protected:
  static void SetUpTestSuite() { useScratchSettingsFolder(); }
  tOlderServers() : server_({}, GetParam().arguments, TAVELSERVER_LEGACY) {}
  void SetUp() override { ASSERT_NE(server_.port(), 0) << "the server did not get ready"; }
  tServer server_;
};

// The same walk runs once on a local session and once through the server, each in a block that
// closes its session. The local outcome is the measure, so new steps need no expected values
// unless an older client layer answers them itself.
TEST_P(tOlderServers, TheDeviceWalkAnswersAsLocallyWhereTheVersionCan) {
  std::vector<tOutcome> local, remote;
  {
    tSession session("VEL0");
    ASSERT_EQ(session.openCode(), 0);
    local = walkOn(*session.get());
  }
  {
    tSession session(server_.resource());
    ASSERT_EQ(session.openCode(), 0);
    remote = walkOn(*session.get());
  }
  const u32 version = GetParam().version;
  for (size_t i = 0; i < walk().size(); ++i) {
    const tStep& step = walk()[i];
    SCOPED_TRACE(step.name);
    // The refusal is tested first, as a step may have both thresholds. For a refused step only the
    // code counts; its value is whatever the failed calls left.
    if (version < step.refusedBelow) {
      EXPECT_EQ(remote[i].code, kPeerTooOld);
    } else if (version < step.answeredBelow) {
      EXPECT_EQ(remote[i].code, 0);
      EXPECT_EQ(remote[i].value, step.answer);
    } else {
      // Codes are compared with the local ones and not with 0, since steps such as the FIFO read
      // are meant to time out.
      EXPECT_EQ(remote[i].code, local[i].code);
      EXPECT_EQ(remote[i].value, local[i].value);
    }
  }
}

TEST_P(tOlderServers, HostSettingsCrossTheOlderHostLayers) {
  // The server reads the same settings folder as this process.
  const std::string server = "vel://127.0.0.1:" + std::to_string(server_.port()) + "/";
  struct tCase {
    uint32_t attribute;
    uint32_t refusedBelow;
  };
  // A 2.9 server refuses 7, 8 and 9, while a 3.1 server refuses only 9. Attributes 3 and 6 work
  // with all versions.
  const tCase cases[] = {{3, 0}, {6, 0}, {7, 0x03000000}, {8, 0x03100000}, {9, 0x03300000}};
  for (const tCase& c : cases) {
    int32_t remote = 0, local = 0;
    const uint32_t value = TaVelSrv_host_get32(server.c_str(), c.attribute, &remote);
    // The null server asks this process. An attribute that fails here has to fail with the same
    // code remotely.
    const uint32_t expected = TaVelSrv_host_get32(nullptr, c.attribute, &local);
    if (GetParam().version < c.refusedBelow) {
      EXPECT_EQ(remote, kPeerTooOld) << c.attribute;
    } else {
      EXPECT_EQ(remote, local) << c.attribute;
      EXPECT_EQ(value, expected) << c.attribute;
    }
  }
  int32_t s = 0;
  char* text = TaVelSrv_host_getString(server.c_str(), 4, &s);
  // Only the status matters, so the text is released before the check. From 3.1 on, the test
  // demands no more than that the request is not refused as too old.
  TaVelSrv_freeString(text);
  if (GetParam().version < 0x03100000u)
    EXPECT_EQ(s, kPeerTooOld);
  else
    EXPECT_NE(s, kPeerTooOld);
}

TEST_P(tOlderServers, OpenMode1NeedsAServerOf32) {
  tStatus status;
  // Goes through the client manager because the open mode has to be given explicitly. The refusal
  // must already come at the open, with no session returned.
  tFpgaSession* session = nTAVELSRV200::iClientManager::getInstance()->openSession(
      server_.resource().c_str(), 1, 1, status);
  if (GetParam().version < 0x03200000u) {
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(status.code, kPeerTooOld);
  } else {
    EXPECT_NE(session, nullptr);
    EXPECT_EQ(status.code, 0);
  }
  releaseSession(session);
}

INSTANTIATE_TEST_SUITE_P(Versions, tOlderServers, ::testing::ValuesIn(kOlderServers),
                         [](const ::testing::TestParamInfo<tOlderServer>& info) {
                           std::string name = std::string("v") + info.param.name;
                           // gtest allows only letters, digits and underscores in parameter names,
                           // so "11.0" becomes "v11_0".
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

// The server's own serving code in this process, over a real socket, so the
// board behind it can be asked what arrived.
class tInProcessServer {
 public:
  // The arguments are taken by value because argv needs writable characters that live through the
  // loop. They are applied before the listen, so the first connection already meets the older
  // behaviour.
  explicit tInProcessServer(std::vector<std::string> arguments)
      : connections_(*nTAVELSRV200::iClientManager::getInstance(), &legacy_) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    for (int i = 0; i < int(argv.size()); ++i)
      EXPECT_TRUE(legacy_.takeArgument(int(argv.size()), argv.data(), i)) << argv[i];
    EXPECT_EQ(tarpcServerCreate(nullptr, &server_), kRpcOk);
    EXPECT_EQ(tarpcServerRegisterHandlers(server_, connections_.handlers()), kRpcOk);
    EXPECT_EQ(tarpcServerListen(server_, "127.0.0.1", 0, &port_), kRpcOk);
  }
  ~tInProcessServer() {
    // Stopped before it is freed, and both before the members go, because the registered handlers
    // work on connections_.
    tarpcServerStop(server_);
    tarpcServerFree(&server_);
  }
  std::string resource() const { return "vel://127.0.0.1:" + std::to_string(port_) + "/VEL0"; }

 private:
  // Must stay ahead of connections_, which receives its address in the constructor and is
  // destroyed before it.
  tLegacyServing legacy_;
  tServedConnections connections_;
  tRpcServer* server_ = nullptr;
  u16 port_ = 0;
};

// The name goes into the test name unchanged, so it is written with an underscore, not a dot.
struct tServedCase {
  const char* name;
  uint32_t version;
};

// Client, server and simulated board share one process here, although the traffic still crosses a
// socket. That is what lets sim_ look at the board and see what the translation layers of both
// sides made of a call.
class tOlderServersInProcess : public ::testing::TestWithParam<tServedCase> {
 protected:
  static void SetUpTestSuite() { useScratchSettingsFolder(); }
  tOlderServersInProcess()
      : server_({"--as-version", numberText(GetParam().version)}), sim_("libtaveldevenum.so") {}
  void SetUp() override {
    session_ = std::make_unique<tSession>(server_.resource());
    ASSERT_EQ(session_->openCode(), 0);
    ASSERT_TRUE(sim_.loaded());
  }
  // Leading zeros are dropped, so 0x0220C000 is passed as "0x220c000".
  static std::string numberText(uint32_t value) { return "0x" + numberOf(value); }
  std::vector<taveldevenum_sim_log_record> log() {
    std::vector<taveldevenum_sim_log_record> records(64);
    // The count is capped at 64, the size of the buffer, so that resize can only shrink the
    // vector. Records beyond 64 are not seen, which is why a test clears the log first.
    records.resize(std::min<uint32_t>(sim_.readLog(0, records.data(), 64), 64));
    return records;
  }

  tInProcessServer server_;
  tSimControl sim_;
  // Declared last and so destroyed first, which closes the session while the server can still
  // answer. It is a pointer because it is opened in SetUp, where ASSERT may be used.
  std::unique_ptr<tSession> session_;
};

TEST_P(tOlderServersInProcess, FifoDeclarationsArriveAsTheyLeft) {
  tStatus status;
  // Addresses of this test alone: the walk above declares others on the board.
  (*session_)->configAddFifoInputEx(0, 0x2340, 64, &kU32, 1, status);
  (*session_)->configAddFifoOutputEx(1, 0x2440, 64, &kU32, 1, status);
  (*session_)->configSet(0, status);
  ASSERT_EQ(status.code, 0);
  for (uint32_t channel : {0u, 1u}) {
    taveldevenum_sim_fifo_info info = {};
    ASSERT_EQ(sim_.getFifoInfo(0, channel, &info), 0);
    EXPECT_EQ(info.baseAddress, channel ? 0x2440u : 0x2340u);
    EXPECT_EQ(info.typeCode, kFifoTypeU32);
    EXPECT_EQ(info.widthBits, 32u);
    // The channel number doubles as the direction: 0 was declared as input, 1 as output to the
    // board.
    EXPECT_EQ(info.hostToTarget, channel);
  }
}

TEST_P(tOlderServersInProcess, ADownloadCarriesTheBitfileTextFrom15On) {
  static const char kXml[] = "<Bitfile><SignatureRegister>01234567</SignatureRegister></Bitfile>";
  const uint8_t bits[] = {9, 8, 7, 6, 5};
  tStatus status;
  (*session_)->download(bits, sizeof bits, kXml, sizeof kXml - 1, 0, status);
  EXPECT_EQ(status.code, 0);
  uint8_t got[16] = {};
  uint32_t length = 0;
  // The second argument selects the part: 0 for the bits, 1 for the text. The bits must arrive for
  // every version.
  ASSERT_EQ(sim_.getDownload(0, 0, got, sizeof got, &length), 0);
  EXPECT_EQ(length, sizeof bits);
  EXPECT_EQ(memcmp(got, bits, sizeof bits), 0);
  char xml[128] = {};
  ASSERT_EQ(sim_.getDownload(0, 1, xml, sizeof xml, &length), 0);
  // The 14.0 server is below the threshold and gets no text, yet the download succeeds; the 17.0
  // server gets it in full.
  EXPECT_EQ(length, GetParam().version < 0x0F000000u ? 0u : sizeof kXml - 1);
}

// Before 2.3 the download phases travel as functions 5 and 6; the server turns
// the begin back into the phase and the permission write.
TEST_P(tOlderServersInProcess, DownloadPhasesReachTheBoardAsTheyWereWritten) {
  // Drops what opening the session has logged, so only the two writes below are compared.
  sim_.clearLog(0);
  tStatus status;
  (*session_)->set32(23, 2, status);
  (*session_)->set32(23, 6, status);
  EXPECT_EQ(status.code, 0);
  std::vector<std::pair<uint32_t, uint64_t>> writes;
  for (const taveldevenum_sim_log_record& r : log())
    if (r.operation == TAVELDEVENUM_SIM_OP_SET32) writes.emplace_back(r.argument, r.value);
  // Pairs of attribute and value in order of arrival. Below 2.3, here only the 2.2 case, phase 2
  // comes out as two writes, 23 = 2 followed by 36 = 0, while phase 6 stays one. An extra or
  // reordered write fails the comparison.
  std::vector<std::pair<uint32_t, uint64_t>> expected = {{23, 2}, {23, 6}};
  if (GetParam().version < 0x02300000u) expected = {{23, 2}, {36, 0}, {23, 6}};
  EXPECT_EQ(writes, expected);
}

// The versions lie on both sides of the thresholds tested above: 2.2 is below 2.3 for the download
// phases, and 14.0 and 17.0 enclose 15.0 for the bitfile text.
INSTANTIATE_TEST_SUITE_P(Versions, tOlderServersInProcess,
                         ::testing::Values(tServedCase{"2_2", 0x0220C000u},
                                           tServedCase{"2_9", 0x0290C000u},
                                           tServedCase{"3_1", 0x0310C000u},
                                           tServedCase{"14_0", 0x0E00C000u},
                                           tServedCase{"17_0", 0x1100C000u}),
                         [](const ::testing::TestParamInfo<tServedCase>& info) {
                           return std::string("v") + info.param.name;
                         });

}  // namespace
}  // namespace systemtest
