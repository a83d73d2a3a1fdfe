// Calls through real loopback sockets between a binding and an in-process
// server.
#include <atomic>
#include <future>

#include "tests/outside/tarpc/tarpc_test_support.h"

namespace tarpctest {
namespace {

TEST(TarpcCalls, ByteArraysRoundTripWithTheStatusWord) {
  tTestServer server;
  tTestClient client(server.binding());
  ASSERT_EQ(client.openCode(), kRpcOk);
  ASSERT_FALSE(isNullContext(client.context()));
  EXPECT_EQ(server.lastPeer(), "127.0.0.1");

  struct tCase {
    size_t requestSize;
    size_t replySize;
  };
  // Across the sizes where a buffer moves from the heap to a mapping and
  // where a mapping grows.
  const tCase cases[] = {{0, 0},        {0, 24},        {1, 1},       {64, 24},
                         {4095, 65537}, {65536, 65536}, {65537, 3},   {1 << 20, 1 << 20},
                         {1 << 20, 0},  {3, 1 << 20},   {3u << 20, 5}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.requestSize) + " -> " + std::to_string(c.replySize));
    std::vector<uint8_t> request(c.requestSize);
    for (size_t i = 0; i < request.size(); ++i) request[i] = uint8_t(i * 31 + 5);
    std::vector<uint8_t> reply(c.replySize, 0xCC);
    uint32_t status = 0x12345678u + uint32_t(c.requestSize);
    const uint32_t sent = status;
    ASSERT_EQ(client.call(request, reply, &status), kRpcOk);
    EXPECT_EQ(status, echoStatus(sent));
    size_t wrong = 0;
    for (size_t i = 0; i < reply.size(); ++i) wrong += reply[i] != echoByte(request, i);
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(TarpcCalls, OpenSendsTheOptionBytesAsTheyAre) {
  tTestServer server;
  // The explicit length keeps the constructor from stopping at the first zero byte: 4 + 1 + 21 + 1
  // + 26 = 53, with both inner zeros and no final one.
  const std::string options("HOST\0RpcSessionTimeout=300\0VelClientVersion=285261824", 53);
  tTestClient client(server.binding(), options);
  ASSERT_EQ(client.openCode(), kRpcOk);
  EXPECT_EQ(server.lastOptions(), options);
}

TEST(TarpcCalls, ContextsAreClosedOnceAndForgedOnesRefused) {
  tTestServer server;
  tTestClient client(server.binding());
  ASSERT_EQ(client.openCode(), kRpcOk);
  // Closing nulls the client's own handle, so this copy is what lets the test present the old id
  // again afterwards.
  tRpcContextHandle opened = client.context();

  std::vector<uint8_t> request{1, 2, 3}, reply(4);
  uint32_t status = 0;
  tRpcContextHandle forged = opened;
  // Flips one bit of a live id, so a server that compared just a part of the id could let it
  // through.
  forged.id[7] ^= 0x40;
  EXPECT_EQ(
      tarpcCall(client.binding(), kRpcCall, &forged, request.data(), 3, reply.data(), 4, &status),
      kRpcCallRefused);

  status = 7;
  // The close gets the client's own handle, not a copy, because the nulling of that handle is
  // checked next. It carries a status word both ways like an ordinary call.
  ASSERT_EQ(tarpcCall(client.binding(), kRpcCloseContext, &client.context(), nullptr, 0, nullptr, 0,
                      &status),
            kRpcOk);
  EXPECT_TRUE(isNullContext(client.context()));
  EXPECT_EQ(status, echoStatus(7));
  EXPECT_EQ(server.closes(), 1);

  // The closed id is gone, and a close is not followed by a run-down.
  EXPECT_EQ(
      tarpcCall(client.binding(), kRpcCall, &opened, request.data(), 3, reply.data(), 4, &status),
      kRpcCallRefused);
  EXPECT_EQ(tarpcCall(client.binding(), kRpcCloseContext, &opened, nullptr, 0, nullptr, 0, &status),
            kRpcCallRefused);
  EXPECT_EQ(client.call(request, reply, &status), kRpcCallRefused);  // null context
  EXPECT_EQ(server.rundowns(), 0);
}

TEST(TarpcCalls, ContextsAreBoundToTheirConnection) {
  tTestServer server;
  tTestClient owner(server.binding());
  tTestClient other(server.binding());
  ASSERT_EQ(owner.openCode(), kRpcOk);
  ASSERT_EQ(other.openCode(), kRpcOk);
  std::vector<uint8_t> request{9}, reply(2);
  uint32_t status = 0;
  // The id is genuine and still open, but it belongs to the other connection, so the server has to
  // look it up per connection. The owner's call afterwards shows that the attempt did the context
  // no harm.
  tRpcContextHandle borrowed = owner.context();
  EXPECT_EQ(
      tarpcCall(other.binding(), kRpcCall, &borrowed, request.data(), 1, reply.data(), 2, &status),
      kRpcCallRefused);
  EXPECT_EQ(owner.call(request, reply, &status), kRpcOk);
}

// An open can succeed and still yield no context, so kRpcOk alone does not tell a caller that it
// holds a usable handle.
TEST(TarpcCalls, AnOpenWithoutContextGivesANullHandle) {
  tTestServer server;
  tTestClient client(server.binding(), "null");
  ASSERT_EQ(client.openCode(), kRpcOk);
  EXPECT_TRUE(isNullContext(client.context()));
}

TEST(TarpcCalls, ASlowCallDoesNotHoldUpOthersOnTheSameBinding) {
  tTestServer server;
  tTestClient client(server.binding());
  ASSERT_EQ(client.openCode(), kRpcOk);

  auto gated = std::async(std::launch::async, [&] {
    std::vector<uint8_t> reply(16);
    uint32_t status = 1;
    return client.call(opRequest(kOpGate), reply, &status);
  });
  // Waits until the gated call is inside its handler. Without this the other callers could finish
  // before there was anything to overtake.
  ASSERT_TRUE(server.awaitGated(1));

  // Many callers at once, each checking that it got its own reply.
  constexpr int kThreads = 6;
  constexpr int kCalls = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kCalls; ++n) {
        // Size, filling and status differ between callers so that a mixed-up reply is noticed.
        // Thread 0 call 16 and thread 1 call 0 share the filling 16, but send 209 and 98 bytes.
        std::vector<uint8_t> request(size_t(1 + (t * 97 + n * 13) % 3000), uint8_t(t * 16 + n));
        std::vector<uint8_t> reply(size_t(1 + (n * 57) % 2000));
        uint32_t status = uint32_t(t << 16 | n);
        const uint32_t sent = status;
        if (client.call(request, reply, &status) != kRpcOk || status != echoStatus(sent)) {
          ++failures;
          // A failed call counts once, and its reply is not compared because its contents mean
          // nothing.
          continue;
        }
        for (size_t i = 0; i < reply.size(); ++i) {
          if (reply[i] != echoByte(request, i)) {
            ++failures;
            break;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // The gated call is still waiting after all of them came back.
  EXPECT_EQ(gated.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // The gate must open before get, which blocks until the gated call has returned.
  server.openGate();
  EXPECT_EQ(gated.get(), kRpcOk);
}

// A lone call runs on the thread that read it; once it waits, the socket
// must still be read, so a call after it comes back while it waits on.
TEST(TarpcCalls, AWaitingLoneCallOnAWarmConnectionLetsTheNextOneThrough) {
  tTestServer server;
  tTestClient client(server.binding());
  ASSERT_EQ(client.openCode(), kRpcOk);
  // Twenty calls one after another bring the connection into the state of a client that has a
  // single call under way at a time.
  for (int i = 0; i < 20; ++i) {
    std::vector<uint8_t> reply(64);
    uint32_t status = 1;
    ASSERT_EQ(client.call(opRequest(0, uint32_t(i)), reply, &status), kRpcOk);
  }
  auto gated = std::async(std::launch::async, [&] {
    std::vector<uint8_t> reply(16);
    uint32_t status = 1;
    return client.call(opRequest(kOpGate), reply, &status);
  });
  ASSERT_TRUE(server.awaitGated(1));
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> request(100, uint8_t(i));
    std::vector<uint8_t> reply(32);
    uint32_t status = 7;
    ASSERT_EQ(client.call(request, reply, &status), kRpcOk);
    EXPECT_EQ(status, echoStatus(7));
    EXPECT_EQ(reply[31], echoByte(request, 31));
  }
  // A wait of zero only polls: timeout here means that the gated call has not returned, so the
  // three calls really did pass it.
  EXPECT_EQ(gated.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  server.openGate();
  EXPECT_EQ(gated.get(), kRpcOk);
}

TEST(TarpcCalls, ACallLongerThanTheSilenceTimeOutCompletes) {
  tTestServer server;
  tTestClient client(server.binding(), "x", 150);
  ASSERT_EQ(client.openCode(), kRpcOk);
  std::vector<uint8_t> reply(8);
  uint32_t status = 3;
  // The handler sleeps 1200 ms, eight times the client's 150 ms, so the time-out has to measure
  // silence on the connection and not the length of a call.
  EXPECT_EQ(client.call(opRequest(kOpSleep, 1200), reply, &status), kRpcOk);
  EXPECT_EQ(status, echoStatus(3));
}

TEST(TarpcCalls, AnIdleContextIsRunDownAndThenRefused) {
  tTestServer server;
  tTestClient client(server.binding(), "idle=150");
  ASSERT_EQ(client.openCode(), kRpcOk);
  // A call that runs longer than the idle time-out keeps the context alive.
  std::vector<uint8_t> reply(4);
  uint32_t status = 0;
  // The 400 ms sleep outlasts the 150 ms idle limit, so a run-down that ignored running calls
  // would already be counted on the next line.
  ASSERT_EQ(client.call(opRequest(kOpSleep, 400), reply, &status), kRpcOk);
  EXPECT_EQ(server.rundowns(), 0);
  ASSERT_TRUE(server.awaitRundowns(1));
  EXPECT_EQ(client.call(opRequest(0), reply, &status), kRpcCallRefused);
  // A run-down is reported apart from a close; an idle context ends by the first and leaves the
  // close count at zero.
  EXPECT_EQ(server.closes(), 0);
}

TEST(TarpcCalls, ADroppedConnectionRunsItsContextsDown) {
  tTestServer server;
  {
    tTestClient client(server.binding());
    ASSERT_EQ(client.openCode(), kRpcOk);
    tRpcContextHandle second{};
    uint32_t status = 0;
    // A second context on the same connection makes the drop account for two run-downs, so ending
    // just the first would not be enough.
    ASSERT_EQ(tarpcCall(client.binding(), kRpcOpenContext, &second, "y", 1, nullptr, 0, &status),
              kRpcOk);
  }
  ASSERT_TRUE(server.awaitRundowns(2));
  EXPECT_EQ(server.closes(), 0);
}

TEST(TarpcCalls, StoppingTheServerRunsDownOpenContextsAndFailsTheClient) {
  // Held by pointer so that the server can go first; as plain locals the client would be destroyed
  // before it.
  auto server = std::make_unique<tTestServer>();
  tTestClient client(server->binding());
  ASSERT_EQ(client.openCode(), kRpcOk);
  server.reset();  // stops, frees, and must not hang with the client connected
  std::vector<uint8_t> reply(4);
  uint32_t status = 0;
  // The connection had been established, so its end is reported as lost and not as unreachable,
  // which is the answer when no connection comes about.
  EXPECT_EQ(client.call(opRequest(0), reply, &status), kRpcConnectionLost);
}

TEST(TarpcCalls, AServerWithoutRoomAnswersTooBusy) {
  tRpcServerConfig config;
  config.maxConnections = 1;
  config.trustedConnections = 0;
  tTestServer server(config);
  tTestClient first(server.binding());
  ASSERT_EQ(first.openCode(), kRpcOk);
  tTestClient second(server.binding());
  EXPECT_EQ(second.openCode(), kRpcServerTooBusy);
  std::vector<uint8_t> reply(4);
  uint32_t status = 0;
  EXPECT_EQ(first.call(opRequest(0), reply, &status), kRpcOk);
}

TEST(TarpcCalls, CallsBeyondTheConnectionsRoomAreRefusedAsTooBusy) {
  tRpcServerConfig config;
  // Room and workers are both two, so two gated calls use up the connection and the third is
  // refused at once instead of queued behind them.
  config.maxCallsPerConnection = 2;
  config.workersPerConnection = 2;
  tTestServer server(config);
  tTestClient client(server.binding());
  ASSERT_EQ(client.openCode(), kRpcOk);
  auto gate = [&] {
    std::vector<uint8_t> reply(4);
    uint32_t status = 0;
    return client.call(opRequest(kOpGate), reply, &status);
  };
  auto a = std::async(std::launch::async, gate);
  auto b = std::async(std::launch::async, gate);
  ASSERT_TRUE(server.awaitGated(2));
  std::vector<uint8_t> reply(4);
  uint32_t status = 0;
  EXPECT_EQ(client.call(opRequest(0), reply, &status), kRpcServerTooBusy);
  server.openGate();
  EXPECT_EQ(a.get(), kRpcOk);
  EXPECT_EQ(b.get(), kRpcOk);
  // The refusal was for that moment only: with the gated calls finished, the same binding is
  // served again.
  EXPECT_EQ(client.call(opRequest(0), reply, &status), kRpcOk);
}

TEST(TarpcCalls, GatheredPiecesTravelAsOneRequestAndFillTheReplyInOrder) {
  tTestServer server;
  tTestClient client(server.binding());
  ASSERT_EQ(client.openCode(), kRpcOk);
  std::vector<uint8_t> a = {1, 2, 3}, c(5000);
  for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i * 31);
  // The empty middle piece is legal, as a null address is allowed with length zero. The server
  // sees 3 + 0 + 5000 = 5003 bytes in one run.
  const tRpcPiece in[3] = {{a.data(), 3}, {nullptr, 0}, {c.data(), uint32_t(c.size())}};
  std::vector<uint8_t> head(24), rest(10000);
  const tRpcPiece out[2] = {{head.data(), 24}, {rest.data(), uint32_t(rest.size())}};
  uint32_t status = 7;
  ASSERT_EQ(
      tarpcCallGathered(client.binding(), kRpcCall, &client.context(), in, 3, out, 2, &status),
      kRpcOk);
  EXPECT_EQ(status, echoStatus(7));
  std::vector<uint8_t> whole(a);
  whole.insert(whole.end(), c.begin(), c.end());
  for (size_t i = 0; i < head.size(); ++i) ASSERT_EQ(head[i], echoByte(whole, i)) << i;
  // The second piece continues where the first ended, so rest[0] is byte 24 of the reply.
  for (size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(rest[i], echoByte(whole, 24 + i)) << i;
  // More pieces than the runtime carries, or a null piece with bytes: refused.
  const tRpcPiece many[kRpcMaxPieces + 1] = {};
  // The extra pieces are null with length zero, which is valid for each of them, so their number
  // is what gets the call refused.
  EXPECT_EQ(tarpcCallGathered(client.binding(), kRpcCall, &client.context(), many,
                              kRpcMaxPieces + 1, out, 2, &status),
            kRpcInvalidArgument);
  const tRpcPiece hollow = {nullptr, 4};
  EXPECT_EQ(
      tarpcCallGathered(client.binding(), kRpcCall, &client.context(), &hollow, 1, out, 2, &status),
      kRpcInvalidArgument);
}

// The server keeps a connection's reply buffer for its next call (a larger
// one for a trusted peer); what the last call left in it never reaches the
// handler of the next.
TEST(TarpcCalls, AReplyAreaComesZeroedAlsoWhenItIsReused) {
  for (const char* trusted : {static_cast<const char*>(nullptr), "127.0.0.1"}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    tTestServer server(tRpcServerConfig(), trusted);
    tTestClient client(server.binding());
    ASSERT_EQ(client.openCode(), kRpcOk);
    for (uint32_t size :
         {4096u, 4096u, 100u, 65536u, 65537u, 300000u, 300000u, 2u << 20, 300000u}) {
      std::vector<uint8_t> reply(size);
      uint32_t status = 9;
      ASSERT_EQ(client.call(opRequest(kOpZeroCheck), reply, &status), kRpcOk);
      EXPECT_EQ(status, 0u) << size;
      EXPECT_EQ(reply[size - 1], 0xAB);
    }
  }
}

}  // namespace
}  // namespace tarpctest
