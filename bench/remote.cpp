// A remote get32 and remote 256 KiB readBlock and writeBlock through a real
// tavelserver, each alternating with the bare loopback TCP exchange of the same
// sizes (for the blocks: the block one way, the fixed record the other), and the get32
// against a server that behaves as version 3.1 (the older records and the
// translation layers of both sides). After the runs the median and p99 ratios
// are printed.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tavelsrv/tavelsrv.h"

extern char** environ;

namespace {

constexpr size_t kRequestBytes = 64;  // the fixed request record
constexpr size_t kReplyBytes = 24;    // the fixed reply record
constexpr size_t kBlockBytes = 256 << 10;

// Times in nanoseconds by series name. paired appends to them and printRatio reads them after all
// runs, so both must spell a name the same way.
std::map<std::string, std::vector<double>> gSamples;

// send may take only part of a large block, so the loop goes on from where it stopped.
// MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
// program.
bool sendAll(int fd, const void* data, size_t n) {
  const char* at = static_cast<const char*>(data);
  while (n) {
    const ssize_t done = send(fd, at, n, MSG_NOSIGNAL);
    if (done <= 0) return false;
    at += done;
    n -= size_t(done);
  }
  return true;
}
bool receiveAll(int fd, void* data, size_t n) {
  char* at = static_cast<char*>(data);
  while (n) {
    const ssize_t done = recv(fd, at, n, 0);
    // Zero means the peer closed the connection. It counts as failure here, and that is how the
    // thread of tBarePeer learns to stop.
    if (done <= 0) return false;
    at += done;
    n -= size_t(done);
  }
  return true;
}
// Without this, Nagle's algorithm could hold back small segments until earlier data is
// acknowledged, and the delay would distort the round-trip times.
void noDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One server thread answering every request of requestBytes with replyBytes.
class tBarePeer {
 public:
  // The port is left at 0, so the kernel picks a free one and getsockname reads it back for the
  // client. One thread can connect and then accept, because the kernel completes the handshake
  // from the listen backlog.
  tBarePeer(size_t requestBytes, size_t replyBytes) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int served = accept(listener, nullptr, nullptr);
    close(listener);
    noDelay(client_);
    noDelay(served);
    // The thread owns the accepted socket and closes it itself. The values are captured by copy,
    // since the constructor's locals are gone while it runs.
    thread_ = std::thread([served, requestBytes, replyBytes] {
      std::vector<char> request(requestBytes), reply(replyBytes, 'r');
      while (receiveAll(served, request.data(), requestBytes) &&
             sendAll(served, reply.data(), replyBytes)) {
      }
      close(served);
    });
  }
  ~tBarePeer() {
    // Shutting down first makes the thread's blocked recv return, which lets join finish. The
    // descriptor is closed only after that.
    shutdown(client_, SHUT_RDWR);
    thread_.join();
    close(client_);
  }
  int fd() const { return client_; }

 private:
  int client_ = -1;
  std::thread thread_;
};

