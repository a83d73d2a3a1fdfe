// String bindings, and the failures a client sees before or instead of a
// reply.
#include <future>

#include "tests/outside/tarpc/tarpc_raw_socket.h"
#include "tests/outside/tarpc/tarpc_test_support.h"

namespace tarpctest {
namespace {

// The optional parts vanish with their punctuation: a null uuid leaves out the @ as well, and an
// endpoint that is null or empty leaves out the brackets.
TEST(TarpcBindings, ComposeWritesTheUsualForm) {
  struct tCase {
    const char* uuid;
    const char* endpoint;
    const char* expected;
  };
  const tCase cases[] = {
      {TARPC_INTERFACE_UUID, "3537", TARPC_INTERFACE_UUID "@ncacn_ip_tcp:vel-host[3537]"},
      {TARPC_INTERFACE_UUID, nullptr, TARPC_INTERFACE_UUID "@ncacn_ip_tcp:vel-host"},
      {nullptr, "", "ncacn_ip_tcp:vel-host"},
  };
  for (const tCase& c : cases) {
    char* text = nullptr;
    ASSERT_EQ(tarpcStringBindingCompose(c.uuid, "ncacn_ip_tcp", "vel-host", c.endpoint, &text),
              kRpcOk);
    EXPECT_STREQ(text, c.expected);
    // The free takes the address of the pointer so that it can null it, which the next line
    // checks.
    tarpcStringFree(&text);
    EXPECT_EQ(text, nullptr);
  }
}

TEST(TarpcBindings, MalformedStringBindingsAreRefused) {
  // Each text breaks one rule. Ports 0 and 65536 lie just outside 1 to 65535, the upper-case
  // protocol shows that its name is matched by case, and the last uuid has the right length but
  // ends in a letter that is no hex digit.
  const char* bad[] = {
      "",
      "ncacn_ip_tcp",
      "ncacn_ip_tcp:",
      "ncacn_ip_tcp:[3537]",
      "ncacn_np:host[3537]",
      "NCACN_IP_TCP:host[3537]",
      "ncacn_ip_tcp:host[3537",
      "ncacn_ip_tcp:host[3537]x",
      "ncacn_ip_tcp:host[0]",
      "ncacn_ip_tcp:host[65536]",
      "ncacn_ip_tcp:host[35a7]",
      "ncacn_ip_tcp:host[3537,opt]",
      "ncacn_ip_tcp:ho st[3537]",
      "not-a-uuid@ncacn_ip_tcp:host[3537]",
      "2e249b55-99e2-4a3d-98bf-8d45fd492bfZ@ncacn_ip_tcp:host[3537]",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Starts as a non-null junk value, so the null check below proves that the failing call itself
    // cleared the output.
    tRpcBinding* binding = reinterpret_cast<tRpcBinding*>(1);
    EXPECT_EQ(tarpcBindingFromStringBinding(text, &binding), kRpcBadBinding);
    EXPECT_EQ(binding, nullptr);
  }
  // The form and the port are fine here, so the 256 characters of host name are what gets the text
  // refused.
  const std::string longHost = "ncacn_ip_tcp:" + std::string(256, 'h') + "[1]";
  tRpcBinding* binding = nullptr;
  EXPECT_EQ(tarpcBindingFromStringBinding(longHost.c_str(), &binding), kRpcBadBinding);
}

// Both spellings, no brackets and empty brackets, parse without complaint. The missing port shows
// up when a call is made, as kRpcNoEndpoint.
TEST(TarpcBindings, AnEmptyEndpointFailsEveryCallAtOnce) {
  for (const char* text :
       {TARPC_INTERFACE_UUID "@ncacn_ip_tcp:127.0.0.1", "ncacn_ip_tcp:127.0.0.1[]"}) {
    SCOPED_TRACE(text);
    tRpcBinding* binding = nullptr;
    ASSERT_EQ(tarpcBindingFromStringBinding(text, &binding), kRpcOk);
    tRpcContextHandle context{};
    uint32_t status = 0;
    EXPECT_EQ(tarpcCall(binding, kRpcOpenContext, &context, "x", 1, nullptr, 0, &status),
              kRpcNoEndpoint);
    // A nonzero id keeps the second call from being turned down for an empty handle, so its result
    // has to come from the endpoint.
    context.id[0] = 1;
    uint8_t reply[4];
    EXPECT_EQ(tarpcCall(binding, kRpcCall, &context, "x", 1, reply, 4, &status), kRpcNoEndpoint);
    tarpcBindingFree(&binding);
    EXPECT_EQ(binding, nullptr);
  }
}

TEST(TarpcBindings, APortWhereNothingListensIsUnreachable) {
  uint16_t port;
  {
    // The probe lives in this block alone: it obtains a port that was free and is gone before the
    // binding tries to connect to it.
    tRawSocket probe;
    port = probe.listenAny();
  }
  const std::string text = "ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]";
  tRpcBinding* binding = nullptr;
  ASSERT_EQ(tarpcBindingFromStringBinding(text.c_str(), &binding), kRpcOk);
  tRpcContextHandle context{};
  uint32_t status = 0;
  EXPECT_EQ(tarpcCall(binding, kRpcOpenContext, &context, "x", 1, nullptr, 0, &status),
            kRpcServerUnreachable);
  // Nothing sticks: a second try fails the same way rather than as lost.
  EXPECT_EQ(tarpcCall(binding, kRpcOpenContext, &context, "x", 1, nullptr, 0, &status),
            kRpcServerUnreachable);
  tarpcBindingFree(&binding);
}

// Each call spoils one argument and keeps the others valid, so a refusal can be traced to it: no
// binding, procedure 3, five request bytes at a null address, no status word, and a reply capacity
// that leaves no room for the response's fixed fields.
TEST(TarpcBindings, ArgumentsOutsideTheContractAreRefused) {
  tTestServer server;
  tTestClient client(server.binding());
  ASSERT_EQ(client.openCode(), kRpcOk);
  uint32_t status = 0;
  uint8_t reply[4];
  EXPECT_EQ(tarpcCall(nullptr, kRpcCall, &client.context(), nullptr, 0, reply, 4, &status),
            kRpcInvalidArgument);
  EXPECT_EQ(tarpcCall(client.binding(), 3, &client.context(), nullptr, 0, reply, 4, &status),
            kRpcInvalidArgument);
  EXPECT_EQ(tarpcCall(client.binding(), kRpcCall, &client.context(), nullptr, 5, reply, 4, &status),
            kRpcInvalidArgument);
  EXPECT_EQ(tarpcCall(client.binding(), kRpcCall, &client.context(), nullptr, 0, reply, 4, nullptr),
            kRpcInvalidArgument);
  // Above the server's frame bound nothing is sent.
  EXPECT_EQ(tarpcCall(client.binding(), kRpcCall, &client.context(), nullptr, 0, reply,
                      kRpcDefaultMaxFrameBytes, &status),
            kRpcInvalidArgument);
  EXPECT_EQ(tarpcBindingSetComTimeout(nullptr, 1), kRpcInvalidArgument);
}

// A server that binds and then never says another word.
TEST(TarpcBindings, SilenceLongerThanTheComTimeOutEndsTheCall) {
  tRawSocket listener;
  const uint16_t port = listener.listenAny();
  // The peer needs its own thread because openCode blocks the test. It reports through a bool,
  // since gtest's ASSERT macros work in functions that return void.
  auto mute = std::async(std::launch::async, [&] {
    tRawSocket peer(listener.acceptOne());
    std::vector<uint8_t> bind;
    if (!peer.receive(bind, kFrameHeaderSize + kBindBodySize)) return false;
    if (!peer.sendAll(bindAckFrame(kRpcOk))) return false;
    // Ten seconds is far beyond the client's 200 ms, so the end seen here is the client's doing.
    return peer.closedByPeer(10000);
  });
  {
    tTestClient client("ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]", "x", 200);
    EXPECT_EQ(client.openCode(), kRpcTimedOut);
  }
  // Freeing the binding closed the connection.
  EXPECT_TRUE(mute.get());
}

TEST(TarpcBindings, AnAnswerOfAnotherInterfaceIsARefusal) {
  tRawSocket listener;
  const uint16_t port = listener.listenAny();
  auto refuser = std::async(std::launch::async, [&] {
    tRawSocket peer(listener.acceptOne());
    std::vector<uint8_t> bind;
    if (!peer.receive(bind, kFrameHeaderSize + kBindBodySize)) return false;
    // The bind ack carries the refusal, and the open must hand that very code to its caller
    // instead of a general connection error.
    return peer.sendAll(bindAckFrame(kRpcCallRefused));
  });
  tTestClient client("ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]");
  EXPECT_EQ(client.openCode(), kRpcCallRefused);
  EXPECT_TRUE(refuser.get());
}

}  // namespace
}  // namespace tarpctest
