// What one peer can do to a real server process: announce much and send
// little, hold many connections, read slowly, vanish; and that the sessions
// of one process share one connection. The server's memory, descriptors and
// connections are read from /proc.
#include <fstream>
#include <memory>

#include "tests/outside/tarpc/tarpc_raw_socket.h"
#include "tests/system/remote/tRemoteSystem.h"
#include "tests/system/remote/tServerProbes.h"

namespace systemtest {
namespace {

using tarpctest::bindAndOpen;
using tarpctest::bindOn;
using tarpctest::callStart;
using tarpctest::readResponse;
using tarpctest::tRawSocket;

// Sets tight limits for a server process and then pushes against them, with raw sockets as the
// badly behaved peers and library handles as the ordinary client. The fixture passes these
// constants to the server through its environment, and the tests derive their own deadlines and
// bounds from the same constants. Changing one therefore moves both sides, but loop counts and
// chunk sizes further down were chosen to fit the present values.
constexpr int kStallMs = 1000;
constexpr int kBindMs = 500;
constexpr uint64_t kBudgetMiB = 256;
// This is 1048576 bytes. It goes into the board file and also sets how much the slow reader asks
// for, so the two must stay equal.
constexpr uint32_t kBoardBytes = 1u << 20;

// A board of 1 MiB of registers for the server, in a file of this test.
std::string boardConfig() {
  // The lambda runs once per process and later fixtures reuse the path. mkdtemp writes the final
  // name into pattern, and if it fails the file goes straight into /tmp.
  static const std::string path = [] {
    char pattern[] = "/tmp/tavel-limits-XXXXXX";
    std::string folder = mkdtemp(pattern) ? pattern : "/tmp";
    std::string file = folder + "/boards.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a server is told its path.
    std::ofstream(file) << "[VEL0]\nregisters = " << kBoardBytes << "\n";
    return file;
  }();
  return path;
}

// Takes what has arrived (keep-alives, answers); false once the server has
// closed the connection.
bool stillOpen(int fd) {
  uint8_t sink[4096];
  for (;;) {
    // Loops until the queue is empty, because a close is reported only after the bytes that came
    // before it. A result of 0 is an orderly close; an error other than "nothing there yet" also
    // counts as closed.
    const ssize_t got = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (got > 0) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

class tRemoteLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { useScratchSettingsFolder(); }
  void SetUp() override { ASSERT_NE(server_.port(), 0); }

  // A library client of this process is served.
  void expectServed() {
    tHandle h(server_.resource());
    ASSERT_EQ(h.openStatus(), 0);
    int32_t s = 0;
    EXPECT_EQ(TaVelSrv_device_get32(*h, 2, &s), 0x7A51u);
    EXPECT_EQ(s, 0);
  }

  // boardConfig() is evaluated while the arguments are built, so the board file exists before the
  // server starts.
  tServer server_{{"TAVEL_SERVER_STALL_MS=" + std::to_string(kStallMs),
                   "TAVEL_SERVER_BIND_MS=" + std::to_string(kBindMs),
                   "TAVEL_SERVER_MEMORY_MIB=" + std::to_string(kBudgetMiB),
                   "TAVEL_DEVENUM_CONFIG=" + boardConfig()}};
};

TEST_F(tRemoteLimits, TricklingAnnouncersKeepTheServerUnderItsBudgetAndAreDropped) {
  const uint64_t base = residentKiB(server_.pid());
  ASSERT_GT(base, 0u);
  constexpr int kPeers = 16;
  // Sixteen peers announcing 64 MiB make 1024 MiB, four times the server's budget, while they send
  // about one byte per round.
  constexpr uint32_t kAnnounced = 64u << 20;
  std::vector<std::unique_ptr<tRawSocket>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<tRawSocket>());
    ASSERT_TRUE(peers.back()->connectFrom(uint16_t(server_.port()), "127.0.0.2"));
    const tRpcContextHandle context = bindAndOpen(*peers.back(), openOptions("VEL0"));
    ASSERT_FALSE(isNullContext(context));
    ASSERT_TRUE(peers.back()->sendAll(callStart(2, context, kAnnounced, kAnnounced)));
  }
  const auto start = tClock::now();
  uint64_t peak = 0;
  int open = kPeers;
  // The count starts again in each round, so the loop ends once a whole round finds no peer open,
  // or after 1000 + 2000 ms. A byte every 50 ms or so keeps the sockets from falling silent; the
  // server has to judge the progress of the frame.
  while (open > 0 && msSince(start) < kStallMs + 2000) {
    open = 0;
    for (auto& peer : peers) {
      const uint8_t byte = 0;
      // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
      // end the test process.
      if (stillOpen(peer->fd()) && send(peer->fd(), &byte, 1, MSG_NOSIGNAL) == 1) ++open;
    }
    // Sampled in the loop because memory may be given back once the peers are dropped, which would
    // hide the peak.
    peak = std::max(peak, residentKiB(server_.pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(open, 0) << "a frame trickled on past the stall time-out";
  // The bound is 256 * 1024 / 4 = 65536 KiB, or 64 MiB: the size of a single announcement.
  EXPECT_LT(peak - base, kBudgetMiB * 1024 / 4) << "resident KiB grew from " << base;
  expectServed();
}

TEST_F(tRemoteLimits, OnePeerHoldingManyConnectionsLeavesRoomForAnother) {
  std::vector<std::unique_ptr<tRawSocket>> held;
  int refused = 0;
  for (int i = 0; i < 64; ++i) {
    auto peer = std::make_unique<tRawSocket>();
    ASSERT_TRUE(peer->connectFrom(uint16_t(server_.port()), "127.0.0.2"));
    const auto start = tClock::now();
    const tRpcContextHandle context = bindAndOpen(*peer, openOptions("VEL0"));
    // A refused peer is destroyed at the end of this round, while accepted ones move into held and
    // keep their connections for the rest of the test.
    if (isNullContext(context)) {
      ++refused;
      EXPECT_LT(msSince(start), 1000) << "a refused peer waited for its answer";
    } else {
      held.push_back(std::move(peer));
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(held.size(), 64u);
  expectServed();
}

TEST_F(tRemoteLimits, TheSessionsOfOneProcessShareOneConnection) {
  std::vector<std::unique_ptr<tHandle>> sessions;
  for (int i = 0; i < 24; ++i) {
    sessions.push_back(std::make_unique<tHandle>(server_.resource()));
    ASSERT_EQ(sessions.back()->openStatus(), 0) << i;
  }
  // The calls start after the last open, so all 24 sessions exist at once when the connections are
  // counted.
  for (auto& session : sessions) {
    int32_t s = 0;
    EXPECT_EQ(TaVelSrv_device_get32(**session, 2, &s), 0x7A51u);
    EXPECT_EQ(s, 0);
  }
  EXPECT_EQ(connectionsTo(server_.port()), 1);
  sessions.clear();
  // The server's end closes a little after the client's, hence the polling.
  EXPECT_TRUE(within(1000, [&] { return connectionsTo(server_.port()) == 0; }));
}

// The reader takes the reply a little at a time for longer than the stall
// time-out; it is served to the end.
TEST_F(tRemoteLimits, ASlowButSteadyReaderIsKept) {
  tRawSocket peer;
  ASSERT_TRUE(peer.connectFrom(uint16_t(server_.port()), nullptr, 4096));
  const tRpcContextHandle context = bindAndOpen(peer, openOptions("VEL0"));
  ASSERT_FALSE(isNullContext(context));
  // The same record layout as elsewhere: function at offset 0, sub-function at 4, flags at 12.
  std::vector<uint8_t> readBlock(64, 0);
  const uint32_t function = 10, sub = 0xA000000Du, flags = 4;
  memcpy(&readBlock[0], &function, 4);
  memcpy(&readBlock[4], &sub, 4);
  memcpy(&readBlock[12], &flags, 4);
  ASSERT_TRUE(
      peer.sendAll(tarpctest::requestFrame(2, kRpcCall, context, readBlock, 24 + kBoardBytes)));
  const uint64_t expected = kFrameHeaderSize + kResponseFixedSize + 24 + kBoardBytes;
  uint64_t received = 0;
  uint8_t chunk[4096];
  const auto start = tClock::now();
  while (received < expected) {
    pollfd p{peer.fd(), POLLIN, 0};
    // Gives up after 3000 ms without data, so a server that stops sending fails the count below
    // and does not hang the test.
    if (poll(&p, 1, 3 * kStallMs) <= 0) break;
    const ssize_t got = recv(peer.fd(), chunk, sizeof chunk, 0);
    if (got <= 0) break;
    received += uint64_t(got);
    // The pace is what makes the test work: at most 4096 bytes are taken per round, so 1 MiB needs
    // at least 256 rounds of 5 ms, about 1280 ms against a stall time-out of 1000. A chunk of 8192
    // bytes could finish in about 640 ms and miss the point.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Keep-alives may come besides the answer.
  EXPECT_GE(received, expected);
  EXPECT_GT(msSince(start), kStallMs);
}

TEST_F(tRemoteLimits, KilledClientsGiveBackTheServersDescriptorsWithinASecond) {
  // Serving one client first lets the server open whatever it keeps after its first session, so
  // that this is part of the base and not taken for a leak.
  expectServed();
  ASSERT_TRUE(within(1000, [&] { return connectionsTo(server_.port()) == 0; }));
  const int base = descriptorsOf(server_.pid());
  ASSERT_GT(base, 0);
  {
    std::vector<std::unique_ptr<tChildProcess>> clients;
    for (int i = 0; i < 4; ++i) {
      clients.push_back(std::make_unique<tChildProcess>(
          REMOTE_TEST_CLIENT, std::vector<std::string>{"hold", server_.resource()}));
      // The line arrives once the child has its session, so the count below does include the four
      // clients.
      ASSERT_EQ(clients.back()->readLine(), "open");
    }
    EXPECT_GT(descriptorsOf(server_.pid()), base);
    // SIGKILL leaves the clients no chance to close their sessions; the server learns of it from
    // the dropped connections.
    for (auto& client : clients) client->kill(SIGKILL);
  }
  EXPECT_TRUE(within(1000, [&] { return descriptorsOf(server_.pid()) <= base; }))
      << descriptorsOf(server_.pid()) << " descriptors, " << base << " before";
}

// An idle context is run down after the smaller of the time-out its peer
// asked for and the server's own RpcSessionTimeout; its connection, left with
// no context, goes a bind time later. 2 s is the shortest time-out there is,
// and the 500 ms bind time stands for the 5 s of an installation: both rules
// are timed the same way at any length.
TEST(tRemoteIdleContexts, AreRunDownByTheServersCapAndTheirConnectionsDropped) {
  useScratchSettingsFolder();
  struct {
    const char* name;
    unsigned asked;
    const char* serverSettings;
  } cases[] = {
      {"a peer asking for a day, on a server whose own is 2 s", 86400, "RpcSessionTimeout=2\r\n"},
      {"a peer asking for 2 s, on a server with the default", 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> environment = {"TAVEL_SERVER_BIND_MS=" + std::to_string(kBindMs)};
    if (c.serverSettings) environment.push_back(settingsEnvironment(c.serverSettings));
    tServer server(environment);
    ASSERT_NE(server.port(), 0);
    tRawSocket peer;
    ASSERT_TRUE(peer.connectFrom(uint16_t(server.port()), "127.0.0.2"));
    ASSERT_FALSE(isNullContext(bindAndOpen(peer, openOptions("VEL0", c.asked))));
    const auto start = tClock::now();
    EXPECT_TRUE(peer.closedByPeer(2000 + kBindMs + 3000));
    EXPECT_GE(msSince(start), 2000 - 100);
  }
}

// The old connection of a session outlives its server; a new session to the
// server that took the port over does not use it.
TEST_F(tRemoteLimits, ANewSessionAfterTheServerRestartsGetsAConnectionOfItsOwn) {
  tHandle before(server_.resource());
  ASSERT_EQ(before.openStatus(), 0);
  const int port = server_.port();
  server_.crash();
  // Takes the same port while the handle before is still open, so a connection looked up by
  // address alone would match both servers.
  tServer again({}, {"--port", std::to_string(port)});
  ASSERT_EQ(again.port(), port);
  tHandle after(again.resource());
  EXPECT_EQ(after.openStatus(), 0);
  int32_t s = 0;
  EXPECT_EQ(TaVelSrv_device_get32(*after, 2, &s), 0x7A51u);
  EXPECT_EQ(s, 0);
  s = 0;
  (void)TaVelSrv_device_get32(*before, 2, &s);
  // The old session must fail although a working server answers on its port: its context belonged
  // to the process that crashed.
  EXPECT_EQ(s, kRpcCallFailed);
}

}  // namespace
}  // namespace systemtest
