// tavelserver as a Linux user meets it: its command line, its reasons for
// not starting, the port it picks, its stop signals and its log lines.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/tServerLog.h"
#include "tavelsrv/tavelsrv.h"
#include "tests/system/remote/tServerProcess.h"

namespace {

using systemtest::tChildProcess;

// Runs the server programs as child processes and judges them by exit code, captured output and
// log text. Runs that end by themselves go through runTool and come back as one result. Tests of a
// running server instead read its first output line, which also tells them the port, connect from
// this process through the client API, and send a stop signal. The log is read only after that
// signal, when the server has finished writing. The last test needs no process and formats a log
// entry directly.
struct tRun {
  int code;
  std::string output;
  std::string errors;
};

// Waits for the program to exit before it collects the two streams, so it suits only arguments or
// settings with which the program stops by itself.
tRun runTool(const char* program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment = {}) {
  tChildProcess process(program, arguments, environment, true);
  const int code = process.wait();
  return {code, process.output(), process.errors()};
}

tRun runServer(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}) {
  return runTool(TAVELSERVER, arguments, environment);
}

// An empty part is found at position 0 of any text, so an empty string in a case table means that
// the stream is not checked.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct tCommandLineCase {
  const char* reason;
  std::vector<std::string> arguments;
  int code;
  const char* onOutput;
  const char* onErrors;
};

TEST(ServerCommandLine, HelpVersionAndNamedBadArguments) {
  // 65536 is one more than a 16-bit port can hold. The row with a good option before the bad one
  // shows that the whole line is checked before the server starts; a server that did start would
  // not exit with 2.
  const tCommandLineCase cases[] = {
      {"help on standard output", {"--help"}, 0, "Usage: tavelserver", ""},
      {"short help", {"-h"}, 0, "--listen ADDRESS", ""},
      {"version", {"--version"}, 0, "tavelserver 17.", ""},
      {"unknown option named", {"--bogus"}, 2, "", "'--bogus'"},
      {"unknown after a good one", {"--port", "0", "--bogus"}, 2, "", "'--bogus'"},
      {"port not a number", {"--port", "abc"}, 2, "", "invalid port 'abc'"},
      {"port too large", {"--port", "65536"}, 2, "", "'65536'"},
      {"missing value", {"--port"}, 2, "", "'--port'"},
      {"address not IPv4", {"--listen", "1.2.3"}, 2, "", "'1.2.3'"},
      {"stray argument", {"extra"}, 2, "", "'extra'"},
      {"test options are the test server's",
       {"--as-version", "0x02000000"},
       2,
       "",
       "'--as-version'"},
  };
  for (const tCommandLineCase& c : cases) {
    const tRun run = runServer(c.arguments);
    EXPECT_EQ(c.code, run.code) << c.reason;
    EXPECT_TRUE(contains(run.output, c.onOutput)) << c.reason << ": " << run.output;
    EXPECT_TRUE(contains(run.errors, c.onErrors)) << c.reason << ": " << run.errors;
    // Code 2 stands for a bad command line, and each such message must also point to --help.
    // Failures to start, tested further down, exit with 1.
    if (c.code == 2) {
      EXPECT_TRUE(contains(run.errors, "--help")) << c.reason;
    }
  }
}

// The test server lists the options only tests use apart from the user's.
TEST(ServerCommandLine, TheTestServersOptionsStandApart) {
  const tRun help = runTool(TAVELSERVER_LEGACY, {"--help"});
  EXPECT_EQ(0, help.code);
  const size_t apart = help.output.find("Options for tests only:");
  ASSERT_NE(std::string::npos, apart) << help.output;
  // find gives the first mention, so a test option that also appeared above the heading would fail
  // the second comparison.
  EXPECT_LT(help.output.find("--port"), apart);
  EXPECT_LT(apart, help.output.find("--as-version"));
  // This option is valid only together with --as-version, and the message has to name the one that
  // is absent.
  const tRun alone = runTool(TAVELSERVER_LEGACY, {"--without-version-query"});
  EXPECT_EQ(2, alone.code);
  EXPECT_TRUE(contains(alone.errors, "--as-version")) << alone.errors;
}

