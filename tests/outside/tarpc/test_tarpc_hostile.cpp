// A peer that breaks the wire form gets an error or loses its connection,
// and the server goes on serving everybody else.
#include <chrono>
#include <functional>
#include <thread>

#include "tests/outside/tarpc/tarpc_raw_socket.h"
#include "tests/outside/tarpc/tarpc_test_support.h"

namespace tarpctest {
namespace {

enum class tOutcome { kDropped, kAnswered };

struct tHostileCase {
  const char* name;
  bool bindFirst;
  std::function<std::vector<uint8_t>()> bytes;
  tOutcome outcome;
  tRpcCode code;  // the response's result, for kAnswered
};

tRpcContextHandle someContext() {
  tRpcContextHandle context{};
  for (int i = 0; i < 16; ++i) context.id[i] = uint8_t(0x11 * i + 1);
  return context;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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
         bytes[6] = 1;
         return bytes;
       },
       tOutcome::kDropped, 0},
      {"a request length that disagrees with the body", true,
       [] {
         std::vector<uint8_t> bytes = requestFrame(1, kRpcCall, someContext(), {1, 2, 3, 4});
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
         bytes.resize(bytes.size() - 2);
         return bytes;
       },
       tOutcome::kDropped, 0},
      {"an unknown context id", true,
       [] {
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
      {"a call beyond the connection's byte budget", true,
       [] { return requestFrame(5, kRpcCall, someContext(), {1}, kSmallBudget); },
       tOutcome::kAnswered, kRpcServerTooBusy},
  };
  return cases;
}

class TarpcHostile : public ::testing::Test {
 protected:
  static tRpcServerConfig config() {
    tRpcServerConfig c;
    c.stallTimeoutMs = 300;
    c.maxBytesPerConnection = kSmallBudget;
    return c;
  }

  // A well-behaved client still gets through.
  void expectServing() {
    tTestClient client(server_.binding());
    ASSERT_EQ(client.openCode(), kRpcOk);
    std::vector<uint8_t> request{4, 5, 6}, reply(16);
    uint32_t status = 1;
    ASSERT_EQ(client.call(request, reply, &status), kRpcOk);
    EXPECT_EQ(reply[3], echoByte(request, 3));
  }

  tTestServer server_{config()};
};

TEST_F(TarpcHostile, BrokenFramesGetAnErrorOrADroppedConnection) {
  // An honest client stays connected through all of it.
  tTestClient bystander(server_.binding());
  ASSERT_EQ(bystander.openCode(), kRpcOk);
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
      ASSERT_EQ(decodeHeader(answer.data(), kRpcDefaultMaxFrameBytes, header), kRpcOk);
      EXPECT_EQ(header.type, kFrameResponse);
      EXPECT_EQ(header.callId, 5u);
      tResponseFixed fixed;
      ASSERT_EQ(decodeResponseFixed(answer.data() + kFrameHeaderSize, header.bodyLength, fixed),
                kRpcOk);
      EXPECT_EQ(fixed.result, c.code);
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
  request.resize(kFrameHeaderSize + 4);
  ASSERT_TRUE(staller.sendAll(request));
  EXPECT_TRUE(staller.closedByPeer());  // after the stall time-out, not never
  expectServing();
}

// A bound connection without a context or a call holds a slot of
// maxConnections for nothing; it is let go after the stall time-out, while one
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
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * config().stallTimeoutMs));
  std::vector<uint8_t> reply(8);
  uint32_t status = 0;
  EXPECT_EQ(holder.call({1}, reply, &status), kRpcOk);
}

// The answer to one request frame of a raw peer.
tResponseFixed responseOf(tRawSocket& peer) {
  std::vector<uint8_t> answer;
  tResponseFixed fixed{};
  fixed.result = kRpcProtocolError;
  tFrameHeader header;
  if (!peer.receive(answer, kFrameHeaderSize + kResponseFixedSize) ||
      decodeHeader(answer.data(), kRpcDefaultMaxFrameBytes, header) != kRpcOk ||
      decodeResponseFixed(answer.data() + kFrameHeaderSize, header.bodyLength, fixed) != kRpcOk) {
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
    held.push_back(opened.context);
  }
  ASSERT_TRUE(peer.sendAll(requestFrame(4, kRpcOpenContext, tRpcContextHandle{}, {'a'})));
  const tResponseFixed refused = responseOf(peer);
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

}  // namespace
}  // namespace tarpctest
