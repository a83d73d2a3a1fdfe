// A client that a test can kill: hold-irqs RESOURCE opens a remote session,
// reserves its interrupts, says so and waits to be killed; hold RESOURCE only
// opens the session and reads an attribute.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tavelsrv/tavelsrv.h"

int main(int argc, char** argv) {
  const bool irqs = argc == 3 && strcmp(argv[1], "hold-irqs") == 0;
  if (argc != 3 || (!irqs && strcmp(argv[1], "hold") != 0)) return 2;
  int32_t status = 0;
  const uint32_t session = TaVelSrv_device_open(argv[2], &status);
  if (irqs) {
    uint64_t context = 0;
    TaVelSrv_device_irqReserve(session, &context, &status);
    printf("%s\n", status == 0 ? "reserved" : "failed");
  } else {
    (void)TaVelSrv_device_get32(session, 2, &status);
    printf("%s\n", status == 0 ? "open" : "failed");
  }
  fflush(stdout);
  for (;;) pause();
}
