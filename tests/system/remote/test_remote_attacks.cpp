// Restricted peers on other loopback addresses attack a real server process
// while a client of this process, which the default access list grants full
// access, goes on working: the memory budget, the connection slots and the
// server's resident memory. Every attack is bounded in time and in count and
// stops by itself; afterwards the server is looked at from /proc.
#include <poll.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/outside/tarpc/tarpc_raw_socket.h"
#include "tests/system/remote/tRemoteSystem.h"
#include "tests/system/remote/tServerProbes.h"

namespace systemtest {
namespace {

using tarpctest::bindAndOpen;
using tarpctest::bindFrame;
using tarpctest::callStart;
using tarpctest::readResponse;
using tarpctest::tRawSocket;

constexpr uint32_t kDeviceId = 0x7A51;  // what VEL0 answers for attribute 2

// Attacker i's address: 127.0.0.2 and up.
std::string attackerAddress(int i) { return "127.0.0." + std::to_string(2 + i); }

// Sends count bytes of zeros; false once the server has closed.
bool sendZeros(int fd, uint64_t count) {
  static const std::vector<uint8_t> zeros(1u << 20);
  while (count) {
    const size_t n = count < zeros.size() ? size_t(count) : zeros.size();
    const ssize_t sent = send(fd, zeros.data(), n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    count -= uint64_t(sent);
  }
  return true;
}

// A client of this process that the server must go on serving: one thread
// opens, reads and closes a session over and over (a new connection each
// time), another calls on a session it opened before the attack.
class tWellBehavedClient {
 public:
  explicit tWellBehavedClient(const tServer& server)
      : resource_(server.resource()), held_(resource_) {
    cycler_ = std::thread([this] {
      while (!stop_) {
        tHandle h(resource_);
        int32_t s = 0;
        const bool served =
            h.openStatus() == 0 && TaVelSrv_device_get32(*h, 2, &s) == kDeviceId && s == 0;
        ++cycles_;
        if (served) ++cyclesServed_;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    caller_ = std::thread([this] {
      while (!stop_) {
        int32_t s = 0;
        const bool served = TaVelSrv_device_get32(*held_, 2, &s) == kDeviceId && s == 0;
        ++calls_;
        if (served) ++callsServed_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~tWellBehavedClient() { stop(); }

  // Its held session stays open until the client goes.
  void stop() {
    stop_ = true;
    if (cycler_.joinable()) cycler_.join();
    if (caller_.joinable()) caller_.join();
  }
  int32_t heldOpenStatus() const { return held_.openStatus(); }
  int cycles() const { return cycles_; }
  int cyclesServed() const { return cyclesServed_; }
  int calls() const { return calls_; }
  int callsServed() const { return callsServed_; }

 private:
  const std::string resource_;
  tHandle held_;
  std::atomic<bool> stop_{false};
  std::atomic<int> cycles_{0}, cyclesServed_{0}, calls_{0}, callsServed_{0};
  std::thread cycler_, caller_;
};

// What the server looks like with nobody connected.
struct tIdle {
  uint64_t threads;
  int descriptors;
  uint64_t residentKiB;
};

class tRemoteAttacks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { useScratchSettingsFolder(); }
  void SetUp() override {
    if (!loopbackAddressUsable("127.0.0.2")) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  }
  // A clean stop: a sanitizer's report, a leak included, changes the code.
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->stop(), 0);
    }
  }

  // Starts the server and takes its idle state after one session, which loads
  // everything a session needs.
  void start(const std::vector<std::string>& environment) {
    server_ = std::make_unique<tServer>(environment);
    ASSERT_NE(server_->port(), 0);
    {
      tHandle warm(server_->resource());
      ASSERT_EQ(warm.openStatus(), 0);
    }
    ASSERT_TRUE(within(3000, [&] { return connectionsTo(server_->port()) == 0; }));
    ASSERT_TRUE(within(3000, [&] { return threadsOf(server_->pid()) <= idleThreadsBound(); }));
    idle_ = {threadsOf(server_->pid()), descriptorsOf(server_->pid()), residentKiB(server_->pid())};
  }

  // The server's main thread, its accept thread, and the sanitizer's own.
  static uint64_t idleThreadsBound() { return 4; }

  void expectServedThroughout(const tWellBehavedClient& client, int percent) {
    EXPECT_EQ(client.heldOpenStatus(), 0);
    EXPECT_GE(client.cycles(), 5);
    EXPECT_GE(client.cyclesServed() * 100, client.cycles() * percent)
        << client.cyclesServed() << " of " << client.cycles() << " new sessions served";
    EXPECT_GE(client.calls(), 5);
    EXPECT_EQ(client.callsServed(), client.calls()) << "a held session's call failed";
  }

  void expectBackToIdle() {
    const pid_t pid = server_->pid();
    EXPECT_TRUE(within(5000, [&] { return threadsOf(pid) <= idle_.threads; }))
        << threadsOf(pid) << " threads, " << idle_.threads << " idle";
    EXPECT_TRUE(within(5000, [&] { return descriptorsOf(pid) <= idle_.descriptors; }))
        << descriptorsOf(pid) << " descriptors, " << idle_.descriptors << " idle";
  }

  std::unique_ptr<tServer> server_;
  tIdle idle_{};
};

// Each attacker opens a restricted session, announces a call of 64 MiB
// (request and reply), sends 16 MiB of it and then a byte a second; when the
// server drops it at the stall time-out it comes back. A budget of 64 MiB
// instead of 256 and a stall time of 2 s instead of 30 make the attack cheaper
// and faster; the shares of the budget scale with it. The attackers send twice
// the budget; the server holds at most the part restricted peers may have,
// besides the threads and sessions of their connections.
TEST_F(tRemoteAttacks, PeersThatHoldTheBudgetLeaveAFullAccessClientServed) {
  constexpr uint64_t kBudgetMiB = 64;
  constexpr int kStallMs = 2000;
  std::vector<std::string> environment = sanitizersHoldingLittle();
  environment.push_back("TAVEL_SERVER_MEMORY_MIB=" + std::to_string(kBudgetMiB));
  environment.push_back("TAVEL_SERVER_STALL_MS=" + std::to_string(kStallMs));
  start(environment);
  constexpr int kAddresses = 4, kPerAddress = 2;
  constexpr uint32_t kAnnounced = 32u << 20, kSent = 16u << 20;
  std::vector<std::unique_ptr<tRawSocket>> attackers(kAddresses * kPerAddress);
  auto attack = [&](std::unique_ptr<tRawSocket>& attacker, int i) {
    attacker = std::make_unique<tRawSocket>();
    if (!attacker->connectFrom(uint16_t(server_->port()), attackerAddress(i / kPerAddress).c_str()))
      return;
    const tRpcContextHandle context = bindAndOpen(*attacker, openOptions("VEL0"));
    if (isNullContext(context)) return;
    (void)attacker->sendAll(callStart(2, context, kAnnounced, kAnnounced));
    (void)sendZeros(attacker->fd(), kSent);
  };
  for (int i = 0; i < int(attackers.size()); ++i) attack(attackers[i], i);
  auto client = std::make_unique<tWellBehavedClient>(*server_);
  uint64_t peak = 0;
  const auto begin = tClock::now();
  for (int second = 0; msSince(begin) < 2 * kStallMs + 500 && second < 10; ++second) {
    for (int i = 0; i < int(attackers.size()); ++i) {
      const uint8_t byte = 0;
      if (send(attackers[i]->fd(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
        attack(attackers[i], i);
      }
    }
    for (int tick = 0; tick < 10; ++tick) {
      peak = std::max(peak, residentKiB(server_->pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  client->stop();
  expectServedThroughout(*client, 90);
  EXPECT_LT(peak - idle_.residentKiB, kBudgetMiB * 1024)
      << "resident KiB from " << idle_.residentKiB;
  client.reset();
  attackers.clear();
  expectBackToIdle();
}

// Four addresses open sixteen connections each, every one holding an idle
// session that asked for a day. Nothing needs shortening: the attack holds
// its slots without any traffic.
TEST_F(tRemoteAttacks, IdleSessionsOfRestrictedPeersLeaveAFullAccessClientASlot) {
  start({});
  std::vector<std::unique_ptr<tRawSocket>> attackers;
  int held = 0;
  for (int i = 0; i < 4 * 16; ++i) {
    attackers.push_back(std::make_unique<tRawSocket>());
    ASSERT_TRUE(
        attackers.back()->connectFrom(uint16_t(server_->port()), attackerAddress(i % 4).c_str()));
    if (!isNullContext(bindAndOpen(*attackers.back(), openOptions("VEL0", 86400)))) ++held;
  }
  EXPECT_LT(held, 64) << "restricted peers took every slot";
  EXPECT_GT(held, 32);
  auto client = std::make_unique<tWellBehavedClient>(*server_);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  client->stop();
  expectServedThroughout(*client, 90);
  client.reset();
  attackers.clear();
  expectBackToIdle();
}

// A hundred addresses connect, bind and wait; whenever the server drops one
// (refused, or left without a session past the bind time) it is back 20 ms
// later. A bind time of 300 ms instead of 5 s frees and races for slots more
// often, which only helps the storm.
TEST_F(tRemoteAttacks, AReconnectStormLeavesAFullAccessClientASlot) {
  if (!loopbackAddressUsable("127.0.0.101")) GTEST_SKIP() << "127.0.0.101 cannot be bound here";
  start({"TAVEL_SERVER_BIND_MS=300"});
  constexpr int kAddresses = 100;
  constexpr int kDurationMs = 3000;
  constexpr int kMaxConnects = 50000;
  std::atomic<bool> stop{false};
  std::atomic<int> connects{0};
  std::thread storm([&] {
    std::vector<std::unique_ptr<tRawSocket>> sockets(kAddresses);
    std::vector<tClock::time_point> due(kAddresses, tClock::now());
    const std::vector<uint8_t> bind = bindFrame();
    while (!stop && connects < kMaxConnects) {
      std::vector<pollfd> polled;
      for (int i = 0; i < kAddresses; ++i) {
        if (!sockets[i] && tClock::now() >= due[i]) {
          sockets[i] = std::make_unique<tRawSocket>();
          ++connects;
          if (!sockets[i]->connectFrom(uint16_t(server_->port()), attackerAddress(i).c_str()) ||
              !sockets[i]->sendAll(bind)) {
            sockets[i].reset();
            due[i] = tClock::now() + std::chrono::milliseconds(20);
            continue;
          }
        }
        if (sockets[i]) polled.push_back({sockets[i]->fd(), POLLIN, 0});
      }
      // Whatever came (an answer, an end), every socket is looked at below.
      (void)poll(polled.data(), polled.size(), 5);
      for (int i = 0; i < kAddresses; ++i) {
        if (!sockets[i]) continue;
        uint8_t sink[256];
        const ssize_t got = recv(sockets[i]->fd(), sink, sizeof sink, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          sockets[i].reset();
          due[i] = tClock::now() + std::chrono::milliseconds(20);
        }
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto client = std::make_unique<tWellBehavedClient>(*server_);
  std::this_thread::sleep_for(std::chrono::milliseconds(kDurationMs));
  client->stop();
  stop = true;
  storm.join();
  EXPECT_GT(connects, kAddresses);
  expectServedThroughout(*client, 50);
  client.reset();
  expectBackToIdle();
}

// Four addresses send 64 MiB requests (the largest frame) over new
// connections, three times each; the server's memory must come back to
// within a few MiB of what it was idle. The allocator, the C library's or the
// address sanitizer's, keeps the blocks it is given back, so the large
// buffers must not come from it.
TEST_F(tRemoteAttacks, LargeRequestsLeaveNoResidentMemoryBehind) {
  start(sanitizersHoldingLittle());
  constexpr uint32_t kRequest = kRpcDefaultMaxFrameBytes - kRequestFixedSize;
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        tRawSocket peer;
        if (!peer.connectFrom(uint16_t(server_->port()), attackerAddress(i).c_str())) return;
        const tRpcContextHandle context = bindAndOpen(peer, openOptions("VEL0"));
        if (isNullContext(context)) continue;
        tResponseFixed answer{};
        std::vector<uint8_t> reply;
        if (!peer.sendAll(callStart(2, context, kRequest, 24)) || !sendZeros(peer.fd(), kRequest) ||
            !readResponse(peer, answer, &reply)) {
          ADD_FAILURE() << "no answer to a large request";
        }
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  expectBackToIdle();
  constexpr uint64_t kFewMiB = 8;
  EXPECT_TRUE(within(
      5000, [&] { return residentKiB(server_->pid()) < idle_.residentKiB + kFewMiB * 1024; }))
      << residentKiB(server_->pid()) << " resident KiB, " << idle_.residentKiB << " idle";
}

}  // namespace
}  // namespace systemtest
