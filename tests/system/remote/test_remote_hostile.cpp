// A peer that breaks the rules: raw bytes on the socket, bad option texts
// and bad records through the runtime. The server stays up for others.
#include "outside/tarpc/tarpc.h"
#include "tests/outside/tarpc/tarpc_raw_socket.h"
#include "tests/system/remote/tRemoteSystem.h"

namespace systemtest {
namespace {

// Feeds a running server broken input at three depths: option texts and records sent through the
// runtime's client calls, and raw frames written to a socket. The framework builds a new fixture,
// and so a new server_, for each test, so damage done by one test cannot reach the next. TearDown
// then opens an ordinary session and reads attribute 2, which turns every test into a check that
// the server outlived it.
class tHostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { useScratchSettingsFolder(); }
  void SetUp() override { ASSERT_NE(server_.port(), 0); }
  void TearDown() override {
    // Whatever came before, another client is still served.
    tHandle h(server_.resource());
    ASSERT_EQ(h.openStatus(), 0);
    int32_t s = 0;
    EXPECT_EQ(TaVelSrv_device_get32(*h, 2, &s), 0x7A51u);
    EXPECT_EQ(s, 0);
  }
  tServer server_;
};

// A binding of the runtime's own, to send what our transport never would.
class tRawClient {
 public:
  explicit tRawClient(int port) {
    char* text = nullptr;
    const std::string endpoint = std::to_string(port);
    EXPECT_EQ(
        tarpcStringBindingCompose(nullptr, "ncacn_ip_tcp", "127.0.0.1", endpoint.c_str(), &text),
        kRpcOk);
    EXPECT_EQ(tarpcBindingFromStringBinding(text, &binding_), kRpcOk);
    tarpcStringFree(&text);
  }
  ~tRawClient() {
    // Without a context there is nothing to close, which is the normal case for the tests that
    // expect the open to be refused.
    if (!isNullContext(context_)) {
      uint32_t s = 0;
      (void)tarpcCall(binding_, kRpcCloseContext, &context_, nullptr, 0, nullptr, 0, &s);
    }
    tarpcBindingFree(&binding_);
  }
  // The status word of the open; the context is kept when one came.
  int32_t open(const std::string& options) {
    uint32_t s = 0;
    // Two results are kept apart here: kRpcOk says the call was carried and answered, s says what
    // the server thought of it. A refused open therefore still passes this check and shows up as a
    // negative return value.
    EXPECT_EQ(tarpcCall(binding_, kRpcOpenContext, &context_, options.data(),
                        uint32_t(options.size()), nullptr, 0, &s),
              kRpcOk);
    return int32_t(s);
  }
  // The size of reply on entry is the reply area offered to the server, so callers must size the
  // vector before the call.
  int32_t call(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
    uint32_t s = 0;
    EXPECT_EQ(tarpcCall(binding_, kRpcCall, &context_, request.data(), uint32_t(request.size()),
                        reply.data(), uint32_t(reply.size()), &s),
              kRpcOk);
    return int32_t(s);
  }
  bool hasContext() const { return !isNullContext(context_); }

