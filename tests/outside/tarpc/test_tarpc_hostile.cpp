// A peer that breaks the wire form gets an error or loses its connection,
// and the server goes on serving everybody else.
#include <dirent.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tests/outside/tarpc/tarpc_raw_socket.h"
#include "tests/outside/tarpc/tarpc_test_support.h"

namespace tarpctest {
namespace {

// What the peer must see after its bytes: the connection closed, or a response that carries an
// error while the connection stays open.
enum class tOutcome { kDropped, kAnswered };

// One row of the table. Rows with bindFirst complete a valid bind before their bytes go out, so
// they test the request stage and the others test the bind stage.
struct tHostileCase {
  const char* name;
  bool bindFirst;
  std::function<std::vector<uint8_t>()> bytes;
  tOutcome outcome;
  tRpcCode code;  // the response's result, for kAnswered
};

// A non-null id that the server has not handed out. Its bytes run 0x01, 0x12, 0x23 and so on, and
// the last wraps from 0x100 to 0.
tRpcContextHandle someContext() {
  tRpcContextHandle context{};
  for (int i = 0; i < 16; ++i) context.id[i] = uint8_t(0x11 * i + 1);
  return context;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Serves both as the byte budget of a connection in the fixture and as the reply capacity in the
// last table row, so that row cannot fit the budget.
constexpr uint32_t kSmallBudget = 4096;

const std::vector<tHostileCase>& hostileCases() {
  static const std::vector<tHostileCase> cases = {
      {"garbage instead of a bind", false,
       [] {
         std::vector<uint8_t> bytes(200);
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 151 + 7);
         return bytes;
       },
       tOutcome::kDropped, 0},
      {"a request before the bind", false,
       [] { return requestFrame(1, kRpcOpenContext, tRpcContextHandle{}, {}); }, tOutcome::kDropped,
       0},
      {"a bind of another interface", false, [] { return bindFrame(2, 0, false); },
       tOutcome::kDropped, 0},
      {"a bind of a newer major version", false, [] { return bindFrame(3, 0); }, tOutcome::kDropped,
       0},
      {"a bind of a newer minor version", false, [] { return bindFrame(2, 1); }, tOutcome::kDropped,
       0},
      {"a bind of the wrong size", false,
       [] {
         // Header and body agree on the length, so the frame is complete and its size is the one
         // thing wrong with it.
         return concat(frameHeader(kBindBodySize + 1, kFrameBind, 0),
                       std::vector<uint8_t>(kBindBodySize + 1));
       },
       tOutcome::kDropped, 0},
      {"a body length of 4 GiB", true, [] { return frameHeader(0xFFFFFFFFu, kFrameRequest, 1); },
       tOutcome::kDropped, 0},
      {"a body one byte above the frame bound", true,
       [] { return frameHeader(kRpcDefaultMaxFrameBytes + 1, kFrameRequest, 1); },
       tOutcome::kDropped, 0},
      {"an unknown frame type", true, [] { return frameHeader(0, 9, 1); }, tOutcome::kDropped, 0},
      {"a keep-alive from the client", true, [] { return frameHeader(0, kFrameKeepAlive, 1); },
       tOutcome::kDropped, 0},
      {"nonzero reserved header bytes", true,
       [] {
         std::vector<uint8_t> bytes = requestFrame(1, kRpcCall, someContext(), {1, 2});
         // Byte 6 lies in the header's reserved part; the rest of the frame is a well-formed
         // request.
         bytes[6] = 1;
         return bytes;
       },
       tOutcome::kDropped, 0},
      {"a request length that disagrees with the body", true,
       [] {
         std::vector<uint8_t> bytes = requestFrame(1, kRpcCall, someContext(), {1, 2, 3, 4});
         // The low byte of the request length goes from 4 to 2 while four data bytes still follow,
         // so the fixed part and the frame length contradict each other.
         bytes[kFrameHeaderSize + 32] = 2;
         return bytes;
       },
       tOutcome::kDropped, 0},
      {"a reply capacity above the frame bound", true,
       [] { return requestFrame(1, kRpcCall, someContext(), {}, kRpcDefaultMaxFrameBytes); },
       tOutcome::kDropped, 0},
      {"a frame that is cut short", true,
       [] {
         std::vector<uint8_t> bytes = requestFrame(1, kRpcCall, someContext(), {1, 2, 3, 4});
         // The header still promises the two missing bytes, so the server waits for them and drops
         // the peer when the fixture's 300 ms stall time-out runs out.
         bytes.resize(bytes.size() - 2);
         return bytes;
       },
       tOutcome::kDropped, 0},
      {"an unknown context id", true,
       [] {
         // The answered rows use call id 5, which the test looks for in the response header.
         return requestFrame(5, kRpcCall, someContext(), {1, 2, 3}, 24);
       },
       tOutcome::kAnswered, kRpcCallRefused},
      {"a close of an unknown context id", true,
       [] { return requestFrame(5, kRpcCloseContext, someContext(), {}); }, tOutcome::kAnswered,
       kRpcCallRefused},
      {"a call with a null context", true,
       [] { return requestFrame(5, kRpcCall, tRpcContextHandle{}, {}, 8); }, tOutcome::kAnswered,
       kRpcCallRefused},
      {"an unknown procedure", true,
       [] {
         return requestFrame(5, 7, someContext(), {9, 9});
       },
       tOutcome::kAnswered, kRpcCallRefused},
      {"a call on a context it does not hold, announcing more than the budget", true,
       [] { return requestFrame(5, kRpcCall, someContext(), {1}, kSmallBudget); },
       tOutcome::kAnswered, kRpcCallRefused},
  };
  return cases;
}

class TarpcHostile : public ::testing::Test {
 protected:
  // Static because it builds the server member and is also read by a test for its time-outs. The
  // 300 ms limits keep the cases that wait for a drop short.
  static tRpcServerConfig config() {
    tRpcServerConfig c;
    c.stallTimeoutMs = 300;
    c.bindTimeoutMs = 300;
    c.maxBytesPerConnection = kSmallBudget;
    return c;
  }

