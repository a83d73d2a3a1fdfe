// What a test can see of a server process from outside: its memory, threads
// and descriptors from /proc, its established connections, and a wait for a
// condition that gives up after a while.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace systemtest {

using tClock = std::chrono::steady_clock;

inline int64_t msSince(tClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start).count();
}

// The option text of an open, as the library's transport writes it.
inline std::vector<uint8_t> openOptions(const std::string& resource,
                                        unsigned sessionTimeoutSeconds = 300) {
  const std::string text = resource + std::string(1, '\0') +
                           "RpcSessionTimeout=" + std::to_string(sessionTimeoutSeconds) +
                           std::string(1, '\0') + "VelClientVersion=285261824";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A number field of /proc/<pid>/status ("VmRSS", "Threads"); 0 when missing.
inline uint64_t statusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1));
  }
  return 0;
}

inline uint64_t residentKiB(pid_t pid) { return statusField(pid, "VmRSS"); }
inline uint64_t threadsOf(pid_t pid) { return statusField(pid, "Threads"); }

inline int descriptorsOf(pid_t pid) {
  int count = 0;
  DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!folder) return -1;
  while (readdir(folder)) ++count;
  closedir(folder);
  return count;
}

// Established connections whose local end is the server's port.
inline int connectionsTo(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  int count = 0;
  char local[16];
  snprintf(local, sizeof local, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state;
    fields >> slot >> localAddress >> remoteAddress >> state;
    if (state == "01" && localAddress.size() > 5 &&
        localAddress.compare(localAddress.size() - 5, 5, local) == 0) {
      ++count;
    }
  }
  return count;
}

// The environment entries for a server whose resident memory is measured.
// The address sanitizer keeps freed blocks until 256 MiB of them are held,
// and the thread sanitizer keeps the shadow of memory the server has given
// back to the system; a small quarantine and a shadow flushed often make the
// resident memory show what the server itself holds. Each sanitizer ignores
// the other's entry, and options inherited are kept.
inline std::vector<std::string> sanitizersHoldingLittle() {
  const auto withInherited = [](const char* name, const char* option) {
    const char* inherited = getenv(name);
    const std::string kept = inherited && *inherited ? std::string(inherited) + ":" : "";
    return std::string(name) + "=" + kept + option;
  };
  return {withInherited("ASAN_OPTIONS", "quarantine_size_mb=8"),
          withInherited("TSAN_OPTIONS", "flush_memory_ms=100")};
}

// Whether a socket can be bound to this loopback address (127.0.0.2 and up
// are local on Linux, but a container may lack them).
inline bool loopbackAddressUsable(const char* address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  const bool usable = fd >= 0 && inet_pton(AF_INET, address, &local.sin_addr) == 1 &&
                      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  if (fd >= 0) close(fd);
  return usable;
}

template <class F>
bool within(int ms, F&& done) {
  const auto start = tClock::now();
  while (!done()) {
    if (msSince(start) > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace systemtest
