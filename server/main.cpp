/*
 * Runs the server with no filter; its exit code becomes the process's.
 */
#include "server/tavelserver.h"

int main(int argc, char** argv) { return serveUntilStopped(argc, argv, nullptr); }
