#include "server/tavelserver.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "outside/tarpc/tarpc.h"
#include "server/tServerLimits.h"
#include "tavelsrv/iClientManager.h"

namespace {

constexpr u16 kFixedServerPort = 3537;

// The port of the host settings, 0 for none. It will come through the host
// exports once the host settings are built.
u16 settingsServerPort() { return 0; }

struct tArguments {
  bool portGiven = false;
  u16 port = 0;  // 0 with portGiven: any free port, reported on the ready line
  const char *address = nullptr;
};

bool parsePort(const char *text, u16 &port) {
  if (!text || !*text || strlen(text) > 5) return false;
  u32 value = 0;
  for (const char *at = text; *at; ++at) {
    if (*at < '0' || *at > '9') return false;
    value = value * 10 + u32(*at - '0');
  }
  if (value > 65535) return false;
  port = static_cast<u16>(value);
  return true;
}

bool parseArguments(int argc, char **argv, iServingFilter *filter, tArguments &out) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      if (!parsePort(argv[++i], out.port)) return false;
      out.portGiven = true;
    } else if (strcmp(argv[i], "--listen") == 0 && i + 1 < argc) {
      in_addr probe;
      out.address = argv[++i];
      if (inet_pton(AF_INET, out.address, &probe) != 1) return false;
    } else if (!filter || !filter->takeArgument(argc, argv, i)) {
      return false;
    }
  }
  return !filter || filter->consistent();
}

// Owns the runtime's server object.
class tServerHolder {
 public:
  ~tServerHolder() { tarpcServerFree(&server); }
  tRpcServer *server = nullptr;
};

}  // namespace

int serveUntilStopped(int argc, char **argv, iServingFilter *filter) {
  tArguments arguments;
  if (!parseArguments(argc, argv, filter, arguments)) {
    fprintf(stderr, "usage: tavelserver [--port N] [--listen ADDRESS]%s\n",
            filter ? filter->usage() : "");
    return 2;
  }
  u16 port = arguments.port;
  if (!arguments.portGiven) {
    port = settingsServerPort();
    if (!port) port = kFixedServerPort;
  }

  nTAVELSRV200::iClientManager *manager = nTAVELSRV200::iClientManager::getInstance();
  if (!manager) {
    fprintf(stderr, "tavelserver: the TaVelSrv library did not start\n");
    return 1;
  }

  // Blocked before any thread exists, so every thread inherits the mask and
  // the signals wait in the descriptor for the main thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return 1;
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signals < 0) {
    fprintf(stderr, "tavelserver: signalfd: %s\n", strerror(errno));
    return 1;
  }

  tServedConnections connections(*manager, filter);
  tServerHolder holder;
  u16 boundPort = 0;
  const tRpcServerConfig limits = serverLimitsFromEnvironment();
  tRpcCode result = tarpcServerCreate(&limits, &holder.server);
  if (result == kRpcOk) result = tarpcServerRegisterHandlers(holder.server, connections.handlers());
  if (result == kRpcOk)
    result = tarpcServerListen(holder.server, arguments.address, port, &boundPort);
  if (result != kRpcOk) {
    fprintf(stderr, "tavelserver: cannot listen on port %u (runtime code 0x%X)\n", unsigned(port),
            unsigned(result));
    ::close(signals);
    return 1;
  }
  printf("tavelserver listening on %s:%u\n", arguments.address ? arguments.address : "0.0.0.0",
         unsigned(boundPort));
  fflush(stdout);

  signalfd_siginfo received;
  while (read(signals, &received, sizeof received) < 0 && errno == EINTR) {
  }
  // Runs every open context down, so each device session is released.
  tarpcServerStop(holder.server);
  ::close(signals);
  return 0;
}