 private:
  tRpcBinding* binding_ = nullptr;
  tRpcContextHandle context_{};
};

// The parts are joined by single NUL bytes with none at the end; options("VEL0") gives 4 + 1 + 21
// + 1 + 26 = 53 bytes. The NULs are added as std::string(1, '\0') because a plain literal would be
// cut at its first NUL.
std::string options(const std::string& resource, const std::string& timeout = "300",
                    const std::string& version = "285261824") {
  return resource + std::string(1, '\0') + "RpcSessionTimeout=" + timeout + std::string(1, '\0') +
         "VelClientVersion=" + version;
}

TEST_F(tHostile, BadOptionTextsOpenNoContext) {
  // Texts with inner NULs need an explicit length: the last one is 4 + 1 + 21 + 1 + 19 = 46 bytes
  // and must be recounted when edited. 4294967296 is 2^32, one more than 32 bits can hold.
  const std::vector<std::string> bad = {
      "",
      "VEL0",
      std::string("VEL0\0", 5),
      options("VEL0") + std::string(1, '\0'),
      options("VEL0", "", "285261824"),
      options("VEL0", "300", "4294967296"),
      options("VEL0", "-1"),
      options(std::string(5000, 'A')),
      std::string("VEL0\0RpcSessionTimeout=300\0VelClientVersion=1x", 46),
  };
  for (const std::string& text : bad) {
    tRawClient client(server_.port());
    EXPECT_EQ(client.open(text), -52005) << testing::PrintToString(text);
    EXPECT_FALSE(client.hasContext());
  }
}

TEST_F(tHostile, UnknownNamesAreRefused) {
  struct tCase {
    std::string text;
    int32_t code;
  };
  // These texts are well formed, so the codes differ from the -52005 given for a malformed text.
  const std::vector<tCase> cases = {
      {options("VEL77"), -63192},
      {options("NULL"), -63193},
  };
  for (const tCase& c : cases) {
    tRawClient client(server_.port());
    EXPECT_EQ(client.open(c.text), c.code) << testing::PrintToString(c.text);
    EXPECT_FALSE(client.hasContext());
  }
}

TEST_F(tHostile, BadRecordsOnAnOpenContextAreAnsweredWithCodes) {
  tRawClient client(server_.port());
  ASSERT_EQ(client.open(options("VEL0")), 0);
  ASSERT_TRUE(client.hasContext());
  // Builds a zeroed 64-byte record with the function at offset 0, the sub-function at 4 and the
  // blob size at 32. No blob is appended, so a non-zero blobSize claims bytes that are not sent.
  auto record = [](uint32_t function, uint32_t sub, uint32_t blobSize) {
    std::vector<uint8_t> bytes(64);
    memcpy(&bytes[0], &function, 4);
    memcpy(&bytes[4], &sub, 4);
    memcpy(&bytes[32], &blobSize, 4);
    return bytes;
  };
  struct tCase {
    const char* name;
    std::vector<uint8_t> request;
    uint32_t replySize;
  };
  // The size 0xFFFFFFF0 is picked near the top of the range: added to the 64 bytes of the record
  // in 32 bits it would wrap round to 48.
  const std::vector<tCase> cases = {
      {"empty", {}, 24},
      {"short", {1, 0, 0}, 24},
      {"payload larger than sent", record(15, 0, 0xFFFFFFF0u), 24},
      {"no room for the reply", record(1, 0, 0), 3},
      {"unknown function", record(99, 0, 0), 24},
      {"huge reply area", record(10, 0xA000000Du, 0), 24},
  };
  for (const tCase& c : cases) {
    std::vector<uint8_t> reply(c.replySize, 0xEE);
    EXPECT_LT(client.call(c.request, reply), 0) << c.name;
  }
  // The context still works after all of them.
  std::vector<uint8_t> reply(24);
  // The same request was refused above with a reply area of 3 bytes, so here it also shows that
  // the size was the reason.
  EXPECT_EQ(client.call(record(1, 0, 0), reply), 0);
}

TEST_F(tHostile, RawBytesOnTheSocketDropOnlyThatConnection) {
  using tarpctest::tRawSocket;
  const std::vector<std::vector<uint8_t>> sends = {
      std::vector<uint8_t>(100, 0xA5),                        // garbage
      tarpctest::frameHeader(8, kFrameBind, 0),               // truncated bind
      tarpctest::frameHeader(0xFFFFFFF0u, kFrameRequest, 1),  // huge length
  };
  for (const std::vector<uint8_t>& bytes : sends) {
    tRawSocket socket;
    ASSERT_TRUE(socket.connectTo(uint16_t(server_.port())));
    ASSERT_TRUE(socket.sendAll(bytes));
    // The two sends made of a bare header are not longer than a header and skip this check; the
    // 100 bytes of garbage are expected to end in a close.
    if (bytes.size() > tarpctest::frameHeader(0, 0, 0).size()) {
      EXPECT_TRUE(socket.closedByPeer());
    }
  }
  // A bound connection whose request claims more bytes than the frame holds.
  tRawSocket socket;
  ASSERT_TRUE(socket.connectTo(uint16_t(server_.port())));
  ASSERT_TRUE(socket.sendAll(tarpctest::bindFrame()));
  std::vector<uint8_t> answer;
  // Taking the bind answer first proves the bind was accepted, so the close expected below can be
  // blamed on the request.
  ASSERT_TRUE(socket.receive(answer, kFrameHeaderSize + kBindAckBodySize));
  std::vector<uint8_t> frame =
      tarpctest::requestFrame(1, kRpcOpenContext, tRpcContextHandle{}, {'V', 'E', 'L', '0'});
  // The true length is 4. With one byte set to 0xFF the field reads 255 or more in either byte
  // order, while the frame around it keeps its correct length and arrives whole.
  frame[kFrameHeaderSize + kRequestFixedSize - 4] = 0xFF;  // request length
  ASSERT_TRUE(socket.sendAll(frame));
  EXPECT_TRUE(socket.closedByPeer());
}

}  // namespace
}  // namespace systemtest
