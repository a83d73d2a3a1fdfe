// The host settings of a real server process, read and changed through the
// host exports with the server text; a restricted peer; raw host records.
#include <string>
#include <vector>

#include "outside/tarpc/tarpc.h"
#include "tests/system/remote/tRemoteSystem.h"

namespace systemtest {
namespace {

constexpr int32_t kUnsupportedValue = -63196;
constexpr int32_t kNotImplemented = -52002;
constexpr int32_t kInvalidArgument = -52005;
constexpr int32_t kUnknownOperation = -63199;
constexpr int32_t kNoSuchAlias = -63181;

// A settings folder of the server's own, so nothing it stores is this
// process's.
std::string ownSettingsEnvironment() {
  // mkdtemp writes the chosen name into this array, so it cannot be a string literal. The name is
  // copied into the returned string before the array goes out of scope; if no folder can be made,
  // /tmp is used.
  char pattern[] = "/tmp/tavel-remote-host-XXXXXX";
  return std::string("TAVEL_COMMON_APPDATA=") + (mkdtemp(pattern) ? pattern : "/tmp");
}

// Copies the returned text and frees the original, so callers own a plain string. A null answer
// becomes an empty string, so check status to tell the two apart.
std::string hostString(const std::string& server, uint32_t attribute, int32_t& status) {
  char* text = TaVelSrv_host_getString(server.c_str(), attribute, &status);
  std::string copy = text ? text : "";
  TaVelSrv_freeString(text);
  return copy;
}

// With reverse 0 an alias gives its device, with 1 a device gives its alias. Copies and frees the
// answer as hostString does.
std::string resolved(const std::string& server, const char* text, uint32_t reverse,
                     int32_t& status) {
  char* answer = TaVelSrv_host_resolveAlias(server.c_str(), text, reverse, &status);
  std::string copy = answer ? answer : "";
  TaVelSrv_freeString(answer);
  return copy;
}

class tRemoteHost : public ::testing::Test {
 protected:
  // Runs before the first fixture object exists, so the scratch folder is set before a server
  // inherits the environment. The server's own entry is placed ahead of the inherited one.
  static void SetUpTestSuite() { useScratchSettingsFolder(); }
  // The port stays 0 when no ready line came; the fatal check then skips the test body.
  void SetUp() override { ASSERT_NE(server_.port(), 0) << "the server did not get ready"; }
  // The host part of a resource string, up to and with its '/'.
  std::string text() const { return "vel://127.0.0.1:" + std::to_string(server_.port()) + "/"; }
  tServer server_{{ownSettingsEnvironment()}};
};

TEST_F(tRemoteHost, NumbersAreTheServersOwn) {
  const std::string server = text();
  struct tCase {
    uint32_t attribute;
    uint32_t value;
  };
  // Values no default has, so a read that reached this process's settings
  // shows.
  const std::vector<tCase> cases = {{3, 71}, {4, 72}, {6, 73}, {7, 74}, {9, 75}};
  for (const tCase& c : cases) {
    int32_t s = 0;
    TaVelSrv_host_set32(server.c_str(), c.attribute, c.value, &s);
    EXPECT_EQ(s, 0) << c.attribute;
    EXPECT_EQ(TaVelSrv_host_get32(server.c_str(), c.attribute, &s), c.value) << c.attribute;
    EXPECT_EQ(s, 0) << c.attribute;
    int32_t local = 0;
    // A null server reads this process's settings, which must not show the value just stored in
    // the server.
    EXPECT_NE(TaVelSrv_host_get32(nullptr, c.attribute, &local), c.value) << c.attribute;
  }
  int32_t s = 0;
  // The same number that tRawHostClient announces as its client version.
  EXPECT_EQ(TaVelSrv_host_get32(server.c_str(), 0, &s), 0x1100C000u);
  EXPECT_EQ(TaVelSrv_host_get32(server.c_str(), 5, &s),
            1u);  // loopback has full access
  EXPECT_EQ(s, 0);
  // The server's own refusals come back as they are.
  TaVelSrv_host_set32(server.c_str(), 0, 1, &s);
  EXPECT_EQ(s, kUnsupportedValue);
  // Cleared so that the code checked next comes from this call and not from the refusal above.
  s = 0;
  TaVelSrv_host_get32(server.c_str(), 8, &s);
  EXPECT_EQ(s, kNotAvailable);
}

TEST_F(tRemoteHost, StringsAndAliases) {
  const std::string server = text();
  int32_t s = 0;
  TaVelSrv_setRecentDevices(server.c_str(), "VEL0;VEL3", &s);
  EXPECT_EQ(hostString(server, 3, s), "VEL0;VEL3");
  EXPECT_EQ(s, 0);

  TaVelSrv_host_setAlias(server.c_str(), "remote-only-board", "VEL0", &s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(resolved(server, "remote-only-board", 0, s), "VEL0");
  EXPECT_EQ(resolved(server, "VEL0", 1, s), "remote-only-board");
  EXPECT_EQ(s, 0);
  // Searches instead of comparing the whole text, so other aliases in the list do no harm.
  EXPECT_NE(hostString(server, 0, s).find("remote-only-board=VEL0"), std::string::npos);
  int32_t local = 0;
  resolved("", "remote-only-board", 0, local);
  EXPECT_EQ(local, kNoSuchAlias);

  // The server resolves its alias when a device is opened through it.
  tHandle h(server + "remote-only-board");
  ASSERT_EQ(h.openStatus(), 0);
  // The opened session reports the device behind the alias, with the server's prefix kept in
  // front.
  EXPECT_EQ(deviceString(*h, 2, s), server + "VEL0");
  EXPECT_EQ(s, 0);

  // A null filter travels as the empty text, which the server takes.
  char* first = TaVelSrv_host_getResourceString(server.c_str(), nullptr, 0, &s);
  EXPECT_STREQ(first, "VEL0");
  TaVelSrv_freeString(first);
  // A positive status is a warning and allowed here; only a negative one is an error.
  EXPECT_GE(s, 0);

  // Not carried to another machine.
  TaVelSrv_freeString(TaVelSrv_host_renameAlias(server.c_str(), "VEL0", "other", 0, &s));
  EXPECT_EQ(s, kNotImplemented);
}

TEST_F(tRemoteHost, TextLongerThanTheFirstBufferArrivesWhole) {
  const std::string server = text();
  std::string list;
  // Appends whole names until the text has at least 5000 characters: it ends with VEL730 at 5006,
  // so no entry is cut by the test itself.
  for (int i = 0; list.size() < 5000; ++i) list += (i ? ";VEL" : "VEL") + std::to_string(i);
  int32_t s = 0;
  TaVelSrv_setRecentDevices(server.c_str(), list.c_str(), &s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(hostString(server, 3, s), list);
  EXPECT_EQ(s, 0);
}

TEST(tRemoteHostRestricted, ReadsButRefusesEveryChange) {
  useScratchSettingsFolder();
  tServer server({restrictedSettingsEnvironment()});
  ASSERT_NE(server.port(), 0);
  const std::string text = "vel://127.0.0.1:" + std::to_string(server.port()) + "/";
  const char* host = text.c_str();
  int32_t s = 0;
  // Remembered before the changes are tried, so the comparison at the end shows that the refused
  // 4242 left no trace.
  const uint32_t timeout = TaVelSrv_host_get32(host, 3, &s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(TaVelSrv_host_get32(host, 5, &s), 0u);
  EXPECT_EQ(hostString(text, 2, s), "-127.0.0.1");
  EXPECT_EQ(s, 0);

  struct tCase {
    const char* name;
    // The lambdas below capture nothing, so they convert to this plain function pointer, and calls
    // with different arguments fit one table.
    void (*change)(const char* host, int32_t* status);
  };
  const std::vector<tCase> changes = {
      {"set32", [](const char* h, int32_t* st) { TaVelSrv_host_set32(h, 3, 4242, st); }},
      {"setAlias", [](const char* h, int32_t* st) { TaVelSrv_host_setAlias(h, "x", "VEL0", st); }},
      {"setAliases", [](const char* h, int32_t* st) { TaVelSrv_host_setAliases(h, "", st); }},
      {"recent devices",
       [](const char* h, int32_t* st) { TaVelSrv_setRecentDevices(h, "VEL1", st); }},
      {"device access",
       [](const char* h, int32_t* st) { TaVelSrv_host_setDeviceAccess(h, "+*", st); }},
  };
  for (const tCase& c : changes) {
    int32_t code = 0;
    c.change(host, &code);
    EXPECT_EQ(code, kRestricted) << c.name;
  }
  EXPECT_EQ(TaVelSrv_host_get32(host, 3, &s), timeout);
  EXPECT_EQ(hostString(text, 2, s), "-127.0.0.1");
  EXPECT_EQ(s, 0);
}

// The runtime's own binding, to send host records our proxy never would.
class tRawHostClient {
 public:
  // Uses EXPECT because the fatal ASSERT macros return from the function, which a constructor does
  // not allow.
  explicit tRawHostClient(int port) {
    char* text = nullptr;
    const std::string endpoint = std::to_string(port);
    EXPECT_EQ(
        tarpcStringBindingCompose(nullptr, "ncacn_ip_tcp", "127.0.0.1", endpoint.c_str(), &text),
        kRpcOk);
    EXPECT_EQ(tarpcBindingFromStringBinding(text, &binding_), kRpcOk);
    tarpcStringFree(&text);
    // The parts are separated by NUL bytes, as in HOST, NUL, RpcSessionTimeout=300, NUL,
    // VelClientVersion=285261824. Each NUL is added as a char, because a string literal would end
    // there; the length is passed separately.
    const std::string options = std::string("HOST") + '\0' + "RpcSessionTimeout=300" + '\0' +
                                "VelClientVersion=" + std::to_string(0x1100C000u);
    uint32_t s = 0;
    EXPECT_EQ(tarpcCall(binding_, kRpcOpenContext, &context_, options.data(),
                        uint32_t(options.size()), nullptr, 0, &s),
              kRpcOk);
    EXPECT_EQ(s, 0u);
  }
  // Closes the context before freeing the binding that the call travels over, and skips the close
  // when no context was opened.
  ~tRawHostClient() {
    uint32_t s = 0;
    if (!isNullContext(context_))
      (void)tarpcCall(binding_, kRpcCloseContext, &context_, nullptr, 0, nullptr, 0, &s);
    tarpcBindingFree(&binding_);
  }
  // Two results are kept apart: the transport must succeed, while the server's own code comes back
  // in s. It is unsigned on the wire, so 4294915291 becomes -52005. The size of reply tells the
  // server how much room it has.
  int32_t call(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
    uint32_t s = 0;
    EXPECT_EQ(tarpcCall(binding_, kRpcCall, &context_, request.data(), uint32_t(request.size()),
                        reply.data(), uint32_t(reply.size()), &s),
              kRpcOk);
    return int32_t(s);
  }

 private:
  tRpcBinding* binding_ = nullptr;
  tRpcContextHandle context_{};
};

// A 64-byte host record; payload travels after it, blob1 claims blob1Size.
std::vector<uint8_t> hostRecord(uint32_t function, uint32_t arg1, uint32_t blob1Size,
                                const std::string& payload = "") {
  // Starts zeroed, so fields not set below are 0. The function is at offset 0, arg1 at 8 and the
  // claimed size at 32. That size is not derived from payload, so a record can claim 4000 bytes
  // and carry 5.
  std::vector<uint8_t> bytes(64);
  memcpy(&bytes[0], &function, 4);
  memcpy(&bytes[8], &arg1, 4);
  memcpy(&bytes[32], &blob1Size, 4);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

TEST_F(tRemoteHost, BadHostRecordsChangeNothing) {
  int32_t s = 0;
  // A known value for function 15 to damage: a record wrongly accepted below would replace it, and
  // the read after the loop would show that.
  TaVelSrv_setRecentDevices(text().c_str(), "VEL0", &s);
  ASSERT_EQ(s, 0);
  tRawHostClient client(server_.port());
  struct tCase {
    const char* name;
    std::vector<uint8_t> request;
    // The value -1 stands for any negative code, for the case where the exact one is left open.
    int32_t code;
  };
  const std::vector<tCase> cases = {
      {"text without its NUL", hostRecord(15, 3, 4, "VEL9"), kInvalidArgument},
      {"empty text", hostRecord(15, 3, 0), kInvalidArgument},
      {"text longer than sent", hostRecord(15, 3, 4000, std::string("VEL9\0", 5)), -1},
      {"NUL past the claimed size", hostRecord(15, 3, 2, std::string("VEL9\0", 5)),
       kInvalidArgument},
      {"alias text without its NUL", hostRecord(17, 0, 3, "VEL"), kInvalidArgument},
      {"resource filter without its NUL", hostRecord(16, 0, 1, "x"), kInvalidArgument},
      {"a device function", hostRecord(10, 0, 0), kUnknownOperation},
      {"function 3", hostRecord(3, 0, 0), kUnknownOperation},
      {"function 18", hostRecord(18, 0, 0), kUnknownOperation},
  };
  for (const tCase& c : cases) {
    // A fresh reply for each case, so nothing carries over from the one before.
    std::vector<uint8_t> reply(64, 0xEE);
    const int32_t code = client.call(c.request, reply);
    if (c.code == -1)
      EXPECT_LT(code, 0) << c.name;
    else
      EXPECT_EQ(code, c.code) << c.name;
  }
  EXPECT_EQ(hostString(text(), 3, s), "VEL0");

  // A read answers into a zeroed area: nothing after the text but zeroes.
  std::vector<uint8_t> reply(24 + 32, 0xEE);
  ASSERT_EQ(client.call(hostRecord(14, 3, 0), reply), 0);
  uint32_t length = 0;
  memcpy(&length, &reply[0], 4);
  // The length leaves out the NUL; the text itself starts at offset 24, after the fixed part of
  // the reply.
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[24])), "VEL0");
  // The 24-byte head and 4 letters end at 28, which leaves 28 of the 56 bytes. The 0xEE filling
  // would show any byte the server had not written.
  EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 28, reply.end()), std::vector<uint8_t>(28, 0));
  // No receiving area: a pure size query.
  std::vector<uint8_t> bare(24, 0xEE);
  // The reply has room for the head alone, yet the call succeeds and gives the full length, so a
  // caller can learn the size before making a buffer.
  EXPECT_EQ(client.call(hostRecord(14, 3, 0), bare), 0);
  memcpy(&length, &bare[0], 4);
  EXPECT_EQ(length, 4u);
}

}  // namespace
}  // namespace systemtest
