// The other process of the process tests, killed by them at a moment they
// choose.
//   tarpc_test_peer server         serves; prints "port N"; a call sleeps for
//                                  the u32 milliseconds at request bytes 4..7
//   tarpc_test_peer client PORT    opens a context there; prints "open"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "outside/tarpc/tarpc.h"

namespace {

int contextToken;

void* onOpen(void*, const tRpcPeer&, const uint8_t*, uint32_t, uint32_t*, uint32_t*) {
  return &contextToken;
}
void onClose(void*, const tRpcPeer&, void*, uint32_t*) {}
void onCall(void*, const tRpcPeer&, void*, const uint8_t* request, uint32_t length, uint8_t*,
            uint32_t, uint32_t*) {
  if (length < 8) return;
  const uint32_t ms = uint32_t(request[4]) | uint32_t(request[5]) << 8 |
                      uint32_t(request[6]) << 16 | uint32_t(request[7]) << 24;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int serve() {
  tRpcServer* server = nullptr;
  if (tarpcServerCreate(nullptr, &server) != kRpcOk) return 2;
  tRpcHandlers handlers;
  handlers.open = &onOpen;
  handlers.close = &onClose;
  handlers.call = &onCall;
  uint16_t port = 0;
  if (tarpcServerRegisterHandlers(server, handlers) != kRpcOk) return 2;
  if (tarpcServerListen(server, "127.0.0.1", 0, &port) != kRpcOk) return 2;
  printf("port %u\n", unsigned(port));
  fflush(stdout);
  for (;;) pause();
}

int client(const char* port) {
  const std::string text = std::string("ncacn_ip_tcp:127.0.0.1[") + port + "]";
  tRpcBinding* binding = nullptr;
  if (tarpcBindingFromStringBinding(text.c_str(), &binding) != kRpcOk) return 2;
  tRpcContextHandle context{};
  uint32_t status = 0;
  if (tarpcCall(binding, kRpcOpenContext, &context, "x", 1, nullptr, 0, &status) != kRpcOk) {
    return 3;
  }
  printf("open\n");
  fflush(stdout);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "server") == 0) return serve();
  if (argc == 3 && strcmp(argv[1], "client") == 0) return client(argv[2]);
  fprintf(stderr, "usage: tarpc_test_peer server | client PORT\n");
  return 1;
}