  // A well-behaved client still gets through.
  void expectServing() {
    tTestClient client(server_.binding());
    // A failing ASSERT leaves this method but not the test that called it, so the remaining cases
    // still run.
    ASSERT_EQ(client.openCode(), kRpcOk);
    std::vector<uint8_t> request{4, 5, 6}, reply(16);
    uint32_t status = 1;
    ASSERT_EQ(client.call(request, reply, &status), kRpcOk);
    // Index 3 lies past the three request bytes, so the check covers a reply longer than its
    // request.
    EXPECT_EQ(reply[3], echoByte(request, 3));
  }

  tTestServer server_{config()};
};

TEST_F(TarpcHostile, BrokenFramesGetAnErrorOrADroppedConnection) {
  // An honest client stays connected through all of it.
  tTestClient bystander(server_.binding());
  ASSERT_EQ(bystander.openCode(), kRpcOk);
  // Each row gets a fresh connection, and expectServing runs after every one, so the trace names
  // the row that harmed the server.
  for (const tHostileCase& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    tRawSocket peer;
    ASSERT_TRUE(peer.connectTo(server_.port()));
    if (c.bindFirst) {
      ASSERT_TRUE(peer.sendAll(bindFrame()));
      std::vector<uint8_t> ack;
      ASSERT_TRUE(peer.receive(ack, kFrameHeaderSize + kBindAckBodySize));
      tBindAckBody body;
      decodeBindAck(ack.data() + kFrameHeaderSize, body);
      ASSERT_EQ(body.result, kRpcOk);
    }
    ASSERT_TRUE(peer.sendAll(c.bytes()));
    if (c.outcome == tOutcome::kAnswered) {
      std::vector<uint8_t> answer;
      ASSERT_TRUE(peer.receive(answer, kFrameHeaderSize + kResponseFixedSize));
      tFrameHeader header;
      // The header has to be decoded first, as its body length is what the response's fixed part
      // is checked against.
      ASSERT_EQ(decodeHeader(answer.data(), kRpcDefaultMaxFrameBytes, header), kRpcOk);
      EXPECT_EQ(header.type, kFrameResponse);
      EXPECT_EQ(header.callId, 5u);
      tResponseFixed fixed;
      ASSERT_EQ(decodeResponseFixed(answer.data() + kFrameHeaderSize, header.bodyLength, fixed),
                kRpcOk);
      EXPECT_EQ(fixed.result, c.code);
      // An error brings no reply bytes, even where the request offered room for some, so the fixed
      // part is the whole answer and the stream stays in step for the next one.
      EXPECT_EQ(fixed.replyLength, 0u);
      // The connection survives an answered error.
      ASSERT_TRUE(peer.sendAll(requestFrame(6, 7, someContext(), {})));
      ASSERT_TRUE(peer.receive(answer, kFrameHeaderSize + kResponseFixedSize));
    } else {
      EXPECT_TRUE(peer.closedByPeer());
    }
    expectServing();
  }
  std::vector<uint8_t> reply(8);
  uint32_t status = 0;
  // The bystander opened its context before the first broken frame, so this call shows that its
  // connection outlived the whole table.
  EXPECT_EQ(bystander.call({1}, reply, &status), kRpcOk);
}

TEST_F(TarpcHostile, APeerThatVanishesMidFrameOrStallsIsLetGo) {
  {
    tRawSocket peer;
    ASSERT_TRUE(peer.connectTo(server_.port()));
    std::vector<uint8_t> half = bindFrame();
    half.resize(10);
    ASSERT_TRUE(peer.sendAll(half));
  }  // closed with half a bind sent
  expectServing();

  tRawSocket staller;
  ASSERT_TRUE(staller.connectTo(server_.port()));
  ASSERT_TRUE(staller.sendAll(bindFrame()));
  std::vector<uint8_t> ack;
  ASSERT_TRUE(staller.receive(ack, kFrameHeaderSize + kBindAckBodySize));
  std::vector<uint8_t> request = requestFrame(1, kRpcCall, someContext(), {1, 2, 3, 4, 5, 6});
  // The header announces the full request but four bytes of its body arrive. The peer then stays
  // connected, so the server has to end the wait itself.
  request.resize(kFrameHeaderSize + 4);
  ASSERT_TRUE(staller.sendAll(request));
  EXPECT_TRUE(staller.closedByPeer());  // after the stall time-out, not never
  expectServing();
}

// A bound connection without a context or a call holds a slot of
// maxConnections for nothing; it is let go after the bind time-out, while one
// that holds a context stays however long it is quiet.
TEST_F(TarpcHostile, AConnectionWithoutAContextIsLetGoAndOneWithAContextStays) {
  tTestClient holder(server_.binding());
  ASSERT_EQ(holder.openCode(), kRpcOk);
  tRawSocket idle;
  ASSERT_TRUE(idle.connectTo(server_.port()));
  ASSERT_TRUE(idle.sendAll(bindFrame()));
  std::vector<uint8_t> ack;
  ASSERT_TRUE(idle.receive(ack, kFrameHeaderSize + kBindAckBodySize));
  EXPECT_TRUE(idle.closedByPeer());
  // Adds 900 ms of quiet, three times the bind time-out, before the holder is asked to prove that
  // its context is still there.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * config().bindTimeoutMs));
  std::vector<uint8_t> reply(8);
  uint32_t status = 0;
  EXPECT_EQ(holder.call({1}, reply, &status), kRpcOk);
}

// However it came to have none: here its only context sat idle too long.
TEST_F(TarpcHostile, AConnectionWhoseLastContextWasRunDownIsLetGoWithinTheBindTime) {
  tRawSocket peer;
  ASSERT_TRUE(peer.connectTo(server_.port()));
  const std::string idle = "idle=150";
  ASSERT_FALSE(isNullContext(bindAndOpen(peer, std::vector<uint8_t>(idle.begin(), idle.end()))));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(peer.closedByPeer(3000));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  EXPECT_GE(took, 150 + int64_t(config().bindTimeoutMs) - 50);
  EXPECT_EQ(server_.rundowns(), 1);
}

// The answer to one request frame of a raw peer.
tResponseFixed responseOf(tRawSocket& peer) {
  std::vector<uint8_t> answer;
  tResponseFixed fixed{};
  // Preset to an error so that a response that did not arrive is not taken for a success by the
  // caller.
  fixed.result = kRpcProtocolError;
  tFrameHeader header;
  if (!peer.receive(answer, kFrameHeaderSize + kResponseFixedSize) ||
      decodeHeader(answer.data(), kRpcDefaultMaxFrameBytes, header) != kRpcOk ||
      decodeResponseFixed(answer.data() + kFrameHeaderSize, header.bodyLength, fixed) != kRpcOk) {
    // ADD_FAILURE records the failure and carries on, which a function with a return value needs
    // because ASSERT cannot be used in it.
    ADD_FAILURE() << "no response";
  }
  return fixed;
}

TEST(TarpcContexts, OneConnectionHoldsAtMostItsBoundOfContexts) {
  tRpcServerConfig config;
  config.maxContextsPerConnection = 3;
  tTestServer server(config);
  tRawSocket peer;
  ASSERT_TRUE(peer.connectTo(server.port()));
  ASSERT_TRUE(peer.sendAll(bindFrame()));
  std::vector<uint8_t> ack;
  ASSERT_TRUE(peer.receive(ack, kFrameHeaderSize + kBindAckBodySize));
  std::vector<tRpcContextHandle> held;
  for (uint64_t call = 1; call <= 3; ++call) {
    ASSERT_TRUE(peer.sendAll(requestFrame(call, kRpcOpenContext, tRpcContextHandle{}, {'a'})));
    const tResponseFixed opened = responseOf(peer);
    EXPECT_EQ(opened.result, kRpcOk);
    // The handles are kept because one of them is closed later to make room.
    held.push_back(opened.context);
  }
  ASSERT_TRUE(peer.sendAll(requestFrame(4, kRpcOpenContext, tRpcContextHandle{}, {'a'})));
  const tResponseFixed refused = responseOf(peer);
  // The fourth open exceeds the bound of three and is answered with an error and a null handle;
  // the connection itself goes on, as the close after it needs.
  EXPECT_EQ(refused.result, kRpcServerTooBusy);
  EXPECT_TRUE(isNullContext(refused.context));
  // A close makes room again; other connections were never limited by this one.
  ASSERT_TRUE(peer.sendAll(requestFrame(5, kRpcCloseContext, held[0], {})));
  EXPECT_EQ(responseOf(peer).result, kRpcOk);
  ASSERT_TRUE(peer.sendAll(requestFrame(6, kRpcOpenContext, tRpcContextHandle{}, {'a'})));
  EXPECT_EQ(responseOf(peer).result, kRpcOk);
  tTestClient other(server.binding());
  EXPECT_EQ(other.openCode(), kRpcOk);
}

using tClock = std::chrono::steady_clock;

int64_t msSince(tClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start).count();
}

std::vector<uint8_t> contextOptions() { return {'a'}; }

// The answer to a call of requestLength bytes that a peer sends whole.
tResponseFixed callWhole(tRawSocket& peer, uint64_t callId, const tRpcContextHandle& context,
                         uint32_t requestLength, uint32_t replyCapacity) {
  std::vector<uint8_t> call = callStart(callId, context, requestLength, replyCapacity);
  call.resize(call.size() + requestLength, 7);
  std::vector<uint8_t> reply;
  tResponseFixed answer{};
  answer.result = kRpcProtocolError;
  if (!peer.sendAll(call) || !readResponse(peer, answer, &reply)) ADD_FAILURE() << "no answer";
  return answer;
}

// Budget 4 MiB: the untrusted peers hold at most 2 MiB together, one address
// 1 MiB.
constexpr uint64_t kBudget = 4u << 20;
constexpr uint32_t kQuarter = kBudget / 4;

tRpcServerConfig budgetConfig() {
  tRpcServerConfig config;
  config.maxBytesInFlight = kBudget;
  return config;
}

// Gives the server a moment to take the bytes sent so far off the socket.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(TarpcBounds, ACallHoldsTheBytesThatHaveArrivedNotThoseItAnnounced) {
  tTestServer server(budgetConfig());
  tRawSocket announcer, other;
  ASSERT_TRUE(announcer.connectFrom(server.port(), "127.0.0.2"));
  ASSERT_TRUE(other.connectFrom(server.port(), "127.0.0.3"));
  const tRpcContextHandle a = bindAndOpen(announcer, contextOptions());
  const tRpcContextHandle b = bindAndOpen(other, contextOptions());
  ASSERT_FALSE(isNullContext(a));
  ASSERT_FALSE(isNullContext(b));
  // Announced: nearly the whole budget, request and reply; sent: a little.
  constexpr uint32_t kAnnounced = kBudget / 2 - 4096;
  constexpr uint32_t kSent = 256u << 10;
  std::vector<uint8_t> start = callStart(2, a, kAnnounced, kAnnounced);
  start.resize(start.size() + kSent, 1);
  ASSERT_TRUE(announcer.sendAll(start));
  settle();
  // A reply is counted once its call runs: this one needs three quarters of
  // the other address's share, request and reply together.
  const tResponseFixed served = callWhole(other, 2, b, kQuarter / 4, kQuarter / 2);
  EXPECT_EQ(served.result, kRpcOk);
  EXPECT_EQ(served.replyLength, kQuarter / 2);
  // Past its address's quarter the announcer's call is answered busy once its
  // bytes are in, and the connection stays.
  ASSERT_TRUE(announcer.sendAll(std::vector<uint8_t>(kAnnounced - kSent, 1)));
  tResponseFixed refused{};
  ASSERT_TRUE(readResponse(announcer, refused));
  EXPECT_EQ(refused.result, kRpcServerTooBusy);
  EXPECT_EQ(callWhole(announcer, 3, a, 16, 16).result, kRpcOk);
}

