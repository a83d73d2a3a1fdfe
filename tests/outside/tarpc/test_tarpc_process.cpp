// The other end is a real process, killed in the middle of things.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <future>

#include "tests/outside/tarpc/tarpc_test_support.h"

// Spawns the peer program as a separate process and kills it with SIGKILL, to check what the
// surviving end of a connection sees. Each test first reads a line from the peer's standard
// output, which tells it that the peer has got far enough to be used or killed. In one test the
// peer is the server and a blocked call has to fail; in the other it is the client and the server
// has to run its context down.
extern char** environ;

namespace tarpctest {
namespace {

// A child running the peer program, with its standard output on a pipe.
class tPeerProcess {
 public:
  // O_CLOEXEC keeps both pipe ends out of the child, except for the copy made as descriptor 1,
  // which adddup2 leaves open across the exec.
  explicit tPeerProcess(std::vector<std::string> args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    args.insert(args.begin(), TARPC_TEST_PEER);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed spawn leaves the pid unspecified, so it is reset to keep kill() from signalling an
    // unrelated process.
    if (posix_spawn(&pid_, TARPC_TEST_PEER, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held its own write end, readLine() would block after the child's death
    // instead of seeing the end of the stream.
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~tPeerProcess() {
    kill();
    if (out_) fclose(out_);
  }

  std::string readLine() {
    char line[128];
    if (!out_ || !fgets(line, sizeof(line), out_)) return std::string();
    return std::string(line);
  }
  // Waiting reaps the child, so it is gone when this returns. Setting pid_ to -1 makes the
  // destructor's second call do nothing.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

TEST(TarpcProcess, AServerKilledDuringACallGivesConnectionLost) {
  tPeerProcess server({"server"});
  const std::string line = server.readLine();
  ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
  // Drops the five characters of "port " and the newline: "port 5000\n" has 10 characters, so
  // substr(5, 4) gives "5000".
  const std::string port = line.substr(5, line.size() - 6);
  constexpr uint32_t kComTimeoutMs = 20000;
  tTestClient client("ncacn_ip_tcp:127.0.0.1[" + port + "]", "x", kComTimeoutMs);
  ASSERT_EQ(client.openCode(), kRpcOk);

  auto call = std::async(std::launch::async, [&] {
    std::vector<uint8_t> reply(8);
    uint32_t status = 0;
    return client.call(opRequest(kOpSleep, 60000), reply, &status);
  });
  // Still pending after 300 ms means the kill interrupts a call that is waiting, since the
  // requested sleep is 60000 ms.
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  server.kill();
  // Well before the silence bound: the end of the stream is seen at once.
  ASSERT_EQ(call.wait_for(std::chrono::milliseconds(kComTimeoutMs / 2)), std::future_status::ready);
  EXPECT_EQ(call.get(), kRpcConnectionLost);
  std::vector<uint8_t> reply(8);
  uint32_t status = 0;
  EXPECT_EQ(client.call(opRequest(0), reply, &status), kRpcConnectionLost);
}

TEST(TarpcProcess, AClientKilledHasItsContextRunDown) {
  tTestServer server;
  tPeerProcess client({"client", std::to_string(server.port())});
  // Waiting for this line ensures the context exists before the client is killed.
  ASSERT_EQ(client.readLine(), "open\n");
  EXPECT_EQ(server.rundowns(), 0);
  client.kill();
  EXPECT_TRUE(server.awaitRundowns(1));
}

}  // namespace
}  // namespace tarpctest