// A listening socket on loopback; port 0 when the machine gives none.
class tBusyPort {
 public:
  tBusyPort() {
    // The close-on-exec flag keeps a server started by a test from inheriting this socket, so the
    // port is held by this object alone.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The address goes in with port 0, so the system picks a free one and getsockname writes it
    // back. If any step fails, port_ stays 0, and the destructor still closes a socket that was
    // created.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd_, 1) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size)) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~tBusyPort() { release(); }
  // Resetting fd_ makes a second call harmless: the destructor calls this again after an explicit
  // release, and the old number may belong to another file by then. port_ keeps its value.
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(ServerStart, ABusyPortGivesTheSystemsReason) {
  tBusyPort busy;
  if (!busy.port()) GTEST_SKIP() << "needs a free loopback port";
  const tRun run = runServer({"--listen", "127.0.0.1", "--port", std::to_string(busy.port())});
  EXPECT_EQ(1, run.code);
  EXPECT_TRUE(contains(run.errors, strerror(EADDRINUSE))) << run.errors;
  EXPECT_TRUE(contains(run.errors, std::to_string(busy.port()))) << run.errors;
}

// The server names what keeps it from starting; it makes nothing above the
// settings folder's base.
TEST(ServerStart, AnUnusableSettingsFolderOrFileIsNamedWithTheReason) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/tavel-server-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string scratch = pattern;
  FILE* made = fopen((scratch + "/file").c_str(), "w");
  ASSERT_TRUE(made);
  fclose(made);
  // mkdir makes one level at a time, hence the steps. The last folder carries the settings file's
  // name, which gives the case where a file is expected and a folder is found.
  ASSERT_EQ(0, mkdir((scratch + "/folder").c_str(), 0755));
  ASSERT_EQ(0, mkdir((scratch + "/folder/Tamsell").c_str(), 0755));
  ASSERT_EQ(0, mkdir((scratch + "/folder/Tamsell/TA-VEL").c_str(), 0755));
  ASSERT_EQ(0, mkdir((scratch + "/folder/Tamsell/TA-VEL/tavel.ini").c_str(), 0755));
  const struct {
    const char* reason;
    std::string base;
    // Every one of these must appear in the error text: the path concerned and the reason, and in
    // the first two cases also a hint at the base folder.
    std::vector<std::string> named;
  } cases[] = {
      {"base is a file",
       scratch + "/file",
       {scratch + "/file/Tamsell/TA-VEL", strerror(ENOTDIR), "TAVEL_COMMON_APPDATA"}},
      {"base is missing",
       scratch + "/missing",
       {scratch + "/missing/Tamsell/TA-VEL", strerror(ENOENT), "base " + scratch + "/missing"}},
      {"settings file is a folder",
       scratch + "/folder",
       {scratch + "/folder/Tamsell/TA-VEL/tavel.ini", "not a regular file"}},
  };
  for (const auto& c : cases) {
    // Port 0 takes any free port, so a port in use cannot be the cause of the exit code 1 expected
    // here.
    const tRun run = runServer({"--port", "0"}, {"TAVEL_COMMON_APPDATA=" + c.base});
    EXPECT_EQ(1, run.code) << c.reason;
    for (const std::string& part : c.named)
      EXPECT_TRUE(contains(run.errors, part)) << c.reason << ": " << run.errors;
  }
  // The run with the missing base must not have created it, so the path still has to be absent
  // afterwards.
  EXPECT_NE(0, access((scratch + "/missing").c_str(), F_OK)) << "the base was made";
  std::system(("rm -rf '" + scratch + "'").c_str());
}

TEST(ServerStart, WithoutAPortTheStoredServerPortIsUsed) {
  // Borrows a port number that is free right now. The socket must be released before the server
  // starts, or the server would find the port busy.
  tBusyPort probe;
  const int port = probe.port();
  probe.release();
  if (!port) GTEST_SKIP() << "needs a free loopback port";
  // This process and the server share the test's settings folder.
  i32 status = 0;
  TaVelSrv_host_set32(nullptr, TAVELSRV_HOST_U32_SERVER_PORT, u32(port), &status);
  ASSERT_EQ(0, status);
  tChildProcess server(TAVELSERVER, {"--listen", "127.0.0.1"});
  EXPECT_EQ("tavelserver listening on 127.0.0.1:" + std::to_string(port), server.readLine());
  EXPECT_EQ(0, server.kill(SIGTERM));
  // Puts the stored port back to 0, since tests that run later in this process use the same
  // settings folder.
  TaVelSrv_host_set32(nullptr, TAVELSRV_HOST_U32_SERVER_PORT, 0, &status);
}

// Starts a server, opens VEL0 through it and stops it with the signal while
// the session is open: the session is run down and every step is logged.
TEST(ServerStop, EachStopSignalRunsTheSessionsDownAndSaysSo) {
  // Each signal ends its server, so every round starts a new one.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    tChildProcess server(TAVELSERVER, {"--port", "0", "--listen", "127.0.0.1"}, {}, true);
    const std::string line = server.readLine();
    const std::string ready = "tavelserver listening on 127.0.0.1:";
    ASSERT_EQ(0u, line.rfind(ready, 0)) << line;
    const std::string prefix = "vel://127.0.0.1:" + line.substr(ready.size()) + "/";
    i32 status = 0;
    const u32 session = TaVelSrv_device_open((prefix + "VEL0").c_str(), &status);
    EXPECT_EQ(0, status);
    i32 refused = 0;
    // Uses a status of its own so the expected refusal does not mix with the state of the open
    // session, which must stay open until the signal arrives.
    TaVelSrv_device_open((prefix + "VEL9").c_str(), &refused);
    EXPECT_EQ(TAVELSRV_E_INVALID_RESOURCE, refused);

    EXPECT_EQ(0, server.kill(signal)) << strsignal(signal);
    const std::string log = server.errors();
    EXPECT_TRUE(contains(log, "device \"VEL0\" (full access)")) << log;
    EXPECT_TRUE(contains(log, "version query \"\" (full access)")) << log;
    EXPECT_TRUE(contains(log, "refused 127.0.0.1:")) << log;
    EXPECT_TRUE(contains(log, "device \"VEL9\" (status -63192 TAVELSRV_E_INVALID_RESOURCE)"))
        << log;
    EXPECT_TRUE(contains(log, "device \"VEL0\" (run down)")) << log;
    // sigabbrev_np returns the name without its prefix, TERM for SIGTERM, so SIG is added here.
    EXPECT_TRUE(contains(log, std::string("stopping: SIG") + sigabbrev_np(signal))) << log;
    EXPECT_TRUE(contains(log, "tavelserver: stopped\n")) << log;
    status = 0;
    // The server is gone by now, so this only gives up the client's handle and the resulting
    // status is not checked.
    TaVelSrv_device_close(session, &status);
  }
}