TEST(TarpcBounds, UntrustedPeersHoldAQuarterEachAndHalfTogether) {
  tTestServer server(budgetConfig(), "127.0.0.1");
  // Two addresses each hold all of their quarter with a call they never end.
  const char* holders[] = {"127.0.0.2", "127.0.0.3"};
  std::vector<std::unique_ptr<tRawSocket>> held;
  for (const char* address : holders) {
    held.push_back(std::make_unique<tRawSocket>());
    ASSERT_TRUE(held.back()->connectFrom(server.port(), address));
    const tRpcContextHandle context = bindAndOpen(*held.back(), contextOptions());
    ASSERT_FALSE(isNullContext(context));
    std::vector<uint8_t> start = callStart(2, context, 2 * kQuarter, 0);
    start.resize(start.size() + kQuarter - 4096, 1);
    ASSERT_TRUE(held.back()->sendAll(start));
  }
  // A third address finds the untrusted half taken, and a second connection
  // of a holder finds its address's quarter taken, once the server has read
  // what the holders sent.
  for (const char* address : {"127.0.0.4", "127.0.0.2"}) {
    SCOPED_TRACE(address);
    tRawSocket late;
    ASSERT_TRUE(late.connectFrom(server.port(), address));
    const tRpcContextHandle context = bindAndOpen(late, contextOptions());
    ASSERT_FALSE(isNullContext(context));
    tRpcCode result = kRpcOk;
    for (uint64_t id = 2; id < 100 && result == kRpcOk; ++id) {
      settle();
      result = callWhole(late, id, context, 64u << 10, 16).result;
    }
    EXPECT_EQ(result, kRpcServerTooBusy);
  }
  // A trusted peer has the other half, request and reply.
  tTestClient trusted(server.binding());
  ASSERT_EQ(trusted.openCode(), kRpcOk);
  std::vector<uint8_t> request(kQuarter, 3), reply(kQuarter - 4096);
  uint32_t status = 0;
  EXPECT_EQ(trusted.call(request, reply, &status), kRpcOk);
  EXPECT_EQ(reply[5], echoByte(request, 5));
}

