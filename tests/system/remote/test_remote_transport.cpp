// The client side from the core, against the real server process: the RPC
// transport's option text and retry, time-outs from the connection settings,
// relays through one server to another, and the run-down of idle contexts.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "TaVelSrv/client/tClientManager.h"
#include "TaVelSrv/remote/tRemoteChains.h"
#include "TaVelSrv/remote/tTransportRpc.h"
#include "TaVelSrv/seams/tConnectionSettings.h"
#include "outside/tarpc/tarpc.h"
#include "support/tTestLibrary.h"
#include "tavelsrv/device/tFpgaSession.h"
#include "tests/system/remote/tServerProcess.h"

namespace systemtest {
namespace {

// Drives the client's RPC layer in this process against two kinds of peer: a capturing RPC server
// in the same process, and server programs run as child processes. Transports come from the client
// manager of a test library whose connection settings read two globals, so a test assigns those
// before it opens a connection. Device tests go through openThrough, which builds a session on top
// of a transport. The relay fixtures add a second server and hand its resource text to the first
// as the device name. Outcomes are judged by status code and, for writes through a relay, by a
// direct session to each board concerned.
constexpr i32 kRpcOpenFailed = -63040;
constexpr i32 kRpcCallFailed = -63043;
// Kept apart from kRpcOpenFailed so a test can tell which of two attempts a reported code came
// from: this one belongs to a connection without a port, the other to a port where nobody listens.
constexpr i32 kRpcNoEndpoint = -63044;

u32 gRpcTimeoutSeconds = kDefaultRpcTimeoutSeconds;
u32 gSessionTimeoutSeconds = kDefaultRpcSessionTimeoutSeconds;
// Overrides just the two time-outs and inherits the default for every other setting. The globals
// are read on each call, so one static object serves all tests.
class tTestSettings : public tDefaultConnectionSettings {
 public:
  u32 rpcTimeoutSeconds(tStatus&) override { return gRpcTimeoutSeconds; }
  u32 rpcSessionTimeoutSeconds(tStatus&) override { return gSessionTimeoutSeconds; }
};
tTestSettings gTestSettings;
// Set only between SetUpTestSuite and TearDownTestSuite. manager() dereferences it, so call that
// only from tests on tTransportTest or a fixture derived from it.
tTestLibrary* gLibrary = nullptr;
tClientManager& manager() { return (*gLibrary)->clientManager(); }

class tTransportTest : public ::testing::Test {
 protected:
  // Runs once per suite. The derived fixtures inherit it, so the tRelay and tRestrictedRelay
  // suites each get a library of their own. The scratch settings folder has to be chosen before
  // the library is built.
  static void SetUpTestSuite() {
    useScratchSettingsFolder();
    tLibrarySeams seams;
    seams.connections = &gTestSettings;
    gLibrary = new tTestLibrary(seams);
    ASSERT_EQ(gLibrary->status().code, 0);
  }
  static void TearDownTestSuite() {
    delete gLibrary;
    gLibrary = nullptr;
  }
  // The globals outlive the fixture object, so a time-out shortened by one test would otherwise
  // carry over into the next.
  void TearDown() override {
    gRpcTimeoutSeconds = kDefaultRpcTimeoutSeconds;
    gSessionTimeoutSeconds = kDefaultRpcSessionTimeoutSeconds;
  }
};

// A server in this process that keeps every option text it is sent.
class tCapturingServer {
 public:
  // Port 0 lets the system pick a port, which the listen call writes to port_. A failed listen is
  // only remembered in listening_, because a fixed port may be in use and the test then skips
  // instead of failing.
  explicit tCapturingServer(u16 port = 0) {
    EXPECT_EQ(tarpcServerCreate(nullptr, &server_), kRpcOk);
    tRpcHandlers handlers;
    handlers.user = this;
    handlers.open = [](void* user, const tRpcPeer&, const u8* options, u32 length, u32*,
                       u32*) -> void* {
      auto& self = *static_cast<tCapturingServer*>(user);
      std::lock_guard<std::mutex> lock(self.mutex_);
      // The length is passed along because the text has NUL bytes between its parts; built from
      // the pointer alone, the string would end after the device name.
      self.options_.emplace_back(reinterpret_cast<const char*>(options), length);
      return &self;
    };
    handlers.close = [](void* user, const tRpcPeer&, void*, u32*) {
      auto& self = *static_cast<tCapturingServer*>(user);
      std::lock_guard<std::mutex> lock(self.mutex_);
      ++self.closes_;
    };
    handlers.call = [](void*, const tRpcPeer&, void*, const u8*, u32, u8*, u32, u32*) {};
    EXPECT_EQ(tarpcServerRegisterHandlers(server_, handlers), kRpcOk);
    listening_ = tarpcServerListen(server_, "127.0.0.1", port, &port_) == kRpcOk;
  }
  // The server is freed in the destructor body, while mutex_ and options_ still exist, because the
  // handlers use both.
  ~tCapturingServer() { tarpcServerFree(&server_); }
  bool listening() const { return listening_; }
  tString port() const { return tString(std::to_string(port_).c_str()); }
  // Returns a copy made under the lock, so the caller can look through it while a handler appends
  // another text.
  std::vector<std::string> options() {
    std::lock_guard<std::mutex> lock(mutex_);
    return options_;
  }
  int closes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closes_;
  }

