#include "server/tavelserver.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "outside/tarpc/tarpc.h"
#include "server/tServerCommandLine.h"
#include "server/tServerLimits.h"
#include "server/tServerLog.h"
#include "tabexa/internal/tFolders.h"
#include "tavelsrv/iClientManager.h"
#include "tavelsrv/tavelsrv.h"

namespace {

constexpr u16 kFixedServerPort = 3537;

// Owns the runtime's server object.
class tServerHolder {
 public:
  // Runs on every return after the holder exists, even when creation failed, so server may still
  // be null here.
  ~tServerHolder() { tarpcServerFree(&server); }
  tRpcServer* server = nullptr;
};

// Owns a descriptor.
class tDescriptor {
 public:
  explicit tDescriptor(int fd) : fd_(fd) {}
  ~tDescriptor() {
    // A failed signalfd leaves -1, which is not a descriptor to close.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  tDescriptor(const tDescriptor&) = delete;
  tDescriptor& operator=(const tDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The library reports an unusable settings folder only as -52008; a person
// starting the server needs the folder and the system's reason.
void explainSettingsFolder(i32 code) {
  tJsonStatus status;
  tString folder;
  commonAppDataFolderPath(folder, status);
  const int error = prepareCommonAppDataFolder();
  if (!error) {
    const char* name = tavelsrv_status_code_name(code);
    fprintf(stderr, "tavelserver: the TaVelSrv library did not start (status %d%s%s)\n", int(code),
            name ? " " : "", name ? name : "");
    return;
  }
  fprintf(stderr,
          "tavelserver: the TaVelSrv library did not start: the settings folder %s cannot be "
          "made or written: %s\n"
          "tavelserver: its base %s must be an existing folder; prepare the settings folder "
          "for this user, or set TAVEL_COMMON_APPDATA to an existing folder this user may "
          "write\n",
          folder.cStr(), strerror(error), commonAppDataBase());
}

// The library reads a settings path that is a folder or a device as a file
// it cannot read, on every call; a server must not start and serve on it.
bool settingsFileIsUsable() {
  tJsonStatus status;
  tString path;
  commonAppDataFolderPath(path, status);
  path.appendText(kSettingsFileName);
  struct stat info;
  if (status.isError() || path.allocFailed || stat(path.cStr(), &info) != 0 ||
      S_ISREG(info.st_mode))
    return true;
  fprintf(stderr, "tavelserver: the settings file %s is not a regular file\n", path.cStr());
  return false;
}

// The port asked for, else the stored RpcServerPort, else 3537; false when
// the host settings cannot be read.
bool choosePort(const tServerOptions& options, u16& port) {
  // A given port, 0 included, is used as it stands, and the stored settings are not read.
  if (options.portGiven) {
    port = options.port;
    return true;
  }
  i32 status = 0;
  const u32 stored = TaVelSrv_host_get32(nullptr, TAVELSRV_HOST_U32_SERVER_PORT, &status);
  // Only negative codes are failures; a positive one still comes with a usable value.
  if (status < 0) {
    explainSettingsFolder(status);
    return false;
  }
  // A stored 0 or a value such as 70000 is no usable port and falls back to 3537.
  port = stored && stored <= 65535 ? static_cast<u16>(stored) : kFixedServerPort;
  return true;
}

const char* stopReason(u32 signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal";
  }
}

}  // namespace

int serveUntilStopped(int argc, char** argv, iServingFilter* filter) {
  tServerOptions options;
  const int parsed = parseServerCommandLine(argc, argv, filter, options, stderr);
  if (parsed >= 0) return parsed;

  nTAVELSRV200::iClientManager* manager = nTAVELSRV200::iClientManager::getInstance();
  if (!manager) {
    explainSettingsFolder(kStatusOsFault);
    return 1;
  }
  if (!settingsFileIsUsable()) return 1;
  u16 port = 0;
  if (!choosePort(options, port)) return 1;

  // Blocked before any thread exists, so every thread inherits the mask and
  // the signals wait in the descriptor for the main thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return 1;
  const tDescriptor signals(signalfd(-1, &stopSignals, SFD_CLOEXEC));
  if (signals.get() < 0) {
    fprintf(stderr, "tavelserver: signalfd: %s\n", strerror(errno));
    return 1;
  }

  tServedConnections connections(*manager, filter);
  tServerHolder holder;
  u16 boundPort = 0;
  const tRpcServerConfig limits = serverLimitsFromEnvironment();
  tRpcCode result = tarpcServerCreate(&limits, &holder.server);
  if (result == kRpcOk) result = tarpcServerRegisterHandlers(holder.server, connections.handlers());
  if (result == kRpcOk) {
    result = tarpcServerListen(holder.server, options.address, port, &boundPort);
    if (result == kRpcServerUnreachable || result == kRpcOutOfResources) {
      fprintf(stderr, "tavelserver: cannot listen on %s:%u: %s\n",
              options.address ? options.address : "0.0.0.0", unsigned(port), strerror(errno));
      return 1;
    }
  }
  if (result != kRpcOk) {
    fprintf(stderr, "tavelserver: cannot listen on port %u (runtime code 0x%X)\n", unsigned(port),
            unsigned(result));
    return 1;
  }
  printf("tavelserver listening on %s:%u\n", options.address ? options.address : "0.0.0.0",
         unsigned(boundPort));
  fflush(stdout);

  signalfd_siginfo received{};
  while (read(signals.get(), &received, sizeof received) < 0 && errno == EINTR) {
  }
  logServerStopping(stopReason(received.ssi_signo));
  // Runs every open context down, so each device session is released.
  tarpcServerStop(holder.server);
  fprintf(stderr, "tavelserver: stopped\n");
  return 0;
}