// tavelserver on loopback with a board of 1 MiB registers; extra arguments
// pick a legacy mode of the test server.
class tServerChild {
 public:
  explicit tServerChild(std::vector<const char*> extra = {}) {
    const char* program = extra.empty() ? TAVELSERVER : TAVELSERVER_LEGACY;
    char folder[] = "/tmp/tavel-bench-XXXXXX";
    if (!mkdtemp(folder)) return;
    const std::string config = std::string(folder) + "/devices.ini";
    FILE* file = fopen(config.c_str(), "w");
    fprintf(file, "[VEL0]\nregisters = 1048576\n");
    fclose(file);
    // Set before the spawn, because the child gets this process's environment through environ.
    setenv("TAVEL_COMMON_APPDATA", folder, 1);
    setenv("TAVEL_DEVENUM_CONFIG", config.c_str(), 1);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, where the constructor looks
    // for the port that "--port 0" left open.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<const char*> argv = {program, "--port", "0", "--listen", "127.0.0.1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(nullptr);
    posix_spawn(&pid_, program, &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end; otherwise a child that exits without printing would
    // leave fgets waiting forever instead of seeing the end of the file.
    close(fds[1]);
    char line[128] = {};
    FILE* out = fdopen(fds[0], "r");
    if (fgets(line, sizeof line, out)) {
      const char* colon = strrchr(line, ':');
      if (colon) port_ = atoi(colon + 1);
    }
    fclose(out);
  }
  ~tServerChild() {
    // pid_ is still -1 when the constructor returned early, and kill with -1 would signal every
    // process the user may signal. waitpid then reaps the child, so no zombie remains.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string resource() const { return "vel://127.0.0.1:" + std::to_string(port_) + "/VEL0"; }
  bool ready() const { return port_ != 0; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

tServerChild& server() {
  static tServerChild child;
  return child;
}

tServerChild& server31() {
  static tServerChild child({"--as-version", "0x0310C000"});
  return child;
}

// Connections, threads and caches warm up before the first timed exchange, so
// that short runs compare like with like.
constexpr int kWarmUpExchanges = 50;

// Returns nanoseconds and hands the outcome back through ok. The cost of the std::function call is
// in both sides' times alike.
double timeOne(const std::function<bool()>& once, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = once();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Ours and the bare exchange it stands on, one after the other in every
// iteration, so that a shared machine's load falls on both sides alike; the
// iteration time is ours.
void paired(benchmark::State& state, const char* ours, const std::function<bool()>& oursOnce,
            const char* bare, const std::function<bool()>& bareOnce) {
  // References into a std::map stay valid when other names are added, so taking the second does
  // not disturb the first.
  std::vector<double>& oursSamples = gSamples[ours];
  std::vector<double>& bareSamples = gSamples[bare];
  for (int i = 0; i < kWarmUpExchanges; ++i) {
    if (!oursOnce() || !bareOnce()) {
      state.SkipWithError("the exchange failed");
      return;
    }
  }
  for (auto _ : state) {
    bool ok = false, bareOk = false;
    const double ns = timeOne(oursOnce, ok);
    const double bareNs = timeOne(bareOnce, bareOk);
    if (!ok || !bareOk) {
      state.SkipWithError("the exchange failed");
      // SkipWithError does not leave a range-based loop by itself. Breaking before the samples are
      // stored also keeps both series equally long.
      break;
    }
    oursSamples.push_back(ns);
    bareSamples.push_back(bareNs);
    // The library expects seconds: 50,000 ns becomes 0.00005 s.
    state.SetIterationTime(ns * 1e-9);
  }
}

class tRemoteSession {
 public:
  explicit tRemoteSession(const tServerChild& on = server()) {
    handle_ = TaVelSrv_device_open(on.resource().c_str(), &status_);
  }
  ~tRemoteSession() {
    int32_t s = 0;
    TaVelSrv_device_close(handle_, &s);
  }
  uint32_t handle() const { return handle_; }
  bool ok() const { return status_ == 0; }

 private:
  uint32_t handle_ = 0;
  int32_t status_ = 0;
};

// The returned function holds a reference, so the session must outlive it. The callers keep the
// session as a local for the whole run of paired.
std::function<bool()> get32Of(const tRemoteSession& session) {
  return [&session] {
    int32_t s = 0;
    benchmark::DoNotOptimize(TaVelSrv_device_get32(session.handle(), 2, &s));
    return s == 0;
  };
}

// The peer's answer of replyBytes to each request of requestBytes.
std::function<bool()> bareOf(tBarePeer& peer, std::vector<char>& request,
                             std::vector<char>& reply) {
  return [&] {
    return sendAll(peer.fd(), request.data(), request.size()) &&
           receiveAll(peer.fd(), reply.data(), reply.size());
  };
}

void BM_RemoteGet32AndBareEcho(benchmark::State& state) {
  tRemoteSession session;
  if (!session.ok()) return state.SkipWithError("no remote session");
  tBarePeer peer(kRequestBytes, kReplyBytes);
  std::vector<char> request(kRequestBytes), reply(kReplyBytes);
  paired(state, "remote get32", get32Of(session), "bare echo", bareOf(peer, request, reply));
}

// The second side here is not a bare exchange but the current server, so the ratio shows the cost
// of talking to the older version.
void BM_RemoteGet32Version31AndCurrent(benchmark::State& state) {
  tRemoteSession older(server31());
  tRemoteSession current;
  if (!older.ok() || !current.ok()) return state.SkipWithError("no remote session");
  paired(state, "remote get32 at 3.1", get32Of(older), "remote get32 now", get32Of(current));
}

void BM_RemoteReadBlock256KiBAndBareTransferIn(benchmark::State& state) {
  tRemoteSession session;
  if (!session.ok()) return state.SkipWithError("no remote session");
  tBarePeer peer(kRequestBytes, kBlockBytes);
  std::vector<char> request(kRequestBytes), reply(kBlockBytes);
  std::vector<uint8_t> buffer(kBlockBytes);
  paired(
      state, "remote readBlock",
      [&] {
        int32_t s = 0;
        // 256 KiB in units of 4 bytes is 65,536 elements, a quarter of the 1 MiB of registers
        // configured for the board.
        TaVelSrv_device_readBlock(session.handle(), 0, kBlockBytes / 4, buffer.data(), 4, &s);
        return s == 0;
      },
      "bare transfer in", bareOf(peer, request, reply));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlockBytes));
}

void BM_RemoteWriteBlock256KiBAndBareTransferOut(benchmark::State& state) {
  tRemoteSession session;
  if (!session.ok()) return state.SkipWithError("no remote session");
  // The peer counts the record and the block as one request of 64 + 262,144 = 262,208 bytes and
  // answers only once all of it has arrived.
  tBarePeer peer(kRequestBytes + kBlockBytes, kReplyBytes);
  std::vector<char> request(kRequestBytes + kBlockBytes), reply(kReplyBytes);
  std::vector<uint8_t> buffer(kBlockBytes, 0x5A);
  paired(
      state, "remote writeBlock",
      [&] {
        int32_t s = 0;
        TaVelSrv_device_writeBlock(session.handle(), 0, kBlockBytes / 4, buffer.data(), 4, &s);
        return s == 0;
      },
      "bare transfer out", bareOf(peer, request, reply));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlockBytes));
}

// Manual time is needed because each iteration runs two exchanges; the library's own clock would
// report their sum.
BENCHMARK(BM_RemoteGet32AndBareEcho)->UseManualTime();
BENCHMARK(BM_RemoteGet32Version31AndCurrent)->UseManualTime();
BENCHMARK(BM_RemoteReadBlock256KiBAndBareTransferIn)->UseManualTime();
BENCHMARK(BM_RemoteWriteBlock256KiBAndBareTransferOut)->UseManualTime();

// Takes the samples by value, so sorting leaves the recorded order alone. With 50 samples, p =
// 0.99 gives index 49, the largest; the min keeps p = 1 within the vector.
double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, size_t(p * double(samples.size())))];
}

