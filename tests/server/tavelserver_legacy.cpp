/*
 * Runs the server with a legacy filter living on main's stack.
 */
#include "server/tavelserver.h"
#include "tests/server/tLegacyServing.h"

int main(int argc, char** argv) {
  tLegacyServing legacy;
  return serveUntilStopped(argc, argv, &legacy);
}