// The thread that reads the socket times the idle and bind rules. When
// another thread runs a call meanwhile, that call may leave its context idle
// or close the last one; the reader looks again when the rules could first
// fall due, even though a peer that sends no silence bound gives it no
// keep-alives to wake for. One worker besides the connection's thread makes
// the close wait in the queue until the gated call ends.
TEST(TarpcBounds, TheIdleAndBindRulesHoldAfterACallThatAnotherThreadRan) {
  struct {
    const char* name;
    const char* options;
    bool closeDuringTheCall;
  } cases[] = {
      {"the call's context is left idle", "idle=300", false},
      {"a close ends the last context", "x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tRpcServerConfig config;
    config.bindTimeoutMs = 300;
    config.workersPerConnection = 1;
    tTestServer server(config);
    tRawSocket peer;
    ASSERT_TRUE(peer.connectTo(server.port()));
    const std::string options = c.options;
    const tRpcContextHandle context = bindAndOpen(peer, {options.begin(), options.end()});
    ASSERT_FALSE(isNullContext(context));
    // The worker that ran the open stands by again, so the reader runs the
    // gated call itself and the worker takes the socket over.
    settle();
    ASSERT_TRUE(peer.sendAll(requestFrame(2, kRpcCall, context, opRequest(kOpGate), 4, 0)));
    ASSERT_TRUE(server.awaitGated(1));
    settle();
    if (c.closeDuringTheCall) {
      ASSERT_TRUE(peer.sendAll(requestFrame(3, kRpcCloseContext, context, {}, 0, 0)));
      settle();
    }
    server.openGate();
    EXPECT_TRUE(peer.closedByPeer(3000));
    if (c.closeDuringTheCall) {
      EXPECT_EQ(server.closes(), 1);
    } else {
      EXPECT_TRUE(server.awaitRundowns(1));
    }
  }
}

// A peer that sends a byte now and then may not keep a frame open: it has
// the stall time-out from the frame's first byte, not from its last one.
TEST(TarpcBounds, AFrameMustArriveWholeWithinTheStallTimeOutFromItsFirstByte) {
  tRpcServerConfig config;
  config.stallTimeoutMs = 300;
  tTestServer server(config);
  tRawSocket peer;
  ASSERT_TRUE(peer.connectTo(server.port()));
  const tRpcContextHandle context = bindAndOpen(peer, contextOptions());
  ASSERT_FALSE(isNullContext(context));
  // Announces 64 MiB, of which the loop sends at most 200 bytes, so the frame cannot be completed
  // before the test ends.
  const std::vector<uint8_t> call = callStart(2, context, 64u << 20, 64u << 20);
  const auto start = tClock::now();
  bool dropped = false;
  for (size_t i = 0; i < call.size() + 200 && !dropped; ++i) {
    const uint8_t byte = i < call.size() ? call[i] : 0;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the whole test process.
    if (send(peer.fd(), &byte, 1, MSG_NOSIGNAL) != 1) dropped = true;
    pollfd p{peer.fd(), POLLIN, 0};
    // The poll sets the pace of one byte every 20 ms and also notices the end, as a closed
    // connection counts as readable.
    if (poll(&p, 1, 20) > 0) dropped = true;
  }
  EXPECT_TRUE(dropped);
  // Without a drop the loop would take more than 200 times 20 ms, or four seconds, so two seconds
  // tells the two outcomes apart.
  EXPECT_LT(msSince(start), 2000);
}

TEST(TarpcBounds, AConnectionThatNeverBindsIsDroppedAfterTheBindTimeOut) {
  tRpcServerConfig config;
  config.bindTimeoutMs = 200;
  tTestServer server(config);
  tRawSocket peer;
  ASSERT_TRUE(peer.connectTo(server.port()));
  const auto start = tClock::now();
  EXPECT_TRUE(peer.closedByPeer(3000));
  // The server's clock may start before this one, which begins after the connect, so the lower
  // bound is 150 ms and not the full 200.
  EXPECT_GE(msSince(start), 150);
}

TEST(TarpcBounds, OnePeerCannotTakeEverySlotAndIsRefusedAtOnce) {
  tRpcServerConfig config;
  config.maxConnections = 4;
  config.trustedConnections = 0;
  config.maxConnectionsPerPeer = 2;
  tTestServer server(config);
  tRawSocket held[2];
  for (tRawSocket& socket : held) {
    ASSERT_TRUE(socket.connectFrom(server.port(), "127.0.0.2"));
    ASSERT_EQ(bindOn(socket), kRpcOk);
  }
  tRawSocket refused;
  ASSERT_TRUE(refused.connectFrom(server.port(), "127.0.0.2"));
  const auto start = tClock::now();
  // Answered busy without waiting for anything of ours (a server that
  // waited for the bind would close without an answer).
  std::vector<uint8_t> ack;
  ASSERT_TRUE(refused.receive(ack, kFrameHeaderSize + kBindAckBodySize, 2000));
  tBindAckBody body;
  decodeBindAck(ack.data() + kFrameHeaderSize, body);
  EXPECT_EQ(body.result, kRpcServerTooBusy);
  EXPECT_LT(msSince(start), 1000);
  tTestClient other(server.binding());
  EXPECT_EQ(other.openCode(), kRpcOk);
}

// Of four slots one is kept for trusted peers. Untrusted peers fill the
// other three; trusted ones take the kept one and then end untrusted
// connections: one that holds no context first, then the one silent longest.
TEST(TarpcBounds, ATrustedPeerAlwaysFindsASlot) {
  tRpcServerConfig config;
  config.maxConnections = 4;
  config.trustedConnections = 1;
  config.maxConnectionsPerPeer = 2;
  tTestServer server(config, "127.0.0.1");
  tRawSocket silent, talking, bare;
  ASSERT_TRUE(silent.connectFrom(server.port(), "127.0.0.2"));
  ASSERT_FALSE(isNullContext(bindAndOpen(silent, contextOptions())));
  ASSERT_TRUE(talking.connectFrom(server.port(), "127.0.0.2"));
  const tRpcContextHandle context = bindAndOpen(talking, contextOptions());
  ASSERT_FALSE(isNullContext(context));
  ASSERT_TRUE(bare.connectFrom(server.port(), "127.0.0.3"));
  ASSERT_EQ(bindOn(bare), kRpcOk);
  tRawSocket late;
  ASSERT_TRUE(late.connectFrom(server.port(), "127.0.0.4"));
  EXPECT_EQ(bindOn(late), kRpcServerTooBusy);

  tTestClient kept(server.binding());
  EXPECT_EQ(kept.openCode(), kRpcOk);
  tTestClient second(server.binding());
  EXPECT_EQ(second.openCode(), kRpcOk);
  EXPECT_TRUE(bare.closedByPeer());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<uint8_t> reply;
  tResponseFixed answer{};
  ASSERT_TRUE(talking.sendAll(requestFrame(2, kRpcCall, context, {1}, 4)));
  ASSERT_TRUE(readResponse(talking, answer, &reply));
  tTestClient third(server.binding());
  EXPECT_EQ(third.openCode(), kRpcOk);
  EXPECT_TRUE(silent.closedByPeer());
  EXPECT_TRUE(server.awaitRundowns(1));
  ASSERT_TRUE(talking.sendAll(requestFrame(3, kRpcCall, context, {1}, 4)));
  ASSERT_TRUE(readResponse(talking, answer, &reply));
  EXPECT_EQ(answer.result, kRpcOk);
  // With every slot trusted, one more is busy.
  tTestClient fourth(server.binding());
  EXPECT_EQ(fourth.openCode(), kRpcOk);
  tTestClient fifth(server.binding());
  EXPECT_EQ(fifth.openCode(), kRpcServerTooBusy);
}

// Counts directory entries, which include the dot entries and the descriptor opened for the
// listing. The surplus is the same each time, so the numbers are good for comparing with each
// other.
uint64_t openDescriptors() {
  uint64_t count = 0;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return 0;
  while (readdir(folder)) ++count;
  closedir(folder);
  return count;
}

TEST(TarpcBounds, AnEndedConnectionGivesBackItsDescriptorWithoutAnotherAccept) {
  tTestServer server;
  {
    // A first connection opens whatever the process keeps from then on, so that it is part of the
    // base count.
    tTestClient warm(server.binding());
    ASSERT_EQ(warm.openCode(), kRpcOk);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint64_t base = openDescriptors();
  {
    tRawSocket peer;
    ASSERT_TRUE(peer.connectTo(server.port()));
    ASSERT_EQ(bindOn(peer), kRpcOk);
  }
  const auto start = tClock::now();
  // The server closes its end on its own time, so the count is polled for up to a second. No new
  // connection is made meanwhile, as an accept could be what triggers the clean-up.
  while (openDescriptors() > base && msSince(start) < 1000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(openDescriptors(), base);
}

// Poll calls a socket writable only once much of its buffer is free; a peer
// that reads steadily but slowly frees it more slowly than the stall bound
// and must be served all the same.
TEST(TarpcBounds, ASlowButSteadyReaderIsServed) {
  tRpcServerConfig config;
  config.stallTimeoutMs = 200;
  tTestServer server(config);
  tRawSocket peer;
  ASSERT_TRUE(peer.connectFrom(server.port(), nullptr, 4096));
  const tRpcContextHandle context = bindAndOpen(peer, contextOptions());
  ASSERT_FALSE(isNullContext(context));
  constexpr uint32_t kReply = 1u << 20;
  ASSERT_TRUE(peer.sendAll(requestFrame(2, kRpcCall, context, {1, 2, 3}, kReply)));
  uint64_t received = 0;
  uint8_t chunk[24 << 10];
  // The answer is a header, the fixed part and the full megabyte, so a reply cut off by the server
  // falls short of this sum.
  const uint64_t expected = kFrameHeaderSize + kResponseFixedSize + kReply;
  while (received < expected) {
    pollfd p{peer.fd(), POLLIN, 0};
    // Two seconds without data end the loop, and the count after it then fails the test instead of
    // letting it hang.
    if (poll(&p, 1, 2000) <= 0) break;
    const ssize_t got = recv(peer.fd(), chunk, sizeof(chunk), 0);
    if (got <= 0) break;
    received += uint64_t(got);
    // This pause is what makes the reader slow: at most 24 KiB are taken every 4 ms, so the
    // megabyte needs at least 43 rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  // Keep-alives may come besides the answer.
  EXPECT_GE(received, expected);
}

}  // namespace
}  // namespace tarpctest