void printRatio(const char* what, const char* ours, const char* bare, const char* goal) {
  const std::vector<double>& a = gSamples[ours];
  const std::vector<double>& b = gSamples[bare];
  // A series is empty when its benchmark was filtered out or failed before its first sample. Its
  // line is then left out, which also avoids dividing by zero.
  if (a.empty() || b.empty()) return;
  printf(
      "%-22s median %.1f us vs %.1f us = %.2fx, p99 %.1f us vs %.1f us = "
      "%.2fx (%s)\n",
      what, percentile(a, 0.5) / 1e3, percentile(b, 0.5) / 1e3,
      percentile(a, 0.5) / percentile(b, 0.5), percentile(a, 0.99) / 1e3, percentile(b, 0.99) / 1e3,
      percentile(a, 0.99) / percentile(b, 0.99), goal);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Starts both servers before any benchmark runs, so their start-up is never timed and a failed
  // start ends the program with 1.
  if (!server().ready() || !server31().ready()) {
    fprintf(stderr, "tavelserver did not start\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatio("get32 round trip", "remote get32", "bare echo", "goal: median within 1.22x");
  printRatio("get32 at 3.1", "remote get32 at 3.1", "remote get32 now",
             "goal: within 5% of the current-version round trip");
  printRatio("256 KiB readBlock", "remote readBlock", "bare transfer in", "goal: at most 1.3x");
  printRatio("256 KiB writeBlock", "remote writeBlock", "bare transfer out", "goal: at most 1.3x");
  return 0;
}