TEST(ServerLog, APeerIsLoggedWithItsAccessAndClosedWhenItCloses) {
  tChildProcess server(TAVELSERVER, {"--port", "0", "--listen", "127.0.0.1"},
                       {systemtest::restrictedSettingsEnvironment()}, true);
  const std::string line = server.readLine();
  const std::string ready = "tavelserver listening on 127.0.0.1:";
  ASSERT_EQ(0u, line.rfind(ready, 0)) << line;
  i32 status = 0;
  const std::string resource = "vel://127.0.0.1:" + line.substr(ready.size()) + "/VEL0";
  const u32 session = TaVelSrv_device_open(resource.c_str(), &status);
  // Restricted access may be reported as a positive warning, so only negative codes count as
  // failure.
  EXPECT_LE(0, status);
  TaVelSrv_device_close(session, &status);
  // The signal is sent after the close, so the log must show the session as closed and not as run
  // down, the reverse of the stop test above.
  EXPECT_EQ(0, server.kill(SIGTERM));
  const std::string log = server.errors();
  EXPECT_TRUE(contains(log, "device \"VEL0\" (restricted access)")) << log;
  // The short connection that asked for the version held a slot too.
  EXPECT_TRUE(contains(log, "version query \"\" (restricted access)")) << log;
  EXPECT_TRUE(contains(log, "closed 127.0.0.1:")) << log;
  EXPECT_FALSE(contains(log, "(run down)")) << log;
}

TEST(ServerLog, BytesAPeerChoseCannotForgeALine) {
  tRpcPeer peer{};
  // Copies 8 characters without a terminator; the zeros from the initialiser end the string.
  memcpy(peer.address, "10.0.0.1", 8);
  peer.port = 4000;
  // A named string, because the table keeps only a pointer to its characters.
  const std::string longName(300, 'A');
  // A newline becomes the four characters \x0a, so the forged text stays on the same log line. The
  // backslash is escaped too, as \x5c, which keeps a typed \x0a distinct from a real newline. The
  // 300-character name is cut to 92 characters plus three dots, 95 in all.
  struct {
    const char* named;
    std::string logged;
  } cases[] = {
      {"VEL0", "VEL0"},
      {"VEL0\ntavelserver: stopped", "VEL0\\x0atavelserver: stopped"},
      {"a\\b\x7f", "a\\x5cb\\x7f"},
      {longName.c_str(), std::string(92, 'A') + "..."},
  };
  for (const auto& c : cases) {
    const tLoggedConnection logged(peer, c.named, "device");
    EXPECT_STREQ("10.0.0.1:4000", logged.peer);
    EXPECT_EQ(c.logged, logged.resource);
  }
}

}  // namespace