 private:
  tRpcServer* server_ = nullptr;
  u16 port_ = 0;
  bool listening_ = false;
  std::mutex mutex_;
  std::vector<std::string> options_;
  int closes_ = 0;
};

const tString kLoopback("127.0.0.1");

TEST_F(tTransportTest, TheOptionTextIsByteExact) {
  const tString text = tTransportRpc::makeOptionText(tString("HOST"), 300, 0x1100C000u);
  // The literal needs its length because of the embedded NULs: 4 + 1 + 21 + 1 + 26 = 53 bytes,
  // with no NUL after the last part. The version is written in decimal: 0x1100C000 is 285261824.
  const std::string expected("HOST\0RpcSessionTimeout=300\0VelClientVersion=285261824", 53);
  EXPECT_EQ(std::string(text.cStr(), text.size()), expected);

  tCapturingServer server;
  // The transport's constructor is given no time-out, so the 7 in the text that arrives must have
  // come through gTestSettings.
  gSessionTimeoutSeconds = 7;
  {
    tStatus status;
    tTransportRpc rpc(gTestSettings, kLoopback, server.port(), tString("VEL3"), 0x0E100000u,
                      status);
    EXPECT_EQ(status.code, 0);
  }
  ASSERT_EQ(server.options().size(), 1u);
  EXPECT_EQ(server.options()[0],
            std::string("VEL3\0RpcSessionTimeout=7\0VelClientVersion=235929600", 51));
  // The inner scope has ended the transport by now, and its destructor must have closed the
  // context exactly once.
  EXPECT_EQ(server.closes(), 1);
}

TEST_F(tTransportTest, AFailedOpenLeavesNoContextToClose) {
  // A port that was just given up: nothing listens there.
  auto closed = std::make_unique<tCapturingServer>();
  const tString deadPort = closed->port();
  closed.reset();
  tStatus status;
  auto* rpc = new tTransportRpc(gTestSettings, kLoopback, deadPort, tString("VEL0"),
                                kVersionThisLibrary, status);
  EXPECT_EQ(status.code, kRpcOpenFailed);
  // The transport object exists although its open failed. A fresh status shows that the later call
  // fails with a code of its own and does not just repeat the open's.
  tStatus later;
  u8 request[4] = {}, reply[4];
  rpc->transact(request, 4, reply, 4, later);
  EXPECT_EQ(later.code, kRpcCallFailed);
  delete rpc;
}

TEST_F(tTransportTest, AnEmptyPortIsTriedOnceMoreAtTheFixedEndpoint) {
  // An explicit port is never retried elsewhere.
  {
    tCapturingServer server;
    tStatus status;
    tTransport* rpc = manager().createRpcTransport(kLoopback, server.port(), "VEL0", status);
    EXPECT_EQ(status.code, 0);
    delete rpc;
  }
  // Without a port the first attempt ends in kRpcNoEndpoint and 3537 is tried next. This server
  // occupies that port to show that exactly one open arrives there.
  auto fixed = std::make_unique<tCapturingServer>(3537);
  if (!fixed->listening()) GTEST_SKIP() << "port 3537 is taken on this machine";
  tStatus status;
  tTransport* rpc = manager().createRpcTransport(kLoopback, tString(""), "VEL0", status);
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(rpc, nullptr);
  delete rpc;
  EXPECT_EQ(fixed->options().size(), 1u);
  // Port 3537 must be free again for the last check. Both attempts then fail, and -63044 from the
  // first has to survive, not -63040 from the second.
  fixed.reset();
  // Nothing at 3537: the first attempt's code is the one reported.
  tStatus none;
  EXPECT_EQ(manager().createRpcTransport(kLoopback, tString(""), "VEL0", none), nullptr);
  EXPECT_EQ(none.code, kRpcNoEndpoint);
}

// Each server answers the query it knows; device "HOST" is not asked the
// legacy query, a server without the version query is taken as 2.4 for it.
TEST_F(tTransportTest, OlderServersAreAskedTheQueryTheyKnow) {
  struct tCase {
    std::vector<std::string> arguments;
    const char* device;
    u32 expected;
  };
  // The third and fourth rows differ only in the device. VEL0 gets 0x0220C000 through the legacy
  // query, while HOST skips that query and gets the assumed 0x02400000, although the server poses
  // as 0x0220C000.
  const tCase cases[] = {
      {{}, "VEL0", kVersionThisLibrary},
      {{"--as-version", "0x0310C000"}, "VEL0", 0x0310C000u},
      {{"--as-version", "0x0220C000", "--without-version-query"}, "VEL0", 0x0220C000u},
      {{"--as-version", "0x0220C000", "--without-version-query"}, "HOST", 0x02400000u},
      {{"--as-version", "0x02000000", "--without-version-query", "--legacy-query-unknown"},
       "VEL0",
       0x02000000u},
  };
  for (const tCase& c : cases) {
    tServer server({}, c.arguments, TAVELSERVER_LEGACY);
    ASSERT_NE(server.port(), 0);
    tStatus status;
    const u32 version = manager().getServerVersion(
        kLoopback, tString(std::to_string(server.port()).c_str()), tString(c.device), status);
    // A query the server does not know is an expected step on the way, so its error must not
    // remain in the status once a version is settled.
    EXPECT_EQ(status.code, 0) << c.device << " " << c.expected;
    EXPECT_EQ(version, c.expected) << c.device;
  }
}

TEST_F(tTransportTest, AVersionQueryThatFailsOtherwiseIsReported) {
  tServer server;
  ASSERT_NE(server.port(), 0);
  const tString port(std::to_string(server.port()).c_str());
  server.stop();
  tStatus status;
  // A connection that cannot be opened is not a sign of an old server: the result is 0 with the
  // open's code, not an assumed version.
  EXPECT_EQ(manager().getServerVersion(kLoopback, port, tString("VEL0"), status), 0u);
  EXPECT_EQ(status.code, kRpcOpenFailed);
}

// A remote device session straight from the chain builders, so the test picks
// the name the server is asked for and the version announced.
tFpgaSession* openThrough(const tServer& server, const std::string& name, tStatus& status,
                          u32 clientVersion = kVersionThisLibrary, bool keepAlive = true) {
  tTransport* rpc =
      manager().createRpcTransport(kLoopback, tString(std::to_string(server.port()).c_str()),
                                   name.c_str(), status, clientVersion);
  if (!rpc) return nullptr;
  // Without keep-alive the session is put together here from a flatten filter and an indirect
  // session, so that its context can go idle.
  if (!keepAlive) {
    tTransport* top = makeFlattenFilter(kVersionThisLibrary, rpc, status);
    return top ? new tFpgaSessionIndirect(top, status) : nullptr;
  }
  // This must be the version the transport announced above, because the server chooses its record
  // layout by that announcement.
  return makeRemoteDeviceSession(rpc, clientVersion, tString("vel://relay/"),
                                 gSessionTimeoutSeconds, status);
}

TEST_F(tTransportTest, ACallLongerThanTheRpcTimeoutStillSucceeds) {
  tServer server;
  ASSERT_NE(server.port(), 0);
  gRpcTimeoutSeconds = 1;
  tStatus status;
  tFpgaSession* session = openThrough(server, "VEL0", status);
  ASSERT_EQ(status.code, 0);
  session->irqReserve(status);
  // The server keeps the connection alive while the wait runs past 1 s.
  EXPECT_EQ(session->irqWait(1, 2500, status), 0u);
  EXPECT_EQ(status.code, 63073);
  releaseSession(session);
}

// Two servers, each with its own board: tests connect to front_ and name a device on back_. The
// environment passed in reaches front_ only.
class tRelay : public tTransportTest {
 protected:
  explicit tRelay(const std::vector<std::string>& frontEnvironment = {})
      : front_(frontEnvironment) {}
  // The ports are checked here and not in the constructor, since a fatal assertion can only be
  // used in a function returning void. A failure here also keeps the test body from running.
  void SetUp() override {
    ASSERT_NE(front_.port(), 0);
    ASSERT_NE(back_.port(), 0);
  }
  std::string back(const std::string& device) const { return back_.resource(device); }
  // Reads through a fresh direct session, so the value comes from that server's own board. A
  // failed open yields 0xDEAD, which no caller expects.
  u32 peekAt(const tServer& server, u32 offset) {
    tStatus status;
    tFpgaSession* session = openThrough(server, "VEL0", status);
    const u32 value = session ? session->peek32(offset, status) : 0xDEAD;
    EXPECT_EQ(status.code, 0);
    releaseSession(session);
    return value;
  }
  // Declared before front_ and therefore destroyed after it, so the relaying server goes first
  // while the one it connects to is still up.
  tServer back_;
  tServer front_;
};

TEST_F(tRelay, ADeviceOfAnotherMachineIsReachedThroughTheServer) {
  tStatus status;
  tFpgaSession* session = openThrough(front_, back("VEL0"), status);
  ASSERT_EQ(status.code, 0);
  session->poke32(0x500, 0x5A5A1234u, status);
  EXPECT_EQ(session->peek32(0x500, status), 0x5A5A1234u);
  EXPECT_EQ(status.code, 0);
  releaseSession(session);
  EXPECT_EQ(peekAt(back_, 0x500), 0x5A5A1234u);
  // Zero on the front board shows that the write was passed on and not carried out on both
  // machines.
  EXPECT_EQ(peekAt(front_, 0x500), 0u);
}

TEST_F(tRelay, AHostOfAnotherMachineAnswersTheVersionQuery) {
  tStatus status;
  tTransport* relay = manager().createRpcTransport(
      kLoopback, tString(std::to_string(front_.port()).c_str()), back("").c_str(), status);
  ASSERT_NE(relay, nullptr);
  EXPECT_EQ(queryPeerVersion(*relay, status), kVersionThisLibrary);
  EXPECT_EQ(status.code, 0);
  delete relay;
}

TEST_F(tRelay, TheRelayedConnectionAnnouncesTheClientsOwnVersion) {
  // A 14.0 client's 48-byte records reach the far server, which must build the
  // 14.0 chain: hearing this library's version it would read them as 64-byte ones.
  tStatus status;
  tFpgaSession* session = openThrough(front_, back("VEL0"), status, 0x0E000000u);
  ASSERT_NE(session, nullptr);
  session->poke32(0x504, 0x14000001u, status);
  EXPECT_EQ(session->peek32(0x504, status), 0x14000001u);
  EXPECT_EQ(status.code, 0);
  releaseSession(session);
  EXPECT_EQ(peekAt(back_, 0x504), 0x14000001u);
}

class tRestrictedRelay : public tRelay {
 protected:
  // back_ keeps its default settings, so the refusals below come from the front server.
  tRestrictedRelay() : tRelay({restrictedSettingsEnvironment()}) {}
};

TEST_F(tRestrictedRelay, HostsOfAnotherMachineAreRefused) {
  for (const std::string& name : {back(""), back("HOST")}) {
    tStatus status;
    EXPECT_EQ(manager().createRpcTransport(
                  kLoopback, tString(std::to_string(front_.port()).c_str()), name.c_str(), status),
              nullptr);
    EXPECT_EQ(status.code, -63033) << name;
  }
}

TEST_F(tRestrictedRelay, ARemoteDeviceStaysRestricted) {
  tStatus status;
  tFpgaSession* session = openThrough(front_, back("VEL0"), status);
  ASSERT_NE(session, nullptr);
  // Positive 63033 is a warning: the session is open but restricted. The same number negated is
  // the error a write gets.
  EXPECT_EQ(status.code, 63033);
  tStatus read;
  EXPECT_EQ(session->get32(2, read), 0x7A51u);
  EXPECT_EQ(read.code, 0);
  tStatus write;
  session->poke32(0x500, 1, write);
  EXPECT_EQ(write.code, -63033);
  releaseSession(session);
  EXPECT_EQ(peekAt(back_, 0x500), 0u);
}

// Whether another client can take the board's interrupts now.
i32 reserveIrqs(const tServer& server) {
  // Gives 0 when the interrupts were free and -63193 while another session holds them. The probe
  // has a connection of its own, so it does not count as traffic on the session under test.
  tStatus status;
  tFpgaSession* session = openThrough(server, "VEL0", status);
  if (session) session->irqReserve(status);
  releaseSession(session);
  return status.code;
}

TEST_F(tTransportTest, AnIdleContextIsRunDownAndAPingedOneIsNot) {
  tServer server;
  ASSERT_NE(server.port(), 0);
  gSessionTimeoutSeconds = 2;
  tStatus status;
  tFpgaSession* pinged = openThrough(server, "VEL0", status);
  ASSERT_EQ(status.code, 0);
  pinged->irqReserve(status);
  ASSERT_EQ(status.code, 0);
  // Five seconds is more than twice the 2 s session time-out, so without pings the context and its
  // reservation would be gone.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(reserveIrqs(server), -63193);
  pinged->irqUnreserve(status);
  EXPECT_EQ(status.code, 0);
  releaseSession(pinged);

  tFpgaSession* idle = openThrough(server, "VEL0", status, kVersionThisLibrary, false);
  ASSERT_EQ(status.code, 0);
  idle->irqReserve(status);
  ASSERT_EQ(status.code, 0);
  // Starting with the still-reserved code gets the loop going. It sleeps 100 ms per round for at
  // most 100 rounds, about 10 s, and stops at any other code, which the check after it judges.
  i32 code = -63193;
  for (int i = 0; i < 100 && code == -63193; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    code = reserveIrqs(server);
  }
  EXPECT_EQ(code, 0);
  tStatus late;
  // The server has dropped the context, so a call on the old session must fail and not be served
  // by a new one.
  idle->get32(2, late);
  EXPECT_EQ(late.code, kRpcCallFailed);
  releaseSession(idle);
}

}  // namespace
}  // namespace systemtest
