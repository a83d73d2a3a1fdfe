// A real tavelserver (or helper client) as a child process: started with its
// standard output on a pipe, read up to its first line, stopped by a signal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace systemtest {

class tChildProcess {
 public:
  // extraEnvironment: "NAME=value" entries added to this process's own. With
  // captureErrors, standard error goes to a pipe too, read by errors() once
  // the child has ended (so it must write less than a pipe holds).
  tChildProcess(const std::string& program, std::vector<std::string> args,
                const std::vector<std::string>& extraEnvironment = {}, bool captureErrors = false) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    int errorFds[2] = {-1, -1};
    if (captureErrors && pipe2(errorFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (captureErrors) posix_spawn_file_actions_adddup2(&actions, errorFds[1], 2);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env(extraEnvironment);
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    if (captureErrors) {
      close(errorFds[1]);
      errors_ = errorFds[0];
    }
  }
  ~tChildProcess() {
    kill(SIGKILL);
    if (out_ >= 0) close(out_);
    if (errors_ >= 0) close(errors_);
  }
  tChildProcess(const tChildProcess&) = delete;
  tChildProcess& operator=(const tChildProcess&) = delete;

  // One line without its newline; empty when none came within timeoutMs.
  std::string readLine(int timeoutMs = 20000) {
    std::string line;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return std::string();
      char c;
      if (read(out_, &c, 1) != 1) return std::string();
      if (c == '\n') return line;
      line.push_back(c);
    }
  }
  // Sends signal and waits; the exit code, or 128 + the signal that ended it.
  int kill(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    return wait();
  }
  // Waits for the child to end by itself; its exit code as kill gives it.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // What is left of standard output, or all of standard error, up to its end.
  std::string output() { return readToEnd(out_); }
  std::string errors() { return readToEnd(errors_); }

 private:
  static std::string readToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int errors_ = -1;
};

// tavelserver on 127.0.0.1 with a port of the kernel's choosing; program may
// name the test server, which plays older servers.
class tServer {
 public:
  explicit tServer(const std::vector<std::string>& extraEnvironment = {},
                   const std::vector<std::string>& extraArguments = {},
                   const char* program = TAVELSERVER)
      : process_(program, withArguments(extraArguments), extraEnvironment) {
    const std::string line = process_.readLine();
    const std::string ready = "tavelserver listening on 127.0.0.1:";
    if (line.rfind(ready, 0) == 0) port_ = std::stoi(line.substr(ready.size()));
  }
  int port() const { return port_; }
  std::string resource(const std::string& device = "VEL0") const {
    return "vel://127.0.0.1:" + std::to_string(port_) + "/" + device;
  }
  // 0 after a clean stop.
  int stop() { return process_.kill(SIGTERM); }
  void crash() { process_.kill(SIGKILL); }
  pid_t pid() const { return process_.pid(); }

 private:
  static std::vector<std::string> withArguments(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--port", "0", "--listen", "127.0.0.1"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  tChildProcess process_;
  int port_ = 0;
};

// The settings of every process of a test stay out of the machine's own
// folder, also when the test runs without ctest.
inline void useScratchSettingsFolder() {
  static std::string folder;
  if (!folder.empty() || getenv("TAVEL_COMMON_APPDATA")) return;
  char pattern[] = "/tmp/tavel-remote-XXXXXX";
  if (mkdtemp(pattern)) folder = pattern;
  setenv("TAVEL_COMMON_APPDATA", folder.c_str(), 1);
}

// The environment entry that gives a server process a settings folder of its
// own, with these lines ("Key=value\r\n" each) in its General section.
inline std::string settingsEnvironment(const std::string& lines) {
  char pattern[] = "/tmp/tavel-settings-XXXXXX";
  std::string folder = mkdtemp(pattern) ? pattern : "/tmp";
  std::string settings = folder + "/Tamsell/TA-VEL";
  std::string command = "mkdir -p '" + settings + "'";
  if (system(command.c_str()) != 0) return "";
  FILE* file = fopen((settings + "/tavel.ini").c_str(), "w");
  if (!file) return "";
  fputs(
      "[General]\r\nMajorVersion=17\r\nMinorVersion=0\r\n"
      "oldestCompatibleMajorVersion=15\r\noldestCompatibleMinorVersion=0\r\n",
      file);
  fputs(lines.c_str(), file);
  fclose(file);
  return "TAVEL_COMMON_APPDATA=" + folder;
}

// A settings folder whose access list restricts every peer, loopback included.
inline std::string restrictedSettingsEnvironment() {
  return settingsEnvironment("DeviceAccess=\"-127.0.0.1\"\r\n");
}

}  // namespace systemtest
